/*
 * Carries the window places and the last file between an ini file and a WindowLayout. Reading
 * clears the places and accepts a window only when its whole record is present; saving merges the
 * valid ones into the file's existing contents, and a change flag gathered on the way decides
 * whether anything is written. SECTIONS is indexed by WindowId, so its order must follow that
 * enum.
 */
#include "ui/window_positions.h"

#include <cstdlib>
#include <filesystem>

#include "config/dat_simp.h"
#include "core/strings.h"

namespace {

const char* const SECTIONS[WIN_COUNT] = {"MainWindow",   "MidiWindow",    "TrackWindow",
                                         "SampleWindow", "KaraokeWindow", "SpectrumWindow"};

void read_places(ARCH_DATOS_T* dat, WindowLayout& l) {
    for (int w = 0; w < WIN_COUNT; w++) {
        int32_t x, y, show;
        const char* s = SECTIONS[w];
        // The chain stops at the first key that fails, so a partly read record is never stored and
        // the place stays invalid.
        if (dat_get_long(dat, s, "xpos", &x) == 0 && dat_get_long(dat, s, "ypos", &y) == 0 &&
            dat_get_long(dat, s, "show", &show) == 0)
            l.place[w] = WindowPlace{true, x, y, show};
    }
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

bool write_file(ARCH_DATOS_T* dat, const std::string& path) {
    std::error_code ec;
    // The error code only keeps this call from throwing; a directory that could not be made shows
    // up as a failed open below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = dat_write_file(dat, f) == 0;
    // fclose comes first so that the file is closed even after a failed write, and an error while
    // flushing also counts.
    return std::fclose(f) == 0 && ok;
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
    if (dat_read_file(dat, path.c_str(), 0) == 0) {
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
        // The defaults go into a separate layout because layout_read can also overwrite last_file;
        // only the places are copied over.
        WindowLayout defaults;
        layout_read(defaults, l.default_path);
        for (int w = 0; w < WIN_COUNT; w++) l.place[w] = defaults.place[w];
    }
    ARCH_DATOS_T* dat = dat_create();
    dat_read_file(dat, l.path.c_str(), 0);
    const bool written = set_places(dat, l) != 0 && write_file(dat, l.path);
    dat_destroy(dat);
    return written;
}
