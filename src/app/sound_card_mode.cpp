#include "app/sound_card_mode.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/errors.h"
#include "platform/audio_rtaudio.h"
#include "platform/interrupt.h"
#include "player/display.h"
#include "player/sound_card.h"

namespace {

const int TAIL_MS = 2000;
const uint32_t PERIOD_WISH = 256;

SoundCardOutput& card_output(Program& p) {
    return static_cast<SoundCardOutput&>(*p.output);
}

AudioRequest request_from_settings(const Engine& e) {
    const int api = audio_api_from_name(e.cfg.audio_api);
    if (api < 0) error_message(SALIR, "audio_api = %s: use auto, jack, pulse or alsa", e.cfg.audio_api);
    AudioRequest request;
    request.api = AudioApi(api);
    request.device = e.cfg.audio_device;
    request.rate = e.run.mixing_rate;
    request.period_frames = PERIOD_WISH;
    return request;
}

// Position / length, CPU, voices and volume, on standard error when it is a terminal.
void show_status(Program& p) {
    if (!isatty(STDERR_FILENO)) return;
    Engine& e = p.engine;
    const DisplayTexts t = display_texts(engine_readouts(e), e.run);
    std::fprintf(stderr, "\r%s /%s%s%s%s  %s ", t.position, t.length, t.cpu, t.last, t.max, t.volume);
    std::fflush(stderr);
    p.card.status_shown = true;
}

// The song has ended once a buffer published after it started shows no active track; the run ends the
// tail later, plus what the device still holds.
bool run_over(Program& p) {
    if (!p.card.song_given) return false;
    if (p.exit_code != 0) return true;
    const Readouts& r = engine_readouts(p.engine);
    if (r.buffers <= p.card.song_from_buffer || r.tracks_active) {
        p.card.end_at_ms = 0;  // a seek back during the tail plays the song again
        return false;
    }
    if (p.card.end_at_ms == 0) {
        const AudioDevice& d = card_output(p).device();
        p.card.end_at_ms = monotonic_ms() + TAIL_MS +
                           int64_t(d.period_frames() + d.latency_frames()) * 1000 / p.engine.run.mixing_rate;
    }
    return monotonic_ms() >= p.card.end_at_ms;
}

[[noreturn]] void card_failed(const AudioFailure& why) {
    error_message(SEGUIR, "Sound output %s, device %s: %s", why.api, why.device, why.reason);
    error_message(SALIR, "Can't initialize the soundcard.");
    std::exit(1);  // not reached: the fatal report ends the program
}

}  // namespace

void sound_card_open(Program& p) {
    Engine& e = p.engine;
    auto card = std::make_unique<SoundCardOutput>(rtaudio_device());
    AudioFailure why;
    if (card->soundcard_start(e, request_from_settings(e), &why) != 0) card_failed(why);
    // The status line shows the CPU figure, so measuring is on for the run, as the console's CPU
    // screens turn it on while they show it.
    e.run.cpu_level = 0;
    p.output = std::move(card);
    interrupt_install();
}

void sound_card_watch(Program& p) {
    if (p.engine.run.grabar || !p.output) return;
    SoundCardOutput& card = card_output(p);
    AudioFailure why;
    switch (card.watch(p.engine, &why)) {
        case SoundCardOutput::DEVICE_LOST:
            error_message(SEGUIR, "Sound output %s lost: opening it again every second for %d s",
                          card.device().api_name(), int(SoundCardOutput::GIVE_UP_MS / 1000));
            break;
        case SoundCardOutput::DEVICE_BACK:
            error_message(SEGUIR, "Sound output %s back", card.device().api_name());
            break;
        case SoundCardOutput::DEVICE_GONE:
            if (!p.gui) card_failed(why);  // with a window the tries go on
            break;
        case SoundCardOutput::DEVICE_PLAYING:
            break;
    }
}

void sound_card_install(Program& p) {
    card_output(p).install_block_callback(p.engine);
}

bool sound_card_song_over(Program& p) {
    return run_over(p);
}

void sound_card_step(Program& p) {
    p.output->step(p.engine);
    show_status(p);
    if (interrupt_signal() != 0)
        p.closing = true;
    else if (run_over(p))
        p.closing = !selector_song_ended(p);  // a run begun in the selector goes back to it
}

// The status line's last form says how the stream went: the device's late periods and the buffers
// rendered silent while a control operation held the engine; then any live messages lost.
void sound_card_close(Program& p) {
    if (!p.output) return;
    SoundCardOutput& card = card_output(p);
    const uint32_t xruns = card.device().xruns();
    const int period = card.device().period_frames();
    p.output->close(p.engine);
    if (p.card.status_shown)
        std::fprintf(stderr, "\n%s: period %d, segment %d frames, xruns %u, silent buffers %u\n",
                     card.device().api_name(), period, p.engine.run.samples_per_buffer, xruns,
                     p.engine.silent_buffers.load());
    // Lost notes are worth a line wherever the output goes: the sender may never know.
    if (const uint32_t dropped = midi_queue_dropped(p.engine.live))
        std::fprintf(stderr, "Live MIDI: %u messages dropped (more at once than the queue holds)\n", dropped);
}
