/*
 * Turns file names into blank-padded 8.3 forms and back, and builds the text a list shows for
 * them. nombre83_unique packs and upper-cases a whole directory's names, counts how many share
 * each form, and gives numbered tails to those that collide. nombre83_shown recognises such a tail
 * and shows the end of the long name instead. Packed forms have no terminator, so they must be
 * handled by length, not as C strings.
 */
#include "ui/name83.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

void nombre83_pack(char* dest, const char* nombre) {
    std::memset(dest, ' ', NOMBRE83_LEN);
    if (std::strcmp(nombre, ".") == 0 || std::strcmp(nombre, "..") == 0) {
        std::memcpy(dest, nombre, std::strlen(nombre));
        return;
    }
    const char* p = nombre;
    for (int i = 0; i < 8 && *p != 0 && *p != '.'; ++i) dest[i] = *p++;
    if (*p == '.') ++p;
    // Goes on from wherever the name part stopped: LONGFILENAME.TXT packs to LONGFILE and NAM,
    // while A.B.C keeps only B as its extension.
    for (int i = 8; i < NOMBRE83_LEN && *p != 0 && *p != '.'; ++i) dest[i] = *p++;
}

char* nombre83_unpack(char* dest, const char* n83) {
    int len = 0;
    for (int i = 0; i < 8 && n83[i] != ' '; ++i) dest[len++] = n83[i];
    if (n83[8] != ' ') {
        dest[len++] = '.';
        for (int i = 8; i < NOMBRE83_LEN && n83[i] != ' '; ++i) dest[len++] = n83[i];
    }
    dest[len] = 0;
    return dest;
}

void nombre83_upper(char* n83) {
    for (int i = 0; i < NOMBRE83_LEN; ++i)
        if (n83[i] >= 'a' && n83[i] <= 'z') n83[i] = static_cast<char>(n83[i] - 'a' + 'A');
}

namespace {

std::string packed_upper(const std::string& name) {
    char n83[NOMBRE83_LEN];
    nombre83_pack(n83, name.c_str());
    nombre83_upper(n83);
    return std::string(n83, NOMBRE83_LEN);
}

// The form with a numeric tail: as much of the name part as leaves room for "~N".
std::string with_tail(const std::string& form, int number) {
    std::string tail("~");
    tail.append(std::to_string(number));
    std::string out(form, 0, 8);
    out.erase(out.find_last_not_of(' ') + 1);
    // A longer number leaves fewer letters: LONGFILETXT becomes LONGFI~1TXT with 1 and LONGF~10TXT
    // with 10. Trailing blanks are already gone, so a short AB gives AB~1.
    out.resize(std::min(out.size(), 8 - std::min<size_t>(8, tail.size())));
    out.append(tail);
    out.resize(8, ' ');
    out.append(form, 8, std::string::npos);
    return out;
}

}  // namespace

std::vector<std::string> nombre83_unique(const std::vector<std::string>& names) {
    std::vector<std::string> forms(names.size());
    std::map<std::string, int> sharing;
    for (size_t i = 0; i < names.size(); ++i) sharing[forms[i] = packed_upper(names[i])]++;
    // Forms held by a single name are taken before numbering starts, so a file really called
    // LONGFI~1 keeps its form and the colliding names skip to ~2.
    std::set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i)
        if (sharing[forms[i]] == 1) taken.insert(forms[i]);
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    std::map<std::string, int> next;  // per shared form, the number to try next
    for (size_t i : order) {
        if (sharing[forms[i]] == 1 || names[i] == "." || names[i] == "..") continue;
        // emplace leaves a number already stored for this form alone, so n carries on where the
        // previous name sharing it stopped.
        int& n = next.emplace(forms[i], 1).first->second;
        std::string form;
        while (taken.count(form = with_tail(forms[i], n))) ++n;
        ++n;
        taken.insert(form);
        forms[i] = form;
    }
    return forms;
}

std::string nombre83_shown(const char* n83, const char* long_name) {
    const std::string name(n83, 8);
    const size_t tilde = name.find('~');
    const bool tail =
        tilde != std::string::npos && tilde + 1 < 8 && name[tilde + 1] >= '0' && name[tilde + 1] <= '9';
    const std::string full = long_name ? long_name : "";
    // Bytes above 0x7F fail this test whether char is signed or unsigned. A null or empty long
    // name falls back to the packed form.
    const bool plain =
        !full.empty() && std::all_of(full.begin(), full.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!tail || !plain) return name + " " + std::string(n83 + 8, 3);
    const int width = 12;
    if (int(full.size()) <= width) return full + std::string(size_t(width) - full.size(), ' ');
    std::string out("...");
    // For recording-2.mid, 15 characters, this keeps the last 9 and gives ...ing-2.mid, exactly 12
    // columns.
    out.append(full, full.size() - size_t(width - 3), std::string::npos);
    return out;
}
