// The MIDI information window's refresh on the main thread, beside an engine playing a busy song
// (the display tick's work: compare each channel's snapshot, repaint the rows that changed, the level
// meter). Offscreen platform, so painting is measured without a display server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/info_windows.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_info_window_refresh";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Sixteen channels each starting a note and changing its volume every 21 ms (about a buffer), so every
// row changes at every refresh; 5.3 s long.
const int SONG_BUFFERS = 200;
Bytes busy_song() {
    MidiTrack t;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 16; ++c) {
            t.on(c == 0 ? 4 : 0, c, 48 + c + i % 12, 100);
            t.cc(0, c, 7, 40 + (i + c) % 80);  // the volume column changes too
            t.off(0, c, 48 + c + (i + 11) % 12);
        }
    t.end(96);
    return midi_file_bytes({t}, 96, 0);
}

// Counts the paint events of a window and its children: the work a refresh causes.
struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Paint) ++paints;
        return false;
    }
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* c : w->findChildren<QWidget*>()) c->installEventFilter(this);
    }
};

struct Rig : EngineRig {
    WindowLayout layout;
    std::vector<int16_t> buf;
    std::unique_ptr<InfoWindows> iw;

    Rig()
        : EngineRig(8, [](CONFIG_PROG& c) { c.use_digital_effects = 1; }), buf(2 * e.run.samples_per_buffer) {
        app();
        InstrumentMaker m = maker();
        const int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
        iw = std::make_unique<InfoWindows>(e, layout, nullptr);
        open(busy_song());
        iw->open(WIN_MIDI);
        paints.watch(iw->window(WIN_MIDI));
    }
    PaintCounter paints;
};

void BM_MidiWindowRefreshWhilePlaying(benchmark::State& state) {
    Rig rig;
    int buffers = 0;
    long volume_changes = 0;
    int last_volume = -1;
    for (auto _ : state) {
        state.PauseTiming();
        if (++buffers % SONG_BUFFERS == 0) rig.open(busy_song());  // again from its start
        rig.render(rig.buf.data());  // the audio side's buffer, not part of the refresh
        const int volume = engine_readouts(rig.e).chan[0].volume;
        volume_changes += volume != last_volume;
        last_volume = volume;
        state.ResumeTiming();
        rig.iw->refresh();
        QApplication::processEvents();  // the repaint the refresh asked for
    }
    state.counters["paints_per_refresh"] =
        benchmark::Counter(double(rig.paints.paints) / double(state.iterations()));
    state.counters["volume_changes_per_refresh"] =
        benchmark::Counter(double(volume_changes) / double(state.iterations()));
}
BENCHMARK(BM_MidiWindowRefreshWhilePlaying)->Unit(benchmark::kMicrosecond);

void BM_MidiWindowRefreshUnchanged(benchmark::State& state) {
    Rig rig;
    rig.render(rig.buf.data());
    rig.iw->refresh();
    QApplication::processEvents();
    const long before = rig.paints.paints;
    for (auto _ : state) {
        rig.iw->refresh();
        QApplication::processEvents();
    }
    state.counters["paints_per_refresh"] =
        benchmark::Counter(double(rig.paints.paints - before) / double(state.iterations()));
}
BENCHMARK(BM_MidiWindowRefreshUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
