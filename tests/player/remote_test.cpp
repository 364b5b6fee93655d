// Remote control over the in-memory link: each code's action and reply, the refusal of wrong data
// sizes, and peers that send garbage or half a message.
#include "player/remote.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/remote_link.h"
#include "player/transport.h"
#include "support/capture_sink.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"
#include "support/sample_files.h"

namespace {

// An engine with a one-instrument bank, joined to an in-memory link. A test queues messages on the
// link as one or more peers, calls serve for one turn, then reads the replies or the engine's own
// fields. Nothing runs between those calls, so the song position moves by what the messages do
// unless a test renders a buffer itself.
struct RemoteRig : EngineRig {
    MemoryRemote link;
    ScratchDir dir;
    RemoteRig() : EngineRig(8) {
        InstrumentMaker m = maker();
        int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
    }
    // Writes a song holding one note for the given number of quarters and returns its path. A
    // quarter lasts half a second, so 8 quarters make 4 s, the length the transport tests count
    // on.
    std::string song(const std::string& name, int quarters) {
        MidiTrack t;
        t.on(0, 0, 60).off(96 * quarters, 0, 60).end(0);  // 96 ticks per quarter at 120 bpm
        bytes_write_file(dir.file(name), midi_file_bytes({t}, 96, 0));
        return dir.file(name);
    }
    // Runs one turn and returns remote_serve's count, dropping the outcomes. Tests that check an
    // outcome call remote_serve with a callback of their own.
    int serve() {
        return remote_serve(e, link, [](const RemoteOutcome&) {});
    }
    // One question from a fresh peer and its one reply.
    RemoteMessage ask(uint32_t code) {
        // A new peer has no earlier replies, so the count of one below covers just this question.
        const int peer = link.connect();
        link.send(peer, remote_message(code));
        serve();
        EXPECT_EQ(link.replies(peer).size(), 1u);
        // A failed EXPECT lets the test run on, so a missing reply gives an empty message here
        // instead of an index past the end.
        return link.replies(peer).empty() ? RemoteMessage{} : link.replies(peer)[0];
    }
    std::string ask_text(uint32_t code) {
        const RemoteMessage r = ask(code);
        EXPECT_EQ(r.code, code + REMOTE_REPLY_OFFSET);
        EXPECT_TRUE(!r.data.empty() && r.data.back() == 0) << "a text reply carries its zero";
        return std::string(reinterpret_cast<const char*>(r.data.data()));
    }
};

// The text is sent without a terminating zero, unlike a text reply; its end is known from the data
// size alone.
RemoteMessage text_message(uint32_t code, const std::string& text) {
    return remote_message(code, text.data(), uint32_t(text.size()));
}

TEST(Remote, PlayPauseSkipVolumeAndTheirQuestions) {
    RemoteRig r;
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "stop");
    const std::string path = r.song("a.mid", 8);  // 4 s
    const int peer = r.link.connect();
    r.link.send(peer, text_message(REMOTE_PLAY, path));
    EXPECT_EQ(r.serve(), 1);
    EXPECT_TRUE(r.link.replies(peer).empty()) << "actions have no reply";
    EXPECT_EQ(r.ask_text(REMOTE_ASK_FILE), path);
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "play");

    r.link.send(peer, remote_int_message(REMOTE_SKIP, 1));
    r.link.send(peer, remote_message(REMOTE_PAUSE));
    r.link.send(peer, remote_int_message(REMOTE_VOLUME, -650));
    // All three messages wait for the same turn and are served in the order sent: the skip to 1 s
    // comes before the pause.
    EXPECT_EQ(r.serve(), 3);
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "pause");
    // The volume travels as a whole number of hundredths of a decibel, so -650 becomes -6.5 dB,
    // and the question below gives -650 back.
    EXPECT_FLOAT_EQ(r.e.run.main_volume_db, -6.5f);
    int32_t value = 0;
    EXPECT_TRUE(remote_int(r.ask(REMOTE_ASK_VOLUME), &value));
    EXPECT_EQ(value, -650);
    EXPECT_TRUE(remote_int(r.ask(REMOTE_ASK_VERSION), &value));
    EXPECT_EQ(value, 204);

    // The reply packs two 4-byte integers, position and then length, both in milliseconds. Each
    // half is wrapped in a message of its own so that remote_int can decode it. The skip of 1 s
    // gives 1000, and 8 quarters give 4000.
    const RemoteMessage times = r.ask(REMOTE_ASK_TIMES);
    ASSERT_EQ(times.data.size(), 8u);
    int32_t pos = 0, len = 0;
    EXPECT_TRUE(remote_int(remote_message(0, times.data.data(), 4), &pos));
    EXPECT_TRUE(remote_int(remote_message(0, times.data.data() + 4, 4), &len));
    EXPECT_NEAR(pos, 1000, 10);
    EXPECT_NEAR(len, 4000, 10);

    // The song stands paused at 1 s, and 10 s more would be 11 s in a song of 4 s. The pause
    // message is sent again before a buffer is rendered, after which the state reads stop.
    r.link.send(peer, remote_int_message(REMOTE_SKIP, 10));  // past the end
    r.link.send(peer, remote_message(REMOTE_PAUSE));
    r.serve();
    std::vector<int16_t> buf(2 * r.e.run.samples_per_buffer);
    r.render(buf.data());
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "stop");

    // Back from the end: the song plays again from 1 s.
    r.link.send(peer, remote_int_message(REMOTE_SKIP, -3));
    r.serve();
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "play");
    EXPECT_NEAR(r.e.play.song_pos, 1.0, 0.01);
}

TEST(Remote, NextAndPreviousAreHandedToTheProgram) {
    RemoteRig r;
    const int peer = r.link.connect();
    // The step is the direction to move in the program's song list, reported through the outcome.
    // The last case carries data that the code does not take, so it is refused and its step stays
    // 0.
    const struct {
        RemoteMessage m;
        int step;
        bool refused;
    } cases[] = {{remote_message(REMOTE_NEXT), 1, false},
                 {remote_message(REMOTE_PREVIOUS), -1, false},
                 {remote_int_message(REMOTE_NEXT, 1), 0, true}};
    for (const auto& c : cases) {
        r.link.send(peer, c.m);
        RemoteOutcome out;
        remote_serve(r.e, r.link, [&out](const RemoteOutcome& o) { out = o; });
        EXPECT_EQ(out.song_step, c.step) << c.m.code;
        EXPECT_EQ(out.refused, c.refused) << c.m.code;
    }
}

TEST(Remote, EmptyNamePlaysTheCurrentFileAgainAndLongNamesAreCut) {
    RemoteRig r;
    ASSERT_EQ(engine_open_song(r.e, r.song("b.mid", 8).c_str()), SONG_PLAYING);
    // Moves away from the start, so that a position of 0 after the empty play message proves a
    // restart.
    engine_skip(r.e, 2);
    const int peer = r.link.connect();
    r.link.send(peer, remote_message(REMOTE_PLAY));
    r.serve();
    EXPECT_EQ(r.e.play.song_pos, 0.0);
    EXPECT_EQ(r.e.play.playing, 1);

    RemoteOutcome seen;
    CaptureSink sink;  // the name is reported as too long for a file
    r.link.send(peer, text_message(REMOTE_PLAY, std::string(400, 'x')));
    remote_serve(r.e, r.link, [&seen](const RemoteOutcome& o) { seen = o; });
    // song_opened says that opening was tried, not that it worked; the result itself is in song.
    EXPECT_TRUE(seen.song_opened);
    EXPECT_EQ(seen.song, SONG_NOT_READ);
    // The 400 characters are cut to PATH_SIZE - 1, which leaves room for the terminating zero.
    EXPECT_EQ(std::strlen(r.e.play.file_name), size_t(PATH_SIZE - 1));
}

// The wrong data size for a code is refused without acting; unknown codes do nothing; the peer's next
// good message is still served.
TEST(Remote, WrongSizesAreRefusedAndUnknownCodesIgnored) {
    RemoteRig r;
    ASSERT_EQ(engine_open_song(r.e, r.song("c.mid", 8).c_str()), SONG_PLAYING);
    struct Case {
        RemoteMessage m;
        bool refused;
    };
    // The bytes are not all zero on purpose: read as a little-endian number they give 1, so a skip
    // that ignored the size would move the song and show up below.
    const uint8_t two[2] = {1, 0}, eight[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    const Case cases[] = {
        {remote_message(REMOTE_SKIP, two, 2), true},
        {remote_message(REMOTE_SKIP, eight, 8), true},
        {remote_message(REMOTE_SKIP), true},
        {remote_message(REMOTE_VOLUME, two, 2), true},
        {remote_message(REMOTE_PAUSE, two, 2), true},
        {remote_message(REMOTE_ASK_STATE, two, 2), true},
        {remote_message(99, eight, 8), false},
        {remote_message(0), false},
        {remote_message(REMOTE_ASK_VERSION + 100), false},
    };
    for (const Case& c : cases) {
        // A fresh outcome for each case, so a flag set by one case cannot carry over to the next.
        RemoteOutcome out;
        const int peer = r.link.connect();
        r.link.send(peer, c.m);
        remote_serve(r.e, r.link, [&out](const RemoteOutcome& o) { out = o; });
        EXPECT_EQ(out.refused, c.refused) << "code " << c.m.code << ", " << c.m.data.size() << " bytes";
        // Both kinds of case leave handled false; refused is what tells a known code with wrong
        // data from an unknown code.
        EXPECT_FALSE(out.handled);
        EXPECT_TRUE(r.link.replies(peer).empty());
        EXPECT_EQ(r.e.play.song_pos, 0.0);
        EXPECT_EQ(r.e.play.playing, 1);
        EXPECT_EQ(r.e.run.main_volume_db, 0.0f);
    }
    EXPECT_EQ(r.ask_text(REMOTE_ASK_STATE), "play");
}

TEST(Remote, GarbageCutsOffItsPeerAndHalfAMessageWaits) {
    RemoteRig r;
    const int noisy = r.link.connect(), slow = r.link.connect(), good = r.link.connect();
    // Three peers share one turn: bytes that form no frame, the first 5 bytes of a good frame, and
    // a whole message. The count of 1 is the whole message alone.
    r.link.send_bytes(noisy, {0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xff, 1, 2, 3});
    const std::vector<uint8_t> frame = remote_frame(remote_message(REMOTE_ASK_STATE));
    r.link.send_bytes(slow, std::vector<uint8_t>(frame.begin(), frame.begin() + 5));
    r.link.send(good, remote_message(REMOTE_ASK_VERSION));
    EXPECT_EQ(r.serve(), 1);
    EXPECT_TRUE(r.link.cut_off(noisy));
    EXPECT_FALSE(r.link.cut_off(slow));
    EXPECT_EQ(r.link.replies(good).size(), 1u);
    EXPECT_TRUE(r.link.replies(slow).empty());
    // The rest of the frame joins the 5 bytes kept since the last turn, so the question is
    // answered once, now that it is complete.
    r.link.send_bytes(slow, std::vector<uint8_t>(frame.begin() + 5, frame.end()));
    EXPECT_EQ(r.serve(), 1);
    ASSERT_EQ(r.link.replies(slow).size(), 1u);
    EXPECT_EQ(r.link.replies(slow)[0].code, REMOTE_ASK_STATE + REMOTE_REPLY_OFFSET);
}

// A peer that floods the link gets its share of a turn, no more: the others are served in the same
// turn, and a turn ends at its budget.
TEST(Remote, PeersTakeTurnsWithinATurnsBudget) {
    RemoteRig r;
    const int flood = r.link.connect(), other = r.link.connect();
    for (int i = 0; i < 100; i++) r.link.send(flood, remote_message(REMOTE_ASK_VERSION));
    r.link.send(other, remote_message(REMOTE_ASK_VERSION));
    // The other peer's single message takes one place in the turn, which leaves the flooding peer
    // REMOTE_TURN_BUDGET - 1 replies, although its 100 messages were queued first.
    EXPECT_EQ(r.serve(), REMOTE_TURN_BUDGET);
    EXPECT_EQ(r.link.replies(other).size(), 1u);
    EXPECT_EQ(r.link.replies(flood).size(), size_t(REMOTE_TURN_BUDGET - 1));
    // Turns go on until one serves nothing. The flood's remaining messages were delayed, not
    // dropped, so all 100 get their reply.
    while (r.serve() > 0) {
    }
    EXPECT_EQ(r.link.replies(flood).size(), 100u);
}

// Frames cut anywhere across the sends, served between them, come out whole and in order; a peer whose
// unserved bytes pass the bound is cut off alone.
TEST(Remote, FramesSurviveAnyCutAndTooManyBytesCutThePeerOff) {
    RemoteRig r;
    std::vector<uint8_t> stream;
    // Each frame carries its own number, so a lost, repeated or swapped frame shows up as a wrong
    // value at its index.
    for (int i = 0; i < 300; i++) {
        const std::vector<uint8_t> f = remote_frame(remote_int_message(99, i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Chunks of 1 byte cut at every possible place, while chunks of 1000 can bring many frames at
    // once; the last chunk may be shorter.
    for (size_t chunk : {size_t(1), size_t(5), size_t(12), size_t(1000)}) {
        const int peer = r.link.connect();
        std::vector<int32_t> seen;
        MemoryRemote& link = r.link;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            link.send_bytes(peer,
                            std::vector<uint8_t>(stream.begin() + long(at),
                                                 stream.begin() + long(std::min(at + chunk, stream.size()))));
            RemoteMessage m;
            int from = 0;
            // Messages are taken straight from the link instead of through serve, because the test
            // needs their data. Emptying it after each chunk means that a frame's start often has
            // to be kept until the next send.
            link.poll();
            while (link.take(&m, &from)) {
                // No frame carries -1, so a failed decode cannot pass for a sent value.
                int32_t v = -1;
                EXPECT_TRUE(remote_int(m, &v));
                seen.push_back(v);
            }
        }
        ASSERT_EQ(seen.size(), 300u) << "chunks of " << chunk;
        for (int i = 0; i < 300; i++) EXPECT_EQ(seen[size_t(i)], i) << "chunks of " << chunk;
    }

    const int greedy = r.link.connect(), good = r.link.connect();
    const std::vector<uint8_t> frame = remote_frame(remote_message(REMOTE_ASK_VERSION));
    std::vector<uint8_t> lots;
    while (lots.size() <= REMOTE_PEER_BYTES) lots.insert(lots.end(), frame.begin(), frame.end());
    // Exactly REMOTE_PEER_BYTES bytes, even if that ends inside a frame. Nothing is served before
    // the next send, so one more frame is enough to pass the bound.
    r.link.send_bytes(greedy, std::vector<uint8_t>(lots.begin(), lots.begin() + long(REMOTE_PEER_BYTES)));
    EXPECT_FALSE(r.link.cut_off(greedy)) << "up to the bound is allowed";
    r.link.send_bytes(greedy, frame);
    EXPECT_TRUE(r.link.cut_off(greedy));
    r.link.send(good, remote_message(REMOTE_ASK_VERSION));
    EXPECT_EQ(r.serve(), 1);
    // The whole frames that were already waiting go unanswered too once their peer is cut off.
    EXPECT_TRUE(r.link.replies(greedy).empty());
    EXPECT_EQ(r.link.replies(good).size(), 1u);
}

}  // namespace
