/*
 * Joins the sequencer, live MIDI queue, voices, renderer and effects into one engine and drives
 * them a buffer at a time. engine_wire must run first, because it links the parts by pointer and
 * installs the block hook. Each buffer then goes from engine_render through the renderer, which
 * calls back into block_events for live and song events, and ends with a snapshot for readers.
 * Rendering, reset and freeing share one lock, while live input goes through a queue that the
 * block hook drains.
 */
#include "player/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "config/run_settings.h"
#include "core/clock.h"
#include "instruments/definitions.h"
#include "midi/live_input.h"
#include "render/effects_sink.h"
#include "render/mixer.h"

namespace {

SeqContext seq_context(Engine& e) {
    return SeqContext{e.mf, e.seq, e.chans, e.play};
}

// The renderer's block hook: the live messages due in this block, then the song's events.
void block_events(void* ctx) {
    Engine& e = *static_cast<Engine*>(ctx);
    // The pre-increment makes the limit the end of the current block. With 441-frame blocks at
    // 44100 Hz, the first block takes messages up to 10000 us past the window start and the second
    // up to 20000. Multiplying before dividing keeps the truncation from adding up over the
    // blocks.
    const int64_t until_us = e.live_window_us + ++e.live_blocks * e.run.tam_blq * 1000000 / e.run.mixing_rate;
    // Cleared before both sources run; between the two it would wipe whatever the live messages
    // had counted.
    e.chans.note_ons_block = 0;
    midi_queue_drain(e.live, until_us, [&e](const MidiMessage& m) {
        if (m.status == 0xF0)
            chan_sysex(e.chans, m.sysex, m.sysex_len, 0);
        else
            live_dispatch(e.chans, e.play, m.status, m.data1, m.data2);
    });
    // Only the song depends on playing; live messages are dispatched above even when it is
    // stopped.
    if (e.play.playing) {
        SeqContext c = seq_context(e);
        seq_block_events(c);
    }
}

void publish_voice(VoiceReadout& out, const Voice& v) {
    out = VoiceReadout{uint8_t(voice_in_use(v) ? v.state : uint8_t(FREE)), v.channel, v.key, v.velocity};
    out.env_stage = uint8_t(v.env1.stage);
    out.sample = int16_t(v.sample);
    // Adding 5/9 before the cast rounds up from a fraction of about 4/9: a scaled value of 100.45
    // becomes 101, and 100.4 stays 100.
    out.volume = int(v.volume_factor * 8192 + 5.0f / 9);
    out.filter_env = int(env_value(&v.filter_env) * 8192 + 5.0f / 9);
    out.position = v.position.whole;
    out.position_frac = v.position.frac;
    out.step_used = v.step_used;
    out.cutoff_index = int16_t(v.cutoff_index);
}

void publish_drum_params(Readouts& r, const Channels& chans) {
    for (int n = 0; n < NUM_CHANNELS; n++) {
        const Channel& c = chans.chan[n];
        // The length is fixed, so the channel arrays and the read-out rows must both hold at least
        // 128 bytes.
        std::memcpy(r.drum_param[n][DRUM_PITCH], c.drum_pitch, 128);
        std::memcpy(r.drum_param[n][DRUM_PAN], c.drum_pan, 128);
        std::memcpy(r.drum_param[n][DRUM_REVERB], c.drum_reverb, 128);
        std::memcpy(r.drum_param[n][DRUM_CHORUS], c.drum_chorus, 128);
    }
}

// Each track's texts and channel, and when its next event comes (at the tempo now in force).
void publish_tracks(Readouts& r, const Engine& e) {
    const MidiFile& mf = e.mf;
    // Without a song the count is 0, which also makes the heap loop below skip each entry.
    r.num_tracks = mf.mus_ptr ? mf.num_tracks : 0;
    for (int t = 0; t < r.num_tracks; t++) {
        TrackReadout& out = r.track[t];
        std::memcpy(out.name, mf.track_name[t], TRACK_TEXT_SIZE);
        std::memcpy(out.text, mf.track_text[t], TRACK_TEXT_SIZE);
        out.channel = mf.single_channel[t];
        // Stays -1 for a track that has no entry in the heap.
        out.next_seconds = -1;
    }
    const Sequencer& s = e.seq;
    // Guards the division below; the tracks then keep their -1.
    if (s.ticks_per_block <= 0) return;
    // The heap is 1-based, so the last entry is at tracks_active itself.
    for (int i = 1; i <= s.tracks_active; i++) {
        const HeapEntry& h = s.heap[i];
        if (int(h.track) >= r.num_tracks) continue;
        // Ticks become blocks, then seconds: 96 ticks ahead at 4.8 ticks and 0.01 seconds a block
        // is 20 blocks, or 0.2 seconds.
        const double ahead = (h.time - s.tick) / s.ticks_per_block * s.secs_per_block;
        // An overdue event counts as due now. The sum is cut to whole seconds, so 12.9 + 0.2 gives
        // 13.
        r.track[h.track].next_seconds = int(e.play.song_pos + (ahead > 0 ? ahead : 0));
    }
}

void publish_readouts(Engine& e) {
    Readouts& r = e.readouts.back();
    r.buffers = ++e.buffers_published;
    r.playing = e.play.playing;
    r.tracks_active = e.play.tracks_active;
    r.song_pos = e.play.song_pos;
    r.song_len = e.play.song_len;
    r.block_counter = e.play.block_counter;
    r.voices_sounding = e.render.voices_sounding;
    r.voices_peak = e.render.voices_peak;
    r.voice_count = e.voices.count;
    r.tempo = e.seq.tempo;
    r.peak_left = e.render.peak_left;
    r.peak_right = e.render.peak_right;
    r.cpu_ticks = e.render.cpu_ticks;
    r.channel_mask = e.chans.channel_mask;
    r.silent_buffers = e.silent_buffers.load(std::memory_order_relaxed);
    r.midi_dropped = midi_queue_dropped(e.live);
    r.notes_bad_sample = e.voices.notes_bad_sample;
    for (int n = 0; n < NUM_CHANNELS; n++) {
        const Channel& c = e.chans.chan[n];
        // Values match fields by position, so this order must follow the declaration of
        // ChannelReadout.
        r.chan[n] = ChannelReadout{c.program,     c.bank,        c.volume,
                                   c.expression,  c.modulation,  c.sustain,
                                   c.reverb_send, c.chorus_send, c.variation_send,
                                   c.cutoff,      c.resonance,   uint8_t(chan_is_drum(e.chans, n)),
                                   c.pan,         c.pitch_bend,  c.activity_stamp};
        r.chan[n].portamento_time = c.portamento_time;
        r.chan[n].portamento = c.portamento;
        r.chan[n].attack = c.attack;
    }
    for (int n = 0; n < MAX_VOICES; n++) publish_voice(r.voice[n], e.voices.voices[n]);
    publish_drum_params(r, e.chans);
    publish_tracks(r, e);
    r.lyric_count = e.mf.lyric_count;
    r.echo_active = chan_echo_active(e.chans);
    r.var_type = e.chans.var_type;
    std::memcpy(r.var_param, e.chans.var_param, sizeof r.var_param);
    r.reverb_macro = e.chans.reverb_macro;
    r.reverb_preset = e.fx.reverb.preset_loaded;
    // The peak registers count from one published buffer to the next; the meters' hold spans reads.
    e.output_peaks.raise(e.render.peak_left, e.render.peak_right);
    e.render.peak_left = e.render.peak_right = 0;
    // Publishing comes last: r must not be written once the buffer is handed over.
    e.readouts.publish();
}

}  // namespace

int64_t engine_clock_us() {
    return monotonic_us();
}

// Stores addresses of the engine's own members, so the Engine must stay where it is afterwards.
void engine_wire(Engine& e) {
    voices_init(e.voices, e.run);
    build_mixer_tables();
    voices_attach(e.voices, &e.tables, &e.juego, &e.chans);
    e.voices.sf2_max_note_vel = (int)e.cfg.sf2_max_note_vel;
    e.chans.channel_mask = e.run.channel_mask;
    seq_configure(e.seq, e.run.mixing_rate, e.run.tam_blq, (int)e.cfg.max_note_on_msg);
    renderer_init(e.render, e.cfg, e.run, e.play, e.voices);
    e.render.hooks.block_ctx = &e;
    e.render.hooks.block_events = block_events;
    effects_startup(e.fx, e.cfg, e.run.mixing_rate, e.chans);
    // A song's master volume at full scale is the configured main volume, not more: the headroom the
    // user chose stays.
    e.chans.master_volume = {&e, [](void* engine, float db) {
                                 Engine& en = *static_cast<Engine*>(engine);
                                 // The song's level is an offset in dB: with a main volume of -6,
                                 // a song at 0 gives -6 and one at -10 gives -16.
                                 main_volume_set(&en.run, en.cfg.main_volume + db);
                             }};
    e.render.fx = &e.fx;
    if (e.run.grabar) record_alloc(e.record, e.run);
    const char* missing = engine_check(e);
    if (missing) assert2_fail(missing, __FILE__, __LINE__);
}

// Returns the name of the first broken link, or null when all checks pass. Comparing addresses
// instead of only testing for null also catches an Engine copied after wiring, whose pointers
// still lead to the first one's parts.
const char* engine_check(const Engine& e) {
    if (!mixer_tables_built()) return "mixer tables";
    if (e.voices.tables != &e.tables || e.voices.juego != &e.juego || e.voices.channels != &e.chans)
        return "voices -> tables, bank set, channels";
    if (e.chans.voices.ctx != &e.voices || !e.chans.voices.note_on) return "channels -> voices";
    if (!e.chans.effects.reverb_select_macro) return "channels -> effects";
    if (e.seq.tam_blq != e.run.tam_blq || e.seq.mixing_rate != e.run.mixing_rate) return "sequencer geometry";
    if (e.render.pool != &e.voices || e.render.run != &e.run || e.render.play != &e.play ||
        e.render.fx != &e.fx)
        return "renderer -> voices, settings, playback, effects";
    if (e.render.hooks.block_ctx != &e || !e.render.hooks.block_events) return "renderer -> block events";
    if (e.run.grabar && !e.record.buffer) return "record buffer";
    return nullptr;
}

bool engine_load_instruments(Engine& e, const std::vector<std::string>& paths, bool soundfont,
                             const char* shown_name) {
    DefinitionHooks hooks;
    hooks.library_register = [&e](const char* name) { library_register(e.samples, name); };
    hooks.resolve_sample_path = [&e](const char* name, char* dest, int size) {
        return samples_resolve(e.samples, dest, name, size) != nullptr;
    };
    if (soundfont) {
        const bool compiled = instruments_compile_soundfont(e.tables, &e.juego, paths, hooks);
        e.fx.soundfont_effects = compiled && e.tables.total_sf2_zones > 0;
        return compiled;
    }
    // Only the first path is used here, and at() throws on an empty list.
    const bool compiled = instruments_compile(e.tables, &e.juego, paths.at(0).c_str(), hooks);
    e.fx.soundfont_effects = compiled && e.tables.total_sf2_zones > 0;
    // The defaults are completed only after a successful compile; a failure in either step returns
    // false.
    return compiled && instruments_complete_defaults(&e.juego, shown_name);
}

void engine_open_libraries(Engine& e) {
    // Both options must be in place before libraries_open runs.
    e.samples.cargar_todo = e.cfg.cargar_todo;
    e.samples.marcar_samples = e.cfg.marcar_samples;
    libraries_open(e.samples);
}

void engine_reset(Engine& e) {
    // While this is held, engine_render fails its try_lock and plays silence.
    EngineLock hold(e);
    SeqContext c = seq_context(e);
    synth_reset(c);
    renderer_reset_counts(e.render);
}

void engine_render(Engine& e, int16_t* buffer, int frames, int64_t now_us) {
    // Never waits for the lock, since a late buffer would be worse than a silent one. The silence
    // covers two 16-bit samples a frame, so 512 frames clear 2048 bytes.
    if (!e.lock.try_lock()) {
        std::memset(buffer, 0, size_t(frames) * 2 * sizeof(int16_t));
        e.silent_buffers.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    engine_lock_taken(e);
    engine_render_held(e, buffer, frames, now_us);
    engine_lock_leaving(e);
    e.lock.unlock();
}

// The caller must already hold the engine lock.
void engine_render_held(Engine& e, int16_t* buffer, int frames, int64_t now_us) {
    engine_assert_held(e);
    // The window starts one buffer back, so live messages sound about a buffer late but keep their
    // spacing. For 882 frames at 44100 Hz and now_us 1000000 it starts at 980000; two 441-frame
    // blocks then reach 990000 and 1000000.
    e.live_window_us = now_us - int64_t(frames) * 1000000 / e.run.mixing_rate;
    e.live_blocks = 0;
    render_callback(e.render, buffer, frames);
    spectrum_capture(e.spectrum, buffer, frames);
    publish_readouts(e);
}

bool engine_post_midi(Engine& e, uint8_t status, uint8_t data1, uint8_t data2, int64_t stamp_us) {
    return midi_queue_push(e.live, MidiMessage{stamp_us, status, data1, data2, 0, {}});
}

void engine_live_input(Engine& e, const uint8_t* bytes, int len, int64_t stamp_us) {
    if (len > 0 && bytes[0] == 0xF0) {
        MidiMessage m;
        // An oversized message is dropped whole and counted, never cut short.
        if (len - 1 > LIVE_SYSEX_MAX) {
            e.live.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m.stamp_us = stamp_us;
        m.status = 0xF0;
        // The length is kept in 8 bits, so LIVE_SYSEX_MAX must not exceed 255.
        m.sysex_len = uint8_t(len - 1);
        // The leading 0xF0 lives in status and is not stored again: 11 bytes in give 10 here.
        std::memcpy(m.sysex, bytes + 1, size_t(len - 1));
        midi_queue_push(e.live, m);
        return;
    }
    // Each message decoded from these bytes gets the same arrival stamp.
    live_input_message(e.live_input, bytes, len, [&](uint8_t status, uint8_t data1, uint8_t data2) {
        engine_post_midi(e, status, data1, data2, stamp_us);
    });
}

const Readouts& engine_readouts(Engine& e) {
    return e.readouts.latest();
}

void engine_free(Engine& e) {
    EngineLock hold(e);
    // Cleared before midi_free so that block_events cannot run the sequencer over a freed song.
    e.play.playing = 0;
    libraries_close(e.samples);
    // Takes the tables as its input, so it has to come before tables_clear.
    samples_release(e.tables, 1);
    midi_free(e.mf);
    record_free(e.record);
    effects_free(e.fx);
    tables_clear(e.tables);
    bank_set_free(&e.juego);
}
