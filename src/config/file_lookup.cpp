#include "config/file_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "core/strings.h"

#ifndef KOBLA_DATA_FROM_BIN
#define KOBLA_DATA_FROM_BIN "../share/kobla"
#endif

namespace {

std::string with_sep(std::string dir) {
    if (!dir.empty() && !path_is_sep(dir.back())) dir += PATH_SEP;
    return dir;
}

// $VAR/kobla/, or ~/FALLBACK/kobla/ when VAR is unset or not absolute (as the XDG rules say).
std::string xdg_dir(const char* var, const char* fallback) {
    const char* set = std::getenv(var);
    if (set != nullptr && path_is_sep(set[0])) return with_sep(set) + "kobla" + PATH_SEP;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) return "";
    return with_sep(home) + fallback + PATH_SEP + "kobla" + PATH_SEP;
}

void add_unique(std::vector<std::string>& dirs, const std::string& dir) {
    if (dir.empty()) return;
    for (const std::string& d : dirs)
        if (d == dir) return;
    dirs.push_back(dir);
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Creating a file is the only sure test: permissions, ownership, a read-only mount all take part.
bool can_write_in(const std::string& dir) {
    const std::string probe = dir + ".kobla-write-probe";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

// The bin folder of an installed tree (its data directory exists) is no place for a user's files,
// even where it can be written (by root); a build folder has no such data directory.
bool installed_program_dir(const CONFIG_PROG* cfg, const std::string& local) {
    std::error_code ec;
    return local == with_sep(cfg->dir_prog) &&
           std::filesystem::is_directory(data_dir_of(cfg->argumentos.exe_path), ec);
}

}  // namespace

std::string data_dir_of(const char* exe_path) {
    char dir[PATH_SIZE];
    path_extract(dir, exe_path, PATH_DRIVE | PATH_DIR);
    char data[PATH_SIZE];
    if (dir[0] == 0 || path_resolve(data, KOBLA_DATA_FROM_BIN, PATH_SIZE - 1, dir) == nullptr) return "";
    return with_sep(data);
}

std::string user_config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::vector<std::string> cfg_search_dirs(const CONFIG_PROG* cfg) {
    std::vector<std::string> dirs;
    add_unique(dirs, with_sep(cfg->dir_local));
    add_unique(dirs, with_sep(cfg->dir_prog));
    add_unique(dirs, user_config_dir());
    add_unique(dirs, data_dir_of(cfg->argumentos.exe_path));
    return dirs;
}

bool cfg_find_file(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size) {
    if (!path_is_sep(nombre[0])) {
        for (const std::string& dir : cfg_search_dirs(cfg)) {
            if (path_resolve(dest, nombre, size, dir.c_str()) != nullptr && is_file(dest)) return true;
        }
    }
    cfg_resolve_local(cfg, dest, nombre, size);
    return is_file(dest);
}

std::string cfg_search_text(const CONFIG_PROG* cfg) {
    std::string text;
    for (const std::string& dir : cfg_search_dirs(cfg)) text += (text.empty() ? "" : ", ") + dir;
    return text;
}

std::string cfg_state_dir(const CONFIG_PROG* cfg) {
    const std::string local = with_sep(cfg->dir_local);
    if (!installed_program_dir(cfg, local) && can_write_in(local)) return local;
    const std::string user = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (user.empty()) return local;
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    return ec ? local : user;
}
