#include "ui/info_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/memory_surface.h"
#include "samples/sample_store.h"
#include "support/instrument_maker.h"
#include "synth/voices.h"

namespace {

struct InfoScreensTest : ::testing::Test {
    void SetUp() override {
        con.surface = &surface;
        con_enable(con, 1);
        screens.con = &con;
        screens.src.names = &names;
        screens.src.version = "2.04";
        for (int p = 0; p < NUM_PROGRAM_NAMES; ++p) std::snprintf(names.nombres[p], 9, "prog%d", p);
        std::strcpy(names.nombres[0], "Piano 1");
    }
    std::string row(int n) {
        con_refresh(con);
        return surface.row_text(n);
    }
    int attr_at(int col, int row) const { return con.cells[(row - 1) * CON_COLS + col - 1].attr; }

    MemorySurface surface;
    ConsoleScreen con;
    InfoScreens screens;
    Readouts readouts;
    ProgramNames names{};
};

// Screen numbers end at 12, so 13 and -1 are turned away before anything is closed or cleared.
// Screens 8 and 1 lower the measuring level to -1 while open and closing brings it back to 0, so a
// reopened screen still reads -1.
TEST_F(InfoScreensTest, DispatcherOpensClosesAndIgnoresBadNumbers) {
    con_fill(con, 1, 1, 80, 50, 7, '#');
    EXPECT_EQ(info_screen_send(screens, SCREEN_OPEN, 13), 0);
    EXPECT_EQ(info_screen_send(screens, SCREEN_OPEN, -1), 0);
    EXPECT_EQ(screens.current, -1);
    EXPECT_EQ(row(30)[0], '#');  // nothing was cleared

    info_screen_send(screens, SCREEN_OPEN, 8);
    EXPECT_EQ(screens.current, 8);
    EXPECT_EQ(screens.cpu_measuring_level, -1);
    EXPECT_EQ(row(30), std::string(80, ' '));
    con_print_at(con, 1, 30, "stale");
    info_screen_send(screens, SCREEN_OPEN, 8);  // reopening closes first and clears again
    EXPECT_EQ(screens.cpu_measuring_level, -1);
    EXPECT_EQ(row(30), std::string(80, ' '));

    info_screen_send(screens, SCREEN_OPEN, 3);  // a screen that ignores everything
    EXPECT_EQ(screens.cpu_measuring_level, 0);
    info_screen_send(screens, SCREEN_OPEN, 1);
    info_screen_send(screens, SCREEN_CLOSE, 0);
    EXPECT_EQ(screens.current, -1);
    EXPECT_EQ(screens.last, 1);
    EXPECT_EQ(screens.cpu_measuring_level, 0);

    screens.src.grabar = 1;  // record mode leaves the measuring level alone
    info_screen_send(screens, SCREEN_OPEN, 8);
    EXPECT_EQ(screens.cpu_measuring_level, 0);
}

TEST_F(InfoScreensTest, MidiScreenShowsChannelsFromTheReadouts) {
    readouts.tempo = 400000;  // 150 BPM
    readouts.channel_mask = 0xFFFF & ~(1 << 2);
    readouts.block_counter = 1000;
    readouts.voice_count = 4;
    readouts.chan[0].volume = 100;
    readouts.chan[0].reverb_send = 40;
    readouts.chan[0].cutoff = readouts.chan[0].resonance = 64;
    readouts.chan[0].activity_stamp = 1000;
    readouts.chan[9] = readouts.chan[0];
    readouts.chan[9].drum = 1;
    readouts.chan[9].program = 16;
    readouts.chan[9].bank = 8;
    readouts.chan[9].volume = 90;
    readouts.chan[9].portamento = 1;
    readouts.chan[9].portamento_time = 5;
    readouts.chan[9].activity_stamp = 0;
    readouts.voice[0] = {ACTI, 0, 60, 100};
    readouts.voice[1] = {SUST, 0, 64, 100};
    readouts.voice[2] = {RELE, 0, 67, 100};
    readouts.voice[3] = {ACTI, 9, 36, 100};
    readouts.voice[4] = {ACTI, 9, 38, 100};  // beyond the voice count

    info_screen_send(screens, SCREEN_OPEN, 8);
    info_screen_draw(screens, readouts);
    std::string title = row(1);
    EXPECT_EQ(title, " KOBLA v2.04 - MIDI info.                                F1 = Help   ESC = exit ");
    EXPECT_EQ(attr_at(1, 1), 48);
    EXPECT_EQ(row(8).substr(0, 10), "BPM: 150  ");
    EXPECT_EQ(row(10), "chn   instrum       bnk vol pan s  ptch mod ptm rvb chr dly flt flQ att         ");
    EXPECT_EQ(attr_at(58, 10), 8);  // no echo: "dly" dim
    EXPECT_EQ(row(11), "> 1  Piano 1    0     0 100   0 0     0   0   0  40   0   0   0   0   0 *  2    ");
    EXPECT_EQ(attr_at(25, 11), 8);  // volume at its reset value
    EXPECT_EQ(attr_at(73, 11), 7);  // a message just now
    // Channel 10 is on the third group's second row: a blank row after every four channels.
    EXPECT_EQ(row(22).substr(0, 28), " 10P prog16    16     8  90 ");
    EXPECT_EQ(attr_at(21, 22), 4);   // a bank on a drum channel
    EXPECT_EQ(attr_at(25, 22), 12);  // volume changed
    EXPECT_EQ(attr_at(46, 22), 4);   // portamento on, on a drum channel
    EXPECT_EQ(attr_at(73, 22), 8);   // quiet for longer than a quarter second
    EXPECT_EQ(row(22).substr(73, 3), "  1");
    EXPECT_EQ(attr_at(3, 13), 8);  // channel 3 muted
    EXPECT_EQ(row(15), std::string(80, ' '));
}

// Counts matches on all 50 rows. The search goes on one character after each match, so overlapping
// ones count too, and a row of ten dots would give 2 for the nine-dot text.
int count_on_screen(InfoScreensTest& t, const std::string& text) {
    int found = 0;
    for (int r = 1; r <= 50; ++r)
        for (size_t at = t.row(r).find(text); at != std::string::npos; at = t.row(r).find(text, at + 1))
            ++found;
    return found;
}

TEST_F(InfoScreensTest, MovingTitleJumpsEachPeriodAndLeavesNoTrace) {
    screens.src.file_name = "song.mid";  // shorter than the 9 cells the title takes at least
    struct Case {
        int screen, voices_sounding;
        int period;  // blocks at 44100 Hz and 64 frames a block
    } cases[] = {{9, 40, 44100 * 5 / 64}, {10, 0, 44100 * 10 / 64}, {10, 16, 44100 * 10 / (64 * 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        readouts.voices_sounding = c.voices_sounding;
        readouts.block_counter = 0;
        info_screen_send(screens, SCREEN_OPEN, c.screen);
        info_screen_draw(screens, readouts);
        MovingTitle first = screens.title;
        EXPECT_EQ(row(first.row).substr(first.col - 1, 9), "song.mid ");
        EXPECT_EQ(attr_at(first.col, first.row), 9);
        EXPECT_EQ(row(first.row + 2).substr(first.col - 1, 9), ".........");
        EXPECT_LE(first.col, 81 - 9);
        EXPECT_LE(first.row, 48);

        readouts.block_counter = c.period - 30;  // screen 10 draws at most every 27 blocks
        info_screen_draw(screens, readouts);
        EXPECT_EQ(screens.title.moved_at, 0);
        readouts.block_counter = c.period;
        info_screen_draw(screens, readouts);
        EXPECT_EQ(screens.title.moved_at, c.period);
        EXPECT_EQ(count_on_screen(*this, "song.mid"), 1);
        EXPECT_EQ(count_on_screen(*this, "........."), 1);
    }
}

TEST_F(InfoScreensTest, CpuLineAndLevelMeterFromTheReadouts) {
    screens.src.samples_per_buffer = 256;
    readouts.cpu_ticks = 6926;  // the buffer's whole duration at 44100 Hz
    readouts.voices_sounding = 12;
    readouts.voices_peak = 30;
    readouts.voice_count = 64;
    readouts.block_counter = 5;
    screens.src.peaks = {32767, 0};
    info_screen_send(screens, SCREEN_OPEN, 8);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(49).substr(55), "CPU: 100.0%      12 30 64");
    EXPECT_EQ(std::string(25, '\xDB'), row(50).substr(55, 25));
    EXPECT_EQ(attr_at(56, 50), 39);
    EXPECT_EQ(attr_at(80, 50), 39);
    EXPECT_EQ(row(47).substr(0, 42), "   -30   -24   -18   -12    -6     0  (dB)");
    EXPECT_EQ(row(48).substr(0, 36), "     .     .     .     .     .     .");
    EXPECT_EQ(row(49).substr(0, 45), std::string(36, '\xDB') + "\xFE  LEFT  ");
    EXPECT_EQ(row(50).substr(0, 45), std::string(36, ' ') + "   RIGHT ");

    readouts.cpu_ticks = 3463;  // half: 13 of 25 cells
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(49).substr(55, 11), "CPU:  50.0%");
    EXPECT_EQ(attr_at(56 + 12, 50), 39);
    EXPECT_EQ(attr_at(56 + 13, 50), 40);

    // Record mode draws neither.
    info_screen_send(screens, SCREEN_CLOSE, 0);
    screens.src.grabar = 1;
    info_screen_send(screens, SCREEN_OPEN, 8);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(49), std::string(80, ' '));
    EXPECT_EQ(row(47), std::string(80, ' '));
}

TEST_F(InfoScreensTest, VoicesScreenRowsGridAndTwoColumnLayout) {
    readouts.voice_count = 32;
    readouts.chan[9].drum = 1;
    readouts.voice[0] = {ACTI, 0, 60, 100};
    readouts.voice[0].env_stage = 1;
    readouts.voice[0].volume = 4096;
    readouts.voice[0].position = 0x1234;
    readouts.voice[0].step_used = 0x10000;
    readouts.voice[1] = {SUST, 0, 64, 100};
    readouts.voice[1].env_stage = 4;
    readouts.voice[2] = {RELE, 0, 67, 100};
    readouts.voice[2].env_stage = 5;
    readouts.voice[3] = {ACTI, 9, 36, 100};
    readouts.voice[4] = {ERR, 0, 60, 100};
    for (int v = 5; v < MAX_VOICES; ++v) readouts.voice[v].state = FREE;
    info_screen_send(screens, SCREEN_OPEN, 1);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(1).substr(0, 40), " KOBLA v2.04 - synthesis channels info. ");
    EXPECT_EQ(row(6).substr(0, 28), "instr: Piano 1    0    edit ");
    EXPECT_EQ(row(7).substr(0, 11), "key_oct:  3");
    EXPECT_EQ(row(9).substr(0, 20), "act________  inc___ ");
    EXPECT_EQ(row(10).substr(0, 48), " 0 ACTI 001234 0000  010000 4096    0  Piano 1  ");
    EXPECT_EQ(row(13).substr(0, 40), " 3 ACTI 000000 0000  000000    0    0   ");
    EXPECT_EQ(row(13).substr(38, 8), "   [ 36]");
    struct Colour {
        int voice, row_attr, grid_attr;
    } colours[] = {{0, 9, 9}, {1, 9, 10}, {2, 7, 7}, {3, 12, 12}, {4, 4, 4}, {5, 8, 8}};
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.voice);
        EXPECT_EQ(attr_at(1, 10 + c.voice), c.row_attr);
        // The grid: voice i at column 27 + 45 - 3 i (cells " %2d") on row 48.
        EXPECT_EQ(attr_at(27 + 45 - 3 * c.voice, 48), c.grid_attr);
    }
    EXPECT_EQ(row(48).substr(26 + 45 - 3 * 4, 3), "  4");
    EXPECT_EQ(row(46).substr(26 + 45, 3), " 16");  // the second 16 voices two rows up

    readouts.voice_count = 64;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(9).substr(0, 70), " vol_  instrum_  sample______             vol_  instrum_  sample______");
    EXPECT_EQ(row(10).substr(0, 21), " 0 ACTI 4096  Piano 1");
    EXPECT_EQ(row(10).substr(41, 12), "32 FREE    0");
    EXPECT_EQ(row(41).substr(41, 7), "63 FREE");

    // A pool larger than 64 (ours go up to 256) shows the voices in use first.
    readouts.voice_count = 256;
    for (int v = 0; v < 5; ++v) readouts.voice[v].state = FREE;
    readouts.voice[200] = {ACTI, 0, 60, 100};
    readouts.voice[200].env_stage = 1;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(10).substr(0, 9), "200 ACTI ");
    EXPECT_EQ(row(11).substr(0, 8), "  0 FREE");  // every number three digits wide
    // Grid cells four wide, so that three-digit numbers stay apart; the grid ends at the last column.
    EXPECT_EQ(row(48).substr(76 - 4 * 2, 12), "   1   0 200");
    EXPECT_EQ(attr_at(80, 48), 9);

    // Back to two-digit numbers: the rows are blank past their shorter texts.
    readouts.voice_count = 64;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(11).substr(0, 7), " 1 FREE");
    EXPECT_EQ(row(11)[35], ' ');
    EXPECT_EQ(row(11).substr(76), "    ");
}

TEST_F(InfoScreensTest, TracksScreenShowsTextsChannelsAndTimes) {
    info_screen_send(screens, SCREEN_OPEN, 5);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(1).substr(0, 28), " KOBLA v2.04 - tracks info. ");
    EXPECT_EQ(row(7).substr(64), "ch vol pan      ");
    // No tracks: only the row numbers, dimmed.
    EXPECT_EQ(row(8), " 0" + std::string(78, ' '));
    EXPECT_EQ(attr_at(1, 8), 8);

    readouts.num_tracks = 3;
    std::strcpy(readouts.track[0].name, "Conductor");
    readouts.track[1].channel = 0;  // unnamed, melodic: known by its program
    readouts.track[1].next_seconds = 12;
    readouts.chan[0].volume = 100;
    readouts.chan[0].pan = -5;
    std::strcpy(readouts.track[2].name, "Drums");
    std::strcpy(readouts.track[2].text, "fill");
    readouts.track[2].channel = 9;
    readouts.chan[9].drum = 1;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(8), " 0|Conductor                    |                             |  -             -");
    EXPECT_EQ(row(9), " 1|Piano 1                      |Piano 1                      |  1 100  -5    12");
    EXPECT_EQ(attr_at(4, 9), 8);
    EXPECT_EQ(row(10), " 2|Drums                        |fill                         | 10   0   0     -");
    EXPECT_EQ(attr_at(1, 11), 8);
}

TEST_F(InfoScreensTest, DrumScreenListsTheKeysSetPerPage) {
    for (int n = 0; n < 16; ++n) std::memset(readouts.drum_param[n][DRUM_PITCH], 64, 128);
    info_screen_send(screens, SCREEN_OPEN, 12);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(1).substr(0, 36), " KOBLA v2.04 - MIDI info. (2) page 1");
    // Nothing set: the four headings only.
    EXPECT_EQ(row(3), "NRPN 18rrH (pitch coarse of drum instrument)" + std::string(36, ' '));
    EXPECT_EQ(attr_at(12, 3), 8);
    EXPECT_EQ(row(4).substr(0, 10), "NRPN 1CrrH");
    EXPECT_EQ(row(5).substr(0, 10), "NRPN 1DrrH");
    EXPECT_EQ(row(6).substr(0, 10), "NRPN 1ErrH");
    EXPECT_EQ(row(7), std::string(80, ' '));

    for (int key = 30; key < 40; ++key) readouts.drum_param[9][DRUM_PITCH][key] = uint8_t(64 + key - 35);
    readouts.drum_param[0][DRUM_PAN][60] = 1;  // pan 0, set
    info_screen_draw(screens, readouts);
    // Nine keys of channel 10 (key 35 is at its reset pitch): seven to a row, then the next row from
    // column 8.
    EXPECT_EQ(row(4), "10      30  -5    31  -4    32  -3    33  -2    34  -1    36   1    37   2      ");
    EXPECT_EQ(row(5).substr(0, 27), "        38   3    39   4   ");
    EXPECT_EQ(row(6).substr(0, 10), "NRPN 1CrrH");
    EXPECT_EQ(row(7).substr(0, 17), " 1      60   0   ");
    EXPECT_EQ(row(9).substr(0, 10), "NRPN 1ErrH");

    // Fewer entries clear what is left of the area.
    for (int key = 30; key < 40; ++key) readouts.drum_param[9][DRUM_PITCH][key] = 64;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(7).substr(0, 10), "NRPN 1ErrH");
    EXPECT_EQ(row(8), std::string(80, ' '));

    // More than fits on 25 rows ends in "...".
    con_set_mode(con, 1);
    for (int n = 0; n < 16; ++n) std::memset(readouts.drum_param[n][DRUM_REVERB], 10, 128);
    info_screen_send(screens, SCREEN_OPEN, 12);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(21).substr(0, 3), "...");
}

TEST_F(InfoScreensTest, InstrumentsScreenShowsTheZonesOfTheProgram) {
    InstrumentTables tables{};
    BankSet juego{};
    bank_set_init(&juego);
    InstrumentMaker maker{tables, juego, 44100};
    const int empty = maker.add_sample();
    const int sample = maker.add_sample(2000, 60, 100, 1900);
    instrument_def& in = maker.add_instrument(0, 0, sample, maker.add_envelope(0, 0, 0, 10, 100, 5, 1));
    in.zone_count = 2;
    in.zone_sample[1] = empty;
    in.zone_level[0] = 100;
    in.zone_last_key[1] = 127;
    int16_t* data = tables.samples[empty]->datos;
    tables.samples[empty]->datos = nullptr;  // a sample without data: dim
    screens.src.tables = &tables;
    screens.src.juego = &juego;
    readouts.tempo = 500000;
    readouts.reverb_macro = 4;
    readouts.reverb_preset = 2;
    readouts.var_param[0] = 3500;

    info_screen_send(screens, SCREEN_OPEN, 7);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(1).substr(0, 33), " KOBLA v2.04 - instruments info. ");
    EXPECT_EQ(row(6).substr(0, 40), "instr: Piano 1    0    edit sample:   1 ");
    EXPECT_EQ(row(11).substr(0, 26), "sample:        1   0   -  ");
    EXPECT_EQ(attr_at(14, 11), 2);  // the selected cell
    EXPECT_EQ(attr_at(18, 11), 8);  // a zone whose sample has no data
    EXPECT_EQ(attr_at(22, 11), 8);  // past the zone count
    EXPECT_EQ(row(12).substr(0, 21), "level:       100   0 ");
    EXPECT_EQ(row(14).substr(0, 21), "last_note:   127 127 ");
    EXPECT_EQ(row(34).substr(0, 15), "L delay: 3500  ");
    EXPECT_EQ(row(39).substr(0, 11), "s/bpm: 5000");
    EXPECT_EQ(row(44).substr(0, 13), "rvb:  4 ->  2");
    tables.samples[empty]->datos = data;
    samples_release(tables, 1);  // the maker's sample blocks
    tables_clear(tables);
    bank_set_free(&juego);
}

TEST_F(InfoScreensTest, LyricsScreenLinesColoursAndPages) {
    std::vector<std::string> texts = {"@TTitle", "Hel", "lo ", "/world", "\\Next", "verse"};
    for (int i = 0; i < 60; ++i) texts.push_back("/line" + std::to_string(i));
    std::vector<LyricEntry> lyrics;
    for (const std::string& t : texts)
        lyrics.push_back(LyricEntry{uint8_t(t.size()), reinterpret_cast<const uint8_t*>(t.data())});
    screens.src.lyrics = lyrics.data();
    screens.src.num_lyrics = int(lyrics.size());
    screens.src.file_name = "song.kar";
    readouts.song_pos = 61.5;
    readouts.lyric_count = 2;
    info_screen_send(screens, SCREEN_OPEN, 11);
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(1).substr(0, 22), "  1:01:50   song.kar  ");
    EXPECT_EQ(attr_at(1, 1), 8);
    EXPECT_EQ(row(3).substr(0, 6), "Title ");
    EXPECT_EQ(attr_at(1, 3), 9);
    EXPECT_EQ(row(4).substr(0, 7), "Hello  ");
    EXPECT_EQ(attr_at(1, 4), 7);  // sung
    EXPECT_EQ(attr_at(4, 4), 8);  // not yet
    EXPECT_EQ(row(5).substr(0, 8), "  world ");
    EXPECT_EQ(row(6), std::string(80, ' '));  // a backslash leaves a blank line
    EXPECT_EQ(row(7).substr(0, 12), "  Nextverse ");

    // The page is full at the last row; once the singing passes it, the next draw starts from there.
    readouts.lyric_count = 60;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(50).substr(0, 8), "  line42");
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(3).substr(0, 8), "  line43");
    // The song started again: back to the first page.
    readouts.lyric_count = 0;
    info_screen_draw(screens, readouts);
    EXPECT_EQ(row(3).substr(0, 6), "Title ");
}

}  // namespace

// Every screen with live figures at the sizes terminals open at: the title on row 1, row 2 left to the
// status line, the screen's own rows above the level meter, and the CPU line and meter on the last rows.
TEST_F(InfoScreensTest, ScreensFitEveryHeightFrom24Rows) {
    readouts.voice_count = 256;
    readouts.cpu_ticks = 100;
    for (int v = 0; v < 70; ++v) {
        readouts.voice[v] = {ACTI, uint8_t(v % 16), 60, 100};
        readouts.voice[v].env_stage = 1;
    }
    for (int height : {24, 30, 50}) {
        SCOPED_TRACE(height);
        surface.height = height;
        con_set_mode(con, 2);
        ASSERT_EQ(con.con_filas, height);
        const int meter = height - 3, cpu = height - 1;
        for (int screen : {SCREEN_TRACKS, SCREEN_MIDI, SCREEN_VOICES, SCREEN_INSTRUMENTS, SCREEN_DRUMS}) {
            SCOPED_TRACE(screen);
            info_screen_send(screens, SCREEN_OPEN, screen);
            info_screen_draw(screens, readouts);
            EXPECT_EQ(row(1).rfind(" KOBLA v2.04 - ", 0), 0u);
            EXPECT_EQ(surface.shown_rows, height);
            EXPECT_EQ(row(2), std::string(80, ' '));
            EXPECT_EQ(row(cpu).substr(55, 4), "CPU:");
            if (screen != SCREEN_VOICES) {
                EXPECT_EQ(row(meter).substr(38, 4), "(dB)");
            }
        }

        info_screen_send(screens, SCREEN_OPEN, SCREEN_MIDI);
        info_screen_draw(screens, readouts);
        int last = 3;  // all 16 channels, in order, above the level meter
        for (int n = 1; n <= 16; ++n) {
            char number[3];
            std::snprintf(number, sizeof number, "%2d", n);
            while (last < meter && row(last).substr(1, 2) != number) ++last;
            EXPECT_LT(last, meter) << "channel " << n;
        }

        info_screen_send(screens, SCREEN_OPEN, SCREEN_VOICES);
        info_screen_draw(screens, readouts);
        // The grid's four lines of 16 (voices 0, 16, 32, 48 at their right ends) end above the CPU line,
        // and the voice rows end above the grid.
        const int step = height == 50 ? 2 : 1, grid_top = cpu - 1 - 3 * step;
        for (int line = 0; line < 4; ++line) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%4d", line * 16);
            EXPECT_EQ(row(cpu - 1 - line * step).substr(76), cell);
        }
        int voice_rows = 0;
        for (int r = 3; r <= height; ++r)
            if (row(r).find("ACTI") != std::string::npos) {
                ++voice_rows;
                EXPECT_LT(r, grid_top);
            }
        EXPECT_GE(voice_rows, 13);

        info_screen_send(screens, SCREEN_OPEN, SCREEN_INSTRUMENTS);
        info_screen_draw(screens, readouts);
        for (const char* label : {"last_note:", "rvb:"}) {
            int at = 3;
            while (at < meter && row(at).rfind(label, 0) != 0) ++at;
            EXPECT_LT(at, meter) << label;
        }
    }
}

// At 24 rows the voices screen holds 26 voices (13 rows, two columns): the pool of 256, the 70 in use
// first, in ten pages that wrap.
TEST_F(InfoScreensTest, VoicesScreenPagesThroughThePool) {
    surface.height = 24;
    con_set_mode(con, 2);
    readouts.voice_count = 256;
    for (VoiceReadout& v : readouts.voice) v.state = FREE;
    for (int v = 0; v < 70; ++v) readouts.voice[v * 3] = {ACTI, 0, 60, 100};  // in use: 0, 3, ..., 207
    screen_voices_next_page(screens);  // shows the screen on its first page
    ASSERT_EQ(screens.current, SCREEN_VOICES);
    struct Page {
        int presses;  // before the draw
        const char* header;
        int first, first_right;  // the voices on the first row of the left and the right column
    } pages[] = {{0, "   1 / 10 ", 0, 39},    {1, "   2 / 10 ", 78, 117},
                 {1, "   3 / 10 ", 156, 195}, {1, "   4 / 10 ", 13, 32},  // the free ones after those in use
                 {6, "  10 / 10 ", 234, 247}, {1, "   1 / 10 ", 0, 39}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.header);
        for (int i = 0; i < p.presses; ++i) screen_voices_next_page(screens);
        info_screen_draw(screens, readouts);
        EXPECT_EQ(row(5).substr(70), p.header);
        EXPECT_EQ(std::stoi(row(6).substr(0, 3)), p.first);
        EXPECT_EQ(std::stoi(row(6).substr(41, 3)), p.first_right);
        if (p.first == 234) {  // 22 voices on the last page
            EXPECT_EQ(row(15).substr(41), std::string(39, ' '));
        }
    }
}
