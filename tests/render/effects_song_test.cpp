// Songs played through sequencer, channels, voices, renderer and effects: the reverb tail after the last
// note, the XG echo at its delays, and no allocation inside the block callback while effect messages
// arrive.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "midi/sequencer.h"
#include "render/renderer.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"

// Allocation counting for the whole test binary: every operator new and, outside the sanitizer builds
// (which own malloc), every malloc family call is counted while `counting` is set.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The replacements below pair malloc with free by design; the optimiser's pairing check cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    count();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
// The no-throw forms too (the standard library's temporary buffers use them): every form must pair.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    count();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
}
#endif

namespace {

struct EffectsSong : EngineRig {
    std::vector<int16_t> out;  // interleaved stereo of everything rendered

    explicit EffectsSong(int digital_effects = 1)
        : EngineRig(8, [digital_effects](CONFIG_PROG& cfg) {
              cfg.use_digital_effects = digital_effects;
              cfg.reverb_level = 1.0f;
              cfg.chorus_level = 0.8f;
              cfg.echo_level = 1.0f;
              cfg.echo_params[0] = 0.4f, cfg.echo_params[1] = 0.3f, cfg.echo_params[2] = 0.5f;
              cfg.echo_to_revb_level = 0.55f;
          }) {
        InstrumentMaker m = maker();
        int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 2, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
    }
    void load(const Bytes& file) { ASSERT_EQ(open(file), SONG_PLAYING); }
    // Renders `seconds` of output; returns the allocations counted inside the callbacks.
    long render(double seconds) {
        std::vector<int16_t> buf(2 * e.run.samples_per_buffer);
        long counted = 0;
        for (double t = 0; t < seconds; t += double(e.run.samples_per_buffer) / e.run.mixing_rate) {
            allocations = 0;
            counting = true;
            EngineRig::render(buf.data());
            counting = false;
            counted += allocations;
            out.insert(out.end(), buf.begin(), buf.end());
        }
        return counted;
    }
    int frames() const { return int(out.size() / 2); }
    int sample(int frame, int ch) const { return out[2 * frame + ch]; }
    // Largest absolute output over [from, to) frames, both channels.
    int peak(int from, int to) const {
        int p = 0;
        for (int n = from; n < to && n < frames(); n++)
            p = std::max({p, std::abs(sample(n, 0)), std::abs(sample(n, 1))});
        return p;
    }
    // First frame at or after `from` whose channel value reaches `level` in magnitude, or -1.
    int first_at(int from, int ch, int level) const {
        for (int n = from; n < frames(); n++)
            if (std::abs(sample(n, ch)) >= level) return n;
        return -1;
    }
};

// 96 ticks per quarter at 120 bpm: 96 ticks = 0.5 s.
Bytes reverb_song() {
    MidiTrack t;
    t.cc(0, 0, 91, 127).on(0, 0, 60).off(48, 0, 60).end(0);
    return midi_file_bytes({t}, 96, 0);
}

TEST(EffectsSong, ReverbTailOutlastsTheLastNote) {
    for (int effects : {1, 0}) {
        SCOPED_TRACE(effects);
        EffectsSong s(effects);
        s.load(reverb_song());
        s.render(0.1);
        ASSERT_GT(s.e.render.voices_sounding, 0);
        while (s.e.render.voices_sounding > 0 && s.frames() < 44100) s.render(0.01);
        const int silent_from = s.frames();  // the last voice has just been freed
        const int dry_peak = s.peak(0, silent_from);
        ASSERT_GT(dry_peak, 100);
        s.render(2.0);  // the record-mode tail
        int tail = s.peak(silent_from, silent_from + 22050);
        if (effects) {
            EXPECT_GT(tail, dry_peak / 20);
            EXPECT_LT(s.peak(s.frames() - 13230, s.frames()), tail / 4);  // and dying away
        } else {
            EXPECT_EQ(tail, 0);
        }
    }
}

// XG variation block: type 5 (delay), connected, delays 1 and 2 = 200 and 300 ms, 3 and 4 = 700 ms.
Bytes echo_song() {
    MidiTrack t;
    auto param = [&](uint8_t a, int v) {
        t.sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, a, uint8_t(v >> 7), uint8_t(v & 127), 0xF7});
    };
    t.sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x05, 0x00, 0xF7});
    t.sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01, 0xF7});
    param(0x42, 2000);
    param(0x44, 3000);
    param(0x46, 7000);
    param(0x48, 7000);
    t.cc(0, 0, 91, 0).cc(0, 0, 94, 127);
    t.on(96, 0, 60).off(6, 0, 60).end(0);
    return midi_file_bytes({t}, 96, 0);
}

TEST(EffectsSong, XgEchoReturnsAtItsDelaysWithoutAllocatingWhileRendering) {
    EffectsSong s;
    s.load(echo_song());
    ASSERT_EQ(s.e.fx.eco.echo_switch, 1);
    long before = mem_in_use;
    long counted = s.render(1.5);
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(mem_in_use, before);
    // The messages acted during playback, inside the callbacks.
    EXPECT_EQ(s.e.fx.eco.ring[0].length, 8820);
    EXPECT_EQ(s.e.fx.eco.ring[1].length, 13228);

    const int dry_peak = s.peak(0, int(0.6 * 44100));
    ASSERT_GT(dry_peak, 100);
    const int start = s.first_at(0, 0, 1);
    const int onset = s.first_at(0, 0, dry_peak / 2);  // the attack's half-way point
    // The note lasts 6 ticks (31 ms) plus its release, well inside the first delay: silence, then the
    // echoes, each a copy of the note (smoothed by the damping) crossing half its height in step.
    const int dry_end = start + 7000;
    ASSERT_LT(s.peak(dry_end, start + 8820), 2);
    const int left = s.first_at(dry_end, 0, s.peak(onset + 8820, onset + 8820 + 1000) / 2);
    const int right = s.first_at(dry_end, 1, s.peak(onset + 13228, onset + 13228 + 1000) / 2);
    // Within two groups: the reverb of the left echo already sounds on the right when its echo comes.
    EXPECT_NEAR(left - onset, 8820, 8);
    EXPECT_NEAR(right - onset, 13228, 8);
}

TEST(EffectsSong, BusyEngineGivesSilentBuffersWithoutWaitingOrAllocating) {
    EffectsSong s;
    s.load(reverb_song());
    s.render(0.05);
    ASSERT_GT(s.peak(0, s.frames()), 100);
    const double position = s.e.play.song_pos;
    std::vector<int16_t> buf(2 * s.e.run.samples_per_buffer, 123);
    long counted = -1;
    {
        std::lock_guard<std::mutex> busy(s.e.lock);  // a transport operation in progress
        std::thread audio([&] {
            allocations = 0;
            counting = true;
            s.EngineRig::render(buf.data());
            counting = false;
            counted = allocations;
        });
        audio.join();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 0);
    EXPECT_EQ(*std::min_element(buf.begin(), buf.end()), 0);
    EXPECT_EQ(s.e.silent_buffers.load(), 1u);
    EXPECT_EQ(s.e.play.song_pos, position);  // the song did not move on
    const int frames = s.frames();
    s.render(0.05);
    EXPECT_GT(s.peak(frames, s.frames()), 100);  // and goes on where it stood once the lock is free
}

}  // namespace
