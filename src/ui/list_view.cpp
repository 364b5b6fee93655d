/*
 * Draws a list in a block of console rows and moves its selection by position or by typed prefix.
 * sel is the selected item and primero the one on the top row. vista_set_sel and vista_find change
 * sel without moving primero, so vista_center has to follow to bring the selection into view.
 * Quick find keeps its prefix between keys, and a negative pos_busq makes the next key start a new
 * one.
 */
#include "ui/list_view.h"

#include <cstring>

#include "ui/name83.h"

namespace {

const char* nombre83_of(const VistaLista& v, int i) {
    return static_cast<const char*>(din_at(v.lista, static_cast<dword>(i)));
}

int matching_length(const char* a, const char* b, int n) {
    int m = 0;
    while (m < n && a[m] == b[m]) ++m;
    return m;
}

// Step 2 and 3 of quick find: the key changes the prefix. False when nothing is to be searched.
bool edit_prefix(VistaLista& v, char* p, int key) {
    int len = static_cast<int>(std::strlen(p));
    if (key == 8) {
        if (len == 0) return false;
        // One backspace also removes the padding before an extension: "AB", six spaces and "T"
        // become "AB".
        p[--len] = 0;
        if (len == 0) {
            v.pos_busq = 0;
            return false;
        }
        while (len > 0 && p[len - 1] == ' ') p[--len] = 0;
        return true;
    }
    if (key < 33) return false;
    // A full prefix drops the key but is searched again.
    if (len >= NOMBRE83_LEN) return true;
    if (key == '.') {
        // True for an empty prefix or one made of dots only; after other text the dot pads to 8
        // characters instead.
        if (std::strspn(p, ".") == static_cast<size_t>(len)) {
            p[len++] = '.';  // so that ".." can be typed
        } else {
            while (len < 8) p[len++] = ' ';  // the extension part starts
        }
    } else {
        p[len++] = static_cast<char>(key);
    }
    p[len] = 0;
    return true;
}

}  // namespace

void vista_draw(ConsoleScreen& con, const VistaLista& v) {
    const int width = v.col_fin - v.col_ini + 1;
    const int n = vista_count(v);
    for (int row = v.fila_ini; row <= v.fila_fin; ++row) {
        const int item = v.primero + row - v.fila_ini;
        const int attr = item == v.sel ? v.attr_barra : v.attr_normal;
        // formato is given no size, so its text and closing zero must fit in these 160 bytes.
        char text[160] = "";
        if (item < n) {
            v.formato(text, v.lista, item, item == v.sel);
        } else if (n == 0 && row == v.fila_ini) {
            const char* empty = "<empty list>";
            const int len = static_cast<int>(std::strlen(empty));
            std::memset(text, ' ', sizeof text);
            const int at = width > len ? (width - len) / 2 : 0;
            std::memcpy(text + at, empty, static_cast<size_t>(len));
            text[at + len] = 0;
        }
        // Padding and cutting to the width makes the bar cover the full row and wipes older text,
        // also on rows past the list's end.
        con_print_attr(con, v.col_ini, row, attr, "%-*.*s", width, width, text);
    }
}

void vista_center(VistaLista& v) {
    const int h = v.fila_fin - v.fila_ini + 1;
    const int n = vista_count(v);
    if (n == 0) {
        v.sel = v.primero = 0;
        return;
    }
    if (v.sel < 0) v.sel = 0;
    if (v.sel > n - 1) v.sel = n - 1;
    // With 10 rows and item 20 selected the top is 20 - 4 = 16. In a list of 22 the next limit
    // makes it 12. The limit at 0 comes last because a list shorter than the window makes n - h
    // negative.
    v.primero = v.sel - (h - 1) / 2;
    if (v.primero > n - h) v.primero = n - h;
    if (v.primero < 0) v.primero = 0;
}

void vista_set_sel(VistaLista& v, int pos) {
    const int n = vista_count(v);
    if (pos > n - 1) pos = n - 1;
    v.sel = pos < 0 ? 0 : pos;
}

void vista_find(VistaLista& v, QuickFind& q, int key) {
    const int count = vista_count(v);
    if (count == 0) return;
    char* p = q.prefijo;
    if (v.pos_busq < 0) p[0] = 0;
    // Set ahead of the early return, so a key that is not part of a name ends the search.
    v.pos_busq = -1;
    if (!edit_prefix(v, p, key)) return;
    for (char* c = p; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    const int n = static_cast<int>(std::strlen(p));
    char busca[NOMBRE83_LEN + 1] = "";
    if (std::strchr(p, '.') != nullptr)
        std::memcpy(busca, p, static_cast<size_t>(n));
    else
        nombre83_pack(busca, p);
    // Typing a character twice steps to the next name that starts with the first one.
    const bool repeated = n >= 2 && busca[n - 1] == busca[n - 2];
    const int start = v.sel < 0 || v.sel >= count ? 0 : v.sel;
    int best = 0, candidate = -1;
    // Starting at the selection and accepting only longer matches keeps the current item while it
    // still fits, and otherwise takes the nearest one after it.
    for (int k = 0; k < count && best < n; ++k) {
        const int i = (start + k) % count;
        const int m = matching_length(nombre83_of(v, i), busca, n);
        if (m > best) {
            best = m;
            candidate = i;
        }
    }
    // Typing A twice on "ANNA" with no name in "AA" matches one character at the selection itself,
    // so the next name matching exactly one is taken. best = 1 cuts the prefix back to "A", and
    // another A steps on.
    if (repeated && candidate == start) {
        for (int k = 1; k < count; ++k) {
            const int i = (start + k) % count;
            if (matching_length(nombre83_of(v, i), busca, n) == n - 1) {
                candidate = i;
                best = n - 1;
                break;
            }
        }
    }
    if (candidate >= 0) v.sel = candidate;
    // Characters that matched nothing are dropped: "ABX" with best 2 becomes "AB". With no match
    // at all the prefix is empty and the selection stays.
    p[best] = 0;
    v.pos_busq = best >= 8 ? best + 1 : best;
}
