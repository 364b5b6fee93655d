// A song driven through the sequencer, the channel handlers and the voice pool, with the voice states
// looked at after every block; no mixing takes place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "midi/sequencer.h"
#include "support/midi_writer.h"
#include "support/voice_rig.h"

namespace {

struct SongRig : VoiceRig {
    MidiFile mf;
    Sequencer seq;
    PlaybackState play;
    SeqContext ctx{mf, seq, chans, play};
    int sample, env;

    SongRig() {
        sample = add_sample(20000, 60, 1000, 19000);
        env = add_envelope(0, 2, 0, 10, 100, 5, 1);
        add_instrument(0, 0, sample, env);
        add_drum(0, 42, sample, env, 1);
        add_drum(0, 46, sample, env, 1);
        bank_fill_defaults(&juego);
        seq_configure(seq, run.mixing_rate, run.tam_blq, 0);
    }
    ~SongRig() { midi_free(mf); }
    bool load(const Bytes& file) {
        if (mf.mus_ptr) midi_free(mf);
        if (midi_load_bytes(mf, file.data(), long(file.size()), "song.mid") < 0) return false;
        synth_reset(ctx);
        return seq_parse(ctx) == 0;
    }
    bool load_file(const std::string& path) {
        if (midi_read_file(mf, path.c_str()) < 0) return false;
        synth_reset(ctx);
        return seq_parse(ctx) == 0;
    }
    void block() {
        seq_block_step(ctx);
        play.block_counter++;
    }
    // The voice part of the renderer's block: envelopes stepped, finished voices freed.
    void update_voices() {
        for (int n = 0; n < pool.count; n++) {
            Voice& v = pool.voices[n];
            if (!voice_in_use(v)) continue;
            if (env_finished(&v.env1) && env_finished(&v.env2)) {
                voice_free(pool, n);
                continue;
            }
            env_step(&v.env1);
            env_step(&v.env2);
            env_step(&v.filter_env);
        }
    }
    std::string states(int voices) const {
        std::string s;
        for (int n = 0; n < voices; n++)
            s += std::string(s.empty() ? "" : " ") + voice_state_names[pool.voices[n].state];
        return s;
    }
};

TEST(SongVoices, StatesBlockByBlock) {
    // Ticks of 96 per quarter at 120 bpm: 48 ticks = 250 ms = about 86 blocks.
    MidiTrack t;
    t.on(0, 0, 60).on(0, 9, 46);
    t.on(48, 0, 60).on(0, 9, 42);  // same key again: the first is cut; the closed hi-hat cuts the open one
    t.off(48, 0, 60).cc(0, 0, 64, 127);
    t.off(48, 0, 60);    // with the pedal down
    t.cc(48, 0, 64, 0);  // pedal up
    t.off(48, 9, 42).end(48);
    SongRig r;
    ASSERT_TRUE(r.load(midi_file_bytes({t}, 96, 0)));
    std::vector<std::string> seen;
    std::vector<int> at;
    for (int b = 0; b < 2000 && r.seq.tracks_active; b++) {
        r.block();
        std::string s = r.states(4);
        if (seen.empty() || seen.back() != s) seen.push_back(s), at.push_back(b);
    }
    const std::vector<std::string> expect = {
        "ACTI ACTI FREE FREE", "OVR1 OVR1 ACTI ACTI", "OVR2 OVR1 ACTI ACTI",
        "OVR2 OVR1 SUST ACTI", "OVR2 OVR1 RELE ACTI", "OVR2 OVR1 RELE RELE",
    };
    EXPECT_EQ(seen, expect);
    // Events act at the first block boundary at or after their time: every 48 ticks is 86.13 blocks.
    ASSERT_EQ(at.size(), expect.size());
    for (size_t i = 0; i < at.size(); i++) EXPECT_NEAR(at[i], i * 86.13, 1.0) << i;
}

TEST(SongVoices, ReleasedVoicesFreeAndTheLiveNoteGetsItsNoteOff) {
    // The first note is cut by the second and finishes; the pool frees it. Its stale state must not
    // swallow a later note-off.
    MidiTrack t;
    t.on(0, 0, 60).on(48, 0, 60).off(96, 0, 60).end(96);
    SongRig r;
    ASSERT_TRUE(r.load(midi_file_bytes({t}, 96, 0)));
    std::vector<std::string> seen;
    for (int b = 0; b < 3000 && r.seq.tracks_active; b++) {
        r.block();
        r.update_voices();
        std::string s =
            r.states(2) + (voice_in_use(r.voice(0)) ? " +" : " -") + (voice_in_use(r.voice(1)) ? "+" : "-");
        if (seen.empty() || seen.back() != s) seen.push_back(s);
    }
    const std::vector<std::string> expect = {"ACTI FREE +-", "OVR1 ACTI ++", "OVR1 ACTI -+", "OVR1 RELE -+",
                                             "OVR1 RELE --"};
    EXPECT_EQ(seen, expect);
}

// The random spreads repeat after every synthesis reset, so a song starts the same voices each time.
TEST(SongVoices, ResetRepeatsTheRandomSpreads) {
    MidiTrack t;
    for (int k = 40; k < 72; k++) t.on(k == 40 ? 0 : 3, 0, k);
    t.end(10);
    const Bytes song = midi_file_bytes({t}, 96, 0);
    SongRig r;
    auto spreads = [&] {
        EXPECT_TRUE(r.load(song));
        for (int b = 0; b < 200 && r.seq.tracks_active; b++) r.block();
        std::vector<float> out;
        for (int n = 0; n < r.pool.count; n++) {
            const Voice& v = r.pool.voices[n];
            if (!voice_in_use(v)) continue;
            out.push_back(v.cutoff_spread);
            out.push_back(float(v.resonance));
            out.push_back(v.osc.rate);
        }
        return out;
    };
    std::vector<float> first = spreads();
    ASSERT_EQ(first.size(), 32u * 3);
    EXPECT_NE(std::count(first.begin(), first.end(), first[0]), 32);  // the spreads do vary
    EXPECT_EQ(spreads(), first);
}

// Real songs: the order list stays a permutation, every voice in use is in a sounding state, and once the
// song has ended and the releases have run, every voice is free.
TEST(SongVoices, CorpusSongs) {
    const std::filesystem::path dir = std::filesystem::path(KOBLA_CORPUS_DIR) / "midi-good";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    int songs = 0;
    for (const char* name : {"playmidi_jazz.mid", "mrpeach_I_Wanna_Be_Sedated.mid", "pyo_mapleleafrag.mid"}) {
        if (!std::filesystem::exists(dir / name)) continue;
        SongRig r;
        ASSERT_TRUE(r.load_file((dir / name).string())) << name;
        songs++;
        int most = 0, blocks = 0;
        for (; r.seq.tracks_active && blocks < 400000; blocks++) {
            r.block();
            r.update_voices();
            bool seen[MAX_VOICES] = {};
            int in_use = 0;
            for (int i = 0; i < r.pool.count; i++) {
                ASSERT_FALSE(seen[r.pool.order[i]]) << name << " block " << blocks;
                seen[r.pool.order[i]] = true;
                const Voice& v = r.pool.voices[i];
                if (!voice_in_use(v)) continue;
                in_use++;
                ASSERT_LE(v.state, OVR2) << name << " block " << blocks;
                ASSERT_GT(v.step, 0u);
            }
            most = std::max(most, in_use);
        }
        EXPECT_FALSE(r.seq.tracks_active) << name;
        EXPECT_GT(most, 4) << name;
        for (int i = 0; i < MAX_VOICES; i++) {
            chan_controller(r.chans, i % NUM_CHANNELS, 64, 0);
            chan_controller(r.chans, i % NUM_CHANNELS, 123, 0);
        }
        for (int b = 0; b < 5000; b++) r.update_voices();
        for (int i = 0; i < r.pool.count; i++)
            EXPECT_FALSE(voice_in_use(r.pool.voices[i])) << name << " voice " << i;
    }
    if (songs == 0) GTEST_SKIP() << "none of the three songs is in " << dir;
}

}  // namespace
