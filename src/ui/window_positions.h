// Where the windows were: "kobla.ini" (the last file and each window's placement), read at start-up
// and written at exit only when a value changed; "default.ini", shipped with the program, is the layout
// that "Reset..." brings back at the next start. The user's file lives in the user's configuration
// directory ($XDG_CONFIG_HOME/kobla, else ~/.config/kobla): the program's directory is not writable.
#pragma once

#include <string>

#include "core/runtime.h"

enum WindowId { WIN_MAIN, WIN_MIDI, WIN_TRACK, WIN_SAMPLE, WIN_KARAOKE, WIN_SPECTRUM, WIN_COUNT };

struct WindowPlace {
    bool valid = false;  // all three keys were read, or the window was seen
    int x = 0, y = 0;    // the normal position's top-left corner
    int show = 0;        // 0 closed, 1 shown, 2 minimized
};

struct WindowLayout {
    std::string path;          // "kobla.ini"; empty: nothing is saved
    std::string default_path;  // "default.ini"
    char last_file[PATH_SIZE] = "";
    WindowPlace place[WIN_COUNT];
    bool reset_at_exit = false;  // "Reset..." answered Yes
};

// The section of each window ("MainWindow" ...).
const char* layout_section(WindowId w);

// The user's "kobla.ini": $XDG_CONFIG_HOME/kobla/kobla.ini, else $HOME/.config/kobla/kobla.ini; empty
// when neither is known.
std::string layout_user_path();

// Clears every record, then reads the file; a file that cannot be read, or is not a regular file,
// leaves them all invalid, and so does a number out of any screen's reach (a place beyond a million
// pixels, a show other than 0..2).
void layout_read(WindowLayout& l, const std::string& path);

// Saves at exit: the current file becomes "LastFile"; with the reset asked for, "default.ini"'s
// records replace ours first. The existing file is read, the keys of every valid record set in it,
// and it is written only when one of them changed (its directory made if need be). True when the file
// was written. The file is written whole into "kobla.ini.new", then renamed over the old one.
bool layout_save(WindowLayout& l, const char* current_file);
