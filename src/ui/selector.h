// The console file selector: a directory listing on the left and the playlist on the right, moving
// between directories and places, quick find, playing one file or on down a list ("continuous mode"),
// and editing the playlist, which persists in kbl_repr.lst.
//
// On POSIX hosts there are no drives: F2 offers four places, A the root "/", B the home directory, C
// the local directory and D the program's (shipped data) directory, each with the directory last used
// there. Entries keep the host's real name beside their 8.3 form, so the file chosen opens.
//
// Threads: the control thread only.
#pragma once

#include <string>

#include "config/cfg.h"
#include "core/dynlist.h"
#include "host/dir_listing.h"
#include "ui/console.h"
#include "ui/list_view.h"
#include "ui/name83.h"
#include "ui/playlist.h"

enum : uint8_t { ARCH_FILE = 1, ARCH_DIR = 2 };

struct ENTRADA_ARCH {
    char nombre83[NOMBRE83_LEN];
    uint8_t tipo;    // ARCH_FILE or ARCH_DIR
    uint32_t tam;    // bytes (0 for directories)
    uint16_t fecha;  // MS-DOS date (0 for directories)
    char real[PATH_NAME_MAX + 1];
};

const int SELECTOR_DRIVES = 4;

// What a key did to the interactive loop. KEY_FAILED: a failure the program does not go on after was
// reported (a path that cannot be resolved, the playlist's files or its directory table).
enum SelectorKeyResult { KEY_STAY, KEY_CHOSEN, KEY_LEAVE, KEY_FAILED };

// What selector_run ended with.
enum : int { SELECTOR_CHOSEN = 0, SELECTOR_LEFT = -1, SELECTOR_FAILED = -2 };

struct Selector {
    DirListing* listing = nullptr;
    LISTA_DIN_T* lista_arch = nullptr;  // ENTRADA_ARCH
    Playlist repr;
    VistaLista vista_arch, vista_repr;
    VistaLista* vista_activa = nullptr;
    char dir_actual[PATH_SIZE] = "";  // ends in a separator
    char arch_elegido[PATH_SIZE] = "";
    int continuo = 0;
    QuickFind busq;
    char dir_anterior[PATH_SIZE] = "";
    char extens[CFG_NUM_EXTENS][CFG_EXTENS_SIZE] = {};
    char dir_local[PATH_SIZE] = "";  // where kbl_repr.lst and lista.txt live
    char unidad_base[SELECTOR_DRIVES][PATH_SIZE] = {};
    char unidad_dir[SELECTOR_DRIVES][PATH_SIZE] = {};  // the directory last used in each place
    std::string aviso;                                 // a message shown on the help line until the next key
};

// Creates the lists and views and loads the playlist file; the listing starts in dir_mid. False when
// the playlist file could not be read (reported).
bool selector_init(Selector& s, const CONFIG_PROG& cfg, DirListing& listing);
// Saves the playlist when it changed, and frees everything. False when the save failed (reported).
bool selector_exit(Selector& s);
// SELECTOR_CHOSEN with the chosen path in dest (PATH_SIZE bytes), SELECTOR_LEFT when the user left
// the selector, SELECTOR_FAILED after a failure a key met (reported). The console is enabled when the
// user is asked (continuous mode alone does not show it).
int selector_run(Selector& s, ConsoleScreen& con, char* dest);

// Continuous mode: the song after the current one becomes `by` items further down the list it walks
// (1 the next, -1 the previous; the first item at most). False without continuous mode.
bool selector_step(Selector& s, int by);

void selector_read_dir(Selector& s);
// False when the new directory's path cannot be resolved (reported); the selector stays where it was.
bool selector_change_dir(Selector& s, const char* nombre);
void selector_frame(ConsoleScreen& con);
void selector_help(ConsoleScreen& con);
void selector_drive(Selector& s, ConsoleScreen& con);
// One key of the interactive loop (selector_keys.cpp).
SelectorKeyResult selector_key(Selector& s, ConsoleScreen& con, int key);
// The item under the directory view's bar, or null for an empty listing.
const ENTRADA_ARCH* selector_arch_sel(const Selector& s);
