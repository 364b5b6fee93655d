// Definition lexer: characters to tokens, comments, includes, and the compiler's reporter.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/errors.h"
#include "core/memory.h"
#include "core/paths.h"
#include "instruments/compiler.h"

namespace {

const int CTRL_Z = 26;
const int DIRECTIVE_NAME_SIZE = 64;

// Text-mode reading: a CR LF pair arrives as one LF, and Ctrl-Z ends the file.
int raw_getc(LexFile* f) {
    // Once set, `ended` keeps the file at its end although bytes may remain after the Ctrl-Z.
    if (f->ended) return EOF;
    int ch = std::fgetc(f->file);
    if (ch == CTRL_Z) {
        f->ended = true;
        return EOF;
    }
    if (ch == '\r') {
        int next = std::fgetc(f->file);
        if (next == '\n') return '\n';
        // A lone CR is passed on as it is, and the byte read to find that out goes back to the
        // stream.
        if (next != EOF) std::ungetc(next, f->file);
    }
    return ch;
}

// The look-ahead belongs to the file, not to the compiler, so a parent's character waits untouched
// while an include is read.
int cur(const DefCompiler& c) {
    return c.lex->saved_char;
}
void advance(DefCompiler& c) {
    c.lex->saved_char = raw_getc(c.lex);
}

// The character after the look-ahead, left unread.
int peek(DefCompiler& c) {
    // This sees the raw byte, without the CR LF and Ctrl-Z handling of raw_getc, which is enough
    // for callers looking for an 'x' or a digit.
    if (c.lex->ended) return EOF;
    int ch = std::fgetc(c.lex->file);
    if (ch != EOF) std::ungetc(ch, c.lex->file);
    return ch;
}

bool is_digit(int ch) {
    return ch >= '0' && ch <= '9';
}
bool is_octal(int ch) {
    return ch >= '0' && ch <= '7';
}
bool is_hex(int ch) {
    return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
int hex_value(int ch) {
    // Valid only for characters that pass is_hex. Setting bit 0x20 turns a capital into its small
    // letter, so 'F' and 'f' both give 15.
    return is_digit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10;
}
bool is_letter(int ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
// '#' and bytes from 128 up may continue a name, but lex_next does not let them start one. EOF is
// negative and fails each test, so loops over names end with the file.
bool is_ident_char(int ch) {
    return is_letter(ch) || is_digit(ch) || ch == '_' || ch == '#' || ch >= 128;
}
bool is_line_break(int ch) {
    return ch == '\n' || ch == '\r';
}

void clear_token(DefCompiler& c) {
    c.cl.token_text[0] = 0;
    c.cl.tam_ult_clex = 0;
    c.token_cut = false;
}

// Characters past the buffer are dropped; the token is refused once it ends.
void add_char(DefCompiler& c, int ch) {
    // One byte is kept for the terminating zero. An escape can put a zero inside a string, so
    // tam_ult_clex, not strlen, gives the real length.
    if (c.cl.tam_ult_clex >= MAX_ULT_CLEX - 1) {
        c.token_cut = true;
        return;
    }
    c.cl.token_text[c.cl.tam_ult_clex++] = static_cast<char>(ch);
    c.cl.token_text[c.cl.tam_ult_clex] = 0;
}

void take(DefCompiler& c) {
    add_char(c, cur(c));
    advance(c);
}

// Counting the token on its line is what stops a later '#' on the same line from being read as a
// directive. Only the text and the kind are set; the numeric fields are left alone.
int deliver(DefCompiler& c, int tipo) {
    c.lex->line_tokens++;
    if (c.token_cut) report(c, REPORT_ERROR, "Token too long (max. %d characters)", MAX_ULT_CLEX - 1);
    c.cl.tipo = tipo;
    return tipo;
}

// LF, CR and an LF with a lone CR after it each count as one line. Resetting line_tokens allows a
// directive again.
void line_break(DefCompiler& c) {
    int first = cur(c);
    advance(c);
    if ((first == '\r' && cur(c) == '\n') || (first == '\n' && cur(c) == '\r')) advance(c);
    c.lex->line++;
    c.lex->line_tokens = 0;
}

// Stops on the line break without taking it, so that line_break still counts the line.
void skip_line(DefCompiler& c) {
    while (cur(c) != EOF && !is_line_break(cur(c))) advance(c);
}

void block_comment(DefCompiler& c) {
    int start_line = c.lex->line;
    int level = 1;
    advance(c);  // the '*'
    while (level > 0) {
        int ch = cur(c);
        if (ch == EOF) {
            report(c, REPORT_ERROR, "Unexpected end of file in comment started on line %d", start_line);
            return;
        }
        // Lines inside a comment are counted too, or later messages would give wrong numbers.
        if (is_line_break(ch)) {
            line_break(c);
            continue;
        }
        advance(c);
        // The second character of a pair is consumed with it, so the '/' that closes one comment
        // cannot also open another.
        if (ch == '/' && cur(c) == '*') {
            advance(c);
            level++;
        } else if (ch == '*' && cur(c) == '/') {
            advance(c);
            level--;
        }
    }
}

// A fraction or an exponent makes the number real: `12` is CLEX_ENTERO, while `1.`, `.5` and
// `2.5e-3` are CLEX_REAL. The digits stay as text, and a leading sign is a separate token.
int lex_number(DefCompiler& c) {
    if (cur(c) == '0' && (peek(c) == 'x' || peek(c) == 'X')) {
        take(c);
        take(c);
        while (is_hex(cur(c))) take(c);
        return deliver(c, CLEX_ENTERO);
    }
    bool real = false;
    while (is_digit(cur(c))) take(c);
    if (cur(c) == '.') {
        real = true;
        take(c);
        while (is_digit(cur(c))) take(c);
    }
    if (cur(c) == 'e' || cur(c) == 'E') {
        real = true;
        take(c);
        if (cur(c) == '+' || cur(c) == '-') take(c);
        // The error does not stop the token: it is still delivered as a real number, so the parser
        // keeps its place.
        if (!is_digit(cur(c)))
            report(c, REPORT_ERROR, "Invalid floating point constant: '%s'", c.cl.token_text);
        while (is_digit(cur(c))) take(c);
    }
    return deliver(c, real ? CLEX_REAL : CLEX_ENTERO);
}

int octal_escape(DefCompiler& c) {
    int value = 0;
    // At most four digits are read: `\101` and `\0101` both give 65. `\400` is 256, which is
    // reported and held at 255; a fifth octal digit is reported as well.
    for (int n = 0; n < 4 && is_octal(cur(c)); n++) {
        value = value * 8 + (cur(c) - '0');
        advance(c);
    }
    if (value > 255 || is_octal(cur(c))) report(c, REPORT_ERROR, "Octal constant too large");
    return value > 255 ? 255 : value;
}

// Expects a hex digit as the look-ahead and takes one or two: `\x41` gives 65. A third is reported
// and stays in the string as an ordinary character.
int hex_escape(DefCompiler& c) {
    int value = hex_value(cur(c));
    advance(c);
    if (is_hex(cur(c))) {
        value = value * 16 + hex_value(cur(c));
        advance(c);
        if (is_hex(cur(c))) report(c, REPORT_ERROR, "Hexadecimal constant too large");
    }
    return value;
}

// After the backslash. Returns false when the string ends here.
bool string_escape(DefCompiler& c) {
    int ch = cur(c);
    // The two arrays run in parallel: 'n' is at position 3 in the first, and position 3 of the
    // second holds 10.
    static const char simple[] = "abfnrtv";
    static const char values[] = {7, 8, 12, 10, 13, 9, 11};
    if (ch == EOF) {
        report(c, REPORT_ERROR, "Unterminated string constant");
        return false;
    }
    // Zero is kept away from strchr, which would otherwise find the terminator of `simple` and
    // index past the end of `values`.
    if (const char* s = ch ? std::strchr(simple, ch) : nullptr) {
        add_char(c, values[s - simple]);
        advance(c);
    } else if (ch == '8' || ch == '9') {
        add_char(c, 0);  // the digit stays in the string
    } else if (is_digit(ch)) {
        add_char(c, octal_escape(c));
    } else if (ch == 'x') {
        advance(c);
        // An `\x` without a hex digit after it stands for a plain 'x', and the character that
        // follows is read normally.
        add_char(c, is_hex(cur(c)) ? hex_escape(c) : 'x');
    } else {
        take(c);  // also a line break, which then neither ends the string nor counts
    }
    return true;
}

int lex_string(DefCompiler& c) {
    advance(c);  // opening quote
    for (;;) {
        int ch = cur(c);
        if (ch == '"') {
            advance(c);
            break;
        }
        // The line break is left unread for line_break to count. The text collected so far is
        // still delivered as a string, so one missing quote costs one message here.
        if (ch == EOF || is_line_break(ch)) {
            report(c, REPORT_ERROR, "Unterminated string constant");
            break;
        }
        if (ch == '\\') {
            advance(c);
            if (!string_escape(c)) break;
        } else {
            take(c);
        }
    }
    return deliver(c, CLEX_CADENA);
}

void directive(DefCompiler& c) {
    char name[DIRECTIVE_NAME_SIZE] = "";
    int len = 0;
    advance(c);  // '#'
    // A name that does not start with a letter or underscore stays empty and is reported as an
    // unknown directive.
    if (is_letter(cur(c)) || cur(c) == '_') {
        for (; is_ident_char(cur(c)); advance(c))
            if (len < DIRECTIVE_NAME_SIZE - 1) name[len++] = static_cast<char>(cur(c));
        name[len] = 0;
    }
    while (cur(c) == ' ' || cur(c) == '\t') advance(c);
    if (std::strcmp(name, "inc") != 0) {
        report(c, REPORT_ERROR, "Unknown '%s' directive", name);
        skip_line(c);
        return;
    }
    char file[PATH_SIZE];
    int flen = 0;
    bool valid = false;
    if (cur(c) == '"') {
        // The name is taken literally, so a backslash is an ordinary character here, unlike in
        // strings. The closing quote must be on the same line.
        for (advance(c); cur(c) != EOF && !is_line_break(cur(c)) && cur(c) != '"'; advance(c))
            if (flen < PATH_SIZE - 1) file[flen++] = static_cast<char>(cur(c));
        file[flen] = 0;
        valid = cur(c) == '"';
    }
    if (!valid) report(c, REPORT_ERROR, "Invalid 'inc' directive");
    // The rest of the line has to go before lex_open, which makes the new file current: skipping
    // afterwards would drop the first line of the include. The parent later resumes at its own
    // line break.
    skip_line(c);
    if (valid) lex_open(c, file);
}

// Larger than any definition file: a name that reaches a huge file is a mistake, not a definition.
const std::uintmax_t DEFINITION_FILE_MAX = 16u << 20;

// A found name that is no definition file: a device, a pipe or a directory would block start-up or
// never end; a huge file would fill memory with errors.
struct Refused {
    bool any = false;
    bool not_regular = false;
    std::uintmax_t size = 0;
};

// The name resolved inside `dir` (absolute), opened for reading; null when either fails, or when it
// names something refused (told in `refused`).
FILE* open_in(char* path, const char* dir, const char* nombre, Refused* refused) {
    if (path_resolve(path, nombre, PATH_SIZE, dir) == nullptr) return nullptr;
    path_match_case(path, PATH_SIZE);  // a name written for a case-blind file system
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // A name that does not exist goes on to fopen, whose failure leaves the error code that
    // lex_open reports.
    if (!ec && std::filesystem::exists(st)) {
        const bool regular = std::filesystem::is_regular_file(st);
        const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
        if (!regular || (!ec && size > DEFINITION_FILE_MAX)) {
            if (!refused->any) *refused = Refused{true, !regular, size};
            return nullptr;
        }
    }
    // Binary mode leaves CR LF and Ctrl-Z to raw_getc, so they are treated alike on each platform.
    return std::fopen(path, "rb");
}

void report_refused(DefCompiler& c, const Refused& r, const char* nombre) {
    if (r.not_regular)
        report(c, REPORT_ERROR, "Not a regular file: '%s'", nombre);
    else
        report(c, REPORT_ERROR, "File too large (%ju bytes, max. %ju): '%s'", r.size, DEFINITION_FILE_MAX,
               nombre);
}

const char* top_name(const DefCompiler& c, int& line, int& included) {
    const LexFile* f = c.lex;
    while (f->parent) f = f->parent;
    line = f->line;
    included = f->included_lines;
    return f->name;
}

void vreport_at(DefCompiler& c, int kind, const char* file, int line, const char* fmt, va_list ap) {
    assert2(kind == REPORT_ERROR || kind == REPORT_WARNING);
    if (c.cancelled) return;
    int& count = kind == REPORT_ERROR ? c.error_count : c.warning_count;
    // The limit is tested before counting: 20 errors are printed, and the 21st cancels instead of
    // being shown.
    if (count >= (kind == REPORT_ERROR ? MAX_ERRORS : MAX_WARNINGS)) {
        while (c.lex && c.lex->parent) lex_close(c);
        if (c.lex) std::fprintf(c.out, "\n%s (%d): %s: ", c.lex->name, c.lex->line, "Error");
        std::fprintf(c.out, "Too many %s: analysis cancelled", kind == REPORT_ERROR ? "errors" : "warnings");
        if (c.lex) lex_summary(c);
        std::fflush(c.out);
        if (!c.hooks.cancelled) std::exit(-1);
        // Set after the summary has been printed, and it also keeps lex_close from printing
        // another when the main file is closed.
        c.cancelled = true;
        c.cl.tipo = CLEX_ERR;  // every token loop ends at once
        c.hooks.cancelled();
        return;
    }
    count++;
    // A null name means the current place. With no file open either, the message goes out without
    // a position.
    if (file == nullptr && c.lex) {
        file = c.lex->name;
        line = c.lex->line;
    }
    c.line_open = true;
    if (file) {
        std::fprintf(c.out, "\n%s (%d): %s: ", file, line, kind == REPORT_ERROR ? "Error" : "Warning");
    } else {
        std::fprintf(c.out, "\n");
    }
    if (fmt) std::vfprintf(c.out, fmt, ap);
}

}  // namespace

bool lex_open(DefCompiler& c, const char* nombre) {
    assert2(nombre);
    // The main file takes one level, so 15 includes can be nested below it. This also ends a file
    // that includes itself.
    if (c.depth >= MAX_INCLUDE_DEPTH) {
        report(c, REPORT_ERROR, "Include files nested too deeply (max. %d): '%s'", MAX_INCLUDE_DEPTH, nombre);
        return false;
    }
    char path[PATH_SIZE];
    FILE* file = nullptr;
    Refused refused;
    // The directory of the including file is tried first, then base_dir. A name refused in the
    // first is not looked for in the second, so the refusal is what gets reported.
    if (c.lex) {
        char dir[PATH_SIZE];
        path_extract(dir, c.lex->path, PATH_DRIVE | PATH_DIR);
        file = open_in(path, dir, nombre, &refused);
    }
    if (file == nullptr && !refused.any) file = open_in(path, c.base_dir, nombre, &refused);
    if (refused.any) {
        report_refused(c, refused, nombre);
        return false;
    }
    if (file == nullptr) {
        // The code is fetched before any other call can change it.
        int code = error_code_now();
        report(c, REPORT_ERROR, "%s (%s)", error_text(code), nombre);
        return false;
    }
    // No file is open yet, so this is the main file and the counts start from zero; includes add
    // to the running ones.
    if (c.lex == nullptr) {
        c.error_count = 0;
        c.warning_count = 0;
    }
    LexFile* f = new LexFile;
    f->name = cad_dup(nombre);
    f->path = cad_dup(path);
    f->file = file;
    f->parent = c.lex;
    c.lex = f;
    c.depth++;
    clear_token(c);
    // cur only returns saved_char, so the first character has to be loaded before the lexer looks
    // at the file.
    f->saved_char = raw_getc(f);
    return true;
}

void lex_close(DefCompiler& c) {
    LexFile* f = c.lex;
    assert2(f);
    // The summary belongs to the main file and must be printed while it is still current, because
    // lex_summary reads c.lex.
    if (f->parent == nullptr && !c.cancelled && (c.error_count != 0 || c.warning_count != 0)) lex_summary(c);
    std::fclose(f->file);
    // An include hands up its own lines and those it included: 10 lines with 5 below them add 15
    // to the parent.
    if (f->parent) f->parent->included_lines += f->included_lines + f->line;
    c.lex = f->parent;
    c.depth--;
    mem_free(f->name);
    mem_free(f->path);
    delete f;
}

void lex_close_all(DefCompiler& c) {
    while (c.lex) lex_close(c);
}

void lex_summary(DefCompiler& c) {
    if (c.lex == nullptr) return;
    int lines, included;
    const char* name = top_name(c, lines, included);
    c.line_open = true;
    std::fprintf(c.out, "\n%s: ", name);
    std::fprintf(c.out, "%d line%s", lines, lines == 1 ? "" : "s");
    if (included != 0) std::fprintf(c.out, ", %d included", included);
    std::fprintf(c.out, ", %d error%s", c.error_count, c.error_count == 1 ? "" : "s");
    std::fprintf(c.out, ", %d warning%s", c.warning_count, c.warning_count == 1 ? "" : "s");
}

void report(DefCompiler& c, int kind, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport_at(c, kind, nullptr, 0, fmt, ap);
    va_end(ap);
}

void report_at(DefCompiler& c, int kind, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport_at(c, kind, file, line, fmt, ap);
    va_end(ap);
}

// Blanks, comments, directives and the end of an include only go round the loop again, so the
// caller sees one unbroken stream of tokens across files.
int lex_next(DefCompiler& c) {
    for (;;) {
        clear_token(c);
        if (c.lex == nullptr || c.cancelled) return c.cl.tipo = CLEX_ERR;
        int ch = cur(c);
        if (ch == ' ' || ch == '\t') {
            advance(c);
        } else if (ch == EOF) {
            // The main file stays open at its end, so further calls give CLEX_ERR again and late
            // messages still have a file to name.
            if (c.lex->parent == nullptr) return c.cl.tipo = CLEX_ERR;
            lex_close(c);
        } else if (is_line_break(ch)) {
            line_break(c);
        } else if (ch == '/') {
            advance(c);
            if (cur(c) == '*') {
                block_comment(c);
            } else if (cur(c) == '/') {
                skip_line(c);
            } else {
                // A single '/' is dropped after its message and never becomes a token.
                report(c, REPORT_ERROR, "Invalid character: '/'");
            }
        } else if (ch == '#' && c.lex->line_tokens == 0) {
            directive(c);
        } else if (is_digit(ch) || (ch == '.' && is_digit(peek(c)))) {
            return lex_number(c);
        } else if (is_letter(ch) || ch == '_') {
            while (is_ident_char(cur(c))) take(c);
            return deliver(c, CLEX_IDENT);
        } else if (ch == '"') {
            return lex_string(c);
        } else {
            take(c);
            return deliver(c, CLEX_CAR);
        }
    }
}
