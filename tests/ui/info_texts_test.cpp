// The information windows' texts and decisions without a toolkit: channel rows and their redraw, the
// state columns' colours, track and sample lines, the lyrics' layout and the setup fields.
#include "ui/info_texts.h"

#include <gtest/gtest.h>

#include "core/strings.h"
#include "support/engine_rig.h"
#include "synth/voices.h"

namespace {

// The cached snapshot carries state through the whole test: snapshot_take answers whether the new
// one differs and, when it does, leaves it in cached. Each step therefore compares with the one
// before, and their order matters.
TEST(ChannelRows, RedrawOnlyWhenTheSnapshotChanges) {
    Readouts r;
    r.block_counter = 100;
    r.channel_mask = 0xFFFF;
    r.chan[3].volume = 100;
    // Stamped 5 blocks before the counter's 100, so the row counts as recently active; at counter
    // 500 the same stamp is 405 blocks old.
    r.chan[3].activity_stamp = 95;
    ChannelSnapshot cached;  // empty: the first refresh draws every row
    EXPECT_TRUE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    EXPECT_EQ(cached.recent, 1);
    EXPECT_EQ(cached.muted, 0);
    EXPECT_FALSE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    r.chan[3].pan = -10;
    EXPECT_TRUE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    // Activity older than a quarter second no longer lights the row: that is a change too.
    r.block_counter = 500;
    EXPECT_TRUE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    EXPECT_EQ(cached.recent, 0);
    // A voice starting on the channel changes the count the row shows.
    r.voice_count = 4;
    // Slot 2 lies below the voice_count of 4. The other three slots keep their defaults and must
    // not be counted for channel 3, so the result is 1.
    r.voice[2] = VoiceReadout{ACTI, 3, 60, 100};
    EXPECT_TRUE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    EXPECT_EQ(cached.voices_held, 1);
    // Clearing bit 3 gives 0xFFF7, and a clear bit means muted. The complement is computed as a
    // wider unsigned value, hence the cast back to 16 bits.
    r.channel_mask = uint16_t(~(1u << 3));
    EXPECT_TRUE(snapshot_take(cached, channel_snapshot(r, 3, 86)));
    EXPECT_EQ(cached.muted, 1);
}

TEST(ChannelRows, ChannelsBeyondSixteenShowNothing) {
    Readouts r;
    // 16 is the first number past the last channel and -1 the one before the first. A snapshot
    // with channel -1 marks a row with nothing to show.
    for (int bad : {-1, 16, 200}) EXPECT_EQ(channel_snapshot(r, bad, 86).channel, -1) << bad;
}

TEST(ChannelRows, StateColumnsAreRedWhenOffTheirResetValues) {
    // Only volume, reverb and cutoff need setting here: the other defaults of ChannelSnapshot
    // already equal their reset values, as the first loop over cols confirms.
    ChannelSnapshot s;
    s.volume = 100;
    s.reverb_send = 40;
    s.cutoff = 64;
    StateColumn cols[STATE_COLUMNS];
    channel_state_columns(s, cols);
    for (const StateColumn& c : cols) EXPECT_FALSE(c.changed);
    EXPECT_EQ(cols[7].value, 0) << "cutoff is shown less 64";
    // Each case names one field, a value off its reset and the column that must react. The pointer
    // to member lets a single loop cover fields that differ only in name.
    const struct {
        int ChannelSnapshot::*field;
        int value, column;
    } cases[] = {{&ChannelSnapshot::bank, 1, 0},        {&ChannelSnapshot::volume, 99, 1},
                 {&ChannelSnapshot::pan, -5, 2},        {&ChannelSnapshot::pitch_bend, 200, 3},
                 {&ChannelSnapshot::modulation, 3, 4},  {&ChannelSnapshot::reverb_send, 0, 5},
                 {&ChannelSnapshot::chorus_send, 9, 6}, {&ChannelSnapshot::cutoff, 70, 7}};
    for (const auto& c : cases) {
        // Starting from a fresh copy of s keeps the cases independent: exactly one column may be
        // flagged, so a change leaking into a neighbour fails too.
        ChannelSnapshot t = s;
        t.*c.field = c.value;
        channel_state_columns(t, cols);
        for (int i = 0; i < STATE_COLUMNS; ++i)
            EXPECT_EQ(cols[i].changed, i == c.column) << c.column << " " << i;
    }
    EXPECT_EQ(cols[3].width, 36) << "pitch bend is the wide column";
}

TEST(ChannelRows, ProgramAndDefinitionTexts) {
    ProgramNames names{};
    cad_copy(names.nombres[0], "Piano 1", sizeof names.nombres[0]);
    ChannelSnapshot s;
    EXPECT_EQ(channel_program_text(s, &names), "Piano 1    0");
    // Both texts are 12 characters long, so the program number ends at the same place with or
    // without a name.
    EXPECT_EQ(channel_program_text(s, nullptr), "           0") << "without GM.NOM the names are empty";

    EngineRig rig(4);
    InstrumentMaker m = rig.maker();
    const int sample = m.add_sample();
    rig.e.tables.samples[sample]->nombre_arch = cad_dup("/data/samples/piano.wav");
    m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
    EXPECT_EQ(channel_definition_text(s, &rig.e.tables, &rig.e.juego), "piano.wav");
    s.program = 5;  // no instrument there, nor in bank 0
    EXPECT_EQ(channel_definition_text(s, &rig.e.tables, &rig.e.juego), "");
    // Program 5 still has no instrument, yet the text is "P": the drum flag decides before any
    // instrument's sample is looked up.
    s.drum = 1;
    EXPECT_EQ(channel_definition_text(s, &rig.e.tables, &rig.e.juego), "P");
}

TEST(SampleLines, UsedInstrumentsWithTheirSamplesOrSoundFont) {
    EngineRig rig(4);
    InstrumentMaker m = rig.maker();
    const int env = m.add_envelope(0, 0, 0, 10, 100, 5, 1);
    const int a = m.add_sample(3000, 60, 100, 2000);
    rig.e.tables.samples[a]->nombre_arch = cad_dup("a.wav");
    // These references are used after later add_instrument calls, so the maker must not move
    // instruments it has already added.
    instrument_def& one = m.add_instrument(0, 0, a, env);
    instrument_def& unused = m.add_instrument(0, 1, a, env);
    instrument_def& sf2 = m.add_instrument(0, 2, a, env);
    // With a SoundFont file set, the line takes its count from sf2_count and shows the file's name
    // and full path, although the instrument also has a sample of its own.
    sf2.sf2_file = cad_dup("/sf/GeneralUser.sf2");
    sf2.sf2_count = 7;
    one.used = sf2.used = 1;
    unused.used = 0;
    const std::vector<std::string> lines = sample_info_lines(rig.e.tables);
    ASSERT_EQ(lines.size(), 2u);
    // The figures come from add_sample(3000, 60, 100, 2000): loop start 100, loop end 2000, then
    // the length 3000. The 60 is not shown.
    EXPECT_EQ(lines[0], "1 \ta.wav \t(100 -> 2000, 3000)");
    EXPECT_EQ(lines[1], "7 \tGeneralUser.sf2 \t[ /sf/GeneralUser.sf2 ]");
    // More than three samples: the first three and an ellipsis, no loop figures.
    one.zone_count = 4;
    // All four zones use the same sample, which shows that repeats are listed again, not merged.
    for (int z = 0; z < 4; ++z) one.zone_sample[z] = int16_t(a);
    EXPECT_EQ(sample_info_lines(rig.e.tables)[0], "4 \ta.wav,  a.wav,  a.wav,  ...");
}

TEST(TrackLines, ReplacedOnlyWhenChanged) {
    TrackReadout t;
    cad_copy(t.name, "Piano", sizeof t.name);
    cad_copy(t.text, "verse", sizeof t.text);
    EXPECT_EQ(track_line(2, t, false), "2\tPiano\tverse");
    EXPECT_EQ(track_line(2, t, true), "2\tverse");

    std::vector<std::string> shown;
    ListSync counts;
    // The returned indexes are the rows written. Going from no rows to two is a change of length,
    // so it counts as a rebuild and both rows are reported.
    EXPECT_EQ(list_sync(shown, {"a", "b"}, counts), (std::vector<int>{0, 1}));
    EXPECT_EQ(list_sync(shown, {"a", "c"}, counts), (std::vector<int>{1}));
    EXPECT_TRUE(list_sync(shown, {"a", "c"}, counts).empty());
    EXPECT_EQ(counts.rebuilds, 1);
    // Two rows from the rebuild plus the one changed from "b" to "c"; the identical third call
    // adds nothing.
    EXPECT_EQ(counts.replaced, 3);
    list_sync(shown, {"a"}, counts);  // another song, another track count
    EXPECT_EQ(counts.rebuilds, 2);
    EXPECT_EQ(shown, std::vector<std::string>{"a"});
}

// The entries point into the strings' own characters, so texts must outlive them and stay
// unmodified; a temporary vector would leave them dangling. The length is kept in 8 bits, so a
// text must be shorter than 256 bytes.
std::vector<LyricEntry> entries(const std::vector<std::string>& texts) {
    std::vector<LyricEntry> out;
    for (const std::string& t : texts)
        out.push_back({uint8_t(t.size()), reinterpret_cast<const uint8_t*>(t.data())});
    return out;
}

// A fixed width makes positions easy to work out: "Twin" starts at 20 and takes 4 * 6 = 24, so the
// next piece starts at 44.
int six_a_char(const std::string& s) {
    return 6 * int(s.size());
}

TEST(LyricsLayout, LinesParagraphsAndInformationLines) {
    const std::vector<std::string> texts = {"@KMIDI", "\\Twin", "kle ", "/lit", "tle", "@"};
    const std::vector<LyricEntry> ev = entries(texts);
    LyricView view;
    // The count 2 means events 0 and 1 are reached, so "Twin" is the last reached piece. A
    // backslash moves down two lines of 12 pixels (6 to 30), a slash one (30 to 42). Information
    // lines keep their own ink whether reached or not.
    const std::vector<LyricPiece> p = lyric_layout(ev.data(), int(ev.size()), 2, 200, view, six_a_char);
    ASSERT_EQ(p.size(), 6u);
    const struct {
        int x, y;
        const char* text;
        LyricInk ink;
    } want[] = {{5, 6, "KMIDI", LyricInk::Info},   {20, 30, "Twin", LyricInk::Reached},
                {44, 30, "kle ", LyricInk::Later}, {20, 42, "lit", LyricInk::Later},
                {38, 42, "tle", LyricInk::Later},  {5, 54, "@", LyricInk::Info}};
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].x, want[i].x) << i;
        EXPECT_EQ(p[i].y, want[i].y) << i;
        EXPECT_EQ(p[i].text, want[i].text) << i;
        EXPECT_EQ(p[i].ink, want[i].ink) << i;
    }
    EXPECT_EQ(view.scroll, 0);
}

// Lyric events break lines with CR or LF at either end; no control character reaches the screen.
TEST(LyricsLayout, LineBreaksOfLyricEvents) {
    // The CR at the end of "lo" moves the following piece down, while the LF before "after" moves
    // that piece itself. "Hel" has no break before it and stays on the starting line at -6, one
    // line above the first visible one.
    const std::vector<std::string> texts = {"Hel", "lo\r", "next", "\nafter", "x\x01y"};
    const std::vector<LyricEntry> ev = entries(texts);
    LyricView view;
    const std::vector<LyricPiece> p = lyric_layout(ev.data(), int(ev.size()), 0, 200, view, six_a_char);
    ASSERT_EQ(p.size(), 5u);
    const struct {
        int x, y;
        const char* text;
    } want[] = {{20, -6, "Hel"}, {38, -6, "lo"}, {20, 6, "next"}, {20, 18, "after"}, {50, 18, "xy"}};
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].x, want[i].x) << i;
        EXPECT_EQ(p[i].y, want[i].y) << i;
        EXPECT_EQ(p[i].text, want[i].text) << i;
    }
}

TEST(LyricsLayout, ScrollsWithTheSongAndBackToTheTop) {
    const std::vector<std::string> texts = {"/one", "/two", "/three", "/four", "/five", "/six"};
    const std::vector<LyricEntry> ev = entries(texts);
    // One view serves all the calls, since the scroll found by one layout takes effect in the
    // next.
    LyricView view;
    // An area of 40 pixels: the third line (y 30 to 42) ends below the bottom once it is reached.
    std::vector<LyricPiece> p = lyric_layout(ev.data(), 6, 4, 40, view, six_a_char);
    EXPECT_EQ(view.scroll, LYRIC_LINE);
    EXPECT_EQ(p.size(), 2u) << "drawing stops at the line below the bottom";
    p = lyric_layout(ev.data(), 6, 4, 40, view, six_a_char);
    // Lines above the top are skipped; a reached line below the middle moves one pixel.
    EXPECT_EQ(p.front().event, 0);
    // Only a lower bound is checked, because the step depends on which reached line passes the
    // middle or the bottom.
    EXPECT_GE(view.scroll, LYRIC_LINE + 1);
    const int scrolled = view.scroll;
    p = lyric_layout(ev.data(), 6, 6, 40, view, six_a_char);
    EXPECT_GT(view.scroll, scrolled);
    EXPECT_GT(view.first_drawn, 0);
    // Only one event is reached now, fewer than in the call before, and the view returns to the
    // top at once instead of scrolling back.
    lyric_layout(ev.data(), 6, 1, 40, view, six_a_char);  // a seek back
    EXPECT_EQ(view.scroll, 0);
}

TEST(SetupFields, ReadInOrderUntilOneDoesNotParse) {
    // The 9s are markers: a field that was never written still holds 9 afterwards.
    float v[3] = {9, 9, 9};
    const std::string all[3] = {"0.5", "1e-1", " 2"};
    EXPECT_EQ(parse_levels(all, v), 3);
    EXPECT_FLOAT_EQ(v[1], 0.1f);
    const std::string second_bad[3] = {"0.25", "x", "3"};
    float w[3] = {9, 9, 9};
    EXPECT_EQ(parse_levels(second_bad, w), 1);
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[2], 9.0f) << "a field after a bad one is not read";
    // Levels run from 0 to 100 inclusive: the result 1 shows that "100" was accepted and the next
    // field refused. "nan" needs its own case because it compares false with both limits, so a
    // test for being outside them would let it through.
    for (const char* out_of_range : {"500", "-0.5", "100.01", "nan", "inf"}) {
        const std::string fields[3] = {"100", out_of_range, "1"};
        EXPECT_EQ(parse_levels(fields, w), 1) << out_of_range;
    }
    EXPECT_EQ(level_text(1.0f), "1.000");
    EXPECT_EQ(level_text(0.8f), "0.800");
}

}  // namespace
