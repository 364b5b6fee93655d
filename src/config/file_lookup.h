// Where the program finds the files it reads (configuration, definitions, program names, window
// layout) and where it keeps the files it writes (the playlist and its text form), so that it runs
// from its build folder, from a clone and from an installed (or relocated) tree alike.
#pragma once

#include <string>
#include <vector>

#include "config/cfg.h"

// The installed data directory: the program's directory joined with the path from the installed
// program to its data (known at build time: "../share/kobla" for bin/kobla), ending in a separator.
std::string data_dir_of(const char* exe_path);

// The user's own settings directory: $XDG_CONFIG_HOME/kobla/ (by default ~/.config/kobla/); empty
// when neither the variable nor HOME gives one.
std::string user_config_dir();

// The places a relative name is looked up in, in order and without repeats: the local directory, the
// program's own directory, the user's settings directory and the installed data directory.
std::vector<std::string> cfg_search_dirs(const CONFIG_PROG* cfg);

// A name made absolute in dest: an absolute name as it is, a relative one in the first place of
// cfg_search_dirs that holds it. False when none does; dest is then the name in the local directory.
bool cfg_find_file(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size);

// The places of cfg_search_dirs in one line, separated by ", ".
std::string cfg_search_text(const CONFIG_PROG* cfg);

// Where the files the program writes go: the local directory while it can be written and is not the
// program's own directory in an installed tree, else the user's data directory $XDG_DATA_HOME/kobla/
// (by default ~/.local/share/kobla/), created when needed. Ends in a separator.
std::string cfg_state_dir(const CONFIG_PROG* cfg);
