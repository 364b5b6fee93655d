#include "ui/window_positions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/dat_simp.h"
#include "core/strings.h"

namespace {

const char* const SECTIONS[WIN_COUNT] = {"MainWindow",   "MidiWindow",    "TrackWindow",
                                         "SampleWindow", "KaraokeWindow", "SpectrumWindow"};

// No desktop reaches this far: a larger number is a damaged file, not a place.
const long PLACE_LIMIT = 1000000;

// A whole number within -limit..limit, read as text so that one past 32 bits is refused rather than
// wrapped.
bool read_number(ARCH_DATOS_T* dat, const char* section, const char* key, long limit, int* out) {
    char text[64];
    if (dat_get_text(dat, section, key, text, sizeof text) != 0) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    while (end != text && (*end == ' ' || *end == '\t')) end++;
    if (end == text || *end != 0 || errno != 0 || v < -limit || v > limit) return false;
    *out = int(v);
    return true;
}

void read_places(ARCH_DATOS_T* dat, WindowLayout& l) {
    for (int w = 0; w < WIN_COUNT; w++) {
        int x, y, show;
        const char* s = SECTIONS[w];
        if (read_number(dat, s, "xpos", PLACE_LIMIT, &x) && read_number(dat, s, "ypos", PLACE_LIMIT, &y) &&
            read_number(dat, s, "show", 2, &show) && show >= 0)
            l.place[w] = WindowPlace{true, x, y, show};
    }
}

// Only a regular file is read: a directory or FIFO of that name is as good as no file (and is
// replaced by the next save when it can be).
bool read_regular(ARCH_DATOS_T* dat, const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && dat_read_file(dat, path.c_str(), 0) == 0;
}

int set_places(ARCH_DATOS_T* dat, const WindowLayout& l) {
    int changed = dat_set_value(dat, "Kobla", "LastFile", l.last_file);
    for (int w = 0; w < WIN_COUNT; w++) {
        const WindowPlace& p = l.place[w];
        if (!p.valid) continue;
        // The |= keeps every call running; a short-circuiting || would skip the remaining keys
        // after the first change.
        changed |= dat_set_int(dat, SECTIONS[w], "xpos", p.x);
        changed |= dat_set_int(dat, SECTIONS[w], "ypos", p.y);
        changed |= dat_set_int(dat, SECTIONS[w], "show", p.show);
    }
    return changed;
}

// Into a temporary file renamed over the old one: a run that dies while writing leaves the old file.
bool write_file(ARCH_DATOS_T* dat, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = dat_write_file(dat, f) == 0;
    if (std::fclose(f) == 0 && ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

}  // namespace

const char* layout_section(WindowId w) {
    return SECTIONS[w];
}

std::string layout_user_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/kobla/kobla.ini";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return std::string(home) + "/.config/kobla/kobla.ini";
    return "";
}

void layout_read(WindowLayout& l, const std::string& path) {
    for (WindowPlace& p : l.place) p = WindowPlace{};
    ARCH_DATOS_T* dat = dat_create();
    if (read_regular(dat, path)) {
        dat_get_text(dat, "Kobla", "LastFile", l.last_file, PATH_SIZE);
        read_places(dat, l);
    }
    dat_destroy(dat);
}

// A failure to write is silent: the positions are a convenience.
bool layout_save(WindowLayout& l, const char* current_file) {
    if (l.path.empty()) return false;
    cad_copy(l.last_file, current_file, PATH_SIZE);
    if (l.reset_at_exit) {
        WindowLayout defaults;
        layout_read(defaults, l.default_path);
        for (int w = 0; w < WIN_COUNT; w++) l.place[w] = defaults.place[w];
    }
    ARCH_DATOS_T* dat = dat_create();
    read_regular(dat, l.path);
    const bool written = set_places(dat, l) != 0 && write_file(dat, l.path);
    dat_destroy(dat);
    return written;
}
