// State and building blocks of the definition compiler: lexer with includes and the reporter, token
// values with the expect/skip helpers and typed readers, and the symbol table. One DefCompiler is one
// compilation; the block parsers (definitions.cpp) and the SoundFont instrument mapping build on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/strings.h"
#include "instruments/definitions.h"
#include "instruments/sf2_mapping.h"

const int MAX_ULT_CLEX = 1024;
const int MAX_ERRORS = 20;
const int MAX_WARNINGS = 100;
const int MAX_INCLUDE_DEPTH = 16;
const int SYM_BUCKETS = 457;

// Token kinds.
enum : int { CLEX_ERR = -1, CLEX_IDENT = 0, CLEX_ENTERO = 1, CLEX_REAL = 2, CLEX_CADENA = 3, CLEX_CAR = 4 };

// Reporter kinds.
enum : int { REPORT_ERROR = 0, REPORT_WARNING = 1 };

const uint8_t ID_ENTERO = 1;

struct Token {
    int tipo = CLEX_ERR;
    char token_text[MAX_ULT_CLEX] = "";
    int tam_ult_clex = 0;
    long token_value = 0;     // CLEX_ENTERO, CLEX_CAR
    double token_real = 0.0;  // CLEX_REAL
};

struct LexFile {
    char* name = nullptr;  // as written: given by the caller, or the text of the include directive
    char* path = nullptr;  // as opened
    FILE* file = nullptr;
    int line = 1;
    int line_tokens = 0;
    int included_lines = 0;
    int saved_char = EOF;  // look-ahead character of this file
    bool ended = false;    // a Ctrl-Z byte ends the file early
    LexFile* parent = nullptr;
};

struct id {
    id* next;
    char* nombre;
    int32_t value;
    uint8_t tipo;
};

// Where an instrument or drum entry was read, to report its envelope and modulator indices once the
// whole definition is known.
struct EntryPlace {
    std::string file;
    int line;
    bool drum;
    int index;
};

struct DefCompiler {
    InstrumentTables* tables = nullptr;
    BankSet* juego = nullptr;
    DefinitionHooks hooks;
    FILE* out = stdout;
    // Its messages start a line and leave it open; the compilation ends the last one.
    bool line_open = false;
    char base_dir[PATH_SIZE] = "";

    LexFile* lex = nullptr;
    int depth = 0;
    Token cl;
    bool token_cut = false;  // the current token did not fit token_text
    int error_count = 0;
    int warning_count = 0;
    bool cancelled = false;  // too many messages, and hooks.cancelled took over from ending the process

    id* symbols[SYM_BUCKETS] = {};
    std::vector<EntryPlace> entries;
    Sf2SampleBases sf2_bases;  // SoundFont files whose samples this compilation registered
};

// SoundFont entries (sf2_entries.cpp). The instrument entry reads `file, level_offset, transpose` and
// optionally `, sf2_bank, sf2_preset` up to its closing brace; false when it could not be read, and
// *built tells whether `ins` now holds an instrument.
bool sf2_instrument_entry(DefCompiler& c, instrument_def& ins, bool* built);
void soundfont_block(DefCompiler& c);

// Lexer and reporter.
bool lex_open(DefCompiler& c, const char* nombre);
int lex_next(DefCompiler& c);
void lex_close(DefCompiler& c);
void lex_close_all(DefCompiler& c);
void lex_summary(DefCompiler& c);
void report(DefCompiler& c, int kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The same, at a remembered place instead of the current file and line.
void report_at(DefCompiler& c, int kind, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Token operations on c.cl.
int next_token(DefCompiler& c);
bool is_char(const DefCompiler& c, int ch);
bool accept_char(DefCompiler& c, int ch);
bool expect_char(DefCompiler& c, int ch);
bool expect_kind(DefCompiler& c, int kind);
void skip_past(DefCompiler& c, int ch);
void skip_to_any(DefCompiler& c, const char* set);
void skip_block(DefCompiler& c, int n);

// Readers: false on failure (the caller abandons the record). A separator of 0 reads none.
bool check_range(DefCompiler& c, long& value, long low, long high);
bool read_expr(DefCompiler& c, int32_t& out);
bool read_int(DefCompiler& c, int32_t& out, int sep);
bool read_s16(DefCompiler& c, int16_t& out, int sep);
bool read_u16(DefCompiler& c, uint16_t& out, int sep);
bool read_s8(DefCompiler& c, int8_t& out, int sep);
bool read_u8(DefCompiler& c, uint8_t& out, int sep);
bool read_string(DefCompiler& c, char*& out, int sep);
bool read_position(DefCompiler& c, SamplePos& out, int sep);
bool define_name(DefCompiler& c, id*& out, int sep);
bool assign(DefCompiler& c);

// Symbols.
unsigned sym_hash(const char* nombre);
id* sym_define(DefCompiler& c, const char* nombre, bool report_duplicate);
id* sym_find(DefCompiler& c, const char* nombre);
id* sym_lookup(const DefCompiler& c, const char* nombre);  // silent
void sym_undefine(DefCompiler& c, const char* nombre);
void sym_show(DefCompiler& c, const char* nombre);
void sym_clear(DefCompiler& c);
