// One display refresh of the MIDI channels screen with 64 voices sounding: drawing from the read-outs,
// comparing the cells, and writing the changes to a pseudo-terminal. Counters: bytes written per refresh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

#include "platform/terminal_surface.h"
#include "synth/voices.h"
#include "ui/info_screens.h"

namespace {

// A terminal whose output is read away as fast as it comes.
struct DrainedPty {
    DrainedPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_row = 50;
        ws.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &ws);
        reader = std::thread([this] {
            char buf[65536];
            while (read(master, buf, sizeof buf) > 0) {
            }
        });
    }
    ~DrainedPty() {
        close(slave);  // the reader's read fails once no slave is open
        reader.join();
        close(master);
    }
    int master = -1, slave = -1;
    std::thread reader;
};

// Changes what a real song changes between refreshes: voices, volumes, bends, activity.
void advance(Readouts& r, int step) {
    r.block_counter += 34;
    for (int v = 0; v < 64; ++v)
        r.voice[v] = {uint8_t((v + step) % 3 == 0 ? ACTI : RELE), uint8_t((v * 7 + step) % 16), 60, 100};
    for (int c = 0; c < 16; ++c) {
        r.chan[c].volume = uint8_t(100 + (step + c) % 5);
        r.chan[c].pitch_bend = int16_t((step * 13 + c) % 200);
        r.chan[c].activity_stamp = r.block_counter - (c % 2) * 100;
    }
}

void refresh_midi_screen(benchmark::State& state, bool changing) {
    DrainedPty pty;
    TerminalSurface surface(pty.slave, pty.slave);
    ConsoleScreen con;
    con.surface = &surface;
    con_enable(con, 1);
    Readouts r;
    r.voice_count = 64;
    ProgramNames names{};
    InfoScreens s;
    s.con = &con;
    s.src.readouts = &r;
    s.src.names = &names;
    s.src.version = "2.04";
    info_screen_send(s, SCREEN_OPEN, 8);
    int step = 0;
    double bytes = 0;
    for (auto _ : state) {
        if (changing) advance(r, ++step);
        info_screen_send(s, SCREEN_DRAW, 8);
        con_refresh(con);
        bytes += static_cast<double>(surface.last_write_bytes());
    }
    state.counters["bytes_per_refresh"] = benchmark::Counter(bytes / static_cast<double>(state.iterations()));
    con_enable(con, 0);
}

void BM_MidiScreenRefreshChanging(benchmark::State& state) {
    refresh_midi_screen(state, true);
}
void BM_MidiScreenRefreshUnchanged(benchmark::State& state) {
    refresh_midi_screen(state, false);
}

}  // namespace

BENCHMARK(BM_MidiScreenRefreshChanging);
BENCHMARK(BM_MidiScreenRefreshUnchanged);
