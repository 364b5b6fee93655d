// Token values, the expect/accept/skip helpers, integer expressions and the typed field readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "instruments/compiler.h"

namespace {

// A real operand as an integer: truncated, and held to the int32 range (a conversion out of range would be
// undefined).
int32_t real_to_int32(double v) {
    // Only NaN differs from itself. It would fail both comparisons below and reach the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int digit_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    // Above every base used here, so the d >= base test rejects it.
    return 99;
}

// Digits of `base` from `text` to its end; false when there are none, a character is left over or the
// value needs more than 31 bits.
bool parse_unsigned(const char* text, int base, long& value) {
    unsigned long long v = 0;
    if (*text == 0) return false;
    for (; *text; text++) {
        int d = digit_value(*text);
        if (d >= base) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Tested after each digit, so v is at most 0x7FFFFFFF before the next multiplication and
        // cannot overflow its 64 bits.
        if (v > 0x7FFFFFFFull) return false;
    }
    value = static_cast<long>(v);
    return true;
}

// The prefix picks the base: "0x1F" is 31, "017" is octal 15, and "09" is an invalid octal
// constant. A bad constant is reported and becomes 0, but the token stays an integer, so parsing
// can go on.
void convert_integer(DefCompiler& c) {
    const char* text = c.cl.token_text;
    const char* what = "integer";
    long value = 0;
    bool ok;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        what = "hexadecimal";
        ok = parse_unsigned(text + 2, 16, value);
    } else if (text[0] == '0') {
        what = "octal";
        ok = parse_unsigned(text, 8, value);
    } else {
        ok = parse_unsigned(text, 10, value);
    }
    if (!ok) report(c, REPORT_ERROR, "Invalid %s constant: '%s'", what, text);
    c.cl.token_value = ok ? value : 0;
}

void convert_real(DefCompiler& c) {
    char* end = nullptr;
    c.cl.token_real = std::strtod(c.cl.token_text, &end);
    // strtod leaves end at the start when nothing could be converted.
    if (end == c.cl.token_text)
        report(c, REPORT_ERROR, "Invalid %s constant: '%s'", "floating point", c.cl.token_text);
}

const char* kind_name(int kind) {
    switch (kind) {
        case CLEX_IDENT:
            return "an identifier";
        case CLEX_ENTERO:
            return "an integer";
        case CLEX_REAL:
            return "a floating point number";
        case CLEX_CADENA:
            return "a string";
    }
    return "a character";
}

// One operand of an expression, without its sign.
bool read_operand(DefCompiler& c, int32_t& out) {
    switch (c.cl.tipo) {
        case CLEX_IDENT: {
            id* sym = sym_find(c, c.cl.token_text);
            if (sym == nullptr) return false;
            if (sym->tipo != ID_ENTERO) {
                report(c, REPORT_ERROR, "Invalid operand type");
                return false;
            }
            out = sym->value;
            break;
        }
        case CLEX_ENTERO:
            out = static_cast<int32_t>(c.cl.token_value);
            break;
        case CLEX_REAL:
            report(c, REPORT_WARNING, "%s: '%s'", "Double to integer conversion", c.cl.token_text);
            out = real_to_int32(c.cl.token_real);
            break;
        case CLEX_CADENA:
            report(c, REPORT_ERROR, "Invalid operand type");
            return false;
        default:
            report(c, REPORT_ERROR, "Missing operand");
            return false;
    }
    // The operand is consumed only on success; after a failure the offending token is still
    // current.
    next_token(c);
    return true;
}

template <typename T>
bool read_ranged(DefCompiler& c, T& out, int sep, long low, long high) {
    int32_t value;
    if (!read_int(c, value, sep)) return false;
    long v = value;
    // An out-of-range value is reported and clamped but is not a read failure: read_u8 on 300
    // stores 255 and returns true, so the entry can be parsed to its end.
    check_range(c, v, low, high);
    out = static_cast<T>(v);
    return true;
}

}  // namespace

// Parsing code must advance through here and not through lex_next, since this is what converts the
// text of numbers and characters into token_value or token_real.
int next_token(DefCompiler& c) {
    int tipo = lex_next(c);
    if (tipo == CLEX_ENTERO) {
        convert_integer(c);
    } else if (tipo == CLEX_REAL) {
        convert_real(c);
    } else if (tipo == CLEX_CAR) {
        // Unsigned, so a byte such as 0xE9 compares as 233 in is_char and not as a negative
        // number.
        c.cl.token_value = static_cast<unsigned char>(c.cl.token_text[0]);
    }
    return tipo;
}

bool is_char(const DefCompiler& c, int ch) {
    return c.cl.tipo == CLEX_CAR && c.cl.token_value == ch;
}

bool accept_char(DefCompiler& c, int ch) {
    if (!is_char(c, ch)) return false;
    next_token(c);
    return true;
}

bool expect_char(DefCompiler& c, int ch) {
    if (accept_char(c, ch)) return true;
    report(c, REPORT_ERROR, "missing a %c character", ch);
    // A wrong character is dropped, as if it stood in place of the expected one; any other kind of
    // token stays current for the caller.
    if (c.cl.tipo == CLEX_CAR) next_token(c);
    return false;
}

// Does not advance on a match, so that the caller can still read token_text.
bool expect_kind(DefCompiler& c, int kind) {
    if (c.cl.tipo == kind) return true;
    report(c, REPORT_ERROR, "%s %s: '%s'", "It is not", kind_name(kind), c.cl.token_text);
    return false;
}

void skip_past(DefCompiler& c, int ch) {
    while (c.cl.tipo != CLEX_ERR && !is_char(c, ch)) next_token(c);
    if (c.cl.tipo != CLEX_ERR) next_token(c);
}

void skip_to_any(DefCompiler& c, const char* set) {
    // A NUL character token is no member of the set (strchr would find the set's terminator).
    while (c.cl.tipo != CLEX_ERR &&
           !(c.cl.tipo == CLEX_CAR && c.cl.token_text[0] != '\0' && std::strchr(set, c.cl.token_text[0])))
        next_token(c);
}

// n is the number of braces already open; 0 means the opening one is still ahead. From n = 1, "a {
// b } c } d" takes depth to 2, 1 and 0 and leaves d current.
void skip_block(DefCompiler& c, int n) {
    int depth = n;
    if (n == 0) {
        skip_past(c, '{');
        depth = 1;
    }
    while (depth > 0 && c.cl.tipo != CLEX_ERR) {
        skip_to_any(c, "{}");
        if (c.cl.tipo == CLEX_ERR) break;
        depth += is_char(c, '{') ? 1 : -1;
        // Step off the brace, or skip_to_any would stop at it again and count it twice.
        next_token(c);
    }
}

bool check_range(DefCompiler& c, long& value, long low, long high) {
    if (value >= low && value <= high) return true;
    report(c, REPORT_ERROR, "Number out of range (%ld..%ld): %ld", low, high, value);
    value = value < low ? low : high;
    return false;
}

// Terms joined by + or -; the joining sign is the term's only sign, so "a - -5" lacks an operand.
bool read_expr(DefCompiler& c, int32_t& out) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 gives
    // -2147483648.
    uint32_t sum = 0;
    for (bool first = true;; first = false) {
        bool negate = false;
        if (is_char(c, '+') || is_char(c, '-')) {
            negate = is_char(c, '-');
            next_token(c);
        } else if (!first) {
            // A later term needs a sign, so the first token without one ends the expression and
            // stays current for the separator check.
            break;
        }
        int32_t term;
        if (!read_operand(c, term)) return false;
        uint32_t t = static_cast<uint32_t>(term);
        sum = negate ? sum - t : sum + t;
    }
    out = static_cast<int32_t>(sum);
    return true;
}

bool read_int(DefCompiler& c, int32_t& out, int sep) {
    if (!read_expr(c, out)) return false;
    return sep == 0 || expect_char(c, sep);
}

bool read_s16(DefCompiler& c, int16_t& out, int sep) {
    return read_ranged(c, out, sep, -32768, 32767);
}
bool read_u16(DefCompiler& c, uint16_t& out, int sep) {
    return read_ranged(c, out, sep, 0, 65535);
}
bool read_s8(DefCompiler& c, int8_t& out, int sep) {
    return read_ranged(c, out, sep, -128, 127);
}
bool read_u8(DefCompiler& c, uint8_t& out, int sep) {
    return read_ranged(c, out, sep, 0, 255);
}

// out is a copy the caller must free, taken before next_token replaces token_text. It is already
// set if the separator is then missing, so it has to be freed after a false return too.
bool read_string(DefCompiler& c, char*& out, int sep) {
    if (!expect_kind(c, CLEX_CADENA)) return false;
    out = cad_dup(c.cl.token_text);
    next_token(c);
    return sep == 0 || expect_char(c, sep);
}

bool read_position(DefCompiler& c, SamplePos& out, int sep) {
    int32_t whole;
    if (!read_int(c, whole, 0)) return false;
    out.whole = whole;
    if (accept_char(c, ':')) {
        int32_t sixteenths;
        if (!read_int(c, sixteenths, 0)) return false;
        long v = sixteenths;
        check_range(c, v, 0, 15);
        // Sixteenths become 1/65536 units: "100:8" gives whole 100 and frac 32768, half a frame.
        // The limit of 15 keeps the result within 16 bits, as 16 * 4096 would be 65536.
        out.frac = static_cast<uint16_t>(v * 4096);
    }
    return sep == 0 || expect_char(c, sep);
}

bool define_name(DefCompiler& c, id*& out, int sep) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    // A duplicate is reported, but out then names the existing symbol and reading goes on.
    out = sym_define(c, c.cl.token_text, true);
    next_token(c);
    return sep == 0 || expect_char(c, sep);
}

bool assign(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    id* sym = sym_find(c, c.cl.token_text);
    next_token(c);
    if (!expect_char(c, '=')) return false;
    int32_t value;
    if (!read_expr(c, value)) return false;
    // Checked only now, so that an undefined name still has its expression consumed.
    if (sym == nullptr) return false;
    sym->value = value;
    return true;
}
