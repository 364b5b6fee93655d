// Decoding speed of the MIDI layer, in events per second: the merged walk over all tracks with the
// event heap (as the pre-scan does it), the full pre-scan, and playback block by block (channel
// handlers acting, no voices), on a generated song and on a real one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "instruments/banks.h"
#include "midi/sequencer.h"

namespace {

// Collects the 7-bit groups lowest first in g and sends them highest first, with bit 7 set on all
// but the last. 480 is 3 * 128 + 96, so it becomes 0x83 0x60; the do loop makes zero one byte
// rather than none. Five groups hold any 32-bit value.
void put_vlq(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t g[5];
    int n = 0;
    do {
        g[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n > 1) b.push_back(g[--n] | 0x80);
    b.push_back(g[0]);
}

void put_be(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int s = (bytes - 1) * 8; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// 16 tracks of notes with running status, controllers and bends: a dense song.
std::vector<uint8_t> generated_song() {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    put_be(file, 6, 4);
    put_be(file, 1, 2);
    put_be(file, 16, 2);
    put_be(file, 480, 2);
    // Track t plays on channel t. Each round is four events over 120 ticks, so a track holds 16000
    // events and its end mark, and the song 16 * 16001 = 256016 events over 1000 quarter notes.
    for (int t = 0; t < 16; t++) {
        std::vector<uint8_t> trk;
        for (int i = 0; i < 4000; i++) {
            const uint8_t key = uint8_t(36 + (i * 7 + t) % 60);
            put_vlq(trk, 0);
            trk.insert(trk.end(), {uint8_t(0x90 | t), key, 100});
            put_vlq(trk, 60);
            // Two data bytes without a status byte reuse the 0x90 just before them in this track,
            // and velocity 0 makes the note-on a release.
            trk.insert(trk.end(), {key, 0});  // running status
            put_vlq(trk, 0);
            trk.insert(trk.end(), {uint8_t(0xB0 | t), 7, uint8_t(i & 0x7F)});
            put_vlq(trk, 60);
            trk.insert(trk.end(), {uint8_t(0xE0 | t), 0, uint8_t(0x40 + (i & 7))});
        }
        trk.insert(trk.end(), {0, 0xFF, 0x2F, 0});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        put_be(file, uint32_t(trk.size()), 4);
        file.insert(file.end(), trk.begin(), trk.end());
    }
    return file;
}

// ctx refers to the four members above it, so a Loaded is passed by reference: a copy would carry
// a ctx tied to the first object, and mf would be freed twice. ok needs both the load and the
// parse to succeed, and a failed load skips the parse.
struct Loaded {
    MidiFile mf;
    Sequencer seq;
    Channels chans;
    PlaybackState play;
    SeqContext ctx{mf, seq, chans, play};
    bool ok = false;
    explicit Loaded(const std::vector<uint8_t>& bytes) {
        ok = midi_load_bytes(mf, bytes.data(), long(bytes.size()), "bench") == 0 && seq_parse(ctx) == 0;
    }
    explicit Loaded(const char* path) { ok = midi_read_file(mf, path) == 0 && seq_parse(ctx) == 0; }
    ~Loaded() { midi_free(mf); }
};

// The heap merge and the decoder alone; returns the events decoded.
int64_t merged_walk(Loaded& s) {
    seq_rewind(s.ctx);
    int64_t events = 0;
    MidiEvent ev;
    while (s.seq.tracks_active > 0) {
        // The heap starts at index 1, where the track with the next event in song order stands.
        // Its event is decoded before the heap moves on, and end marks are counted too.
        const int t = int(s.seq.heap[1].track);
        events++;
        if (midi_decode_event(s.mf, t, ev) == EV_END) {
            if (!seq_retire_top(s.seq)) break;
        } else {
            benchmark::DoNotOptimize(ev.d1);
            seq_advance_top(s.seq, s.mf);
        }
    }
    return events;
}

void run_walk(benchmark::State& state, Loaded& s) {
    if (!s.ok) {
        state.SkipWithError("song not loaded");
        return;
    }
    int64_t events = 0;
    for (auto _ : state) events += merged_walk(s);
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

void run_prescan(benchmark::State& state, Loaded& s) {
    if (!s.ok) {
        state.SkipWithError("song not loaded");
        return;
    }
    auto tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    bank_set_init(&juego);
    // Counted once ahead of the timing, because no count is taken from the scan itself; the rate
    // treats one scan as the same events.
    const int64_t per_scan = merged_walk(s);
    int64_t events = 0;
    for (auto _ : state) {
        seq_prescan(s.ctx, *tables, juego);
        events += per_scan;
    }
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

// Playback: every block step of the song, the channel handlers acting (no voices attached).
void run_playback(benchmark::State& state, Loaded& s) {
    if (!s.ok) {
        state.SkipWithError("song not loaded");
        return;
    }
    const int64_t per_song = merged_walk(s);
    int64_t events = 0;
    for (auto _ : state) {
        // Both the count above and each pass run the song to its end, so without the rewind the
        // loop below would have nothing to do.
        seq_rewind(s.ctx);
        while (s.seq.tracks_active) seq_block_step(s.ctx);
        events += per_song;
    }
    state.counters["events/s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

const char* real_song() {
    // Static, so that the returned pointer stays valid after the call.
    static std::string path =
        std::string(KOBLA_SOURCE_DIR) + "/../shared/corpus/midi-good/planetblupi_music009.mid";
    return path.c_str();
}

void BM_DecodeGenerated(benchmark::State& state) {
    Loaded s(generated_song());
    run_walk(state, s);
}

void BM_PrescanGenerated(benchmark::State& state) {
    Loaded s(generated_song());
    run_prescan(state, s);
}

// Tests for the file first, so that a missing corpus is reported apart from a song that fails to
// load.
void on_real_song(benchmark::State& state, void (*run)(benchmark::State&, Loaded&)) {
    if (!std::filesystem::exists(real_song())) {
        state.SkipWithError("corpus absent");
        return;
    }
    Loaded s(real_song());
    run(state, s);
}

void BM_DecodeRealSong(benchmark::State& state) {
    on_real_song(state, run_walk);
}

void BM_PrescanRealSong(benchmark::State& state) {
    on_real_song(state, run_prescan);
}

void BM_PlaybackRealSong(benchmark::State& state) {
    on_real_song(state, run_playback);
}

}  // namespace

BENCHMARK(BM_DecodeGenerated);
BENCHMARK(BM_PrescanGenerated);
BENCHMARK(BM_DecodeRealSong);
BENCHMARK(BM_PrescanRealSong);
BENCHMARK(BM_PlaybackRealSong);
