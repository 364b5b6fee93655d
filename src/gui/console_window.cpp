/*
 * Shows a grid of code page 850 cells in the PC's colours and turns Qt key presses into console
 * key codes. A screen comes in through show, which keeps a copy and asks for a repaint; paintEvent
 * then draws each cell as background, lines or blocks, or text. Keys go from keyPressEvent through
 * key_code and queue_key into codes_, and read_code takes them out one at a time. A read that
 * waits runs a nested event loop, so painting and key events go on; waiting_ points to that loop,
 * and a new key or release ends it.
 */
#include "gui/console_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

#include "core/cp850.h"
#include "host/console_keys.h"

namespace {

// The PC's text colours: 0..7 and their bright forms 8..15 (brown is dark yellow).
const QRgb PC_COLOURS[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                             0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// key_code looks here before it reads the event's text, because Escape, Enter, Backspace and Tab
// can carry text of their own.
struct ExtendedKey {
    int qt_key;
    int plain, with_ctrl;  // the console's codes; 0 where the PC keyboard gives none
};

// A 0 ends the lookup as well: Ctrl+Insert gives no code and does not go on to the text.
const ExtendedKey EXTENDED_KEYS[] = {
    {Qt::Key_Home, KEY_HOME, KEY_CTRL_HOME},
    {Qt::Key_End, KEY_END, KEY_CTRL_END},
    {Qt::Key_Up, KEY_UP, KEY_CTRL_UP},
    {Qt::Key_Down, KEY_DOWN, KEY_CTRL_DOWN},
    {Qt::Key_Left, KEY_LEFT, KEY_CTRL_LEFT},
    {Qt::Key_Right, KEY_RIGHT, KEY_CTRL_RIGHT},
    {Qt::Key_PageUp, KEY_PGUP, KEY_CTRL_PGUP},
    {Qt::Key_PageDown, KEY_PGDN, KEY_CTRL_PGDN},
    {Qt::Key_Insert, KEY_INS, 0},
    {Qt::Key_Delete, KEY_DEL, 0},
    {Qt::Key_Escape, KEY_ESC, KEY_ESC},
    {Qt::Key_Return, KEY_ENTER, 10},
    {Qt::Key_Enter, KEY_ENTER, 10},
    {Qt::Key_Backspace, KEY_BACKSPACE, KEY_BACKSPACE},
    {Qt::Key_Tab, 9, 9},
};

// The frame pieces of code page 850, drawn as lines so that they join whatever the font holds: the
// weight of each arm (0 none, 1 single, 2 double) up, right, down and left.
struct FramePiece {
    char16_t glyph;
    uint8_t up, right, down, left;
};

// Within a piece the arms that exist share one weight. A glyph that mixes single and double lines
// is not listed, so the font draws it.
const FramePiece FRAME_PIECES[] = {
    {u'\u2500', 0, 1, 0, 1}, {u'\u2502', 1, 0, 1, 0}, {u'\u250C', 0, 1, 1, 0}, {u'\u2510', 0, 0, 1, 1},
    {u'\u2514', 1, 1, 0, 0}, {u'\u2518', 1, 0, 0, 1}, {u'\u251C', 1, 1, 1, 0}, {u'\u2524', 1, 0, 1, 1},
    {u'\u252C', 0, 1, 1, 1}, {u'\u2534', 1, 1, 0, 1}, {u'\u253C', 1, 1, 1, 1}, {u'\u2550', 0, 2, 0, 2},
    {u'\u2551', 2, 0, 2, 0}, {u'\u2554', 0, 2, 2, 0}, {u'\u2557', 0, 0, 2, 2}, {u'\u255A', 2, 2, 0, 0},
    {u'\u255D', 2, 0, 0, 2}, {u'\u2560', 2, 2, 2, 0}, {u'\u2563', 2, 0, 2, 2}, {u'\u2566', 0, 2, 2, 2},
    {u'\u2569', 2, 2, 0, 2}, {u'\u256C', 2, 2, 2, 2},
};

// One arm of a frame piece: from the centre (or just past it, for a double arm's lines to meet) to the
// cell's edge, `off` pixels beside the centre line.
void draw_arm(QPainter& painter, const QRect& r, int arm, int off, int reach, const QColor& fg) {
    const int cx = r.x() + r.width() / 2, cy = r.y() + r.height() / 2;
    QPoint from, to;
    switch (arm) {
        case 0:
            from = QPoint(cx + off, r.top()), to = QPoint(cx + off, cy + reach);
            break;
        case 1:
            from = QPoint(cx - reach, cy + off), to = QPoint(r.right(), cy + off);
            break;
        case 2:
            from = QPoint(cx + off, cy - reach), to = QPoint(cx + off, r.bottom());
            break;
        default:
            from = QPoint(r.left(), cy + off), to = QPoint(cx + reach, cy + off);
            break;
    }
    // A QRect made from two points includes both, so points with equal x or equal y give a line
    // one pixel thick.
    painter.fillRect(QRect(from, to), fg);
}

bool draw_frame_piece(QPainter& painter, const QRect& r, char16_t glyph, const QColor& fg) {
    const int gap = std::max(2, r.width() / 4);  // between the lines of a double arm
    for (const FramePiece& f : FRAME_PIECES) {
        if (f.glyph != glyph) continue;
        // The order must match draw_arm's arm numbers: 0 up, 1 right, 2 down, 3 left.
        const uint8_t arms[4] = {f.up, f.right, f.down, f.left};
        for (int a = 0; a < 4; ++a) {
            if (arms[a] == 1) draw_arm(painter, r, a, 0, 0, fg);
            if (arms[a] != 2) continue;
            // The two lines end up gap pixels apart. A cell 12 wide has gap 3, so the offsets are
            // -1 and 2, and each line runs 1 pixel past the centre.
            draw_arm(painter, r, a, -gap / 2, gap / 2, fg);
            draw_arm(painter, r, a, gap - gap / 2, gap / 2, fg);
        }
        return true;
    }
    return false;
}

// Draws a frame piece or a block element into the cell; false for any other character.
bool draw_drawing_char(QPainter& painter, const QRect& r, char16_t glyph, const QColor& fg) {
    if (draw_frame_piece(painter, r, glyph, fg)) return true;
    // Both half blocks split here, so they neither overlap nor leave a gap: in a cell 17 high the
    // upper takes 8 rows and the lower 9.
    const int cy = r.y() + r.height() / 2;
    QColor shade = fg;
    switch (glyph) {
        case u'\u2588':
            painter.fillRect(r, fg);
            return true;
        case u'\u2584':
            painter.fillRect(QRect(r.x(), cy, r.width(), r.bottom() - cy + 1), fg);
            return true;
        case u'\u2580':
            painter.fillRect(QRect(r.x(), r.y(), r.width(), cy - r.y()), fg);
            return true;
        case u'\u2591':
        case u'\u2592':
        case u'\u2593':
            // The three shades get alpha 64, 128 and 192, so the background already painted in the
            // cell shows through.
            shade.setAlpha(64 * (1 + glyph - u'\u2591'));
            painter.fillRect(r, shade);
            return true;
        default:
            return false;
    }
}

QFont console_font() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

}  // namespace

// The cells are allocated for the largest screen once, so a change of row count never resizes the
// vector.
ConsoleWindow::ConsoleWindow() : font_(console_font()), cells_(CON_COLS * CON_MAX_ROWS) {
    setObjectName("console");
    setWindowTitle("Kobla - console");
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    const QFontMetrics m(font_);
    // Each cell is as wide as an 'M', and at least one pixel each way. It must be known before
    // fit_to_rows multiplies by it.
    cell_ = QSize(std::max(1, m.horizontalAdvance(QChar('M'))), std::max(1, m.height()));
    fit_to_rows();
}

ConsoleWindow::~ConsoleWindow() {
    if (waiting_) waiting_->quit();
}

void ConsoleWindow::fit_to_rows() {
    setFixedSize(CON_COLS * cell_.width(), rows_ * cell_.height());
}

void ConsoleWindow::create() {
    show();
    raise();
    activateWindow();
}

// Keys still queued are dropped, so they cannot act when the window is next turned on.
void ConsoleWindow::release() {
    hide();
    codes_.clear();
    if (waiting_) waiting_->quit();  // a reader waiting for a key gets none
}

// `cells` must hold CON_COLS cells for each row after clamping, so at least one full row even when
// `rows` is 0.
void ConsoleWindow::show(const ConsoleCell* cells, int rows) {
    rows = std::clamp(rows, 1, CON_MAX_ROWS);
    // The row counts are compared first; an unchanged screen costs no repaint, however often it is
    // sent.
    const bool same = rows == rows_ && std::equal(cells, cells + rows * CON_COLS, cells_.begin());
    if (same) return;
    if (rows != rows_) {
        rows_ = rows;
        fit_to_rows();
    }
    std::copy(cells, cells + rows * CON_COLS, cells_.begin());
    update();
}

// Gives the next code, or -1 when there is none. Even with `wait` it returns at once if the window
// is hidden or another read is already waiting, since waiting_ can hold one loop only.
int ConsoleWindow::read_code(bool wait) {
    if (codes_.empty() && wait && isVisible() && !waiting_) {
        QEventLoop loop;
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    // The loop can also end through release, which leaves the queue empty.
    if (codes_.empty()) return -1;
    const int code = codes_.front();
    codes_.pop_front();
    return code;
}

void ConsoleWindow::discard_keys() {
    codes_.clear();
}

int ConsoleWindow::key_code(const QKeyEvent& ev) {
    const bool ctrl = ev.modifiers() & Qt::ControlModifier;
    const int key = ev.key();
    for (const ExtendedKey& k : EXTENDED_KEYS)
        if (k.qt_key == key) return ctrl ? k.with_ctrl : k.plain;
    // F1 gives 59 * 256 and F10 gives 68 * 256; the code sits in the high byte, where queue_key
    // looks for it.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return (59 + key - Qt::Key_F1) * 256;
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    // Tested before Ctrl, so a letter with both modifiers counts as an Alt letter.
    if (letter && (ev.modifiers() & Qt::AltModifier)) return key_alt_letter(char('a' + key - Qt::Key_A));
    // Control codes run from 1 to 26: Ctrl+C gives 3.
    if (letter && ctrl) return 1 + key - Qt::Key_A;
    const QString text = ev.text();
    // A modifier pressed alone has no text and gives no code.
    if (text.isEmpty()) return 0;
    const char32_t c = text.toUcs4().value(0);
    if (c < 32) return int(c);
    if (c == 127) return KEY_BACKSPACE;
    return unicode_to_cp850(uint32_t(c));
}

// A key takes one queue entry below 256 and two from there on, a 0 and then the high byte: F1 is
// read as 0, then 59. A reader that gets 0 must therefore read again for the rest.
void ConsoleWindow::queue_key(int key) {
    if (key <= 0) return;
    if (key < 256) {
        codes_.push_back(key);
    } else {
        codes_.push_back(0);
        codes_.push_back(key >> 8);
    }
    // Both entries are queued by now, so the woken reader finds the whole key.
    if (waiting_) waiting_->quit();
}

void ConsoleWindow::keyPressEvent(QKeyEvent* ev) {
    const int key = key_code(*ev);
    if (key == 0) {
        // The base class gets keys without a code, so Qt can handle them as it would for a plain
        // widget.
        QWidget::keyPressEvent(ev);
        return;
    }
    queue_key(key);
}

void ConsoleWindow::closeEvent(QCloseEvent* ev) {
    ev->accept();
    // Hiding comes first, so visibility_changed has reported false before closed_by_user runs.
    release();
    if (closed_by_user) closed_by_user();
}

void ConsoleWindow::showEvent(QShowEvent* ev) {
    QWidget::showEvent(ev);
    // Spontaneous events come from the window system, as when the window is minimised or restored;
    // they do not count as turning the console on or off.
    if (visibility_changed && !ev->spontaneous()) visibility_changed(true);
}

void ConsoleWindow::hideEvent(QHideEvent* ev) {
    QWidget::hideEvent(ev);
    if (visibility_changed && !ev->spontaneous()) visibility_changed(false);
}

// Rows count from 1, so row 2 starts at index CON_COLS; a row outside the screen gives an empty
// string. The bytes stay in code page 850.
std::string ConsoleWindow::row_text(int row) const {
    std::string text;
    if (row < 1 || row > rows_) return text;
    for (int col = 0; col < CON_COLS; ++col) text += char(cells_[(row - 1) * CON_COLS + col].ch);
    return text;
}

void ConsoleWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    const int w = cell_.width(), h = cell_.height();
    const int ascent = QFontMetrics(font_).ascent();
    for (int row = 0; row < rows_; ++row)
        for (int col = 0; col < CON_COLS; ++col) {
            const ConsoleCell c = cells_[row * CON_COLS + col];
            const QRect r(col * w, row * h, w, h);
            // WA_OpaquePaintEvent stops Qt from clearing the widget, so blank cells need their
            // background too. The high four bits of attr choose it and the low four the text: 0x1F
            // is bright white on blue.
            painter.fillRect(r, QColor(PC_COLOURS[c.attr >> 4 & 15]));
            if (c.ch == ' ' || c.ch == 0) continue;
            const QColor fg(PC_COLOURS[c.attr & 15]);
            const char16_t glyph = char16_t(cp850_to_unicode(c.ch));
            if (draw_drawing_char(painter, r, glyph, fg)) continue;
            painter.setPen(fg);
            // drawText takes the baseline, not the top of the cell, hence the ascent.
            painter.drawText(r.x(), r.y() + ascent, QString(QChar(glyph)));
        }
}
