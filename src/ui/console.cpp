/*
 * Keeps a text screen as an array of character cells and hands it to a surface for display. Text
 * gets in by two paths: stream printing, which has its own cursor, wraps and scrolls, and
 * positioned printing, which starts at con_pos and is clipped at the end of the screen. Stream
 * printing refreshes the surface itself; positioned text, fills and boxes show only after
 * con_refresh or a waiting con_getkey. While the console is disabled, neither path changes the
 * cells. Keys are read from the same surface.
 */
#include "ui/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/errors.h"

namespace {

const int FORMAT_MAX = 1023;
// Blanked rows use the same attribute as stream text, so cleared and scrolled areas match what is
// printed on them.
const int STREAM_ATTR = 7;
const int TAB_WIDTH = 8;

// Frame characters in the order horizontal, vertical, top-left, top-right, bottom-left, bottom-right.
const unsigned char single_frame[6] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
const unsigned char double_frame[6] = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};

int cell_count(const ConsoleScreen& con) {
    return CON_COLS * con.con_filas;
}

// Writes text at a 0-based cell index onward, continuing on the next rows and stopping at the end of the
// screen, as the console's own buffer does.
void put_cells(ConsoleScreen& con, int index, const char* text, int len, int attr) {
    if (!con.con_activa) return;
    for (int i = 0; i < len; ++i, ++index) {
        // A text that starts before the first cell loses only the characters that fall outside;
        // the rest still lands in place.
        if (index < 0) continue;
        if (index >= cell_count(con)) break;
        // Bytes are stored as they are: a newline fills a cell here, whereas stream_char acts on
        // it.
        con.cells[index] = {static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
    }
}

int format_text(char* buf, const char* fmt, va_list args) {
    int len = std::vsnprintf(buf, FORMAT_MAX + 1, fmt, args);
    if (len < 0) return 0;
    // vsnprintf returns the length the whole text would have had, so it is cut to what the buffer
    // really holds.
    return len > FORMAT_MAX ? FORMAT_MAX : len;
}

int vprint_at_pos(ConsoleScreen& con, int attr, const char* fmt, va_list args) {
    assert2(fmt != nullptr && "frmt");
    if (con.con_pos.row > con.con_filas) return 0;
    char buf[FORMAT_MAX + 1];
    int len = format_text(buf, fmt, args);
    // Positions are 1-based and cells 0-based, hence both subtractions.
    put_cells(con, (con.con_pos.row - 1) * CON_COLS + con.con_pos.col - 1, buf, len, attr);
    con.con_pos.col += len;
    // The position moves past the text and carries into the next rows: 10 characters from column
    // CON_COLS - 4 end at column 6 of the next row. It advances even when the console is disabled.
    if (con.con_pos.col > CON_COLS) {
        con.con_pos.row += (con.con_pos.col - 1) / CON_COLS;
        con.con_pos.col = (con.con_pos.col - 1) % CON_COLS + 1;
    }
    return len;
}

void blank_row(ConsoleScreen& con, int row0) {
    for (int c = 0; c < CON_COLS; ++c) con.cells[row0 * CON_COLS + c] = {' ', STREAM_ATTR};
}

void stream_new_line(ConsoleScreen& con) {
    con.cursor.col = 1;
    if (con.cursor.row < con.con_filas) {
        ++con.cursor.row;
        return;
    }
    // On the last row the cursor stays and the contents move up by one. Source and destination
    // overlap, so memmove is needed.
    std::memmove(con.cells, con.cells + CON_COLS, sizeof(ConsoleCell) * CON_COLS * (con.con_filas - 1));
    blank_row(con, con.con_filas - 1);
}

void stream_char(ConsoleScreen& con, unsigned char c) {
    switch (c) {
        case '\n':
            stream_new_line(con);
            return;
        case '\r':
            con.cursor.col = 1;
            return;
        case '\a':
            return;
        case '\b':
            // Backspace only moves the cursor; the character stays until something overwrites it.
            if (con.cursor.col > 1) --con.cursor.col;
            return;
        case '\t':
            // At least one blank is written, so a tab from column 1 leads to column 9 and one from
            // column 9 to column 17.
            do stream_char(con, ' ');
            while ((con.cursor.col - 1) % TAB_WIDTH != 0);
            return;
        default:
            break;
    }
    // Wrapping waits for the next character: after a full row the cursor rests at CON_COLS + 1, so
    // a newline that follows does not leave an empty row.
    if (con.cursor.col > CON_COLS) stream_new_line(con);
    con.cells[(con.cursor.row - 1) * CON_COLS + con.cursor.col - 1] = {c, STREAM_ATTR};
    ++con.cursor.col;
}

// The fitted form of a text: "..." and its end when too long, else padded to the width (left) or as is.
int fit_text(char* out, int width, int left, const char* text) {
    int len = static_cast<int>(std::strlen(text));
    // The dots take three of the columns: at width 10 a text of 15 characters becomes "..." and
    // its last 7. At width 3 or less only the dots remain.
    int tail = width > 3 ? width - 3 : 0;
    if (len > width) return std::snprintf(out, FORMAT_MAX + 1, "...%s", text + len - tail);
    if (left) return std::snprintf(out, FORMAT_MAX + 1, "%-*s", width, text);
    return std::snprintf(out, FORMAT_MAX + 1, "%s", text);
}

int fitted_rows(const ConsoleScreen& con) {
    if (!con.surface) return con.mode_rows;
    const int shown = std::max(con.surface->rows(), CON_MIN_ROWS);
    // The surface can lower the mode's rows but not raise them: a mode of 50 on a surface of 30
    // gives 30, unless CON_MIN_ROWS is larger.
    return std::min(con.mode_rows, shown);
}

}  // namespace

void con_enable(ConsoleScreen& con, int on) {
    // Any non-zero value becomes 1, so that the comparison with the stored state recognises a
    // repeated call.
    on = on ? 1 : 0;
    if (on == con.con_activa) return;
    con.con_activa = on;
    if (on) {
        // The surface is created before the mode is set, because the mode's row count is fitted to
        // the surface's rows.
        if (con.surface) con.surface->create();
        con_set_mode(con, 2);
        con_clear(con);
    } else if (con.surface) {
        con.surface->release();
    }
}

void con_set_mode(ConsoleScreen& con, int mode) {
    con.mode_rows = 25;
    con.con_pos = {};
    if (mode == 2)
        con.mode_rows = 50;
    else if (mode != 0 && mode != 1)
        error_message(SALIR, "Invalid video mode.");
    con.con_filas = fitted_rows(con);
    // A cursor below the new last row would make stream_char write outside the shown rows, so it
    // goes to the start of the last one.
    if (con.cursor.row > con.con_filas) con.cursor = {1, con.con_filas};
}

// True means the row count changed. The cells are left alone and nothing is shown, so redrawing is
// up to the caller.
bool con_fit(ConsoleScreen& con) {
    const int rows = fitted_rows(con);
    if (rows == con.con_filas) return false;
    con.con_filas = rows;
    if (con.cursor.row > rows) con.cursor = {1, rows};
    return true;
}

void con_clear(ConsoleScreen& con) {
    // Rows beyond the shown ones are blanked too, so that a later con_fit that adds rows does not
    // bring up old text.
    for (int row0 = 0; row0 < CON_MAX_ROWS; ++row0) blank_row(con, row0);
    con.cursor = {};
}

int con_fill(ConsoleScreen& con, int col, int row, int width, int height, int attr, int ch) {
    if (row > con.con_filas) return -1;
    // The area is clipped at the bottom: row 48 with height 5 on 50 rows fills rows 48 to 50. It
    // is not clipped at the right, where put_cells continues on the next row.
    int last = row + height - 1 < con.con_filas ? row + height - 1 : con.con_filas;
    if (width <= 0) return 0;
    char line[CON_COLS * CON_MAX_ROWS];
    int n = width < static_cast<int>(sizeof line) ? width : static_cast<int>(sizeof line);
    std::memset(line, ch, n);
    for (int r = row; r <= last; ++r) put_cells(con, (r - 1) * CON_COLS + col - 1, line, n, attr);
    return 0;
}

int con_box(ConsoleScreen& con, int col, int row, int width, int height, int flags, int attr,
            const char* title) {
    int result = con_fill(con, col, row, width, height, attr, ' ');
    if (!(flags & BOX_NO_FRAME)) {
        const unsigned char* f = (flags & BOX_DOUBLE) ? double_frame : single_frame;
        int right = col + width - 1, bottom = row + height - 1;
        int fills[] = {
            con_fill(con, col, row, 1, 1, attr, f[2]),
            con_fill(con, right, row, 1, 1, attr, f[3]),
            con_fill(con, col, bottom, 1, 1, attr, f[4]),
            con_fill(con, right, bottom, 1, 1, attr, f[5]),
            con_fill(con, col + 1, row, width - 2, 1, attr, f[0]),
            con_fill(con, col + 1, bottom, width - 2, 1, attr, f[0]),
            con_fill(con, col, row + 1, 1, height - 2, attr, f[1]),
            con_fill(con, right, row + 1, 1, height - 2, attr, f[1]),
        };
        // One part that starts below the screen makes the result -1, yet the parts that fit have
        // been drawn.
        for (int r : fills)
            if (r < 0) result = -1;
    }
    if (title)
        con_print_attr(con, col + (width - static_cast<int>(std::strlen(title))) / 2, row, attr, "%s", title);
    return result;
}

int con_vprintf(ConsoleScreen& con, const char* fmt, va_list args) {
    assert2(fmt != nullptr && "frmt");
    char buf[FORMAT_MAX + 1];
    int len = format_text(buf, fmt, args);
    if (!con.con_activa) return len;
    for (int i = 0; i < len; ++i) stream_char(con, static_cast<unsigned char>(buf[i]));
    // The surface is refreshed once for the whole text, not for each character.
    con_refresh(con);
    return len;
}

int con_printf(ConsoleScreen& con, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int len = con_vprintf(con, fmt, args);
    va_end(args);
    return len;
}

int con_print_at(ConsoleScreen& con, int col, int row, const char* fmt, ...) {
    con.con_pos = {col, row};
    va_list args;
    va_start(args, fmt);
    int len = vprint_at_pos(con, con.con_attr, fmt, args);
    va_end(args);
    return len;
}

int con_print_attr(ConsoleScreen& con, int col, int row, int attr, const char* fmt, ...) {
    con.con_pos = {col, row};
    va_list args;
    va_start(args, fmt);
    int len = vprint_at_pos(con, attr, fmt, args);
    va_end(args);
    return len;
}

int con_print_fit(ConsoleScreen& con, int col, int row, int width, int left, const char* text) {
    int len = static_cast<int>(std::strlen(text));
    // A short text is centred by moving its start: 7 characters in width 20 begin 6 columns
    // further right. The margins are not blanked, whereas left alignment pads to the full width
    // and covers older text.
    if (len <= width && !left) col += (width - len) / 2;
    char buf[FORMAT_MAX + 1];
    fit_text(buf, width, left, text);
    return con_print_at(con, col, row, "%s", buf);
}

int std_print_fit(int width, const char* text) {
    char buf[FORMAT_MAX + 1];
    fit_text(buf, width, 1, text);
    return std::fputs(buf, stdout) < 0 ? 0 : static_cast<int>(std::strlen(buf));
}

int con_getkey(ConsoleScreen& con, int wait) {
    if (!con.surface) return 0;
    if (wait) con_refresh(con);
    int code = con.surface->read_code(wait != 0);
    if (code < 0) return 0;
    // Codes 0 and 224 announce a second code. That one is returned times 256 to keep it apart from
    // plain codes, so a second code of 72 gives 18432.
    if (code != 0 && code != 224) return code;
    int scan = con.surface->read_code(false);
    return scan < 0 ? 0 : scan * 256;
}

void con_pause(ConsoleScreen& con) {
    // Keys typed earlier are thrown away so that they do not answer the prompt. A resize does not
    // answer it either: the rows are refitted and the wait goes on.
    if (con.surface) con.surface->discard_keys();
    con_printf(con, "\n\nPress any key to continue...");
    while (con_getkey(con, 1) == KEY_RESIZE) con_fit(con);
    con_printf(con, "\n");
}

void con_refresh(ConsoleScreen& con) {
    if (con.con_activa && con.surface) con.surface->show(con.cells, con.con_filas);
}
