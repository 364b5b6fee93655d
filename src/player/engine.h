// The player engine: everything start-up builds and the program keeps until it ends, wired into one
// render path, with the plumbing between the threads that use it.
//
// Threads (the contract; ARCHITECTURE.md "Threads" tells the whole story):
// - Control thread (start-up, the host loop and its step, transport, loading, the windows', console's
//   and remote control's refresh and actions): every function here and in song.h / transport.h except
//   those marked otherwise. Whatever changes the synthesis state takes `lock` (EngineLock) for the
//   time it needs, loading included. It is the read-outs' one reader (engine_readouts) and the
//   analyser's (`spectrum`: its capture flag hands the frames over; analysis/spectrum.h).
// - Audio thread: engine_render only. It try-locks: while a control operation holds the lock it
//   renders a silent buffer (counted in silent_buffers) instead of waiting.
// - MIDI input thread (the one producer): engine_post_midi and engine_live_input only.
// Each field group of Engine below says who writes it and who may read it. Functions whose contract
// is "the caller holds the lock" check it with engine_assert_held where the build checks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/peak_hold.h"
#include "analysis/spectrum.h"
#include "config/cfg.h"
#include "config/program_names.h"
#include "core/errors.h"
#include "core/runtime.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "midi/live_input.h"
#include "midi/sequencer.h"
#include "player/midi_queue.h"
#include "player/readouts.h"
#include "render/effects.h"
#include "render/renderer.h"
#include "render/renderer_record.h"
#include "samples/sample_store.h"
#include "synth/channels.h"
#include "synth/voices.h"

// Debug and sanitizer builds (NDEBUG off, or KOBLA_LOCK_CHECKS from the build) know who holds the
// engine lock and assert it where a contract says the caller holds it; elsewhere the checks compile to
// nothing.
#if !defined(NDEBUG) || defined(KOBLA_LOCK_CHECKS)
inline constexpr bool ENGINE_LOCK_CHECKS = true;
#else
inline constexpr bool ENGINE_LOCK_CHECKS = false;
#endif

struct Engine {
    // ---- settings ----
    // Written: control thread, at start-up before the audio side renders, afterwards under the lock
    // (the volume, the seek, the buffer geometry). Read: audio thread under the lock; control thread
    // freely (no other thread writes them).
    CONFIG_PROG cfg{};
    RunSettings run;

    // ---- instruments and samples ----
    // Written: control thread, at start-up and under the lock (loading). Read: audio thread under the
    // lock (the voices read the tables and sample data); control thread freely. `samples` (archives,
    // the loading log) is the control thread's alone.
    SampleStore samples;
    InstrumentTables tables{};
    BankSet juego{};
    ProgramNames program_names{};

    // ---- the synthesis state ----
    // Written: audio thread while rendering (try-locked), control thread under the lock (transport,
    // loading, the windows' switches and levels). Read: audio thread under the lock; control thread
    // under the lock, except what only it writes, which it reads freely: the file name and sample
    // memory in `play`; the switches and levels (fx.effects_switch, voices.spline3, render.treble,
    // render.meters, render.reverb_level, chorus_level, echo_send_gain) and voices.key_scaling; and
    // what loading sets, which the rendering only reads (seq.lyrics, num_lyrics, echo_used). Anything
    // else the displays show comes through `readouts`. In record mode the control thread renders,
    // under the lock, and `record` is its own.
    PlaybackState play;
    VoicePool voices;
    Channels chans;
    MidiFile mf;
    Sequencer seq;
    Effects fx;
    Renderer render;
    RecordState record;

    // ---- between the threads ----
    std::mutex lock;  // transport operations and loading; the audio thread only try-locks it
    // Who holds `lock` (kept only where ENGINE_LOCK_CHECKS): set by whoever takes it, cleared before
    // it is let go; any thread reads it.
    std::atomic<std::thread::id> lock_owner{};
    MidiQueue live;        // MIDI input thread -> whoever renders (single producer, single consumer)
    LiveInput live_input;  // the MIDI input thread's own: the port's running status
    // Written: whoever renders, under the lock, once per buffer. Read: the control thread alone, without
    // the lock (engine_readouts).
    ReadoutBoard readouts;
    // The output peaks since each meter last took them (the read-outs carry one buffer's).
    PeakHold output_peaks;
    // Fed with every rendered buffer while the analyser is open; its capture flag hands the frames
    // from the renderer to the control thread (analysis/spectrum.h).
    SpectrumCapture spectrum;
    std::atomic<uint32_t> silent_buffers{0};  // the audio thread counts, any thread reads
    // How long open and play lets the audio side play the released notes before it frees the song.
    // Nothing depends on it for correctness (the lock does that); tests set 0. Control thread.
    int stop_wait_ms = 250;
    // Passes over the loaded samples after a song's are loaded, to make their pages resident; 0 where
    // they are resident already (forked from a process that loaded and touched them). Control thread.
    int sample_touch_passes = 5;

    // ---- the renderer's own (the audio thread, or the control thread that renders), under the lock ----
    // The buffer being rendered stands for the time from live_window_us to the moment it was handed
    // out; block b takes the live messages stamped before the end of its share of that time.
    int64_t live_window_us = 0;
    int64_t live_blocks = 0;  // blocks of the buffer rendered so far
    uint64_t buffers_published = 0;

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// The owner's record, on whichever path takes the lock (EngineLock, the audio thread's try_lock).
inline void engine_lock_taken(Engine& e) {
    if constexpr (ENGINE_LOCK_CHECKS)
        e.lock_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}
inline void engine_lock_leaving(Engine& e) {
    if constexpr (ENGINE_LOCK_CHECKS) e.lock_owner.store(std::thread::id(), std::memory_order_relaxed);
}
// The contract "the caller holds the lock": a failed assertion where the build checks it.
inline void engine_assert_held(const Engine& e) {
    if constexpr (ENGINE_LOCK_CHECKS)
        assert2(e.lock_owner.load(std::memory_order_relaxed) == std::this_thread::get_id());
}

// Holds the engine lock for a control operation. Reports made meanwhile are shown after it is let go.
class EngineLock {
   public:
    explicit EngineLock(Engine& e) : e_(e) {
        e_.lock.lock();
        engine_lock_taken(e_);
        error_hold_begin();
    }
    ~EngineLock() {
        engine_lock_leaving(e_);
        e_.lock.unlock();
        error_hold_end();
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

   private:
    Engine& e_;
};

// The monotonic clock of message time stamps, in microseconds. Any thread.
int64_t engine_clock_us();

// Builds the synthesis tables for `run` (voices, mixer), connects voices, channels, sequencer and
// renderer, builds the effects (when digital effects are on; the reverb presets always) and, in record
// mode, the record buffer; then checks the result (a failed check is an assertion).
void engine_wire(Engine& e);
// Null when every connection of the render path is in place, else the name of the first one missing.
const char* engine_check(const Engine& e);

// Compiles the instrument definitions (the .dat file `paths[0]`, or with `soundfont` the SoundFonts of
// `paths` stacked in order, the last on top) into the tables and completes the default bank and kit.
// False when the definitions did not compile or a definition lacks the defaults (already reported,
// naming the source as `shown_name`).
bool engine_load_instruments(Engine& e, const std::vector<std::string>& paths, bool soundfont,
                             const char* shown_name);
// The sample store's switches from the settings and the library archives the definitions named.
void engine_open_libraries(Engine& e);

// The synthesis reset: channels, voices, sequencer, voice counts.
void engine_reset(Engine& e);

// Audio thread: fills one buffer of `frames` stereo frames. `now_us` (engine_clock_us) is when the
// buffer is handed out: the live messages of the last buffer's worth of time are taken block by block,
// so they keep their spacing and arrive one buffer late. Never waits, allocates or reports.
void engine_render(Engine& e, int16_t* buffer, int frames, int64_t now_us);

// The same on a thread that holds the lock already (an output that renders on the control thread).
// The caller holds the lock.
void engine_render_held(Engine& e, int16_t* buffer, int frames, int64_t now_us);

// MIDI input thread: a channel message (status 0x80..0xEF) for the audio thread. False when the queue
// was full (counted).
bool engine_post_midi(Engine& e, uint8_t status, uint8_t data1, uint8_t data2, int64_t stamp_us);

// MIDI input thread: one message as a port delivers it, posted as whole messages: a short one with the
// live running status applied (system bytes handed on to do nothing), or a whole system-exclusive
// message (0xF0 ... 0xF7), which acts as the file's do.
void engine_live_input(Engine& e, const uint8_t* bytes, int len, int64_t stamp_us);

// Control thread (the one reader): the newest published read-outs, good until its next call. A refresh
// takes them once and hands them on; nothing keeps them past it.
const Readouts& engine_readouts(Engine& e);

// Releases what the engine holds (sample data, library archives, song, record buffer, effects,
// instrument tables and bank set): the end of an engine that tests or tools made.
void engine_free(Engine& e);
