// One display refresh of the MIDI channels screen (8) or the voices screen (1) with 64 voices sounding:
// drawing from the read-outs (with the CPU line and the level meter), comparing the cells, and writing
// the changes to a pseudo-terminal. Counters: bytes written per refresh.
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
    for (int v = 0; v < 64; ++v) {
        r.voice[v] = {uint8_t((v + step) % 3 == 0 ? ACTI : RELE), uint8_t((v * 7 + step) % 16), 60, 100};
        r.voice[v].env_stage = uint8_t((v + step) % 3 == 0 ? 1 : 5);
        r.voice[v].volume = (v * 37 + step * 11) % 8192;
        r.voice[v].position = (v + 1) * step * 97;
        r.voice[v].step_used = 0x10000 + uint32_t(v * 13);
    }
    r.cpu_ticks = 500 + step % 300;
    r.voices_sounding = 40 + step % 24;
    r.peak_left = uint16_t(8000 + step * 331 % 20000);
    r.peak_right = uint16_t(6000 + step * 177 % 20000);
    for (int c = 0; c < 16; ++c) {
        r.chan[c].volume = uint8_t(100 + (step + c) % 5);
        r.chan[c].pitch_bend = int16_t((step * 13 + c) % 200);
        r.chan[c].activity_stamp = r.block_counter - (c % 2) * 100;
    }
}

void refresh_screen(benchmark::State& state, int screen, bool changing) {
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
    s.src.names = &names;
    s.src.version = "2.04";
    info_screen_send(s, SCREEN_OPEN, screen);
    int step = 0;
    double bytes = 0;
    for (auto _ : state) {
        if (changing) advance(r, ++step);
        s.src.now_ms += 50;
        info_screen_draw(s, r);
        con_refresh(con);
        bytes += static_cast<double>(surface.last_write_bytes());
    }
    state.counters["bytes_per_refresh"] = benchmark::Counter(bytes / static_cast<double>(state.iterations()));
    con_enable(con, 0);
}

void BM_MidiScreenRefreshChanging(benchmark::State& state) {
    refresh_screen(state, 8, true);
}
void BM_MidiScreenRefreshUnchanged(benchmark::State& state) {
    refresh_screen(state, 8, false);
}
void BM_VoicesScreenRefreshChanging(benchmark::State& state) {
    refresh_screen(state, 1, true);
}

}  // namespace

BENCHMARK(BM_MidiScreenRefreshChanging);
BENCHMARK(BM_MidiScreenRefreshUnchanged);
BENCHMARK(BM_VoicesScreenRefreshChanging);
