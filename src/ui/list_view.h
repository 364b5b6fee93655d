// A list shown in a rectangle of the console with a selection bar (`VISTA_LISTA`), and quick find:
// typing the start of a name moves the bar to it. The items of the lists shown begin with their 8.3
// name, which quick find compares.
#pragma once

#include "core/dynlist.h"
#include "ui/console.h"

// Writes one row's text for item `item` (selected: the bar is on it) into out (at most 128 bytes).
using VistaFormato = void (*)(char* out, const LISTA_DIN_T* lista, int item, bool selected);

struct VistaLista {
    LISTA_DIN_T* lista = nullptr;
    VistaFormato formato = nullptr;
    int primero = 0;    // item on the first row
    int sel = 0;        // the selection bar
    int pos_busq = -1;  // quick find: -1 inactive, else the length of the typed prefix (+1 past 8)
    int fila_ini = 0, fila_fin = 0;
    int col_ini = 0, col_fin = 0;
    int attr_normal = 8, attr_barra = 7;
};

// The prefix typed so far in quick find: at most 11 characters.
struct QuickFind {
    char prefijo[12] = "";
};

inline int vista_count(const VistaLista& v) {
    return static_cast<int>(v.lista->usados);
}
void vista_draw(ConsoleScreen& con, const VistaLista& v);
// Keeps the bar inside the list and the rows around it filled: the bar in the middle where the list
// allows.
void vista_center(VistaLista& v);
void vista_set_sel(VistaLista& v, int pos);
// One key of quick find (a character from 33 on, or Backspace) on the view's list.
void vista_find(VistaLista& v, QuickFind& q, int key);
