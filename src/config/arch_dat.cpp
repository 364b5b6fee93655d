#include "config/arch_dat.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"

int FALTAN_DATOS = -1;

namespace {

bool es_blanco(char c) {
    return c == ' ' || c == '\t';
}

// Ends at the terminator at the latest, since 0 is not a blank.
const char* salta_blancos(const char* p) {
    while (es_blanco(*p)) p++;
    return p;
}

// num_id marks a live record: dat_create sets it and dat_destroy clears it before releasing the
// memory.
void check(const ARCH_DATOS_T* dat) {
    assert2(dat);
    assert2(dat->num_id == NUM_ID_ARCH_DATOS_T);
}

// Only the first non-blank character counts. Any other text is taken as a key even without '=', so
// dat_find_key looks for that sign itself.
int tipo_de_texto(const char* txt) {
    const char* p = salta_blancos(txt);
    if (*p == 0) return LIN_VACIA;
    if (*p == '[') return LIN_SECCION;
    if (*p == ';') return LIN_COMENTARIO;
    return LIN_CLAVE;
}

// Compares a name over its length ignoring case; returns the text after it, or null.
const char* compara_nombre(const char* p, const char* nombre) {
    // Text shorter than the name stops at its own terminator, which differs from the name's
    // character. This is a prefix match, so callers must check what follows.
    for (; *nombre != 0; nombre++, p++)
        if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*nombre)))
            return nullptr;
    return p;
}

}  // namespace

ARCH_DATOS_T* dat_create() {
    // The message is registered once however many records or threads there are; FALTAN_DATOS stays
    // -1 until then.
    static std::once_flag registrado;
    std::call_once(registrado, [] { FALTAN_DATOS = error_register("Faltan datos"); });
    auto* dat = static_cast<ARCH_DATOS_T*>(mem_alloc(sizeof(ARCH_DATOS_T)));
    dat->num_id = NUM_ID_ARCH_DATOS_T;
    dat->num_nodos = 1;
    // The head has a kind of its own from the start, so its null text never reaches tipo_de_texto.
    dat->cabeza = LINEA_DAT{nullptr, nullptr, LIN_CABEZA, nullptr};
    dat->cursor = nullptr;
    dat->lin_cursor = -1;
    return dat;
}

ARCH_DATOS_T* dat_destroy(ARCH_DATOS_T* dat) {
    check(dat);
    LINEA_DAT* lin = dat->cabeza.sig;
    while (lin != nullptr) {
        // The link is saved because the node is released before the loop moves on.
        LINEA_DAT* sig = lin->sig;
        mem_free(lin->txt);
        mem_free(lin);
        lin = sig;
    }
    dat->num_id = 0;
    return static_cast<ARCH_DATOS_T*>(mem_free(dat));
}

int dat_num_lines(const ARCH_DATOS_T* dat) {
    check(dat);
    return dat->num_nodos - 1;
}

LINEA_DAT* dat_line(ARCH_DATOS_T* dat, int num) {
    check(dat);
    // 0 is valid and gives the head, which dat_insert_line needs to insert before the first line.
    if (num < 0 || num >= dat->num_nodos) return nullptr;
    if (num == dat->lin_cursor) return dat->cursor;
    LINEA_DAT* lin = &dat->cabeza;
    int n = 0;
    if (dat->lin_cursor >= 0 && num >= dat->lin_cursor / 2) {
        lin = dat->cursor;
        n = dat->lin_cursor;
    }
    for (; n < num; n++) lin = lin->sig;
    for (; n > num; n--) lin = lin->ant;
    dat->cursor = lin;
    dat->lin_cursor = num;
    return lin;
}

int dat_line_kind(ARCH_DATOS_T* dat, int num) {
    LINEA_DAT* lin = dat_line(dat, num);
    if (lin == nullptr) return LIN_DESCONOCIDA;
    // The kind is worked out once and kept, so code that changes txt in place must set tipo back
    // to LIN_DESCONOCIDA.
    if (lin->tipo == LIN_DESCONOCIDA) lin->tipo = tipo_de_texto(lin->txt);
    return lin->tipo;
}

int dat_insert_line(ARCH_DATOS_T* dat, const char* txt, int num) {
    check(dat);
    assert2(txt);
    if (num < 0) num = 0;
    // After clamping, dat_line cannot return null. A num of 0 inserts before the first line, and
    // one past the end appends.
    if (num > dat->num_nodos - 1) num = dat->num_nodos - 1;
    LINEA_DAT* ant = dat_line(dat, num);
    auto* lin = static_cast<LINEA_DAT*>(mem_alloc(sizeof(LINEA_DAT)));
    *lin = LINEA_DAT{ant, ant->sig, LIN_DESCONOCIDA, cad_dup(txt)};
    if (ant->sig != nullptr) ant->sig->ant = lin;
    ant->sig = lin;
    dat->num_nodos++;
    // The new node shifts the numbers after it, so the cursor is placed where node and number are
    // known to agree.
    dat->cursor = lin;
    dat->lin_cursor = num + 1;
    return num + 1;
}

void dat_delete_line(ARCH_DATOS_T* dat, int num) {
    check(dat);
    // The head cannot be deleted, and numbers outside the list are ignored.
    if (num < 1 || num >= dat->num_nodos) return;
    LINEA_DAT* lin = dat_line(dat, num);
    lin->ant->sig = lin->sig;
    if (lin->sig != nullptr) lin->sig->ant = lin->ant;
    dat->cursor = lin->ant;
    dat->lin_cursor = num - 1;
    dat->num_nodos--;
    mem_free(lin->txt);
    mem_free(lin);
}

// Inserts the file's lines after line num, in file order. -1 means the file could not be opened; a
// read error is reported with SALIR instead.
int dat_read_file(ARCH_DATOS_T* dat, const char* ruta, int num) {
    check(dat);
    FILE* f = std::fopen(ruta, "rb");
    if (f == nullptr) return -1;
    char trozo[DAT_LINE_MAX + 1];
    while (std::fgets(trozo, sizeof trozo, f) != nullptr) {
        size_t len = std::strlen(trozo);
        // A piece that filled the buffer right before its line feed is a whole line, not a split one.
        if (len == DAT_LINE_MAX && trozo[len - 1] != '\n') {
            // The line end is consumed here, or the next fgets would return it alone and add an
            // empty line. Any other character goes back as the start of the continuation: a line
            // of 300 characters becomes pieces of 256 and 44.
            int c = std::fgetc(f);
            if (c == '\r') c = std::fgetc(f);
            if (c != '\n' && c != EOF) std::ungetc(c, f);
        }
        for (char* p = trozo; *p != 0; p++) {
            // Cuts at the first control character except tab, which removes the line end. The cast
            // keeps bytes from 0x80 up, as in accented letters, from counting as negative.
            if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t') {
                *p = 0;
                break;
            }
        }
        num = dat_insert_line(dat, trozo, num);
    }
    bool error = std::ferror(f) != 0;
    // Taken before fclose can change it.
    int code = error_code_now();
    std::fclose(f);
    if (error) error_report(code, SALIR, " (%s)", ruta);
    return 0;
}

int dat_write_file(ARCH_DATOS_T* dat, FILE* f) {
    check(dat);
    for (LINEA_DAT* lin = dat->cabeza.sig; lin != nullptr; lin = lin->sig)
        if (std::fprintf(f, "%s\n", lin->txt) < 0) return -1;
    return 0;
}

int dat_find_section(ARCH_DATOS_T* dat, const char* nombre, int desde) {
    check(dat);
    for (int n = desde < 1 ? 1 : desde; n < dat->num_nodos; n++) {
        if (dat_line_kind(dat, n) != LIN_SECCION) continue;
        // dat_line_kind has just moved the cursor to line n.
        const char* p = salta_blancos(dat->cursor->txt);
        if (*p == '[') p++;
        p = compara_nombre(salta_blancos(p), nombre);
        // The bracket must follow the name, so "[ abc ]" matches "abc" but "[abcd]" does not.
        if (p != nullptr && *salta_blancos(p) == ']') return n;
    }
    return 0;
}

int dat_find_key(ARCH_DATOS_T* dat, const char* clave, int desde, char* dest, int dest_nby) {
    check(dat);
    for (int n = desde < 1 ? 1 : desde; n < dat->num_nodos; n++) {
        int tipo = dat_line_kind(dat, n);
        // The next section header ends the search, so desde must lie below the wanted section's
        // own header.
        if (tipo == LIN_SECCION) return 0;
        if (tipo != LIN_CLAVE) continue;
        const char* p = compara_nombre(salta_blancos(dat->cursor->txt), clave);
        if (p == nullptr) continue;
        p = salta_blancos(p);
        // Requiring '=' here rejects longer keys that merely begin with clave.
        if (*p != '=') continue;
        if (dest != nullptr) {
            cad_copy(dest, salta_blancos(p + 1), dest_nby);
            // A ';' starts a comment, so "key = abc ; note" leaves "abc" once the trailing blanks
            // are trimmed; a value cannot contain ';'.
            char* coma = std::strchr(dest, ';');
            if (coma != nullptr) *coma = 0;
            for (size_t len = std::strlen(dest); len > 0 && es_blanco(dest[len - 1]); len--)
                dest[len - 1] = 0;
        }
        return n;
    }
    return 0;
}

void dat_report_line(int code, int action, ARCH_DATOS_T* dat, int num) {
    check(dat);
    // A num below 1 stands for the line the cursor is on, the last one visited.
    if (num < 1) num = dat->lin_cursor;
    LINEA_DAT* lin = dat_line(dat, num);
    error_report(code, action, " (línea %d):\n%s", num,
                 lin != nullptr && lin->txt != nullptr ? lin->txt : "");
}
