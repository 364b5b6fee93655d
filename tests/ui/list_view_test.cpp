// The 8.3 form, the list views' bar and centring, and quick find over lists of 8.3 names.
#include "ui/list_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/name83.h"

namespace {

std::string packed(const char* name) {
    char n83[NOMBRE83_LEN];
    nombre83_pack(n83, name);
    return std::string(n83, NOMBRE83_LEN);
}

TEST(Name83, PacksAndUnpacksAsTheTableSays) {
    struct Case {
        const char* name;
        const char* n83;
        const char* unpacked;
    } cases[] = {
        {"song.mid", "song    mid", "song.mid"},
        {".", ".          ", "."},
        {"..", "..         ", ".."},
        {"abcdefghij", "abcdefghij ", "abcdefgh.ij"},  // 10 characters: the last 2 become the extension
        {"abcdefghijklm.mid", "abcdefghijk", "abcdefgh.ijk"},
        {"readme", "readme     ", "readme"},
        {"a.b.c", "a       b  ", "a.b"},
        {"x.mids", "x       mid", "x.mid"},
        {"/", "/          ", "/"},
        {"", "           ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packed(c.name), c.n83) << c.name;
        char text[NOMBRE83_TEXT];
        EXPECT_STREQ(nombre83_unpack(text, c.n83), c.unpacked) << c.name;
    }
}

// A view over a list of packed, upper-cased names.
struct NameList {
    LISTA_DIN_T* lista = din_create(NOMBRE83_LEN);
    VistaLista v;
    explicit NameList(const std::vector<const char*>& names, int rows = 10) {
        for (const char* n : names) {
            char* item = static_cast<char*>(din_append_one(lista));
            nombre83_pack(item, n);
            nombre83_upper(item);
        }
        v.lista = lista;
        v.fila_ini = 5;
        v.fila_fin = 5 + rows - 1;
    }
    ~NameList() { din_destroy(lista); }
};

// Names that pack alike get numeric tails in name order, skipping a form another name has; the rest
// keep their packed form.
TEST(Name83, UniqueFormsOfADirectory) {
    const std::vector<std::string> names = {"dmidiplayer_b.mid",
                                            "song.mid",
                                            "dmidiplayer_a.mid",
                                            "DMIDIP~1.YER",
                                            "Long file name.mid",
                                            "Long file nX.mid",
                                            "a.mid",
                                            "A.MID",
                                            ".."};
    const std::vector<std::string> want = {"DMIDIP~3YER", "SONG    MID", "DMIDIP~2YER",
                                           "DMIDIP~1YER", "LONG F~2E N", "LONG F~1E N",
                                           "A~2     MID", "A~1     MID", "..         "};
    EXPECT_EQ(nombre83_unique(names), want);
}

// A form with a tail shows the end of the long name instead, so the entries differ on screen.
TEST(Name83, ShownColumns) {
    const struct {
        const char *n83, *long_name, *shown;
    } cases[] = {
        {"SONG    MID", "song.mid", "SONG     MID"},
        {"DMIDIP~1YER", "dmidiplayer_a.mid", "...yer_a.mid"},
        {"A~1     MID", "a.mid", "a.mid       "},
        {"DMIDIP~2YER", "dmidiplayer_\xC3\xA9.mid", "DMIDIP~2 YER"},  // not plain ASCII: the form
        {"AB~CDEF MID", "ab~cdef.mid", "AB~CDEF  MID"},               // a tilde without a number is no tail
    };
    for (const auto& c : cases) EXPECT_EQ(nombre83_shown(c.n83, c.long_name), c.shown) << c.long_name;
}

TEST(ListView, CentreKeepsTheBarInTheListAndTheRowsFilled) {
    struct Case {
        int items, rows, sel;
        int want_sel, want_primero;
    } cases[] = {
        {0, 10, 5, 0, 0},                        // an empty list
        {30, 10, 15, 15, 11},                    // the bar in the middle: (10 - 1) / 2 = 4 rows above it
        {30, 10, 2, 2, 0},                       // near the start: not below 0
        {30, 10, 28, 28, 20},                    // near the end: no empty rows after the list
        {30, 10, 45, 29, 20},                    // past the end: the last item
        {30, 10, -3, 0, 0},   {5, 10, 3, 3, 0},  // shorter than the view
        {30, 1, 7, 7, 7},
    };
    for (const Case& c : cases) {
        std::vector<const char*> names(static_cast<size_t>(c.items), "x.mid");
        NameList l(names, c.rows);
        l.v.sel = c.sel;
        l.v.primero = 99;
        vista_center(l.v);
        EXPECT_EQ(l.v.sel, c.want_sel) << c.items << " items, sel " << c.sel;
        EXPECT_EQ(l.v.primero, c.want_primero) << c.items << " items, sel " << c.sel;
    }
}

TEST(ListView, SetSelStaysInTheList) {
    NameList l({"a", "b", "c"});
    for (auto [pos, want] :
         std::vector<std::pair<int, int>>{{-1, 0}, {-20, 0}, {1, 1}, {2, 2}, {3, 2}, {13, 2}}) {
        vista_set_sel(l.v, pos);
        EXPECT_EQ(l.v.sel, want) << pos;
    }
    NameList empty({});
    vista_set_sel(empty.v, 4);
    EXPECT_EQ(empty.v.sel, 0);
}

// Keys typed in order from a bar position; the bar, the prefix and pos_busq afterwards.
struct FindCase {
    std::vector<const char*> names;
    int start;
    std::string keys;  // '\b' is Backspace
    int want_sel;
    const char* want_prefix;
    int want_pos;
};

TEST(QuickFind, MovesTheBarAsTheRulesSay) {
    const std::vector<const char*> names = {"alpha.mid", "beta.mid", "sa.mid",
                                            "sb.mid",    "song.mid", "soft.kar"};
    const FindCase cases[] = {
        {names, 0, "s", 2, "S", 1},
        {names, 0, "so", 4, "SO", 2},
        {names, 0, "sof", 5, "SOF", 3},
        {names, 5, "so", 5, "SO", 2},    // the search starts at the bar: SOFT matches first
        {names, 4, "a", 0, "A", 1},      // and wraps to the first item
        {names, 0, "ss", 3, "S", 1},     // a letter typed again steps to the next name with it
        {names, 0, "sss", 4, "S", 1},    // and again
        {names, 0, "sx", 2, "S", 1},     // a character that matches nothing is dropped
        {names, 0, "sox\b", 4, "S", 1},  // the unmatched X was dropped; Backspace takes the O
        {names, 0, "s\b", 2, "", 0},     // down to an empty prefix: quick find stays active
        {{"ab.mid", "ab.kar", "abc.mid"}, 2, "ab.k", 1, "AB      K", 10},  // "." starts the extension
        {names, 0, "xyz", 0, "", 0},
        {{"..", "."}, 1, "..", 0, "..", 2},  // dots typed first are the name ".."
        {{"abcdefgh.mid", "abcdefgh.kar"}, 0, "abcdefghk", 1, "ABCDEFGHK", 10},
        {{"abc.mid", "abd.mid", "abe.mid"}, 0, "abx", 0, "AB", 2},  // the last two typed differ: no step
        {{"abc.mid", "abd.mid", "abe.mid"}, 0, "abb", 1, "AB", 2},  // they are equal: the next AB
    };
    for (const FindCase& c : cases) {
        NameList l(c.names);
        l.v.sel = c.start;
        QuickFind q;
        for (char k : c.keys) vista_find(l.v, q, k == '\b' ? 8 : k);
        EXPECT_EQ(l.v.sel, c.want_sel) << c.keys;
        EXPECT_STREQ(q.prefijo, c.want_prefix) << c.keys;
        EXPECT_EQ(l.v.pos_busq, c.want_pos) << c.keys;
    }
}

TEST(QuickFind, EmptyListAndBackspaceOnAnEmptyPrefixDoNothing) {
    NameList empty({});
    QuickFind q;
    vista_find(empty.v, q, 'a');
    EXPECT_EQ(empty.v.pos_busq, -1);
    NameList l({"a.mid"});
    vista_find(l.v, q, 8);
    EXPECT_EQ(l.v.pos_busq, -1);
    EXPECT_STREQ(q.prefijo, "");
}

}  // namespace
