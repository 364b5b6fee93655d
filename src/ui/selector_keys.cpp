// The keys of the file selector's interactive loop.
#include <cstring>

#include "core/strings.h"
#include "ui/selector.h"

namespace {

const int KEY_CTRL_ENTER = 10;
const int KEY_TAB = 9;
const int KEY_SPACE = 32;
const int KEY_ALT_A = key_alt_letter('a');
const int KEY_ALT_L = key_alt_letter('l');
const int PAGE = 10;

// vista_activa points at one of the two views held inside the same Selector, so comparing
// addresses tells which list has the focus; the editing keys branch on this.
bool in_playlist(const Selector& s) {
    return s.vista_activa == &s.vista_repr;
}

// A directory under the bar and an empty listing both give null, so callers have one case for "no
// file here".
const ENTRADA_ARCH* file_under_bar(const Selector& s) {
    const ENTRADA_ARCH* e = selector_arch_sel(s);
    return e != nullptr && e->tipo == ARCH_FILE ? e : nullptr;
}

// dest must hold PATH_SIZE bytes. The host's real name is joined, not the 8.3 form, so the path
// built here names the actual file.
void path_of_file(const Selector& s, const ENTRADA_ARCH& e, char* dest) {
    path_make(dest, nullptr, s.dir_actual, e.real, nullptr);
}

void mark_changed(Selector& s) {
    s.repr.lista_repr->modificada = 1;
}

// The playlist side always chooses a file unless it is empty. On the directory side a file is
// chosen and a directory is entered, except in continuous mode, where Enter on a directory does
// nothing.
SelectorKeyResult enter(Selector& s) {
    if (in_playlist(s)) {
        if (repr_count(s.repr) == 0) return KEY_STAY;
        repr_path(s.repr, s.arch_elegido, s.vista_repr.sel);
        return KEY_CHOSEN;
    }
    const ENTRADA_ARCH* e = selector_arch_sel(s);
    if (e == nullptr) return KEY_STAY;
    if (e->tipo == ARCH_FILE) {
        path_of_file(s, *e, s.arch_elegido);
        return KEY_CHOSEN;
    }
    if (!s.continuo) {
        char name[PATH_NAME_MAX + 1];
        // e points into the listing that the directory change may rebuild, so the name is passed
        // as a copy of its own.
        cad_copy(name, e->real, sizeof name);
        if (!selector_change_dir(s, name)) return KEY_FAILED;
    }
    return KEY_STAY;
}

// False when the playlist's directory table is full (reported).
bool add(Selector& s) {
    mark_changed(s);
    if (in_playlist(s)) {
        if (repr_count(s.repr) == 0) return true;
        // The entry is copied out before the append, because growing the list may move its storage
        // and leave a reference into it dangling.
        const ENTRADA_REPR copy = *repr_entry(s.repr, s.vista_repr.sel);
        *static_cast<ENTRADA_REPR*>(din_append_one(s.repr.lista_repr)) = copy;
        return true;
    }
    const ENTRADA_ARCH* e = file_under_bar(s);
    // Nothing to add is not a failure: false would become KEY_FAILED and end the loop.
    if (e == nullptr) return true;
    char path[PATH_SIZE];
    path_of_file(s, *e, path);
    return repr_add(s.repr, path);
}

// In the playlist the entry goes by its position; from the directory side it is looked up by the
// path of the file under the bar.
void remove(Selector& s) {
    mark_changed(s);
    if (in_playlist(s)) {
        if (repr_count(s.repr) > 0) din_delete(s.repr.lista_repr, s.vista_repr.sel);
        return;
    }
    if (const ENTRADA_ARCH* e = file_under_bar(s)) {
        char path[PATH_SIZE];
        path_of_file(s, *e, path);
        repr_remove(s.repr, path);
    }
}

bool add_all(Selector& s) {
    mark_changed(s);
    if (in_playlist(s)) {
        // The count is taken once, before the list grows: 3 entries become 6. Testing the live
        // count would never end, as each pass appends one more.
        const int n = repr_count(s.repr);
        for (int i = 0; i < n; ++i) {
            const ENTRADA_REPR copy = *repr_entry(s.repr, i);
            *static_cast<ENTRADA_REPR*>(din_append_one(s.repr.lista_repr)) = copy;
        }
        return true;
    }
    // add() works on the item under the bar, so the bar is walked over the listing and put back
    // afterwards, also when a failed add stops the loop early. Directories are passed over by
    // add().
    const int saved = s.vista_arch.sel;
    const int n = vista_count(s.vista_arch);
    bool added = true;
    for (int i = 0; i < n && added; ++i) {
        s.vista_arch.sel = i;
        added = add(s);
    }
    s.vista_arch.sel = saved;
    return added;
}

// On the directory side only paths of files in the current listing are taken out; playlist entries
// from other directories stay.
void remove_all(Selector& s) {
    mark_changed(s);
    if (in_playlist(s)) {
        din_clear(s.repr.lista_repr);
        return;
    }
    const int saved = s.vista_arch.sel;
    for (int i = vista_count(s.vista_arch) - 1; i >= 0; --i) {
        s.vista_arch.sel = i;
        remove(s);
    }
    s.vista_arch.sel = saved;
}

bool is_move(int key) {
    return key == KEY_UP || key == KEY_DOWN || key == KEY_PGUP || key == KEY_PGDN || key == KEY_HOME ||
           key == KEY_END;
}

// The bar's new place for a moving key, with or without Ctrl (vista_set_sel keeps it in the list).
int moved_bar(const VistaLista& v, int key) {
    // This is -1 for an empty list, and PgUp from item 3 gives -7: results here are requests, not
    // valid indexes, until vista_set_sel has handled them.
    const int last = vista_count(v) - 1;
    switch (key) {
        case KEY_UP:
        case KEY_CTRL_UP:
            return v.sel - 1;
        case KEY_DOWN:
        case KEY_CTRL_DOWN:
            return v.sel + 1;
        case KEY_PGUP:
        case KEY_CTRL_PGUP:
            return v.sel - PAGE;
        case KEY_PGDN:
        case KEY_CTRL_PGDN:
            return v.sel + PAGE;
        case KEY_HOME:
        case KEY_CTRL_HOME:
            return 0;
        case KEY_END:
        case KEY_CTRL_END:
            return last;
        default:
            return v.sel;
    }
}

bool is_ctrl_move(int key) {
    return key == KEY_CTRL_UP || key == KEY_CTRL_DOWN || key == KEY_CTRL_PGUP || key == KEY_CTRL_PGDN ||
           key == KEY_CTRL_HOME || key == KEY_CTRL_END;
}

// The playlist entry under the bar travels with it.
void move_entry(Selector& s, int key) {
    if (!in_playlist(s)) return;
    mark_changed(s);
    VistaLista& v = s.vista_repr;
    if (repr_count(s.repr) == 0) return;
    // The old place is saved before the bar moves, and the destination is read back after
    // limiting. With 5 entries and the bar at 1, Ctrl+PgDn asks for 11, the bar stops at 4, and
    // the entry moves from 1 to 4.
    const int from = v.sel;
    vista_set_sel(v, moved_bar(v, key));
    din_move(s.repr.lista_repr, from, v.sel);
}

SelectorKeyResult handle(Selector& s, ConsoleScreen& con, int key) {
    VistaLista& v = *s.vista_activa;
    // Printable characters go to quick find before any command is looked at. Space (32) is left
    // out because it adds an entry.
    if (key > 32 && key < 256) {
        vista_find(v, s.busq, key);
        return KEY_STAY;
    }
    if (is_ctrl_move(key)) {
        move_entry(s, key);
        return KEY_STAY;
    }
    if (is_move(key)) {
        vista_set_sel(v, moved_bar(v, key));
        return KEY_STAY;
    }
    switch (key) {
        case 0:  // the input ended (or an interrupt asked the program to end)
        case KEY_ESC:
        case KEY_BACKSPACE:
            return KEY_LEAVE;
        case KEY_TAB:
            s.vista_activa = in_playlist(s) ? &s.vista_arch : &s.vista_repr;
            return KEY_STAY;
        case KEY_ENTER:
            return enter(s);
        case KEY_CTRL_ENTER:
            // Only the mode is set; arch_elegido is not filled in here, unlike with Enter.
            s.continuo = 1;
            return KEY_CHOSEN;
        case KEY_SPACE:
            // The add comes before the bar advances, since it reads the item under the bar;
            // repeated presses thus add successive items.
            if (!add(s)) return KEY_FAILED;
            vista_set_sel(v, v.sel + 1);
            return KEY_STAY;
        case KEY_RIGHT:
        case KEY_INS:
            return add(s) ? KEY_STAY : KEY_FAILED;
        case KEY_LEFT:
        case KEY_DEL:
            remove(s);
            return KEY_STAY;
        case KEY_CTRL_RIGHT:
            return add_all(s) ? KEY_STAY : KEY_FAILED;
        case KEY_CTRL_LEFT:
            remove_all(s);
            return KEY_STAY;
        case KEY_F1:
            selector_help(con);
            selector_frame(con);
            return KEY_STAY;
        case KEY_F2:
            selector_drive(s, con);
            selector_read_dir(s);
            selector_frame(con);
            return KEY_STAY;
        default:
            break;
    }
    if (key == KEY_ALT_A && !repr_export_text(s.repr, s.dir_local, REPR_TEXT_FILE)) return KEY_FAILED;
    if (key == KEY_ALT_L) {
        const bool imported = repr_import_text(s.repr, s.dir_local, REPR_TEXT_FILE);
        // The mark is set before the result is tested, so a failed import also leaves the playlist
        // flagged as changed.
        mark_changed(s);
        if (!imported) return KEY_FAILED;
    }
    return KEY_STAY;
}

}  // namespace

SelectorKeyResult selector_key(Selector& s, ConsoleScreen& con, int key) {
    VistaLista& v = *s.vista_activa;
    // While a quick find is in progress (pos_busq not negative) Backspace belongs to it; otherwise
    // it reaches handle() and leaves the selector.
    const bool find_goes_on = key == KEY_BACKSPACE && v.pos_busq >= 0;
    if (find_goes_on) {
        vista_find(v, s.busq, key);
    } else {
        // Any key outside 33..255 ends the quick find before it is handled: typing "a" (97)
        // continues it, Down drops it.
        if (key < 33 || key >= 256) v.pos_busq = -1;
        const SelectorKeyResult r = handle(s, con, key);
        if (r != KEY_STAY) return r;
    }
    // Both views are centred, not just the active one, because a key pressed in the directory list
    // can change the playlist too. Results other than KEY_STAY have already returned.
    vista_center(s.vista_arch);
    vista_center(s.vista_repr);
    return KEY_STAY;
}
