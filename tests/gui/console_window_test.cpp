// The console on a window of its own, on the offscreen platform: the cells it paints, the key codes its
// key presses become, and the program's console front end driven through it and the main window's
// check box and screen buttons.
#include "gui/console_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <set>

#include "front/console_front.h"
#include "front/console_window_mode.h"
#include "ui/console.h"

namespace {

// A key press with the text a keyboard gives with it.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const char* text = "") {
    QKeyEvent ev(QEvent::KeyPress, key, mods, QString::fromUtf8(text));
    QApplication::sendEvent(w, &ev);
}

void ensure_app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!qApp) new QApplication(argc, argv);  // kept to the end of the process, as the other suite's
}

TEST(ConsoleWindow, PaintsTheCellsInTheirColours) {
    ensure_app();
    ConsoleWindow w;
    ConsoleScreen con;
    con.surface = &w;
    con_enable(con, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(80 * w.cell_size().width(), 50 * w.cell_size().height()));
    con_print_attr(con, 3, 2, 0x1F, "Kobla \xC9\xCD\xBB");  // white on blue, a double frame's corner
    con_fill(con, 1, 50, 1, 1, 0x4E, ' ');                  // red background, last row
    con_print_attr(con, 10, 10, 7, "\xC4\xC4");             // a frame's line, whatever the font holds
    con_refresh(con);
    EXPECT_EQ(w.row_text(2).substr(2, 9), "Kobla \xC9\xCD\xBB");

    const QImage shot = w.grab().toImage();
    const QSize c = w.cell_size();
    auto colours_in = [&](int col, int row) {
        std::set<QRgb> seen;
        for (int y = (row - 1) * c.height(); y < row * c.height(); ++y)
            for (int x = (col - 1) * c.width(); x < col * c.width(); ++x)
                seen.insert(shot.pixel(x, y) & 0xffffff);
        return seen;
    };
    EXPECT_EQ(colours_in(1, 50), std::set<QRgb>{0xaa0000});
    EXPECT_EQ(colours_in(80, 1), std::set<QRgb>{0x000000});
    const std::set<QRgb> k = colours_in(3, 2);  // the glyph in white over the blue
    EXPECT_TRUE(k.count(0x0000aa) && k.count(0xffffff)) << k.size() << " colours";
    // The line runs through the two cells without a gap, so frames join.
    int gaps = 0;
    for (int x = 9 * c.width(); x < 11 * c.width(); ++x) {
        bool lit = false;
        for (int y = 9 * c.height(); y < 10 * c.height(); ++y)
            lit |= (shot.pixel(x, y) & 0xffffff) == 0xaaaaaa;
        gaps += !lit;
    }
    EXPECT_EQ(gaps, 0);
    con_enable(con, 0);
    EXPECT_FALSE(w.isVisible());
}

TEST(ConsoleWindow, KeyPressesBecomeTheConsolesCodes) {
    ensure_app();
    ConsoleWindow w;
    ConsoleScreen con;
    con.surface = &w;
    con_enable(con, 1);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* text;
        int code;
    } cases[] = {
        {Qt::Key_1, Qt::NoModifier, "1", '1'},
        {Qt::Key_Q, Qt::NoModifier, "q", 'q'},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", KEY_ESC},
        {Qt::Key_Return, Qt::NoModifier, "\r", KEY_ENTER},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", KEY_BACKSPACE},
        {Qt::Key_F1, Qt::NoModifier, "", KEY_F1},
        {Qt::Key_F3, Qt::NoModifier, "", KEY_F3},
        {Qt::Key_Right, Qt::NoModifier, "", KEY_RIGHT},
        {Qt::Key_PageDown, Qt::NoModifier, "", KEY_PGDN},
        {Qt::Key_PageDown, Qt::ControlModifier, "", KEY_CTRL_PGDN},
        {Qt::Key_Up, Qt::ControlModifier, "", KEY_CTRL_UP},
        {Qt::Key_X, Qt::AltModifier, "x", key_alt_letter('x')},
        {Qt::Key_Ntilde, Qt::NoModifier, "\xC3\xB1", 0xA4},  // code page 850's small n with tilde
    };
    for (const auto& c : cases) {
        press(&w, c.key, c.mods, c.text);
        EXPECT_EQ(con_getkey(con, 0), c.code) << c.text << " " << c.key;
        EXPECT_EQ(con_getkey(con, 0), 0) << "one code a key";
    }
}

// A reader that waits (the file selector) runs the toolkit's loop until a key comes or the console goes.
TEST(ConsoleWindow, AWaitingReadGetsTheNextKeyOrNoneWhenHidden) {
    ensure_app();
    ConsoleWindow w;
    ConsoleScreen con;
    con.surface = &w;
    con_enable(con, 1);
    QTimer::singleShot(30, &w, [&w] { press(&w, Qt::Key_F3); });
    EXPECT_EQ(con_getkey(con, 1), KEY_F3);
    QTimer::singleShot(30, &w, [&con] { con_enable(con, 0); });
    EXPECT_EQ(con_getkey(con, 1), 0);
    EXPECT_FALSE(w.isVisible());
}

// The program's console front end on the window, as start-up opens it with the main window up.
struct ConsoleRig : testing::Test {
    Program p;
    WindowLayout layout;
    std::unique_ptr<MainWindow> main;
    ConsoleWindow* console = nullptr;

    void SetUp() override {
        ensure_app();
        Engine& e = p.engine;
        bank_set_init(&e.juego);
        engine_wire(e);
        WindowHooks hooks;
        console_window_hooks(p, hooks);
        main = std::make_unique<MainWindow>(e, layout, hooks);
        main->show();
        console_window_open(p, *main);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "console") console = static_cast<ConsoleWindow*>(w);
        console_front_start(p);
    }
    void TearDown() override {
        console_front_close(p);
        main.reset();
        engine_free(p.engine);
    }
    QCheckBox* check_box() { return main->findChild<QCheckBox*>("1017"); }
    // One turn of the host loop, past the display tick.
    void turn() {
        QTest::qWait(60);
        console_front_step(p);
    }
    std::string title() { return console->row_text(1); }
};

TEST_F(ConsoleRig, TheCheckBoxShowsTheConsoleAndFollowsIt) {
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->isVisible()) << "the console starts off";
    EXPECT_TRUE(check_box()->isEnabled());
    QTest::mouseClick(check_box(), Qt::LeftButton);
    EXPECT_TRUE(console->isVisible());
    EXPECT_TRUE(console_front_shown(p));
    turn();
    EXPECT_NE(title().find(" KOBLA v"), std::string::npos) << title();
    EXPECT_NE(title().find("MIDI info."), std::string::npos) << "start-up's screen 8: " << title();

    console->close();  // from its frame
    EXPECT_FALSE(console_front_shown(p));
    EXPECT_FALSE(check_box()->isChecked());

    QTest::mouseClick(main->findChild<QPushButton*>("1013"), Qt::LeftButton);  // "3": the voices
    EXPECT_TRUE(console->isVisible()) << "a screen button shows the console";
    EXPECT_TRUE(check_box()->isChecked());
    EXPECT_NE(title().find("synthesis channels info."), std::string::npos) << title();

    QTest::mouseClick(check_box(), Qt::LeftButton);
    EXPECT_FALSE(console->isVisible());
    EXPECT_FALSE(console_front_shown(p));
}

TEST_F(ConsoleRig, ItsKeysDriveTheFrontEnd) {
    ASSERT_NE(console, nullptr);
    QTest::mouseClick(check_box(), Qt::LeftButton);
    press(console, Qt::Key_1, Qt::NoModifier, "1");
    turn();
    EXPECT_NE(title().find("tracks info."), std::string::npos) << "'1': screen 5; " << title();

    press(console, Qt::Key_F1);
    turn();
    EXPECT_NE(title().find("keys."), std::string::npos) << title();

    EXPECT_FALSE(p.closing);
    press(console, Qt::Key_Q, Qt::NoModifier, "q");  // the first key only leaves the help
    press(console, Qt::Key_Q, Qt::NoModifier, "q");
    turn();
    EXPECT_TRUE(p.closing);
}

}  // namespace
