/*
 * Matches text against patterns with "*", "?" and bracketed sets. wildcard_match compares whole
 * strings exactly as given, while file_name_match splits off the directories, ignores ASCII case
 * and matches name and extension separately. Both return 1 for a match and 0 otherwise.
 */
#include <cstring>
#include <initializer_list>

#include "core/paths.h"
#include "core/strings.h"

namespace {

enum SetResult { SET_NO, SET_YES, SET_UNCLOSED };

// Matches one text character against the set that starts just after "["; on return *p is past "]".
SetResult match_set(const char** p, unsigned char c) {
    // Unsigned bytes keep characters above 127 in order within ranges.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(*p);
    bool negated = *s == '!';
    if (negated) s++;
    bool found = false;
    while (*s != ']') {
        if (*s == '\0') return SET_UNCLOSED;
        unsigned lo = *s, hi = *s;
        // A range with no upper end, as in "[x-]", runs up to 255. Stepping by 2 leaves s on the
        // "]" that ends the loop.
        if (s[1] == '-' && s[2] == ']') {
            hi = 255;
            s += 2;
        } else if (s[1] == '-' && s[2] != '\0') {
            hi = s[2];
            s += 3;
        } else {
            s++;
        }
        // A lone "?" in a set accepts any character.
        if (lo == '?' && hi == '?') found = true;
        if (c >= lo && c <= hi) found = true;
    }
    *p = reinterpret_cast<const char*>(s + 1);
    return found != negated ? SET_YES : SET_NO;
}

}  // namespace

// Backtracks to the most recent "*" only: each "*" can absorb whatever an earlier one would have
// taken, so the search stays linear in the pattern times the text.
int wildcard_match(const char* pattern, const char* text) {
    const char* p = pattern;
    const char* t = text;
    const char* star_p = nullptr;
    const char* star_t = nullptr;
    for (;;) {
        bool ok = true;
        if (*p == '*') {
            star_p = ++p;
            star_t = t;
            continue;
        }
        if (*p == '\0') {
            ok = *t == '\0';
            if (ok) return 1;
        } else if (*p == '?') {
            p++;
            // At the end of the text "?" matches nothing and still succeeds, so "a?" matches "a".
            if (*t != '\0') t++;
        } else if (*p == '[') {
            if (*t == '\0') {
                ok = false;
            } else {
                p++;
                SetResult r = match_set(&p, static_cast<unsigned char>(*t));
                if (r == SET_UNCLOSED) return 0;
                ok = r == SET_YES;
                t++;
            }
        } else {
            ok = *p == *t && *t != '\0';
            if (ok) {
                p++;
                t++;
            }
        }
        if (ok) continue;
        // After a mismatch the last "*" takes one more character and matching resumes behind it.
        // With "*ab" on "aab" the first try fails at the second "a"; the retry from there
        // succeeds. Without a "*", or with no text left for it to take, there is no match.
        if (star_p == nullptr || *star_t == '\0') return 0;
        p = star_p;
        t = ++star_t;
    }
}

namespace {

void upper(char* s) {
    for (; *s != '\0'; s++)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

const char* without_dot(const char* ext) {
    return ext[0] == '.' ? ext + 1 : ext;
}

}  // namespace

int file_name_match(const char* pattern, const char* nombre) {
    char pat_name[PATH_SIZE], pat_ext[PATH_SIZE], name[PATH_SIZE], ext[PATH_SIZE];
    path_split(pattern, nullptr, nullptr, pat_name, pat_ext);
    path_split(nombre, nullptr, nullptr, name, ext);
    // A missing name or extension in the pattern matches anything, so "song" finds "SONG.WAV".
    // "song." has the extension ".", which is not empty, so it finds only names without an
    // extension.
    if (pat_name[0] == '\0') std::strcpy(pat_name, "*");
    if (pat_ext[0] == '\0') std::strcpy(pat_ext, ".*");
    for (char* s : {pat_name, pat_ext, name, ext}) upper(s);
    return wildcard_match(pat_name, name) && wildcard_match(without_dot(pat_ext), without_dot(ext));
}
