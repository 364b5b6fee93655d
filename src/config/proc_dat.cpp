/*
 * Parses a text by a format, much as scanf does. procesa_datos walks format and input side by
 * side; at each "&" lee_campo reads the field's head, takes the destination pointer from the
 * variable arguments and converts a text or a number. A field with a named type first turns an
 * identifier into number text, through a word list or a converter function. The positions in both
 * strings are passed by reference and move on as they are used. The first mismatch ends the walk,
 * and fields stored before it stay written.
 */
#include "config/proc_dat.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/strings.h"

namespace {

const int NOMBRE_TIPO_MAX = 32;
const int IDENT_MAX = 32;
const int NUM_TIPOS = 16;

using ConvertFn = int (*)(const char* ident, const char* const* tipo, char* dest, int tam_dest);

// valores and convertir are alternatives; convertir is used when set. A converter returns 0 with a
// number text in dest, anything else for an unknown identifier.
struct TipoValores {
    const char* nombre;
    const char* const* valores;  // "NAME value" texts, null-terminated list
    ConvertFn convertir;
};

const char* const valores_si_no[] = {"NO 0", "OFF 0", "SI 1", "ON 1", "YES 1", nullptr};
const char* const valores_bucle[] = {"NO 0", "LOCAL 1", "GLOBAL 2", nullptr};
const char* const valores_signo[] = {"U 0",         "SIN_SIGNO 0", "UNSIGNED 0", "S 1",
                                     "CON_SIGNO 1", "SIGNED 1",    nullptr};
const char* const valores_mnst[] = {"MN 0", "MONO 0", "ST 1", "ESTEREO 1", "STEREO 1", nullptr};

// Entries past the initialised ones have a null nombre, which busca_tipo skips.
const TipoValores tipos[NUM_TIPOS] = {
    {"tipo_si_no", valores_si_no, nullptr},      {"tipo_bucle", valores_bucle, nullptr},
    {"tipo_nota", nullptr, tipo_nota_convert},   {"tipo_sample_signo", valores_signo, nullptr},
    {"tipo_sample_mnst", valores_mnst, nullptr},
};

bool es_blanco(char c) {
    return c == ' ' || c == '\t';
}
bool es_ident_inicio(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool es_ident(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

const char* salta_blancos(const char* p) {
    while (es_blanco(*p)) p++;
    return p;
}

const TipoValores* busca_tipo(const char* nombre) {
    for (const TipoValores& t : tipos)
        if (t.nombre != nullptr && std::strcmp(t.nombre, nombre) == 0) return &t;
    return nullptr;
}

// The value text of a named value whose name equals the identifier exactly.
int valor_con_nombre(const char* ident, const char* const* valores, char* dest, int tam_dest) {
    size_t len = std::strlen(ident);
    for (const char* const* v = valores; v != nullptr && *v != nullptr; v++) {
        const char* blanco = std::strchr(*v, ' ');
        // The whole word must match, so "S" does not pick "SI 1"; letter case counts.
        if (blanco == nullptr || static_cast<size_t>(blanco - *v) != len) continue;
        if (std::strncmp(*v, ident, len) != 0) continue;
        cad_copy(dest, blanco + 1, tam_dest);
        return 0;
    }
    return -1;
}

// The parsed head of a field: type, precision and conversion letter.
struct Campo {
    const TipoValores* tipo = nullptr;
    int precision = -1;
    char conv = 0;
};

// Reads "(type)", ".N" / ".*" and the letter; false when the format ends first.
bool lee_cabecera(const char*& f, Campo& campo, va_list& args) {
    if (*f == '(') {
        char nombre[NOMBRE_TIPO_MAX + 1];
        int n = 0;
        f++;
        while (*f != 0 && *f != ')') {
            if (n < NOMBRE_TIPO_MAX) nombre[n++] = *f;
            f++;
        }
        if (*f == 0) return false;
        nombre[n] = 0;
        f++;
        campo.tipo = busca_tipo(nombre);
        if (campo.tipo == nullptr) error_message(SALIR, "procesa_datos(): Tipo no válido (%s)", nombre);
    }
    if (*f == '.') {
        f++;
        if (*f == 0) return false;
        if (*f == '*') {
            // This int is taken before the field's destination, so the caller passes the precision
            // first, then the pointer.
            campo.precision = va_arg(args, int);
            f++;
        } else {
            int leidos = 0;
            // %n gives the digits used, so ".12t" sets precision 12 and moves f by 2.
            int num_campos = std::sscanf(f, "%d%n", &campo.precision, &leidos);
            assert2(num_campos == 1);
            f += leidos;
        }
    }
    if (*f == 0) return false;
    campo.conv = *f;
    return true;
}

// Copies up to a comma, the precision or the end, less trailing blanks; dest needs one byte more
// for the terminator. An empty text still counts as a field.
bool lee_texto(const char*& e, const Campo& campo, char* dest) {
    int len = 0;
    while (e[len] != 0 && e[len] != ',' && (campo.precision < 0 || len < campo.precision)) len++;
    while (len > 0 && es_blanco(e[len - 1])) len--;
    if (dest != nullptr) {
        std::memcpy(dest, e, len);
        dest[len] = 0;
    }
    // The trimmed blanks stay in the input; a "," in the format skips them.
    e += len;
    return true;
}

// An identifier at the input: converted through the field's type into a number text, or skipped.
// Returns the text to read the number from (num), or null after a warning.
const char* lee_identificador(const char*& e, const Campo& campo, char* num, int tam_num) {
    char ident[IDENT_MAX + 1];
    int n = 0;
    while (es_ident(*e)) {
        if (n < IDENT_MAX) ident[n++] = *e;
        e++;
    }
    ident[n] = 0;
    // Without a type the identifier is only stepped over: "vol 5" read with "&l" gives 5.
    if (campo.tipo == nullptr) return e;
    const TipoValores* t = campo.tipo;
    int r = t->convertir != nullptr ? t->convertir(ident, nullptr, num, tam_num)
                                    : valor_con_nombre(ident, t->valores, num, tam_num);
    if (r != 0) {
        error_message(SEGUIR, "Identificador no válido: %s", ident);
        return nullptr;
    }
    return num;
}

// Limits for the narrower integers. "l" and "d" have no entry because lee_entero already clamps
// them to 32 bits.
struct Rango {
    char conv;
    long min, max;
};
const Rango rangos[] = {{'b', 0, 255}, {'c', -128, 127}, {'s', -32768, 32767}, {'w', 0, 65535}};

// The number text read as a signed or unsigned 32-bit long (saturating as a 32-bit strtol/strtoul do).
bool lee_entero(const char* txt, char conv, long* valor, const char** fin) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(txt, &end, 10);
    if (end == txt) return false;
    // For "d", -1 becomes 4294967295 and 5000000000 is held at 4294967295; the other letters are
    // held within the signed 32-bit range.
    if (conv == 'd') {
        const long long max = UINT32_MAX;
        if (v > max || v < -max || errno == ERANGE)
            v = max;
        else if (v < 0)
            v += max + 1;  // a minus sign wraps, as unsigned reading does
    } else {
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
    }
    *valor = static_cast<long>(v);
    *fin = end;
    return true;
}

bool guarda_entero(char conv, long v, void* dest) {
    for (const Rango& r : rangos) {
        if (r.conv != conv) continue;
        if (v < r.min || v > r.max) {
            error_message(SEGUIR, "Número fuera de rango: %ld  (rango válido: %ld .. %ld)", v, r.min, r.max);
            return false;
        }
    }
    // A null dest checks the value without storing it.
    if (dest == nullptr) return true;
    // The letter decides how many bytes are written, so the caller's pointer must be of that type.
    switch (conv) {
        case 'b':
            *static_cast<uint8_t*>(dest) = static_cast<uint8_t>(v);
            break;
        case 'c':
            *static_cast<int8_t*>(dest) = static_cast<int8_t>(v);
            break;
        case 's':
            *static_cast<int16_t*>(dest) = static_cast<int16_t>(v);
            break;
        case 'w':
            *static_cast<uint16_t*>(dest) = static_cast<uint16_t>(v);
            break;
        case 'l':
            *static_cast<int32_t*>(dest) = static_cast<int32_t>(v);
            break;
        default:
            *static_cast<uint32_t*>(dest) = static_cast<uint32_t>(v);
            break;
    }
    return true;
}

bool lee_numero(const char*& e, const Campo& campo, void* dest) {
    char num[IDENT_MAX + 1];
    const char* txt = e;
    bool de_ident = false;
    if (es_ident_inicio(*e)) {
        txt = lee_identificador(e, campo, num, sizeof num);
        if (txt == nullptr) return false;
        de_ident = txt == num;
    }
    const char* fin = nullptr;
    bool ok = false;
    // conv is never 0 here, which strchr would match as the terminator: lee_cabecera returns false
    // at the end of the format.
    if (std::strchr("bclswd", campo.conv) != nullptr) {
        long v = 0;
        ok = lee_entero(txt, campo.conv, &v, &fin) && guarda_entero(campo.conv, v, dest);
        // fin stays null only when no number was found; an out-of-range one has already been
        // reported by guarda_entero.
        if (!ok && fin == nullptr) error_message(SEGUIR, "Número no válido: %s", txt);
    } else if (campo.conv == 'f' || campo.conv == 'g') {
        char* end = nullptr;
        double v = std::strtod(txt, &end);
        ok = end != txt;
        fin = end;
        if (!ok)
            error_message(SEGUIR, "Número no válido: %s", txt);
        else if (dest != nullptr && campo.conv == 'f')
            *static_cast<float*>(dest) = static_cast<float>(v);
        else if (dest != nullptr)
            *static_cast<double*>(dest) = v;
    } else {
        error_message(SEGUIR, "Número no válido: %s", txt);
    }
    // After a converted identifier e already stands behind it and fin points into the local num,
    // so e must not take fin.
    if (ok && !de_ident) e = fin;
    return ok;
}

bool lee_campo(const char*& f, const char*& e, va_list& args) {
    Campo campo;
    if (!lee_cabecera(f, campo, args)) return false;
    void* dest = va_arg(args, void*);
    f++;
    if (campo.conv == 't') return lee_texto(e, campo, static_cast<char*>(dest));
    return lee_numero(e, campo, dest);
}

}  // namespace

int procesa_datos(const char* ent, const char* frmt, ...) {
    assert2(ent != NULL);
    assert2(frmt != NULL);
    va_list args;
    va_start(args, frmt);
    const char* e = salta_blancos(ent);
    const char* f = frmt;
    int campos = 0;
    // Stops when either side ends, so empty input gives 0 fields and left-over input is not an
    // error. "10, 20" with "&l,&l" gives 2; "10 20" gives 1, because the comma is missing.
    while (*f != 0 && *e != 0) {
        // One blank in the format needs at least one in the input and takes the whole run.
        if (es_blanco(*f)) {
            if (!es_blanco(*e)) break;
            e = salta_blancos(e);
            f++;
        } else if (*f == ',') {
            e = salta_blancos(e);
            if (*e != ',') break;
            e = salta_blancos(e + 1);
            f++;
        } else if (*f == '&') {
            f++;
            if (!lee_campo(f, e, args)) break;
            campos++;
        } else {
            if (*f != *e) break;
            f++;
            e++;
        }
    }
    va_end(args);
    return campos;
}

// Gives the key number as text: semitone within the octave plus 12 * octave + 12, so C4 is 0 + 48
// + 12 = 60, A4 is 69 and Bb3 is 58.
int tipo_nota_convert(const char* ident, const char* const* tipo, char* dest, int tam_dest) {
    assert2(tipo == NULL);
    assert2(tam_dest > 5);
    static const int clases[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int letra = std::toupper(static_cast<unsigned char>(ident[0]));
    if (letra < 'A' || letra > 'G') return -1;
    int nota = clases[letra - 'A'];
    const char* p = ident + 1;
    // Each sharp or flat moves the note by one semitone. A "-" ends the loop so that strtol reads
    // it as the octave's sign: C-1 gives 0.
    for (; *p != 0 && !std::isdigit(static_cast<unsigned char>(*p)); p++) {
        if (*p == '#' || *p == 'X' || *p == 'x')
            nota++;
        else if (*p == 'B' || *p == 'b')
            nota--;
        else if (*p == '-')
            break;
        else
            return -1;
    }
    char* end = nullptr;
    long octava = std::strtol(p, &end, 10);
    // An octave beyond any key number is no note (and would overflow the sum).
    if (end == p || octava < -1000 || octava > 1000) return -1;
    // The number may lie outside 0..127, even below zero; a range check is left to the field's
    // letter.
    bsprintf(dest, tam_dest, "%ld", nota + 12 * octava + 12);
    return 0;
}
