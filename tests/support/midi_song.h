// A song, its sequencer and the channels, with voice and effect recorders in place of the voice pool
// and the effects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "midi/sequencer.h"
#include "support/capture_sink.h"
#include "support/midi_writer.h"

// Keeps one text per call in the order the calls arrive, so a test can compare sequences as well
// as contents.
struct VoiceLog {
    std::vector<std::string> calls;
    void add(std::string s) { calls.push_back(std::move(s)); }
};

// Each callback gets the log back through its context pointer, since the lambdas capture nothing.
// The log must therefore outlive the channels' use of it. A note-on for channel 9, key 36,
// velocity 100 is recorded as "on 9 36 100".
inline void install_recorders(Channels& cs, VoiceLog& log) {
    cs.voices.ctx = &log;
    cs.voices.note_on = [](void* c, int ch, int key, int vel) {
        static_cast<VoiceLog*>(c)->add("on " + std::to_string(ch) + " " + std::to_string(key) + " " +
                                       std::to_string(vel));
    };
    cs.voices.note_off = [](void* c, int ch, int key) {
        static_cast<VoiceLog*>(c)->add("off " + std::to_string(ch) + " " + std::to_string(key));
    };
    cs.voices.update = [](void* c, int ch, VoiceUpdate what) {
        static_cast<VoiceLog*>(c)->add("upd " + std::to_string(ch) + " " + std::to_string(int(what)));
    };
    cs.voices.release = [](void* c, int ch, unsigned states) {
        static_cast<VoiceLog*>(c)->add("rel " + std::to_string(ch) + " " + std::to_string(states));
    };
    cs.voices.reset = [](void* c) { static_cast<VoiceLog*>(c)->add("voices reset"); };
    cs.effects.ctx = &log;
    cs.effects.reverb_select_macro = [](void* c, int m) {
        static_cast<VoiceLog*>(c)->add("macro " + std::to_string(m));
    };
    cs.effects.eco_set_connection = [](void* c, int v) {
        static_cast<VoiceLog*>(c)->add("eco conn " + std::to_string(v));
    };
    cs.effects.eco_set_type = [](void* c, int v) {
        static_cast<VoiceLog*>(c)->add("eco type " + std::to_string(v));
    };
    cs.effects.eco_set_delay = [](void* c, int n, int v) {
        static_cast<VoiceLog*>(c)->add("eco delay " + std::to_string(n) + " " + std::to_string(v));
    };
    cs.effects.eco_reset = [](void* c) { static_cast<VoiceLog*>(c)->add("eco reset"); };
    cs.effects.eco_free = [](void* c) { static_cast<VoiceLog*>(c)->add("eco free"); };
}

// The channels hold the address of log, so a copy of a Song would go on recording into the log of
// the original. Call load before run.
struct Song {
    MidiFile mf;
    Sequencer seq;
    Channels chans;
    PlaybackState play;
    VoiceLog log;
    SeqContext ctx{mf, seq, chans, play};

    Song() {
        install_recorders(chans, log);
        seq_configure(seq, 44100, 128, 0);
    }
    ~Song() { midi_free(mf); }
    // Loads and parses; the result of seq_parse.
    int load(const Bytes& file, const char* name = "test.mid") {
        // A file that can't be loaded gives -1 before the reset and the parsing, which work on the
        // loaded song.
        if (midi_load_bytes(mf, file.data(), long(file.size()), name) < 0) return -1;
        synth_reset(ctx);
        return seq_parse(ctx);
    }
    // Steps blocks until the song ends (or the limit), returning the blocks stepped.
    int run(int limit = 1000000) {
        int n = 0;
        // The limit stops songs that don't end: a million blocks of 128 frames at 44100 Hz are
        // about 48 minutes. A result equal to the limit can mean that the song was still going.
        while (seq.tracks_active && n < limit) {
            seq_block_step(ctx);
            // The counter is advanced here after the step, so during the step it still holds the
            // number of the current block.
            play.block_counter++;
            n++;
        }
        return n;
    }
    std::vector<std::string> calls_with(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 tests only the start of the text. The prefix "on 1" also matches
        // channel 10; "on 1 " with a final space selects channel 1 alone.
        for (const auto& c : log.calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};
