/*
 * Builds a fixed-size player panel laid out in dialog units and keeps it in step with the engine.
 * Buttons, slider, shortcuts, context menu and dropped files either call the engine or go out
 * through the hooks, which may be empty and are tested before use. A timer runs refresh(), which
 * copies the engine's read-outs into the labels and rewrites the volume, title and memory texts
 * when the value behind them changes. The file dialog and a drop both end in open_and_play().
 * Closing the window stores its place in the layout it shares with the session.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <utility>

#include "config/cmdline.h"
#include "core/version.h"
#include "gui/message_boxes.h"
#include "gui/screen_place.h"
#include "player/display.h"
#include "player/transport.h"
#include "ui/info_screens.h"

namespace {

const int WIDTH_DU = 186, HEIGHT_DU = 95;
const int REFRESH_MS = 50;
const int SCREEN_BUTTON_ID = 1010;  // + the button's number
const char MIDI_FILTER[] = "Archivos midi (*.mid,*.kar,*.rmi) (*.mid *.kar *.rmi *.MID *.KAR *.RMI)";
const char ALL_FILTER[] = "Todos los archivos (*.*) (*)";

QString object_name(int id) {
    return QString::number(id);
}

}  // namespace

MainWindow::MainWindow(Engine& e, WindowLayout& layout, WindowHooks hooks)
    : e_(e), layout_(layout), hooks_(std::move(hooks)) {
    // This title stays until show_song_texts() sees the first file name.
    setWindowTitle(QString("Kobla v%1a").arg(version_text(&kobla_version)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const QRect all = dialog_rect(0, 0, WIDTH_DU, HEIGHT_DU);
    setFixedSize(all.size());
    setAcceptDrops(true);
    build_controls();
    build_shortcuts();
    // The timer starts after the controls are built, because refresh() writes through the label
    // pointers that build_controls() sets.
    connect(&refresh_timer_, &QTimer::timeout, this, [this] { refresh(); });
    refresh_timer_.start(REFRESH_MS);
}

// The dialog's base units: a quarter of the mean character width across, an eighth of the character
// height down, as dialog templates are laid out.
QRect MainWindow::dialog_rect(int x, int y, int w, int h) const {
    const QFontMetrics fm(font());
    // The mean width is cut to whole pixels here, unlike the tab stops of the list boxes, which
    // keep the fraction.
    const int base_x = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    const int base_y = fm.height();
    auto px = [base_x](int du) { return du * base_x / 4; };
    auto py = [base_y](int du) { return du * base_y / 8; };
    // The size is the difference of two converted edges, so controls that share an edge in dialog
    // units also meet in pixels. With base_x 7, x 133 and w 21 the edges are 232 and 269, which
    // gives 37 pixels; converting 21 by itself would give 36.
    return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

QPushButton* MainWindow::button(int id, const char* text, QRect r) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(object_name(id));
    b->setGeometry(r);
    // A click leaves the keyboard focus where it was; the Tab key still reaches the button.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* MainWindow::readout(int id, const char* text, QRect r, Qt::Alignment align, bool sunken) {
    auto* l = new QLabel(text, this);
    l->setObjectName(object_name(id));
    l->setGeometry(r);
    l->setAlignment(align | Qt::AlignVCenter);
    if (sunken) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

void MainWindow::build_controls() {
    connect(button(2, "Exit", dialog_rect(158, 7, 21, 15)), &QPushButton::clicked, this, [this] { close(); });
    connect(button(1010, "^", dialog_rect(133, 7, 21, 15)), &QPushButton::clicked, this,
            [this] { open_file_dialog(); });
    connect(button(1004, "l l", dialog_rect(133, 24, 21, 15)), &QPushButton::clicked, this,
            [this] { engine_pause_toggle(e_); });
    // The step is in seconds, positive forwards: 2 here, 10 for ">>>", and -2 from the context
    // menu.
    connect(button(1003, ">>", dialog_rect(158, 24, 21, 15)), &QPushButton::clicked, this,
            [this] { engine_skip(e_, 2); });
    QPushButton* restart = button(1008, "<--", dialog_rect(133, 42, 21, 15));
    restart->setDefault(true);
    connect(restart, &QPushButton::clicked, this, [this] {
        // The result is handed on whatever it is, as in open_and_play(); judging a failed restart
        // is left to the hook.
        const SongResult r = engine_restart(e_);
        if (hooks_.song_opened) hooks_.song_opened(r);
    });
    connect(button(1007, ">>>", dialog_rect(158, 42, 21, 15)), &QPushButton::clicked, this,
            [this] { engine_skip(e_, 10); });
    QPushButton* info = button(1018, "Info", dialog_rect(93, 28, 30, 22));
    // The button is enabled by whether the hook is set, and the hook is tested again in the
    // handler.
    info->setEnabled(bool(hooks_.info_windows));
    connect(info, &QPushButton::clicked, this, [this] {
        if (hooks_.info_windows) hooks_.info_windows();
    });
    QPushButton* spec = button(1019, "Spec", dialog_rect(97, 42, 30, 14));
    spec->setEnabled(false);  // created hidden and disabled: the spectrum opens with "Info"
    spec->hide();
    connect(spec, &QPushButton::clicked, this, [this] {
        if (hooks_.spectrum) hooks_.spectrum();
    });
    console_controls();

    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(object_name(1031));
    volume_->setGeometry(dialog_rect(2, 22, 58, 19));
    volume_->setRange(-12, 12);
    volume_->setTickPosition(QSlider::TicksBelow);
    volume_->setTickInterval(6);
    volume_->setSingleStep(1);
    volume_->setPageStep(6);
    volume_->setValue(int(std::lround(e_.run.main_volume_db)));
    // Connected after setValue(), so showing the starting volume does not write it back: a volume
    // of -3.4 dB puts the slider at -3 and the engine keeps -3.4.
    connect(volume_, &QSlider::valueChanged, this, [this](int db) { engine_set_volume(e_, float(db)); });

    const Qt::Alignment left = Qt::AlignLeft, right = Qt::AlignRight;
    // The read-outs are a few units wider than the dialog's design, so that their widest texts ("-12.0
    // dB", " max: 256 0 1") fit at the toolkit's fonts.
    volume_text_ = readout(1032, "0 dB", dialog_rect(61, 26, 30, 9), left, false);
    position_ = readout(1005, "0:00:00 ", dialog_rect(7, 7, 39, 12), right, true);
    length_ = readout(1006, "0:00:00 ", dialog_rect(52, 7, 39, 12), right, true);
    cpu_ = readout(1000, "", dialog_rect(7, 45, 49, 12), left, true);
    last_ = readout(1001, "", dialog_rect(7, 61, 49, 12), left, true);
    max_ = readout(1002, "", dialog_rect(7, 76, 49, 12), left, true);
    format_ = readout(1009, "", dialog_rect(106, 76, 73, 12), right, true);
    memory_ = readout(1025, "0 Kb", dialog_rect(57, 78, 43, 10), right, false);
    instruments_ = readout(1026, "ins ", dialog_rect(57, 48, 24, 10), right, true);
    samples_ = readout(1027, "sam ", dialog_rect(57, 61, 24, 10), right, true);
}

// The console's check box and its six screen buttons; without a console to drive they are disabled.
void MainWindow::console_controls() {
    auto* on = new QCheckBox(this);
    on->setObjectName(object_name(1017));
    on->setGeometry(dialog_rect(97, 62, 9, 8));
    on->setEnabled(bool(hooks_.console_on));
    connect(on, &QCheckBox::toggled, this, [this](bool checked) {
        if (hooks_.console_on) hooks_.console_on(checked);
    });
    for (const InfoScreenEntry& screen : INFO_SCREENS) {
        // Button number 0 marks a screen without a button here.
        if (screen.button == 0) continue;
        const char text[2] = {char('0' + screen.button), 0};
        // The number gives the id, the label and the column: button 1 has id 1011, the text "1"
        // and x 107, and each further one sits 12 units to the right. The label is one character,
        // so numbers must stay below 10.
        QPushButton* b =
            button(SCREEN_BUTTON_ID + screen.button, text, dialog_rect(95 + 12 * screen.button, 61, 12, 10));
        // Screens that need lyrics start disabled; show_song_texts() enables them once a song with
        // lyrics is loaded.
        b->setEnabled(hooks_.console_screen && !screen.needs_lyrics);
        // The handler keeps a copy of the id, not a reference to the loop's variable, which is
        // gone by the time of a click.
        const int id = screen.id;
        connect(b, &QPushButton::clicked, this, [this, id] {
            if (hooks_.console_screen) hooks_.console_screen(id);
        });
    }
}

void MainWindow::build_shortcuts() {
    // The shortcut object has the window as its parent and is deleted with it, so no pointer is
    // kept.
    auto key = [this](QKeySequence seq, std::function<void()> f) {
        auto* s = new QShortcut(seq, this);
        connect(s, &QShortcut::activated, this, std::move(f));
    };
    auto info = [this] {
        if (hooks_.info_windows) hooks_.info_windows();
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_I), info);
    key(QKeySequence(Qt::Key_F5), info);
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { open_file_dialog(); });
    key(QKeySequence(Qt::Key_F3), [this] { open_file_dialog(); });
    key(QKeySequence(Qt::Key_F1), [this] { about_box(); });
    key(QKeySequence(Qt::Key_F2), [this] {
        if (hooks_.setup) hooks_.setup();
    });
}

// Runs at each timer tick and once directly after a song is opened. The engine's read-outs are
// taken once, so the texts of one pass belong together.
void MainWindow::refresh() {
    const DisplayTexts t = display_texts(engine_readouts(e_), e_.run);
    position_->setText(t.position);
    length_->setText(t.length);
    cpu_->setText(t.cpu);
    last_->setText(t.last);
    max_->setText(t.max);
    // The text follows the engine's volume and not the slider, so a change made elsewhere shows
    // too. The value is compared first, which avoids formatting it again at each tick.
    if (e_.run.main_volume_db != shown_volume_) {
        shown_volume_ = e_.run.main_volume_db;
        volume_text_->setText(QString::asprintf("%.1f dB", double(shown_volume_)));
    }
    show_song_texts();
    if (hooks_.display_tick) hooks_.display_tick();
    message_boxes_show_pending(this);
}

// The title follows the current file ("%s - Kobla" with its file part), as open and play sets it.
void MainWindow::show_song_texts() {
    const QString file = QString::fromLocal8Bit(e_.play.file_name);
    // The full path is compared, so two files of the same name in different directories count as a
    // change. Everything below runs once for each change of path, not at each tick.
    if (file == shown_title_file_) return;
    shown_title_file_ = file;
    // With an empty name the title stays as it was.
    if (!file.isEmpty()) setWindowTitle(QString("%1 - Kobla").arg(QFileInfo(file).fileName()));
    memory_->setText(QString::asprintf("%d Kb", e_.play.sample_memory / 1024));
    // The buttons are found by object name and the result is used without a null test, so this
    // loop must pick no screen that console_controls() left without a button. Both skip number 0.
    for (const InfoScreenEntry& screen : INFO_SCREENS)
        if (screen.button != 0 && screen.needs_lyrics)
            findChild<QPushButton*>(object_name(SCREEN_BUTTON_ID + screen.button))
                ->setEnabled(hooks_.console_screen && e_.seq.num_lyrics > 0);
}

void MainWindow::show_status(int rate, int bits, int channels) {
    // One channel reads "MN" and any other count "ST": 44100, 16 and 2 give "44100 Hz / 16 / ST ".
    format_->setText(QString::asprintf("%d Hz / %d / %s ", rate, bits, channels == 1 ? "MN" : "ST"));
    memory_->setText(QString::asprintf("%d Kb", e_.play.sample_memory / 1024));
    instruments_->setText(QString::asprintf("%d ", e_.tables.total_instruments));
    samples_->setText(QString::asprintf("%d ", e_.tables.total_samples));
}

void MainWindow::open_and_play(const QString& path) {
    // The converted name is held in a variable because the engine gets a pointer into it, which
    // must stay valid during the call. The local 8-bit form matches how the file name is read back
    // for the title.
    const QByteArray name = path.toLocal8Bit();
    const SongResult r = engine_open_song(e_, name.constData());
    if (hooks_.song_opened) hooks_.song_opened(r);
    // Shows the new song's texts at once instead of at the next tick.
    refresh();
}

void MainWindow::open_file_dialog() {
    // exec() runs an event loop of its own, so another request can arrive while the dialog is up;
    // it is dropped instead of opening a second dialog.
    if (dialog_busy_) return;
    dialog_busy_ = true;
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({MIDI_FILTER, ALL_FILTER});
    // The saved state carries a directory too, so it is restored first and the current song's
    // directory, set below, takes precedence. Without a current song the restored directory stays.
    if (!dialog_state_.isEmpty()) dialog.restoreState(dialog_state_);
    dialog.selectNameFilter(dialog_filter_.isEmpty() ? QString(MIDI_FILTER) : dialog_filter_);
    const QFileInfo current(QString::fromLocal8Bit(e_.play.file_name));
    if (!current.filePath().isEmpty()) {
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    dialog_busy_ = false;
    // A cancelled dialog leaves the remembered state and filter as they were.
    if (!chosen) return;
    dialog_state_ = dialog.saveState();
    dialog_filter_ = dialog.selectedNameFilter();
    const QString file = dialog.selectedFiles().first();
    QApplication::processEvents();  // the dialog disappears before the loading
    open_and_play(file);
}

void MainWindow::about_box() {
    QMessageBox box(this);
    box.setWindowTitle("About Kobla");
    box.setText(QString("\n\nKobla v%1  (%2)").arg(version_text(&kobla_version), "Feb 11 2006"));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::ask_reset_layout() {
    const auto answer = QMessageBox::question(this, "Kobla",
                                              "Do you want to reset the windows layout to its default "
                                              "state?\n(changes will take effect on the next "
                                              "restart)",
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // This sets a flag in the shared layout and moves no window now. "No" is the default button,
    // so pressing Enter keeps the layout.
    if (answer == QMessageBox::Yes) layout_.reset_at_exit = true;
}

// The menu is built anew for each request and exec() waits for the choice, so its enabled entries
// reflect the hooks at that moment.
void MainWindow::contextMenuEvent(QContextMenuEvent* ev) {
    QMenu menu(this);
    menu.addAction("&About...\tF1", this, [this] { about_box(); });
    menu.addSeparator();
    menu.addAction("&Setup...\tF2", this,
                   [this] {
                       if (hooks_.setup) hooks_.setup();
                   })
        ->setEnabled(bool(hooks_.setup));
    menu.addAction("&Reset...", this, [this] { ask_reset_layout(); });
    menu.addSeparator();
    menu.addAction("&Open file...\tF3", this, [this] { open_file_dialog(); });
    menu.addSeparator();
    menu.addAction("&Back 2 seconds", this, [this] { engine_skip(e_, -2); });
    // Each handler copies its step, 1 or -1, because `by` refers to an element of a list that ends
    // with the loop. The hook is called untested here, which holds because the entry is disabled
    // when the hook is empty.
    for (const auto& [text, by] : {std::pair{"&Next song", 1}, std::pair{"&Previous song", -1}})
        menu.addAction(text, this, [this, by = by] { hooks_.song_step(by); })
            ->setEnabled(bool(hooks_.song_step));
    menu.addSeparator();
    menu.addAction("E&xit", this, [this] { close(); });
    menu.exec(ev->globalPos());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* ev) {
    // A drag that is not accepted here brings no drop. Web links pass this test as well;
    // dropEvent() sorts them out.
    if (ev->mimeData()->hasUrls()) ev->acceptProposedAction();
}

// Only the first file dropped plays.
void MainWindow::dropEvent(QDropEvent* ev) {
    for (const QUrl& url : ev->mimeData()->urls()) {
        // Entries that are not local files are passed over, so a web link followed by two files
        // plays the first of the two.
        if (!url.isLocalFile()) continue;
        ev->acceptProposedAction();
        open_and_play(url.toLocalFile());
        return;
    }
}

void MainWindow::place_from_layout() {
    const WindowPlace& p = layout_.place[WIN_MAIN];
    // The recorded place is tested against the present screens, since a monitor may have gone
    // since it was stored.
    if (p.valid && on_a_screen(QPoint(p.x, p.y))) {
        move(p.x, p.y);
        return;
    }
    // Nowhere recorded (the first start, or a reset layout), or a place off every screen: centred on
    // the screen, as the window is designed to open.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame is centred, title bar included, as move() places the frame's corner. In an
        // available area of 1920 x 1040 at the origin, a frame of 400 x 240 goes to 760, 400.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::store_placement() {
    WindowPlace& p = layout_.place[WIN_MAIN];
    // For a maximised or minimised window the normal position is recorded, so that the next start
    // does not take over a temporary one. The show value is 2 when minimised and 1 otherwise.
    const QPoint at = (isMaximized() || isMinimized()) ? normalGeometry().topLeft() : pos();
    p = WindowPlace{true, at.x(), at.y(), isMinimized() ? 2 : 1};
}

void MainWindow::closeEvent(QCloseEvent* ev) {
    // The place is taken while the window is still open. The information windows have recorded
    // theirs by now, as the manager's event filter sees the close event before this handler.
    store_placement();
    // Without this the timer would go on refreshing the hidden window and calling the display hook
    // for as long as the event loop runs.
    refresh_timer_.stop();
    ev->accept();
}
