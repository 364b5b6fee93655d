/*
 * Lets the user pick a file from two lists side by side, a directory's entries and the playlist,
 * and hands its path to the caller. selector_init must come first; selector_run then draws, waits
 * for a key and passes it to selector_key until there is a choice, a leave or a failure;
 * selector_exit saves a modified playlist and frees the lists. The choice travels in arch_elegido,
 * which selector_run copies out and empties; one already waiting there is returned without asking.
 * In continuous mode the active list's bar moves on and a simulated ENTER takes the place of the
 * user's key.
 */
#include "ui/selector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/file_lookup.h"
#include "core/errors.h"
#include "core/strings.h"

namespace {

const int ATTR_FRAME = 8;
const int ATTR_TITLE = 48;
const int ATTR_HELP = 48;
const unsigned char H = 0xC4, V = 0xB3;

ENTRADA_ARCH* arch_item(const Selector& s, int i) {
    return din_item<ENTRADA_ARCH>(s.lista_arch, static_cast<dword>(i));
}

void format_arch(char* out, const LISTA_DIN_T* lista, int item, bool selected) {
    const ENTRADA_ARCH* e = din_item<ENTRADA_ARCH>(lista, static_cast<dword>(item));
    int len = std::sprintf(out, "%6d  %c  %s ", item + 1, selected ? '>' : ' ',
                           nombre83_shown(e->nombre83, e->real).c_str());
    if (e->tipo == ARCH_DIR) {
        std::sprintf(out + len, "%-12s", "<DIR>");
        return;
    }
    char size[24];
    std::snprintf(size, sizeof size, "%u", e->tam);
    // Grouping happens in place: the longest size, 4294967295, grows from 10 to 13 characters,
    // well within the 24.
    cad_group_thousands(size);
    char date[16];
    // The date is packed with the day in the low 5 bits, the month in the next 4 and the years
    // since 1980 above them: 0x5921 is day 1, month 9, year 44, shown as " 1/09/24".
    std::snprintf(date, sizeof date, "%2u/%02u/%02u", e->fecha & 31u, (e->fecha >> 5) & 15u,
                  ((e->fecha >> 9) + 1980u) % 100u);
    std::sprintf(out + len, "%12s  %s", size, date);
}

void format_repr(char* out, const LISTA_DIN_T* lista, int item, bool selected) {
    const ENTRADA_REPR* e = din_item<ENTRADA_REPR>(lista, static_cast<dword>(item));
    std::sprintf(out, "%6d  %c  %s", item + 1, selected ? '>' : ' ',
                 nombre83_shown(e->nombre83, e->real).c_str());
}

void init_view(VistaLista& v, LISTA_DIN_T* lista, VistaFormato formato, int col_ini, int col_fin) {
    v.lista = lista;
    v.formato = formato;
    v.fila_ini = 5;
    // Holds for a 25-row screen until draw_state sets it from the real number of rows.
    v.fila_fin = 25 - 3;
    v.col_ini = col_ini;
    v.col_fin = col_fin;
    v.attr_normal = 8;
}

bool matches_extens(const Selector& s, const char* name) {
    for (const char* pattern : s.extens) {
        // The first empty pattern ends the list; those after it are not tried.
        if (pattern[0] == 0) break;
        if (file_name_match(pattern, name)) return true;
    }
    return false;
}

ENTRADA_ARCH& append_arch(Selector& s, const char* real, const std::string& shown, uint8_t tipo) {
    auto* e = static_cast<ENTRADA_ARCH*>(din_append_one(s.lista_arch));
    // Zeroing leaves size and date at 0 for entries that never get them, such as directories.
    // selector_read_dir then replaces the packed name of entries read from disk; "/", "." and ".."
    // keep the one made here.
    std::memset(e, 0, sizeof *e);
    nombre83_pack(e->nombre83, shown.c_str());
    nombre83_upper(e->nombre83);
    e->tipo = tipo;
    cad_copy(e->real, real, sizeof e->real);
    return *e;
}

// Needs at least one entry, since it takes the address of the first. Equal packed names are
// ordered by the real name, so the result does not depend on the order in which the directory was
// read.
void sort_listing(Selector& s) {
    auto* first = arch_item(s, 0);
    std::stable_sort(first, first + s.lista_arch->usados, [](const ENTRADA_ARCH& a, const ENTRADA_ARCH& b) {
        if (a.tipo != b.tipo) return a.tipo < b.tipo;  // files before directories
        const int c = std::memcmp(a.nombre83, b.nombre83, NOMBRE83_LEN);
        return c != 0 ? c < 0 : std::strcmp(a.real, b.real) < 0;
    });
}

// The place (A..D) a directory belongs to: the one whose directory starts it longest.
int place_of(const Selector& s, const char* dir) {
    int best = 0;
    size_t best_len = 0;
    for (int i = 0; i < SELECTOR_DRIVES; ++i) {
        const size_t len = std::strlen(s.unidad_base[i]);
        // With the places "/" and "/home/u/", the directory "/home/u/x/" starts with both and goes
        // to the longer. Of two equal places the first letter wins, and with no match the answer
        // is A.
        if (len > best_len && std::strncmp(dir, s.unidad_base[i], len) == 0) {
            best = i;
            best_len = len;
        }
    }
    return best;
}

void copy_dir(char* dest, const char* dir) {
    // The copy is cut one byte early to leave room for the slash. Every path made here ends in a
    // separator, an empty one becoming "/", so in place_of "/home/u/" does not match
    // "/home/user2/".
    cad_copy(dest, dir, PATH_SIZE - 1);
    const size_t len = std::strlen(dest);
    if (len == 0 || !path_is_sep(dest[len - 1])) std::strcat(dest, "/");
}

// The active view's bar stands out; the other's is plain.
void update_bars(Selector& s) {
    s.vista_arch.attr_barra = s.vista_activa == &s.vista_arch ? 23 : 7;
    s.vista_repr.attr_barra = s.vista_activa == &s.vista_repr ? 23 : 7;
}

void draw_state(Selector& s, ConsoleScreen& con) {
    const int rows = con.con_filas;
    for (VistaLista* v : {&s.vista_arch, &s.vista_repr}) {
        // The last row is set again at every draw because the screen's height may have changed,
        // and the view is then adjusted to it before it is drawn.
        v->fila_fin = rows - 3;
        vista_center(*v);
    }
    update_bars(s);
    con_fill(con, 2, rows - 1, 78, 1, ATTR_FRAME, ' ');
    // Paths and messages are UTF-8; the console's cells are code page 850.
    DirListing& names = *s.listing;
    // A message takes the place of the key help until the next key clears it.
    if (!s.aviso.empty())
        con_print_attr(con, 3, rows - 1, 12, "%.76s", names.to_console(s.aviso).c_str());
    else
        con_print_attr(con, 3, rows - 1, ATTR_FRAME, "%s",
                       "F1 = help   ESC = exits from the selector   TAB = selects list   F2 = drive ");
    con.con_attr = 7;
    con_print_fit(con, 2, 3, 50, 1, names.to_console(s.dir_actual).c_str());
    const char* entry_dir = repr_count(s.repr) > 0 ? repr_dir(s.repr, s.vista_repr.sel) : "";
    con_print_fit(con, 53, 3, 27, 1, names.to_console(entry_dir).c_str());
    // The star sits on the frame's line; without changes the line's own character is written back,
    // which removes an earlier star.
    con_print_attr(con, 78, 4, ATTR_FRAME, "%c", s.repr.lista_repr->modificada ? '*' : H);
    vista_draw(con, s.vista_arch);
    vista_draw(con, s.vista_repr);
}

// KEY_CHOSEN (a file, or continuous mode), KEY_LEAVE or KEY_FAILED.
SelectorKeyResult interactive_loop(Selector& s, ConsoleScreen& con) {
    if (!con.con_activa) con_enable(con, 1);  // continuous mode alone never shows the console
    selector_frame(con);
    SelectorKeyResult result = KEY_STAY;
    while (result == KEY_STAY) {
        draw_state(s, con);
        const int key = con_getkey(con, 1);
        if (key == KEY_RESIZE) {  // the lists take the rows there are now
            con_fit(con);
            selector_frame(con);
            continue;
        }
        // Cleared before the key is handled, so a message that the key causes survives until the
        // next draw. A resize does not get here and leaves the message standing.
        s.aviso.clear();
        result = selector_key(s, con, key);
    }
    con.con_attr = 7;
    return result;
}

bool active_has_items(const Selector& s) {
    return vista_count(*s.vista_activa) > 0;
}

// The user asked: SELECTOR_CHOSEN once they chose, else how the loop ended.
int ask(Selector& s, ConsoleScreen& con) {
    const SelectorKeyResult r = interactive_loop(s, con);
    return r == KEY_CHOSEN ? SELECTOR_CHOSEN : r == KEY_FAILED ? SELECTOR_FAILED : SELECTOR_LEFT;
}

}  // namespace

// Keeps a pointer to `listing`, which therefore has to outlive the selector. The result tells only
// whether the playlist was loaded; the rest is set up either way.
bool selector_init(Selector& s, const CONFIG_PROG& cfg, DirListing& listing) {
    s.listing = &listing;
    s.lista_arch = din_create(sizeof(ENTRADA_ARCH));
    playlist_create(s.repr, listing);
    init_view(s.vista_arch, s.lista_arch, format_arch, 2, 51);
    init_view(s.vista_repr, s.repr.lista_repr, format_repr, 53, 79);
    s.vista_activa = &s.vista_arch;
    // Has to be set before repr_load reads from it, and selector_exit saves to the same directory.
    // It comes from cfg_state_dir; cfg.dir_local is used below as place C.
    copy_dir(s.dir_local, cfg_state_dir(&cfg).c_str());
    const bool loaded = repr_load(s.repr, s.dir_local, REPR_FILE);
    copy_dir(s.dir_actual, cfg.dir_mid);
    s.arch_elegido[0] = 0;  // the start file is played by start-up, not offered again
    std::memcpy(s.extens, cfg.extens, sizeof s.extens);
    copy_dir(s.unidad_base[0], "/");
    copy_dir(s.unidad_base[1], listing.home().c_str());
    copy_dir(s.unidad_base[2], cfg.dir_local);
    copy_dir(s.unidad_base[3], cfg.dir_prog);
    // An empty entry means the place has not been visited yet, and selector_drive then uses its
    // base.
    for (int i = 0; i < SELECTOR_DRIVES; ++i) s.unidad_dir[i][0] = 0;
    return loaded;
}

bool selector_exit(Selector& s) {
    // A null list means there is nothing to close, so a second call does nothing and reports
    // success.
    if (s.lista_arch == nullptr) return true;
    din_destroy(s.lista_arch);
    s.lista_arch = nullptr;
    bool saved = true;
    if (s.repr.lista_repr->modificada) {
        repr_compact(s.repr);
        // A failed save is reported by the result, but the playlist is freed all the same.
        saved = repr_save(s.repr, s.dir_local, REPR_FILE);
    }
    playlist_destroy(s.repr);
    return saved;
}

const ENTRADA_ARCH* selector_arch_sel(const Selector& s) {
    // Null for an empty list. Otherwise the pointer leads into the listing itself, so it must not
    // be kept across selector_read_dir, which clears it.
    if (s.lista_arch->usados == 0) return nullptr;
    return arch_item(s, s.vista_arch.sel);
}

void selector_read_dir(Selector& s) {
    din_clear(s.lista_arch);
    // A directory that no longer exists is replaced by the process's current one, or by "/" if
    // that cannot be found either.
    if (!s.listing->is_dir(s.dir_actual)) {
        char cwd[PATH_SIZE];
        if (path_drive_cwd(0, cwd, PATH_SIZE - 1) != 0) cad_copy(cwd, "/", PATH_SIZE);
        copy_dir(s.dir_actual, cwd);
    }
    std::vector<DirEntryInfo> entries;
    if (!s.listing->list(s.dir_actual, entries)) {
        s.aviso = std::string("The directory cannot be read: ") + s.dir_actual;
        // The listing goes on without entries: "." and, outside the root, "/" and ".." are still
        // added below, so the user can move elsewhere.
        entries.clear();
    }
    // Names that pack alike are told apart as the playlist stores them (DMIDIP~1, DMIDIP~2).
    std::vector<std::string> shown;
    for (const DirEntryInfo& d : entries) shown.push_back(d.name850);
    // The forms are made from all entries, including those not listed, so that index i means the
    // same entry in both vectors.
    const std::vector<std::string> forms = nombre83_unique(shown);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntryInfo& d = entries[i];
        if (!d.is_dir && matches_extens(s, d.name.c_str())) {
            ENTRADA_ARCH& e = append_arch(s, d.name.c_str(), d.name850, ARCH_FILE);
            std::memcpy(e.nombre83, forms[i].data(), NOMBRE83_LEN);
            // Sizes of 4 GiB and more are shown as 4294967295 instead of wrapping to a small
            // number.
            e.tam = d.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d.size);
            e.fecha = d.fecha;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntryInfo& d = entries[i];
        if (d.is_dir && d.name != "." && d.name != "..")
            std::memcpy(append_arch(s, d.name.c_str(), d.name850, ARCH_DIR).nombre83, forms[i].data(),
                        NOMBRE83_LEN);
    }
    // Sorting comes before "/", "." and ".." are added, which keeps these at the end in a fixed
    // order.
    if (s.lista_arch->usados > 0) sort_listing(s);
    // "." and ".." exist in the root of a POSIX file system too: the root is known by its path.
    const bool root = std::strcmp(s.dir_actual, "/") == 0;
    if (!root) append_arch(s, "/", "/", ARCH_DIR);
    append_arch(s, ".", ".", ARCH_DIR);
    if (!root) append_arch(s, "..", "..", ARCH_DIR);
    // After going up, the bar is put on the directory just left. The name is then emptied, so a
    // later reading of the same directory does not move the bar again.
    if (s.dir_anterior[0] != 0) {
        for (int i = 0; i < static_cast<int>(s.lista_arch->usados); ++i)
            if (std::strcmp(arch_item(s, i)->real, s.dir_anterior) == 0) {
                vista_set_sel(s.vista_arch, i);
                break;
            }
        s.dir_anterior[0] = 0;
    }
}

bool selector_change_dir(Selector& s, const char* nombre) {
    s.dir_anterior[0] = 0;
    // The name is taken while dir_actual still holds the old path. From "/music/old/", going to
    // ".." remembers the last directory and going to "/" the first, the one that will appear in
    // the new listing.
    if (std::strcmp(nombre, "..") == 0) path_last_dir(s.dir_anterior, s.dir_actual);
    if (std::strcmp(nombre, "/") == 0) path_first_dir(s.dir_anterior, s.dir_actual);
    char nuevo[PATH_SIZE];
    if (path_resolve(nuevo, nombre, PATH_SIZE - 1, s.dir_actual) == nullptr) {
        error_report(error_code_now(), SEGUIR, " ( %s %s )", s.dir_actual, nombre);
        return false;
    }
    copy_dir(s.dir_actual, nuevo);
    // The old position means nothing in the new listing. It is reset before the reading, which may
    // then move the bar to the directory just left.
    s.vista_arch.sel = 0;
    selector_read_dir(s);
    return true;
}

// `dest` must have room for PATH_SIZE bytes and is written only when the result is
// SELECTOR_CHOSEN.
int selector_run(Selector& s, ConsoleScreen& con, char* dest) {
    if (s.lista_arch->usados == 0) selector_read_dir(s);
    if (s.arch_elegido[0] == 0) {
        if (s.continuo) {
            VistaLista& v = *s.vista_activa;
            // The bar still stands on the file returned last time, so it moves on by one. On the
            // last item continuous mode ends, and the loop below asks the user.
            if (active_has_items(s) && v.sel < vista_count(v) - 1)
                ++v.sel;
            else
                s.continuo = 0;
        } else if (const int r = ask(s, con); r != SELECTOR_CHOSEN) {
            return r;
        }
        // Needed because the user's choice may be continuous mode itself, with no file yet: the
        // loop then presses ENTER on the item under the bar, without moving on first.
        while (s.arch_elegido[0] == 0) {
            if (s.continuo && active_has_items(s)) {
                if (selector_key(s, con, KEY_ENTER) == KEY_FAILED) return SELECTOR_FAILED;
                // ENTER gave no file, so continuous mode stops here; otherwise the same item would
                // be tried forever.
                if (s.arch_elegido[0] == 0) s.continuo = 0;
            } else if (s.continuo) {
                s.continuo = 0;
            } else if (const int r = ask(s, con); r != SELECTOR_CHOSEN) {
                return r;
            }
        }
    }
    cad_copy(dest, s.arch_elegido, PATH_SIZE);
    // Emptied so that the next call looks for a new file instead of returning this one again.
    s.arch_elegido[0] = 0;
    return SELECTOR_CHOSEN;
}

void selector_frame(ConsoleScreen& con) {
    const int r = con.con_filas;
    con_clear(con);
    con_print_attr(con, 1, 1, ATTR_TITLE, "%-80s", " KOBLA - file selector");
    for (int row : {2, 4, r - 2, r}) con_fill(con, 2, row, 78, 1, ATTR_FRAME, H);
    con_fill(con, 1, 3, 1, r - 3, ATTR_FRAME, V);
    con_fill(con, 80, 3, 1, r - 3, ATTR_FRAME, V);
    // The divider ends on the lower line, row r - 2, while the sides go on to r - 1 around the
    // message row: with 25 rows, 23 and 24.
    con_fill(con, 52, 3, 1, r - 4, ATTR_FRAME, V);
    const struct {
        int col, row;
        unsigned char ch;
    } joints[] = {{1, 2, 0xDA},  {80, 2, 0xBF}, {1, r, 0xC0},     {80, r, 0xD9},
                  {1, 4, 0xC3},  {80, 4, 0xB4}, {1, r - 2, 0xC3}, {80, r - 2, 0xB4},
                  {52, 2, 0xC2}, {52, 4, 0xC5}, {52, r - 2, 0xC1}};
    // The corners and crossings come last because they replace cells of the lines already drawn.
    for (const auto& j : joints) con_fill(con, j.col, j.row, 1, 1, ATTR_FRAME, j.ch);
}

void selector_help(ConsoleScreen& con) {
    // A screen of fewer rows than the help's has its lines one under the other.
    const bool packed = con.con_filas < 34;
    con_fill(con, 3, 3, 76, packed ? con.con_filas - 4 : 31, ATTR_HELP, ' ');
    const struct {
        int col, row;
        const char* text;
    } lines[] = {
        {29, 4, "Help (file selector)"},
        {5, 7, "ESC%11sexits from the file selector"},
        {5, 9, "TAB%11sswaps the selection bar between the disk directory"},
        {5, 10, "%14sand the playlist"},
        {5, 12, "keys for quick find mode:"},
        {5, 13, "  every normal key, and the backspace"},
        {5, 15, "keys for moving the selection bar:"},
        {5, 16, "  up / down / pgup / pgdn / home / end"},
        {5, 18, "CTRL + (selection bar move key):"},
        {5, 19, "  changes the position of a file in the playlist"},
        {5, 21, "SPACE%9sequal to RIGHT then DOWN"},
        {5, 22, "CTRL+RIGHT%4sputs all the files into the playlist"},
        {5, 23, "CTRL+IZDA%5sremoves all the files from the playlist"},
        {5, 24, "RIGHT/INS%5sputs the file into the playlist"},
        {5, 25, "LEFT/DEL%6sremoves the file from the playlist"},
        {5, 26, "ENTER%9splays the file in normal mode"},
        {5, 27, "CTRL+ENTER%4splays the file in continuous mode"},
        {5, 29, "F2%12sdisk drive change"},
        {5, 32, "Press any key to exit from Help..."},
    };
    // Packed, the 19 lines take rows 3 to 21, which fits the box of a 25-row screen, rows 3 to 23.
    int packed_row = 3;
    for (const auto& l : lines) {
        char text[128];
        // Every field of the texts is filled with the empty text: that many blanks.
        std::snprintf(text, sizeof text, l.text, "");
        con_print_attr(con, l.col, packed ? packed_row++ : l.row, ATTR_HELP, "%s", text);
    }
    con_getkey(con, 1);
}

void selector_drive(Selector& s, ConsoleScreen& con) {
    const int current = place_of(s, s.dir_actual);
    // Remembers where the user was in the present place, so choosing its letter later returns
    // there and not to its base.
    cad_copy(s.unidad_dir[current], s.dir_actual, PATH_SIZE);
    // With 25 rows q is 6: the question takes rows 6 to 10 and the list of places rows 13 to 20.
    const int q = con.con_filas / 4;
    con_box(con, 10, q + 7, 60, 8, 0, 128, nullptr);
    for (int i = 0; i < SELECTOR_DRIVES; ++i) {
        const char* dir = s.unidad_dir[i][0] != 0 ? s.unidad_dir[i] : s.unidad_base[i];
        con_print_attr(con, 12, q + 9 + i, 128, "%c = %.52s", 'A' + i, s.listing->to_console(dir).c_str());
    }
    con_box(con, 20, q, 40, 5, BOX_DOUBLE, 112, "  DRIVE CHANGE  ");
    for (;;) {
        con_print_attr(con, 26, q + 2, 112, "%s: %c  %s (A-%c):  ", "current", 'A' + current, "new",
                       'A' + SELECTOR_DRIVES - 1);
        const int key = con_getkey(con, 1);
        // Leaves with dir_actual unchanged.
        if (key == 0 || key == KEY_ESC || key == KEY_ENTER) return;
        const int letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
        if (letter < 'A' || letter >= 'A' + SELECTOR_DRIVES) continue;
        con_print_attr(con, con.con_pos.col, q + 2, 112, "%c", letter);
        const int place = letter - 'A';
        char* dir = s.unidad_dir[place];
        if (dir[0] == 0) cad_copy(dir, s.unidad_base[place], PATH_SIZE);
        if (!s.listing->is_dir(dir)) {
            // Forgetting the directory makes the next try at this letter start from the place's
            // base.
            dir[0] = 0;  // asked again
            continue;
        }
        // Only the path changes here; the listing still shows the old directory until
        // selector_read_dir runs.
        cad_copy(s.dir_actual, dir, PATH_SIZE);
        return;
    }
}
