/*
 * Reads and edits single "key = value" entries inside a section of a loaded data file. The typed
 * getters fetch the value's text and let procesa_datos convert it by a one-field format; the
 * setters work on the lines themselves and keep the rest of an edited line as it was. Line number
 * 0 stands for a missing section or key.
 */
#include "config/dat_simp.h"

#include <cstring>

#include "config/proc_dat.h"
#include "core/errors.h"
#include "core/strings.h"

namespace {

const int VALOR_SIZE = PATH_SIZE;

bool es_blanco(char c) {
    return c == ' ' || c == '\t';
}

// The key's line in the section (0 when either is missing), its value in dest.
int busca_valor(ARCH_DATOS_T* dat, const char* seccion, const char* clave, char* dest, int tam_dest) {
    int sec = dat_find_section(dat, seccion, 1);
    if (sec == 0) return 0;
    return dat_find_key(dat, clave, sec + 1, dest, tam_dest);
}

// The value read into a buffer of 260 bytes with at most 256 characters, then converted by frmt.
template <typename T>
int get_con_formato(ARCH_DATOS_T* dat, const char* seccion, const char* clave, const char* frmt, T* valor) {
    char buf[VALOR_SIZE];
    if (busca_valor(dat, seccion, clave, buf, DAT_LINE_MAX + 1) == 0) return -1;
    // procesa_datos counts converted fields, so 1 means success; on failure *valor is left
    // unchanged.
    return procesa_datos(buf, frmt, valor) == 1 ? 0 : -1;
}

// Where the value starts in a key line, and how long it is (up to ";" without trailing blanks).
const char* lugar_del_valor(const char* txt, int* len) {
    // In "vol = 12  ; dB" the value starts at "12" and its length is 2.
    const char* p = std::strchr(txt, '=');
    assert2(p);
    p++;
    while (es_blanco(*p)) p++;
    const char* fin = std::strchr(p, ';');
    if (fin == nullptr) fin = p + std::strlen(p);
    while (fin > p && es_blanco(fin[-1])) fin--;
    *len = static_cast<int>(fin - p);
    return p;
}

int ultima_clave(ARCH_DATOS_T* dat, int sec) {
    // Starts at the header, so a section without keys takes its first one right below it;
    // otherwise a new key follows the last key, ahead of trailing comments.
    int ultima = sec;
    for (int n = sec + 1; n <= dat_num_lines(dat); n++) {
        int tipo = dat_line_kind(dat, n);
        if (tipo == LIN_SECCION) break;
        if (tipo == LIN_CLAVE) ultima = n;
    }
    return ultima;
}

}  // namespace

int dat_get_value(ARCH_DATOS_T* dat, const char* seccion, const char* clave, char* dest, int tam_dest) {
    assert2(dest && tam_dest > 0);
    return busca_valor(dat, seccion, clave, dest, tam_dest) == 0 ? -1 : 0;
}

int dat_get_long(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int32_t* valor) {
    return get_con_formato(dat, seccion, clave, "&l", valor);
}

int dat_get_si_no(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int32_t* valor) {
    // Takes NO, OFF, SI, ON or YES in capitals, or a plain number, which is not limited to 0 and
    // 1.
    return get_con_formato(dat, seccion, clave, "&(tipo_si_no)l", valor);
}

int dat_get_ulong(ARCH_DATOS_T* dat, const char* seccion, const char* clave, uint32_t* valor) {
    return get_con_formato(dat, seccion, clave, "&d", valor);
}

int dat_get_float(ARCH_DATOS_T* dat, const char* seccion, const char* clave, float* valor) {
    return get_con_formato(dat, seccion, clave, "&f", valor);
}

int dat_get_text(ARCH_DATOS_T* dat, const char* seccion, const char* clave, char* dest, int tam_dest) {
    assert2(dest && tam_dest > 0);
    char buf[VALOR_SIZE];
    if (busca_valor(dat, seccion, clave, buf, DAT_LINE_MAX + 1) == 0) return -1;
    // One byte is kept for the terminator. The text ends at a comma, and an empty value gives -1.
    return procesa_datos(buf, "&.*t", tam_dest - 1, dest) == 1 ? 0 : -1;
}

int dat_set_value(ARCH_DATOS_T* dat, const char* seccion, const char* clave, const char* valor) {
    char linea[DAT_LINE_MAX + 1];
    int sec = dat_find_section(dat, seccion, 1);
    if (sec == 0) {
        bsprintf(linea, sizeof linea, "[%.254s]", seccion);
        sec = dat_insert_line(dat, linea, dat_num_lines(dat));
    }
    int n = dat_find_key(dat, clave, sec + 1, nullptr, 0);
    if (n == 0) {
        bsprintf(linea, sizeof linea, "%s = %s", clave, valor);
        dat_insert_line(dat, linea, ultima_clave(dat, sec));
        return 1;
    }
    const char* txt = dat_line(dat, n)->txt;
    int len_viejo = 0;
    const char* p = lugar_del_valor(txt, &len_viejo);
    // The length test keeps "12" from passing as equal to the start of "123".
    if (static_cast<int>(std::strlen(valor)) == len_viejo && std::strncmp(p, valor, len_viejo) == 0) return 0;
    int antes = static_cast<int>(p - txt);
    const char* comentario = std::strchr(p, ';');
    if (comentario != nullptr) {
        // Pads so that the comment keeps its column: replacing 12 by 7 in "vol = 12  ; dB" gives
        // 10 - 6 - 1 = 3 blanks. A value too long for the gap pushes the comment right.
        int hueco = static_cast<int>(comentario - txt) - antes - static_cast<int>(std::strlen(valor));
        bsprintf(linea, sizeof linea, "%.*s%s%*s%s", antes, txt, valor, hueco > 0 ? hueco : 0, "",
                 comentario);
    } else {
        bsprintf(linea, sizeof linea, "%.*s%s", antes, txt, valor);
    }
    // linea is complete before this, since txt, p and comentario point into the line being
    // deleted.
    dat_delete_line(dat, n);
    dat_insert_line(dat, linea, n - 1);
    return 1;
}

int dat_set_int(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int valor) {
    char txt[16];
    bsprintf(txt, sizeof txt, "%d", valor);
    return dat_set_value(dat, seccion, clave, txt);
}
