#include "ui/info_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory_surface.h"
#include "synth/voices.h"

namespace {

struct InfoScreensTest : ::testing::Test {
    void SetUp() override {
        con.surface = &surface;
        con_enable(con, 1);
        screens.con = &con;
        screens.src.readouts = &readouts;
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
    info_screen_send(screens, SCREEN_DRAW, 8);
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
        info_screen_send(screens, SCREEN_DRAW, c.screen);
        MovingTitle first = screens.title;
        EXPECT_EQ(row(first.row).substr(first.col - 1, 9), "song.mid ");
        EXPECT_EQ(attr_at(first.col, first.row), 9);
        EXPECT_EQ(row(first.row + 2).substr(first.col - 1, 9), ".........");
        EXPECT_LE(first.col, 81 - 9);
        EXPECT_LE(first.row, 48);

        readouts.block_counter = c.period - 30;  // screen 10 draws at most every 27 blocks
        info_screen_send(screens, SCREEN_DRAW, c.screen);
        EXPECT_EQ(screens.title.moved_at, 0);
        readouts.block_counter = c.period;
        info_screen_send(screens, SCREEN_DRAW, c.screen);
        EXPECT_EQ(screens.title.moved_at, c.period);
        EXPECT_EQ(count_on_screen(*this, "song.mid"), 1);
        EXPECT_EQ(count_on_screen(*this, "........."), 1);
    }
}

}  // namespace
