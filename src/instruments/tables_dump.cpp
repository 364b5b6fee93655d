// The memory listing and the record dump files. Records are written field by field in the widths and
// order of the 32-bit layout with natural alignment, so the files do not depend on how this build lays
// out its structs. Pointers are written as 0: an address means nothing outside the process.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/paths.h"
#include "core/strings.h"
#include "instruments/banks.h"

namespace {

// Collects a dump in memory, low byte first whatever the machine's byte order: u32(0x12345678)
// appends 78 56 34 12. Nothing is aligned automatically; the put functions write the gaps
// themselves with zeros().
class RecordWriter {
   public:
    std::vector<unsigned char> bytes;

    void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // The cast to unsigned keeps the two's complement bits: -2 is written as FE FF.
    void i16(int v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void pointer() { u32(0); }
    void zeros(int n) { bytes.insert(bytes.end(), static_cast<size_t>(n), 0); }
    // Takes 8 bytes: 4 for whole, 2 for frac and 2 of padding, so that what follows starts on a
    // 4-byte boundary.
    void pos(SamplePos p) {
        i32(p.whole);
        u16(p.frac);
        zeros(2);
    }
    void f32(float v) {
        uint32_t bits;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void envelope(const envelope_def& e) {
        for (int v : {e.delay, e.attack, e.hold, e.decay, e.sustain, e.release, e.cut_release}) i16(v);
        // The reserved word is written as 0 whatever the record holds, completing 16 bytes.
        i16(0);
    }
};

// The fixed part adds up to SAMPLE_DEF_FILE_SIZE, 72 bytes: 8 up to length, 32 for the four
// positions, 24 from tuning_cents to sf2_end and 8 for the last two pointers. The file name
// follows it, so records in the sample dump can differ in length and must be read in sequence.
void put_sample(RecordWriter& w, const sample_def& s) {
    w.pointer();  // datos
    w.i32(s.length);
    w.pos(s.end_pos);
    w.pos(s.loop_start);
    w.pos(s.loop_end);
    w.pos(s.loop_length);
    w.i32(s.tuning_cents);
    w.u16(s.rate);
    w.i16(s.fine_tune);
    w.u8(s.root_key);
    w.u8(s.looped);
    w.zeros(2);  // reserved byte, alignment of info
    w.u16(s.info);
    w.u16(s.declared_info);
    w.i32(s.sf2_begin);
    w.i32(s.sf2_end);
    w.pointer();  // nombre_arch
    w.pointer();  // sample_name
    // A null name is written as length 0 with no characters; a name carries no terminator.
    const char* name = s.nombre_arch ? s.nombre_arch : "";
    size_t len = std::strlen(name);
    w.u16(static_cast<unsigned>(len));
    w.bytes.insert(w.bytes.end(), name, name + len);
}

void put_modulator(RecordWriter& w, const modulator_def& m) {
    w.f32(m.rate);
    w.i32(m.delay);
    w.i16(m.pitch_depth);
    w.i16(m.level_depth);
}

// One zone takes 36 bytes: 8 of ranges and padding, 8 of loop offsets, 4 of tuning and 16 of
// envelope.
void put_zone(RecordWriter& w, const zone_def& z) {
    for (unsigned v : {z.pri_nota, z.ult_nota, z.first_vel, z.last_vel, z.loop_on}) w.u8(v);
    w.zeros(3);
    w.i32(z.loop_start_ofs);
    w.i32(z.loop_end_ofs);
    w.i16(z.coarse_tune);
    w.i16(z.fine_tune);
    w.envelope(z.env);
}

// Writes all ZONE_MAX slots, used or not, which keeps the record at a fixed size: 20 bytes of
// header, 384 of zone_sample, 3 * 192 = 576 of per-zone bytes and 192 * 36 = 6912 of zones make
// INSTRUMENT_DEF_FILE_SIZE, 7892. sf2_first and sf2_count are not part of it.
void put_instrument(RecordWriter& w, const instrument_def& ins) {
    w.pointer();  // sf2_file
    for (unsigned v : {ins.zone_count, ins.key_divisor, ins.used}) w.u8(v);
    w.zeros(1);
    for (int v : {ins.modul, ins.envolv, ins.envolv2, ins.env_flt}) w.i16(v);
    w.u8(static_cast<uint8_t>(ins.flt_env_depth));
    w.u8(static_cast<uint8_t>(ins.pitch_env_depth));
    w.u8(static_cast<uint8_t>(ins.transpose));
    w.u8(ins.resonance);
    for (int16_t v : ins.zone_sample) w.i16(v);
    for (uint8_t v : ins.zone_level) w.u8(v);
    for (uint8_t v : ins.zone_cutoff) w.u8(v);
    for (uint8_t v : ins.zone_last_key) w.u8(v);
    for (const zone_def& z : ins.zones) put_zone(w, z);
}

void put_drum(RecordWriter& w, const drum_def& d) {
    w.u8(d.defined);
    w.u8(d.used);
    for (int v : {d.envolv, d.envolv2, d.env_flt}) w.i16(v);
    w.u8(static_cast<uint8_t>(d.flt_env_depth));
    w.u8(static_cast<uint8_t>(d.pitch_env_depth));
    w.u8(d.exclusive_class);
    w.u8(static_cast<uint8_t>(d.transpose));
    w.i16(d.sample);
    w.u8(d.level);
    w.u8(d.cutoff);
    w.u8(static_cast<uint8_t>(d.pan));
    // Padding after pan brings the record from 17 to DRUM_DEF_FILE_SIZE, 20 bytes; the SoundFont
    // zone range is left out.
    w.zeros(3);
}

void write_dump(const char* dir, const char* name, const RecordWriter& w) {
    char path[PATH_SIZE];
    if (path_resolve(path, name, PATH_SIZE, dir) == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", name);
        return;
    }
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", path);
        return;
    }
    // fwrite returns 0 for a size of 0, so without the empty test an empty table would be reported
    // as a failed write. As it is, it just leaves an empty file.
    if (!w.bytes.empty() && std::fwrite(w.bytes.data(), w.bytes.size(), 1, f) != 1) {
        error_report(error_code_now(), SALIR, " (%s)", path);
    }
    // Buffered bytes may be written out only here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(f) != 0) error_report(error_code_now(), SEGUIR, " (%s)", path);
}

template <typename T, typename Put>
RecordWriter records(T* const* table, int count, Put put) {
    RecordWriter w;
    for (int i = 0; i < count; i++) put(w, *table[i]);
    return w;
}

}  // namespace

void tables_dump(const InstrumentTables& t, const char* dir_local, FILE* out) {
    assert2(dir_local && out);
    std::fprintf(out, "\n\nmemory info:\n");
    std::fprintf(out, "\n  envelopes:        %4d / %-4d  %4d", t.total_dat_envolv, MAX_ENVOLV,
                 ENVELOPE_DEF_FILE_SIZE);
    std::fprintf(out, "\n  modulators:       %4d / %-4d  %4d", t.total_dat_modul, MAX_MODUL,
                 MODULATOR_DEF_FILE_SIZE);
    std::fprintf(out, "\n  samples:          %4d / %-4d  %4d", t.total_samples, MAX_SAMPLES,
                 SAMPLE_DEF_FILE_SIZE);
    std::fprintf(out, "\n  instruments:      %4d / %-4d  %4d", t.total_instruments, MAX_INSTRUM,
                 INSTRUMENT_DEF_FILE_SIZE);
    // SoundFont kits may fill the table past the definition language's limit.
    const int drum_room = t.total_drums > MAX_PERCUSION ? DRUM_TABLE_SIZE : MAX_PERCUSION;
    // With 80 drums this prints 80 / 1024; with 1500 it prints 1500 / 4096.
    std::fprintf(out, "\n  drums:            %4d / %-4d  %4d", t.total_drums, drum_room, DRUM_DEF_FILE_SIZE);
    std::fflush(out);

    write_dump(dir_local, "SAMPLES.BIN", records(t.samples, t.total_samples, put_sample));
    write_dump(dir_local, "ENVOLV.BIN",
               records(t.envelopes, t.total_dat_envolv,
                       [](RecordWriter& w, const envelope_def& e) { w.envelope(e); }));
    write_dump(dir_local, "MODUL.BIN", records(t.modulators, t.total_dat_modul, put_modulator));
    write_dump(dir_local, "INSTRUM.BIN", records(t.instruments, t.total_instruments, put_instrument));
    write_dump(dir_local, "PERCUS.BIN", records(t.drums, t.total_drums, put_drum));
}
