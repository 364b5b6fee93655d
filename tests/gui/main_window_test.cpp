// The main window driven with QTest on the offscreen platform: its buttons, slider, dropped files and
// open-file dialog act on a real engine (rendered by the test, as the audio thread would).
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "gui/message_boxes.h"
#include "player/display.h"
#include "player/transport.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"
#include "support/sample_files.h"

// The font library keeps a cache for the process's life that LeakSanitizer reports at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Kept to the end of the process: destroyed among the statics at exit it outlives parts of the
    // toolkit it needs.
    static QApplication* a = qApp ? qApp : new QApplication(argc, argv);
    return *a;
}

// A 20-second song of one note every two seconds.
Bytes long_song() {
    MidiTrack t;
    for (int s = 0; s < 20; s += 2) t.on(s == 0 ? 0 : 364, 0, 60).off(20, 0, 60);
    t.end(364);
    return midi_file_bytes({t}, 96, 0);  // 96 ticks per quarter at 120 bpm: 192 a second
}

struct WindowRig : EngineRig {
    ScratchDir dir;
    WindowLayout layout;
    std::vector<int16_t> buf;
    std::vector<SongResult> opened;
    std::unique_ptr<MainWindow> w;

    std::vector<int> screens;  // what the console's buttons asked for
    std::vector<int> steps;    // next and previous song asked from the menu
    bool console = false;

    WindowRig() : EngineRig(8), buf(2 * e.run.samples_per_buffer) {
        app();
        InstrumentMaker m = maker();
        int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
        for (const char* name : {"one.mid", "two.mid"}) bytes_write_file(dir.file(name), long_song());
        WindowHooks hooks;
        hooks.song_opened = [this](SongResult r) { opened.push_back(r); };
        hooks.console_on = [this](bool on) { console = on; };
        hooks.console_screen = [this](int screen) { screens.push_back(screen); };
        hooks.song_step = [this](int by) {
            steps.push_back(by);
            return true;
        };
        w = std::make_unique<MainWindow>(e, layout, hooks);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    template <typename T = QPushButton>
    T* control(int id) {
        T* c = w->findChild<T*>(QString::number(id));
        EXPECT_NE(c, nullptr) << "no control " << id;
        return c;
    }
    std::string text(int id) { return control<QLabel>(id)->text().toStdString(); }
    void click(int id) { QTest::mouseClick(control(id), Qt::LeftButton); }
    // A buffer rendered and the read-outs shown, as the audio thread and the display tick would.
    void tick() {
        render(buf.data());
        w->refresh();
    }
};

TEST(MainWindow, EveryControlHasItsIdTextAndPlace) {
    WindowRig r;
    const struct {
        int id;
        const char* text;
    } buttons[] = {{2, "Exit"},   {1010, "^"}, {1004, "l l"}, {1003, ">>"},   {1008, "<--"},
                   {1007, ">>>"}, {1011, "1"}, {1016, "6"},   {1018, "Info"}, {1019, "Spec"}};
    for (const auto& b : buttons) EXPECT_EQ(r.control(b.id)->text(), b.text) << b.id;
    for (int id : {1005, 1006}) EXPECT_EQ(r.text(id), "0:00:00 ");
    EXPECT_EQ(r.text(1032), "0 dB");
    EXPECT_TRUE(r.control(1008)->isDefault());
    EXPECT_FALSE(r.control(1019)->isVisible()) << "Spec is created hidden";
    // Exit sits right of "^" on the same row, "l l" below "^": dialog units keep the layout.
    const QRect exit = r.control(2)->geometry(), open = r.control(1010)->geometry();
    EXPECT_EQ(exit.top(), open.top());
    EXPECT_EQ(exit.left() - open.left(),
              r.w->dialog_rect(158, 0, 1, 1).left() - r.w->dialog_rect(133, 0, 1, 1).left());
    EXPECT_GT(r.control(1004)->geometry().top(), open.bottom());
    EXPECT_EQ(r.w->size(), r.w->dialog_rect(0, 0, 186, 95).size());
    EXPECT_TRUE(r.w->windowTitle().startsWith("Kobla v"));
}

TEST(MainWindow, TransportButtonsActOnTheEngine) {
    WindowRig r;
    r.w->open_and_play(QString::fromStdString(r.dir.file("one.mid")));
    ASSERT_EQ(r.opened, std::vector<SongResult>{SONG_PLAYING});
    EXPECT_EQ(r.w->windowTitle(), "one.mid - Kobla");
    r.tick();
    char want[16];
    time_text(want, sizeof want, 20.0);
    EXPECT_EQ(r.text(1006), want);

    r.click(1004);
    EXPECT_EQ(r.e.play.playing, 0);
    r.click(1004);
    EXPECT_EQ(r.e.play.playing, 1);
    const double at = r.e.play.song_pos;
    r.click(1003);
    EXPECT_NEAR(r.e.play.song_pos, at + 2, 0.01);
    r.click(1007);
    EXPECT_NEAR(r.e.play.song_pos, at + 12, 0.01);
    r.tick();
    time_text(want, sizeof want, r.e.play.song_pos);
    EXPECT_EQ(r.text(1005), want);
    r.click(1008);  // restart
    EXPECT_EQ(r.e.play.song_pos, 0.0);
    EXPECT_EQ(r.opened.size(), 2u);

    r.click(2);
    EXPECT_FALSE(r.w->isVisible());
    EXPECT_TRUE(r.layout.place[WIN_MAIN].valid) << "closing records where the window was";
}

// A recorded place on the screen is taken; one off every screen opens the window centred, and closing
// records the sane place.
TEST(MainWindow, APlaceOffEveryScreenOpensCentred) {
    WindowRig r;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    r.layout.place[WIN_MAIN] = WindowPlace{true, screen.left() + 20, screen.top() + 30, 1};
    r.w->place_from_layout();
    EXPECT_EQ(r.w->pos(), QPoint(screen.left() + 20, screen.top() + 30));
    for (QPoint far : {QPoint(-31073, 31073), QPoint(31073, -31073)}) {
        r.layout.place[WIN_MAIN] = WindowPlace{true, far.x(), far.y(), 1};
        r.w->place_from_layout();
        EXPECT_TRUE(screen.contains(r.w->geometry().center())) << far.x() << "," << far.y();
    }
    r.click(2);
    EXPECT_TRUE(screen.contains(QPoint(r.layout.place[WIN_MAIN].x, r.layout.place[WIN_MAIN].y)));
}

TEST(MainWindow, SliderSetsTheMainVolumeAndTheReadout) {
    WindowRig r;
    QSlider* s = r.control<QSlider>(1031);
    EXPECT_EQ(s->minimum(), -12);
    EXPECT_EQ(s->maximum(), 12);
    EXPECT_EQ(s->tickInterval(), 6);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_PageUp);  // a page is 6 dB
    EXPECT_EQ(r.e.run.main_volume_db, 6.0f);
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_EQ(r.e.run.main_volume_db, 5.0f);
    r.tick();
    EXPECT_EQ(r.text(1032), "5.0 dB");
    for (int i = 0; i < 10; i++) QTest::keyClick(s, Qt::Key_PageUp);
    EXPECT_EQ(r.e.run.main_volume_db, 12.0f) << "the slider stops at +12";
}

TEST(MainWindow, OnlyTheFirstDroppedFilePlays) {
    WindowRig r;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(r.dir.file("two.mid"))),
                  QUrl::fromLocalFile(QString::fromStdString(r.dir.file("one.mid")))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(r.w.get())->event(&drop);
    EXPECT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(std::string(r.e.play.file_name), r.dir.file("two.mid"));
}

// F3 while the dialog is open does nothing; the chosen file plays, and the next dialog starts in its
// directory.
TEST(MainWindow, OpenFileDialogPlaysTheChosenFile) {
    WindowRig r;
    bool reopened_while_open = true;
    QTimer::singleShot(200, [&] {
        EXPECT_TRUE(r.w->file_dialog_open());
        QTest::keyClick(r.w.get(), Qt::Key_F3);
        QFileDialog* d = nullptr;
        int dialogs = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QFileDialog*>(top); f != nullptr && f->isVisible()) d = f, dialogs++;
        reopened_while_open = dialogs != 1;
        if (d == nullptr) return;
        EXPECT_TRUE(d->nameFilters().first().startsWith("Archivos midi (*.mid,*.kar,*.rmi)"));
        d->setDirectory(QString::fromStdString(r.dir.path));
        QLineEdit* name = d->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) return d->reject();
        QTest::keyClicks(name, "one.mid");
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::keyClick(r.w.get(), Qt::Key_F3);
    EXPECT_FALSE(reopened_while_open);
    EXPECT_FALSE(r.w->file_dialog_open());
    ASSERT_EQ(r.opened, std::vector<SongResult>{SONG_PLAYING});
    EXPECT_EQ(std::string(r.e.play.file_name), r.dir.file("one.mid"));
}

// With no recorded place the window opens centred; a recorded place is kept.
TEST(MainWindow, FirstStartCentred) {
    WindowRig r;
    r.w->place_from_layout();
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((r.w->frameGeometry().center() - centre).manhattanLength(), 2)
        << r.w->frameGeometry().center().x() << "," << r.w->frameGeometry().center().y();
    r.layout.place[WIN_MAIN] = WindowPlace{true, 30, 40, 1};
    r.w->place_from_layout();
    EXPECT_EQ(r.w->pos(), QPoint(30, 40));
}

// A song that cannot be read, opened from the window, is reported in the window's box; a report from
// another thread waits for the window's refresh; Ctrl-C closes a box nobody answers.
TEST(MainWindow, ReportsReachTheWindow) {
    WindowRig r;
    bool interrupted = false;
    message_boxes_install([&] { return interrupted; });
    QString seen;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) seen = box->windowTitle() + "|" + box->text(), box->accept();
    });
    r.w->open_and_play(QString::fromStdString(r.dir.file("missing.mid")));
    EXPECT_EQ(seen.toStdString(), "Mensaje|Archivo no encontrado (" + r.dir.file("missing.mid") + ")");

    seen.clear();
    std::thread([] { error_message(SEGUIR, "from the audio side"); }).join();
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) seen = box->text(), box->accept();
    });
    r.w->refresh();
    EXPECT_EQ(seen, "from the audio side");

    QTimer::singleShot(100, [&] { interrupted = true; });
    error_message(SEGUIR, "nobody answers");  // returns once the box closes
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    message_boxes_remove();
}

// A question in the window's box: Yes and No are the answers, and an interrupt closes it as No.
TEST(MainWindow, QuestionsAreAnsweredInTheirBox) {
    WindowRig r;
    bool interrupted = false;
    message_boxes_install([&] { return interrupted; });
    const auto answer_with = [](QMessageBox::StandardButton button) {
        QTimer::singleShot(100, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->windowTitle() == "Mensaje") box->button(button)->click();
        });
    };
    answer_with(QMessageBox::Yes);
    EXPECT_TRUE(message_box_ask(r.w.get(), "Overwrite 'out.wav'?"));
    answer_with(QMessageBox::No);
    EXPECT_FALSE(message_box_ask(r.w.get(), "Overwrite 'out.wav'?"));
    QTimer::singleShot(100, [&] { interrupted = true; });
    EXPECT_FALSE(message_box_ask(r.w.get(), "Overwrite 'out.wav'?"));
    message_boxes_remove();
}

// The menu at a right click has the system's entries; "Reset..." asks, and Yes marks the layout for
// reset at exit; F1 shows the About box.
TEST(MainWindow, ContextMenuResetAndAbout) {
    WindowRig r;
    QStringList entries;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) entries << a->text();
        QTimer::singleShot(100, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) box->button(QMessageBox::Yes)->click();
        });
        for (QAction* a : menu->actions())
            if (a->text() == "&Reset...") menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), r.w->mapToGlobal(QPoint(5, 5)));
    static_cast<QObject*>(r.w.get())->event(&ev);
    EXPECT_EQ(entries, QStringList({"&About...\tF1", "&Setup...\tF2", "&Reset...", "&Open file...\tF3",
                                    "&Back 2 seconds", "&Next song", "&Previous song", "E&xit"}));
    EXPECT_TRUE(r.layout.reset_at_exit);

    QString about;
    r.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(r.w.get()));
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        about = box->windowTitle() + "|" + box->text();
        box->accept();
    });
    QTest::keyClick(r.w.get(), Qt::Key_F1);
    EXPECT_TRUE(about.startsWith("About Kobla|\n\nKobla v")) << about.toStdString();
    EXPECT_TRUE(about.endsWith("  (Feb 11 2006)")) << about.toStdString();
}

// The context menu's entry of that text, chosen with the keyboard.
void choose_from_menu(WindowRig& r, const QString& text) {
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions())
            if (a->text() == text) menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), r.w->mapToGlobal(QPoint(5, 5)));
    static_cast<QObject*>(r.w.get())->event(&ev);
}

TEST(MainWindow, ContextMenuSeeksBackAndStepsTheList) {
    WindowRig r;
    r.w->open_and_play(QString::fromStdString(r.dir.file("one.mid")));
    engine_skip(r.e, 5);
    choose_from_menu(r, "&Back 2 seconds");
    EXPECT_NEAR(r.e.play.song_pos, 3.0, 0.01);
    choose_from_menu(r, "&Next song");
    choose_from_menu(r, "&Previous song");
    EXPECT_EQ(r.steps, (std::vector<int>{1, -1}));
}

// The check box switches the console; the buttons choose screens 5, 8, 1, 7, 12 and 11, the last (the
// lyrics) only for a song that has lyrics.
TEST(MainWindow, ConsoleButtonsAndTheLyricsRule) {
    WindowRig r;
    QTest::mouseClick(r.control<QCheckBox>(1017), Qt::LeftButton);
    EXPECT_TRUE(r.console);
    for (int id = 1011; id <= 1016; id++) r.click(id);
    EXPECT_EQ(r.screens, (std::vector<int>{5, 8, 1, 7, 12})) << "\"6\" is disabled without a song";

    MidiTrack t;
    t.meta(0, 3, "Words").meta(0, 1, "la").on(0, 0, 60).off(96, 0, 60).end(0);
    bytes_write_file(r.dir.file("sung.mid"), midi_file_bytes({t}, 96, 0));
    r.w->open_and_play(QString::fromStdString(r.dir.file("sung.mid")));
    EXPECT_TRUE(r.control(1016)->isEnabled());
    r.click(1016);
    EXPECT_EQ(r.screens.back(), 11);
    r.w->open_and_play(QString::fromStdString(r.dir.file("one.mid")));
    EXPECT_FALSE(r.control(1016)->isEnabled());
}

}  // namespace
