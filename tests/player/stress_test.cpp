// The threads of a playing program at once, for a few seconds: an audio thread rendering buffer after
// buffer, a MIDI thread posting notes, a control thread opening songs and running the transport, and the
// read-outs' one reader (the control thread's refresh, on a thread of its own here so that it reads all
// the time). Built with ThreadSanitizer by the test command, where any data
// race between them fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "player/transport.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"

namespace {

Bytes busy_song(int notes) {
    MidiTrack t;
    for (int i = 0; i < notes; i++)
        t.on(0, i % 3 == 2 ? 9 : 0, 48 + i % 24).off(12, i % 3 == 2 ? 9 : 0, 48 + i % 24);
    t.end(0);
    return midi_file_bytes({t}, 96, 0);
}

TEST(EngineStress, TransportLiveMidiAndDisplayAgainstTheAudioThread) {
    EngineRig r(2);
    InstrumentMaker m = r.maker();
    const int sample = m.add_sample(4000, 60, 100, 3900);
    const int env = m.add_envelope(0, 2, 0, 10, 100, 5, 1);
    m.add_instrument(0, 0, sample, env);
    m.add_drum(0, 42, sample, env);
    bank_fill_defaults(&r.e.juego);
    const Bytes song = busy_song(200);

    std::atomic<bool> stop{false};
    std::atomic<long> rendered{0}, posted{0}, shown{0};
    std::thread audio([&] {
        std::vector<int16_t> buf(2 * r.e.run.samples_per_buffer);
        while (!stop) {
            r.render(buf.data(), engine_clock_us());
            rendered++;
        }
    });
    std::thread midi([&] {
        for (int i = 0; !stop; i++) {
            const uint8_t key = uint8_t(40 + i % 40);
            if (engine_post_midi(r.e, 0x90, key, 90, engine_clock_us())) posted++;
            if (engine_post_midi(r.e, 0x80, key, 0, engine_clock_us())) posted++;
            if (i % 8 == 0) engine_post_midi(r.e, 0xB0, 7, uint8_t(i % 128), engine_clock_us());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread reader([&] {
        while (!stop) {
            const Readouts& now = engine_readouts(r.e);
            if (now.voices_sounding <= now.voice_count) shown++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int opened = 0;
    for (int i = 0; std::chrono::steady_clock::now() < end; i++) {
        if (i % 10 == 0 && r.open(song) == SONG_PLAYING) opened++;
        engine_pause_toggle(r.e);
        engine_skip(r.e, 1);
        engine_set_volume(r.e, float(i % 12 - 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    midi.join();
    reader.join();

    EXPECT_GT(opened, 0);
    EXPECT_GT(rendered.load(), 10);
    EXPECT_GT(posted.load(), 0);
    EXPECT_GT(shown.load(), 0);
    // Nothing is stuck: one more buffer takes every message still waiting.
    std::vector<int16_t> buf(2 * r.e.run.samples_per_buffer);
    r.render(buf.data(), engine_clock_us() + 1'000'000);
    EXPECT_EQ(r.e.live.head.load(), r.e.live.tail.load());
}

}  // namespace
