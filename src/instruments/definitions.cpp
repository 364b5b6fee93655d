// The block parsers of the definition language and compile_definitions.
#include "instruments/definitions.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/errors.h"
#include "core/memory.h"
#include "core/paths.h"
#include "instruments/compiler.h"

namespace {

// ---- list bodies: { item, item, ... }

using ItemFn = bool (*)(DefCompiler&);

// Each round handles one item and the comma after it, so an empty `{ }` is accepted, and so is a
// comma before the closing brace. An item that fails costs only itself: the scan goes on to the
// next comma or brace and the loop carries on from there. CLEX_ERR ends the loop too, since the
// closing brace can no longer come.
void list_body(DefCompiler& c, ItemFn item) {
    expect_char(c, '{');
    while (c.cl.tipo != CLEX_ERR && !accept_char(c, '}')) {
        if (!item(c)) {
            skip_to_any(c, ",}");
        } else if (!is_char(c, ',') && !is_char(c, '}')) {
            // The token is known not to be a comma here, so this call is made for its error
            // message.
            expect_char(c, ',');
            skip_to_any(c, ",}");
        }
        accept_char(c, ',');
    }
}

bool define_item(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    // The name is defined before assign runs and the token is left on it, because assign starts
    // from the name; the other list items step past theirs themselves.
    sym_define(c, c.cl.token_text, false);
    return assign(c);
}

bool undefine_item(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    // The text must be used before next_token, which reads the next token into the same buffer.
    sym_undefine(c, c.cl.token_text);
    next_token(c);
    return true;
}

bool show_item(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    sym_show(c, c.cl.token_text);
    next_token(c);
    return true;
}

bool library_item(DefCompiler& c) {
    if (!expect_kind(c, CLEX_CADENA)) return false;
    // Without a hook the string is still consumed, so the same definition parses in both cases.
    if (c.hooks.library_register) c.hooks.library_register(c.cl.token_text);
    next_token(c);
    return true;
}

// ---- entry bodies: { entry entry ... }, each entry closed by its own brace

// An entry returns false when it failed while being read; the body then skips past the next '}'.
using EntryFn = bool (*)(DefCompiler&);

// An entry's result tells whether its closing brace is still ahead, not whether it was accepted.
// One refused after its brace was read has to return true, or skip_past would run on to the next
// brace and swallow the entry that follows.
void entry_body(DefCompiler& c, EntryFn entry) {
    expect_char(c, '{');
    while (c.cl.tipo != CLEX_ERR && !accept_char(c, '}'))
        if (!entry(c)) skip_past(c, '}');
}

// A record of the given table's type that is freed unless it is handed to the table.
template <typename T>
struct Pending {
    // Only the record itself is freed. Strings it points to, such as nombre_arch or sf2_file, have
    // to be freed by the entry parser where the record is dropped.
    T* rec;
    explicit Pending(T* r) : rec(r) {}
    ~Pending() { mem_free(rec); }
    T* release() { return std::exchange(rec, nullptr); }
};

// Finishes what define_name began: the symbol exists already and gets the table index as its
// value, so that later expressions can use the name as a number. A negative index means the table
// took nothing, and the name is withdrawn again.
void place_entry(DefCompiler& c, id* sym, int index, const char* what, int max) {
    if (index < 0) {
        report(c, REPORT_ERROR, "Too many %s defined (max. %d): %s", what, max, sym->nombre);
        sym_undefine(c, sym->nombre);
    } else {
        sym->value = index;
    }
}

// A loop end past the 32-bit range is past any sample: it is held at the range's end, where the loop
// checks refuse it, instead of wrapping round to some position inside the sample.
SamplePos loop_end_from(SamplePos start, SamplePos written) {
    // A negative number is an absolute end with its sign flipped: -5000 ends the loop at 5000,
    // wherever it starts. Zero and above is a length counted from the start. INT32_MIN has no
    // positive counterpart in 32 bits, so it is caught before the negation.
    if (written.whole < 0)
        return SamplePos{written.whole == INT32_MIN ? INT32_MAX : -written.whole, written.frac};
    // Fractions are in 1/65536 and may add up to a whole unit: start 100 + 0x8000 with length 50 +
    // 0xC000 gives 0x14000, so one is carried and the end is 151 + 0x4000. The sums are 64-bit so
    // that the range check sees the true value.
    const int64_t frac = int64_t{start.frac} + written.frac;
    const int64_t whole = int64_t{start.whole} + written.whole + (frac >> 16);
    if (whole > INT32_MAX) return SamplePos{INT32_MAX, 0};
    return SamplePos{int32_t(whole), uint16_t(frac & 0xFFFF)};
}

// Reads the file name, for raw samples the format (bits, signed, stereo, rate), then fine tuning,
// root key, loop start and loop end. `ok` chains the reads, so the first failure stops the later
// ones and leaves the rest of the entry for entry_body to skip.
bool sample_entry(DefCompiler& c, bool raw) {
    id* sym;
    if (!define_name(c, sym, '=') || !expect_char(c, '{')) return false;
    Pending<sample_def> s(sample_new());
    int32_t bits = 0, sgn = 0, stereo = 0;
    SamplePos end_written;
    uint16_t rate = 0;
    bool ok = read_string(c, s.rec->nombre_arch, ',');
    if (ok && raw) {
        ok = read_int(c, bits, ',') && read_int(c, sgn, ',') && read_int(c, stereo, ',') &&
             read_u16(c, rate, ',');
        s.rec->rate = rate;
    }
    ok = ok && read_s16(c, s.rec->fine_tune, ',') && read_u8(c, s.rec->root_key, ',') &&
         read_position(c, s.rec->loop_start, ',') && read_position(c, end_written, '}');
    if (!ok) {
        mem_free(s.rec->nombre_arch);
        return false;
    }
    // Both positions must be read by now, as the end may be a length from the start.
    s.rec->loop_end = loop_end_from(s.rec->loop_start, end_written);
    if (raw) {
        // Bits 16, signed 1 and stereo 0 give RAW, S16 and SIGNED. A bit count other than 16 just
        // leaves S16 out.
        s.rec->declared_info = SAMPLE_KIND_RAW | (bits == 16 ? SAMPLE_INFO_S16 : 0) |
                               (sgn ? SAMPLE_INFO_SIGNED : 0) | (stereo ? SAMPLE_INFO_STEREO : 0);
    } else {
        s.rec->declared_info = SAMPLE_KIND_WAV;
    }
    // With a non-negative index the table owns the record, so Pending has to let go of it; freeing
    // it as well would leave a dangling pointer in the table.
    int index = tables_add_sample(*c.tables, s.rec);
    if (index >= 0) {
        s.release();
    } else {
        mem_free(s.rec->nombre_arch);
    }
    place_entry(c, sym, index, "samples", MAX_SAMPLES);
    return true;
}

bool wav_entry(DefCompiler& c) {
    return sample_entry(c, false);
}
bool raw_entry(DefCompiler& c) {
    return sample_entry(c, true);
}

bool envelope_entry(DefCompiler& c) {
    id* sym;
    if (!define_name(c, sym, '=') || !expect_char(c, '{')) return false;
    Pending<envelope_def> e(envelope_new());
    // The order here is the order of the values in the definition; the loop reads them through
    // these pointers.
    int16_t* fields[] = {&e.rec->delay,   &e.rec->attack,  &e.rec->hold,       &e.rec->decay,
                         &e.rec->sustain, &e.rec->release, &e.rec->cut_release};
    // The first six values end with a comma, the seventh with the brace that closes the entry.
    for (int i = 0; i < 7; i++)
        if (!read_s16(c, *fields[i], i < 6 ? ',' : '}')) return false;
    int index = tables_add_envelope(*c.tables, e.rec);
    if (index >= 0) e.release();
    place_entry(c, sym, index, "envelopes", MAX_ENVOLV);
    return true;
}

bool modulator_entry(DefCompiler& c) {
    id* sym;
    if (!define_name(c, sym, '=') || !expect_char(c, '{')) return false;
    Pending<modulator_def> m(modulator_new());
    int32_t rate;
    if (!read_int(c, rate, ',') || !read_int(c, m.rec->delay, ',') || !read_s16(c, m.rec->pitch_depth, ',') ||
        !read_s16(c, m.rec->level_depth, '}'))
        return false;
    // The rate is written in thousandths: 5500 becomes 5.5.
    m.rec->rate = static_cast<float>(rate * 0.001);
    int index = tables_add_modulator(*c.tables, m.rec);
    if (index >= 0) m.release();
    place_entry(c, sym, index, "modulators", MAX_MODUL);
    return true;
}

// ---- INSTRUM and PERCUSION

template <typename T>
T clamp_to(T v, T low, T high) {
    return v < low ? low : (v > high ? high : v);
}

// Samples are checked while the entry is read, so they have to be defined before the instruments
// and drums that use them.
bool sample_defined(DefCompiler& c, int16_t sample) {
    if (sample >= 0 && sample < c.tables->total_samples) return true;
    report(c, REPORT_ERROR, "Undefined sample: %d", sample);
    return false;
}

// `BANCO = expression ;` inside INSTRUM and PERCUSION.
void bank_assignment(DefCompiler& c) {
    // BANCO is an ordinary symbol, so assign handles it and its range is checked afterwards.
    // check_range takes the value by reference, and what it leaves there is stored back even when
    // it returns false.
    bool ok = assign(c);
    if (ok) {
        id* banco = sym_lookup(c, "BANCO");
        long v = banco ? banco->value : 0;
        ok = check_range(c, v, 0, NUM_BANCOS_JUEGO - 1);
        if (banco) banco->value = static_cast<int32_t>(v);
        ok = ok && expect_char(c, ';');
    }
    if (!ok) {
        skip_to_any(c, ";}");
        if (c.cl.tipo != CLEX_ERR) next_token(c);
    }
}

// Entries ask for the bank when they are stored, so they go to the one set by the latest
// assignment above them.
int current_bank(const DefCompiler& c) {
    id* banco = sym_lookup(c, "BANCO");
    return banco ? banco->value : 0;
}

// `number =` opening an instrument or drum entry, with the number in 0..127.
bool entry_number(DefCompiler& c, int32_t& number) {
    if (!read_int(c, number, '=')) return false;
    long v = number;
    return check_range(c, v, 0, NUM_INS_BANCO - 1);
}

// The last key is read without a separator, because the caller decides whether another zone or the
// closing brace follows. The sample is checked as soon as it is read, so an undefined one fails
// the instrument while its brace is still ahead.
bool read_zone(DefCompiler& c, instrument_def& ins, int z) {
    uint8_t cutoff;
    if (!read_s16(c, ins.zone_sample[z], ',') || !sample_defined(c, ins.zone_sample[z]) ||
        !read_u8(c, ins.zone_level[z], ',') || !read_u8(c, cutoff, ',') ||
        !read_u8(c, ins.zone_last_key[z], 0))
        return false;
    ins.zone_cutoff[z] = cutoff > 127 ? 127 : cutoff;
    ins.zones[z].loop_on = 1;
    return true;
}

// Nine common values come first, then one to ZONE_MAX zones.
bool numeric_instrument(DefCompiler& c, instrument_def& ins) {
    uint8_t resonance, divisor;
    int8_t transpose;
    if (!read_s16(c, ins.modul, ',') || !read_s16(c, ins.envolv, ',') || !read_s16(c, ins.envolv2, ',') ||
        !read_s16(c, ins.env_flt, ',') || !read_s8(c, ins.flt_env_depth, ',') ||
        !read_s8(c, ins.pitch_env_depth, ',') || !read_u8(c, resonance, ',') || !read_s8(c, transpose, ',') ||
        !read_u8(c, divisor, ','))
        return false;
    // These limits are applied without a message: a transpose of 125 becomes 120, a divisor of 0
    // becomes 1 and one of 12 becomes 10.
    ins.resonance = resonance > 127 ? 127 : resonance;
    ins.transpose = clamp_to<int8_t>(transpose, -120, 120);
    ins.key_divisor = clamp_to<uint8_t>(divisor, 1, 10);
    int zones = 0;
    for (;;) {
        // Tested before the read, so nothing is written at index ZONE_MAX. Exactly ZONE_MAX zones
        // still pass, because the loop ends below once the brace follows.
        if (zones == ZONE_MAX) {
            report(c, REPORT_ERROR, "Too many samples for an instrument (max. %d)", ZONE_MAX);
            return false;
        }
        if (!read_zone(c, ins, zones)) return false;
        zones++;
        // A comma continues the list unless the brace comes right after it, so a trailing comma is
        // allowed.
        if (!accept_char(c, ',') || is_char(c, '}')) break;
    }
    ins.zone_count = static_cast<uint8_t>(zones);
    return expect_char(c, '}');
}

void remember_entry(DefCompiler& c, const char* file, int line, bool drum, int index) {
    c.entries.push_back(EntryPlace{file, line, drum, index});
}

bool instrument_entry(DefCompiler& c) {
    // The place is noted before the entry is read. The name is copied because it belongs to the
    // LexFile, which lex_close frees when an include ends, possibly in the middle of this entry.
    std::string file = c.lex->name;
    int line = c.lex->line;
    int32_t program;
    if (!entry_number(c, program) || !expect_char(c, '{')) return false;
    Pending<instrument_def> ins(instrument_new());
    if (c.cl.tipo == CLEX_CADENA) {
        bool built = false;
        if (!sf2_instrument_entry(c, *ins.rec, &built)) return false;
        // The entry was read to its end but gave no instrument: true keeps the caller from
        // skipping, and Pending frees the record.
        if (!built) return true;
    } else if (!numeric_instrument(c, *ins.rec)) {
        return false;
    }
    int index = tables_add_instrument(*c.tables, ins.rec);
    if (index < 0) {
        ins.rec->sf2_file = static_cast<char*>(mem_free(ins.rec->sf2_file));
        report(c, REPORT_ERROR, "Too many instruments defined (max. %d)", MAX_INSTRUM);
        return true;
    }
    ins.release();
    set_instrument(index, c.juego, current_bank(c), program);
    remember_entry(c, file.c_str(), line, false, index);
    return true;
}

bool drum_entry(DefCompiler& c) {
    std::string file = c.lex->name;
    int line = c.lex->line;
    int32_t key;
    if (!entry_number(c, key) || !expect_char(c, '{')) return false;
    Pending<drum_def> d(drum_new());
    drum_def& r = *d.rec;
    int8_t transpose, pan;
    uint8_t cutoff;
    if (!read_s16(c, r.envolv, ',') || !read_s16(c, r.envolv2, ',') || !read_s16(c, r.env_flt, ',') ||
        !read_s8(c, r.flt_env_depth, ',') || !read_s8(c, r.pitch_env_depth, ',') ||
        !read_s8(c, transpose, ',') || !read_u8(c, r.exclusive_class, ',') || !read_s16(c, r.sample, ',') ||
        !read_u8(c, r.level, ',') || !read_u8(c, cutoff, ',') || !read_s8(c, pan, '}'))
        return false;
    r.transpose = clamp_to<int8_t>(transpose, -120, 120);
    r.cutoff = cutoff > 127 ? 127 : cutoff;
    r.pan = clamp_to<int8_t>(pan, -64, 64);
    r.defined = 1;
    r.used = 0;
    // Unlike in read_zone, the brace has been read by now, so the refusal returns true and the
    // next entry is left alone.
    if (!sample_defined(c, r.sample)) return true;
    // A full table is caught by its count, so tables_add_drum is called only while there is room.
    int index = c.tables->total_drums < MAX_PERCUSION ? tables_add_drum(*c.tables, d.rec) : -1;
    if (index < 0) {
        report(c, REPORT_ERROR, "Too many drum instruments defined (max. %d)", MAX_PERCUSION);
        return true;
    }
    d.release();
    set_drum(index, c.juego, current_bank(c), key);
    remember_entry(c, file.c_str(), line, true, index);
    return true;
}

// BANCO is defined as 0 at the start of the block and removed at its end, so a bank chosen in one
// INSTRUM or PERCUSION block does not carry over to the next.
void assignment_block(DefCompiler& c, EntryFn entry) {
    sym_define(c, "BANCO", true)->value = 0;
    expect_char(c, '{');
    while (c.cl.tipo != CLEX_ERR && !accept_char(c, '}')) {
        // An identifier here is taken as an assignment, so an entry cannot begin its number with a
        // defined name.
        if (c.cl.tipo == CLEX_IDENT) {
            bank_assignment(c);
        } else if (!entry(c)) {
            skip_past(c, '}');
        }
    }
    if (sym_lookup(c, "BANCO")) sym_undefine(c, "BANCO");
}

// ---- BANCO_DEF

bool fallback_entry(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) return false;
    bool inst = std::strcmp(c.cl.token_text, "INST") == 0;
    if (!inst && std::strcmp(c.cl.token_text, "PERC") != 0) {
        report(c, REPORT_ERROR, "must be INST or PERC: '%s'", c.cl.token_text);
        return false;
    }
    next_token(c);
    int32_t first, last, fallback;
    if (!expect_char(c, '=') || !expect_char(c, '{') || !read_int(c, first, ',') || !read_int(c, last, ',') ||
        !read_int(c, fallback, '}'))
        return false;
    // The entry's brace is already read: a range failure drops the entry and skips nothing.
    long f = first, l = last, b = fallback;
    // Bounds are inclusive, and first is checked against last, so a reversed range is refused.
    // `INST = { 1, 127, 0 }` makes bank 0 the fallback of banks 1 to 127.
    if (!check_range(c, f, 0, last) || !check_range(c, l, 0, NUM_BANCOS_JUEGO - 1) ||
        !check_range(c, b, 0, NUM_BANCOS_JUEGO - 1))
        return true;
    for (int bank = first; bank <= last; bank++) {
        if (inst) {
            set_inst_fallback(c.juego, bank, fallback);
        } else {
            set_drum_fallback(c.juego, bank, fallback);
        }
    }
    return true;
}

// ---- INFO_DAT

// Ends the process, or hands over to hooks.cancelled, which stops the compilation.
void refuse_file(DefCompiler& c, const char* message) {
    report(c, REPORT_ERROR, "%s", message);
    std::fflush(c.out);
    if (!c.hooks.cancelled) std::exit(-1);
    // report may have reached the error limit and cancelled already; the hook must not be called a
    // second time.
    if (c.cancelled) return;
    c.cancelled = true;
    c.cl.tipo = CLEX_ERR;
    c.hooks.cancelled();
}

// The block holds two strings, a program name and a version, each compared exactly, and a mismatch
// refuses the whole file. A plain syntax error in the block is only skipped.
void info_block(DefCompiler& c) {
    bool ok = expect_char(c, '{') && expect_kind(c, CLEX_CADENA);
    if (ok) {
        if (std::strcmp(c.cl.token_text, "KOBLA") != 0) return refuse_file(c, "Not a valid KOBLA file");
        next_token(c);
        ok = expect_char(c, ',') && expect_kind(c, CLEX_CADENA);
    }
    if (ok) {
        if (std::strcmp(c.cl.token_text, "0.18") != 0)
            return refuse_file(c, "The file is not compatible with this version of KOBLA");
        next_token(c);
        ok = expect_char(c, '}');
    }
    if (!ok) skip_past(c, '}');
}

// ---- dispatch

struct Block {
    const char* keyword;
    void (*parse)(DefCompiler&);
};

// Keywords are matched whole and with their case, so the order of the rows does not matter. Each
// parser starts on the token after its keyword.
const Block BLOCKS[] = {
    {"INFO_DAT", info_block},
    {"DEFINE", [](DefCompiler& c) { list_body(c, define_item); }},
    {"FIN_DEF", [](DefCompiler& c) { list_body(c, undefine_item); }},
    {"MOSTRAR", [](DefCompiler& c) { list_body(c, show_item); }},
    {"LIBRERIA", [](DefCompiler& c) { list_body(c, library_item); }},
    {"SAMPLE_WAV", [](DefCompiler& c) { entry_body(c, wav_entry); }},
    {"SAMPLE_RAW", [](DefCompiler& c) { entry_body(c, raw_entry); }},
    {"ENVOLV", [](DefCompiler& c) { entry_body(c, envelope_entry); }},
    {"MODUL", [](DefCompiler& c) { entry_body(c, modulator_entry); }},
    {"INSTRUM", [](DefCompiler& c) { assignment_block(c, instrument_entry); }},
    {"PERCUSION", [](DefCompiler& c) { assignment_block(c, drum_entry); }},
    {"BANCO_DEF", [](DefCompiler& c) { entry_body(c, fallback_entry); }},
    {"SOUNDFONT", soundfont_block},
};

// A stray token at the top level is reported once, then everything up to the next identifier is
// dropped. That identifier stays current for the next call.
void parse_block(DefCompiler& c) {
    if (!expect_kind(c, CLEX_IDENT)) {
        while (c.cl.tipo != CLEX_ERR && c.cl.tipo != CLEX_IDENT) next_token(c);
        return;
    }
    for (const Block& b : BLOCKS) {
        if (std::strcmp(c.cl.token_text, b.keyword) == 0) {
            next_token(c);
            b.parse(c);
            return;
        }
    }
    report(c, REPORT_ERROR, "Unknown block type: '%s'", c.cl.token_text);
    skip_block(c, 0);
}

// ---- envelope and modulator indices, checked once the whole definition is known

bool index_ok(int value, int count, bool none_allowed) {
    // With a count of 3 the valid values are 0 to 2, plus -1 where the entry may go without.
    return (none_allowed && value == -1) || (value >= 0 && value < count);
}

void check_indices(DefCompiler& c, const EntryPlace& e, int modul, int envolv, bool envolv_optional,
                   int envolv2, int env_flt) {
    const InstrumentTables& t = *c.tables;
    const char* f = e.file.c_str();
    if (!index_ok(modul, t.total_dat_modul, true))
        report_at(c, REPORT_ERROR, f, e.line, "Undefined modulator: %d", modul);
    const int envs[] = {envolv, envolv2, env_flt};
    // Position 0 is the main envelope, the only one that can be mandatory; the other two may be
    // -1.
    for (int k = 0; k < 3; k++) {
        if (!index_ok(envs[k], t.total_dat_envolv, k > 0 || envolv_optional))
            report_at(c, REPORT_ERROR, f, e.line, "Undefined envelope: %d", envs[k]);
    }
}

// Runs after the last block, so an INSTRUM block may refer to envelopes and modulators defined
// further down. Drums pass -1 as their modulator, which is accepted.
void check_entries(DefCompiler& c) {
    for (const EntryPlace& e : c.entries) {
        if (e.drum) {
            const drum_def& d = *c.tables->drums[e.index];
            check_indices(c, e, -1, d.envolv, false, d.envolv2, d.env_flt);
        } else {
            const instrument_def& i = *c.tables->instruments[e.index];
            check_indices(c, e, i.modul, i.envolv, i.sf2_file != nullptr, i.envolv2, i.env_flt);
        }
    }
}

}  // namespace

// Errors make this return false but undo nothing: records and bank entries stored before them stay
// in `t` and `juego`.
bool compile_definitions(InstrumentTables& t, BankSet* juego, const char* path,
                         const DefinitionHooks& hooks) {
    assert2(path && juego);
    auto c = std::make_unique<DefCompiler>();
    c->tables = &t;
    c->juego = juego;
    c->hooks = hooks;
    c->out = hooks.out ? hooks.out : stdout;
    char full[PATH_SIZE];
    if (path_resolve(full, path, PATH_SIZE, nullptr) == nullptr) cad_copy(full, path, PATH_SIZE);
    path_extract(c->base_dir, full, PATH_DRIVE | PATH_DIR);
    // Only the file name is passed, as base_dir already holds the directory; messages then show
    // the short name.
    if (!lex_open(*c, path_file_name(full))) {
        std::fflush(c->out);
        return false;
    }
    // parse_block works on a current token, so the first one is read here.
    next_token(*c);
    while (c->cl.tipo != CLEX_ERR && !c->cancelled) parse_block(*c);
    // This comes before the closing, because closing the main file prints the summary and these
    // errors belong in its count.
    check_entries(*c);
    lex_close_all(*c);  // a cancelled compilation may stop inside an include
    sym_clear(*c);
    if (c->line_open) std::fputc('\n', c->out);  // what comes next (the song's size line) has its own
    std::fflush(c->out);
    if (c->error_count != 0) {
        error_message(SEGUIR, "%d errors parsing '%s'", c->error_count, path);
        return false;
    }
    return true;
}
