/*
 * Walks the nested chunks of a SoundFont and fills an sfinfo with its preset records and the
 * position of its sample data. sf2_read and sf2_read_image wrap a file or a memory block in a
 * ByteSource and hand it to walk, whose Walker checks the outer header, then descends through
 * chunk into the lists it knows and gives the chunks inside them to leaf. Record arrays are loaded
 * and decoded, while the sample data are only located. A failure returns -1 up the recursion, and
 * walk then empties the sfinfo but keeps the message.
 */
#include "instruments/sf2_reader.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/le_bytes.h"
#include "core/paths.h"
#include "core/strings.h"

namespace {

// Where the walk reads from: the file itself (a SoundFont may be hundreds of megabytes and only its
// small preset data are wanted) or an image in memory.
struct ByteSource {
    FILE* file = nullptr;
    const uint8_t* image = nullptr;
    uint64_t size = 0;

    bool read_at(uint64_t pos, void* dest, uint64_t n) const {
        // Written as a subtraction because pos + n could wrap round; testing pos first keeps size
        // - pos from wrapping too. With size 100, pos 96 and n 8, 8 > 4 refuses the read.
        if (pos > size || n > size - pos) return false;
        if (n == 0) return true;  // an empty chunk has no buffer to copy into
        if (image != nullptr) {
            std::memcpy(dest, image + pos, n);
            return true;
        }
        if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0) return false;
        return std::fread(dest, 1, n, file) == n;
    }
};

const int MAX_DEPTH = 4;  // RIFF sfbk > LIST > leaf; anything deeper is not a SoundFont

void name20(char* dest, const uint8_t* p) {
    std::memcpy(dest, p, 20);
    dest[20] = '\0';  // a name may fill all 20 bytes without a terminator
}

// The decoders pick fields from fixed offsets of the packed little-endian record instead of
// copying the struct, whose layout differs: names have one more byte and the compiler may pad.
// Here 20 + 3 * 2 + 3 * 4 gives the 38 bytes load_records steps by.
void decode(Sf2PresetHeader& r, const uint8_t* p) {
    name20(r.name, p);
    r.preset = le_get16(p + 20);
    r.bank = le_get16(p + 22);
    r.bag_index = le_get16(p + 24);
    r.library = le_get32(p + 26);
    r.genre = le_get32(p + 30);
    r.morphology = le_get32(p + 34);
}
void decode(Sf2Bag& r, const uint8_t* p) {
    r.gen_index = le_get16(p);
    r.mod_index = le_get16(p + 2);
}
void decode(Sf2Modulator& r, const uint8_t* p) {
    r.src_oper = le_get16(p);
    r.dest_oper = le_get16(p + 2);
    r.amount = static_cast<int16_t>(le_get16(p + 4));
    r.amt_src_oper = le_get16(p + 6);
    r.trans_oper = le_get16(p + 8);
}
void decode(Sf2Generator& r, const uint8_t* p) {
    r.oper = le_get16(p);
    r.amount = le_get16(p + 2);
}
void decode(Sf2InstrumentHeader& r, const uint8_t* p) {
    name20(r.name, p);
    r.bag_index = le_get16(p + 20);
}
void decode(Sf2SampleHeader& r, const uint8_t* p) {
    name20(r.name, p);
    r.start = le_get32(p + 20);
    r.end = le_get32(p + 24);
    r.start_loop = le_get32(p + 28);
    r.end_loop = le_get32(p + 32);
    r.sample_rate = le_get32(p + 36);
    r.original_key = p[40];
    // Stored as a signed byte, so 0xFE must become -2 and not 254.
    r.correction = static_cast<int8_t>(p[41]);
    r.sample_link = le_get16(p + 42);
    r.sample_type = le_get16(p + 44);
}

struct Walker {
    sfinfo* sf;
    const ByteSource& src;

    // Formats take id first and value second, so a message with no chunk to name still starts with
    // %s. Returning -1 lets callers report and give up in one statement.
    int fail(const char* fmt, const char* id, uint64_t value) {
        bsprintf(sf->error, sizeof sf->error, fmt, id, static_cast<unsigned long long>(value));
        error_set(ERR_FORMATO);
        return -1;
    }

    // Bytes is the record's size in the file, not sizeof(Record): an inst chunk of 66 bytes gives
    // 66 / 22 = 3 records. An empty chunk passes too, leaving the array empty with its present bit
    // set.
    template <typename Record, size_t Bytes>
    int load_records(std::vector<Record>& array, Sf2Array bit, const char* id, uint64_t pos, uint32_t size) {
        if (size % Bytes != 0)
            return fail("chunk '%s' of %llu bytes is not a whole number of records", id, size);
        if (sf->present & bit) return fail("chunk '%s' appears twice (at byte %llu)", id, pos);
        std::vector<uint8_t> raw(size);
        if (!src.read_at(pos, raw.data(), size)) return fail("chunk '%s' is cut short at byte %llu", id, pos);
        array.resize(size / Bytes);
        for (size_t i = 0; i < array.size(); i++) decode(array[i], raw.data() + i * Bytes);
        sf->present |= bit;
        return 0;
    }

    int leaf(const char* id, uint64_t pos, uint32_t size) {
        if (!std::strcmp(id, "ifil") || !std::strcmp(id, "iver")) {
            if (size != 4) return fail("version chunk '%s' has %llu bytes instead of 4", id, size);
            if (!std::strcmp(id, "ifil")) return version(pos);
            return 0;
        }
        if (!std::strcmp(id, "smpl")) {
            // smpl_offset is a signed 32-bit field with -1 for not seen, so a larger position
            // cannot be stored.
            if (pos > 0x7FFFFFFF) return fail("sample chunk '%s' starts beyond 2 GB (byte %llu)", id, pos);
            sf->smpl_offset = static_cast<int32_t>(pos);
            sf->smpl_size = size;
            return 0;
        }
        if (!std::strcmp(id, "phdr"))
            return load_records<Sf2PresetHeader, 38>(sf->phdr, SF2_PHDR, id, pos, size);
        if (!std::strcmp(id, "pbag")) return load_records<Sf2Bag, 4>(sf->pbag, SF2_PBAG, id, pos, size);
        if (!std::strcmp(id, "pmod"))
            return load_records<Sf2Modulator, 10>(sf->pmod, SF2_PMOD, id, pos, size);
        if (!std::strcmp(id, "pgen")) return load_records<Sf2Generator, 4>(sf->pgen, SF2_PGEN, id, pos, size);
        if (!std::strcmp(id, "inst"))
            return load_records<Sf2InstrumentHeader, 22>(sf->inst, SF2_INST, id, pos, size);
        if (!std::strcmp(id, "ibag")) return load_records<Sf2Bag, 4>(sf->ibag, SF2_IBAG, id, pos, size);
        if (!std::strcmp(id, "imod"))
            return load_records<Sf2Modulator, 10>(sf->imod, SF2_IMOD, id, pos, size);
        if (!std::strcmp(id, "igen")) return load_records<Sf2Generator, 4>(sf->igen, SF2_IGEN, id, pos, size);
        if (!std::strcmp(id, "shdr"))
            return load_records<Sf2SampleHeader, 46>(sf->shdr, SF2_SHDR, id, pos, size);
        // INFO texts, sample names, the 24-bit sample chunk and anything unknown are skipped by size.
        return 0;
    }

    int version(uint64_t pos) {
        uint8_t v[2];
        if (!src.read_at(pos, v, 2)) return fail("chunk '%s' is cut short at byte %llu", "ifil", pos);
        sf->version = le_get16(v);
        if (sf->version != 2 && sf->version != 3)
            return fail("%sSoundFont version %llu is not supported", "", sf->version);
        return 0;
    }

    // Only the Ogg Vorbis streams of a version 3 file may leave the sample data an odd number of bytes.
    int check_sample_data() {
        // Tested after the walk because ifil may follow smpl. Without an ifil chunk the version is
        // still 0, so an odd size is refused then as well.
        if (sf->smpl_offset >= 0 && sf->smpl_size % 2 != 0 && sf->version != 3)
            return fail("sample chunk '%s' has an odd size (%llu bytes)", "smpl", sf->smpl_size);
        return 0;
    }

    int top(uint64_t size) {
        uint8_t header[12];
        if (size < 12 || !src.read_at(0, header, 12)) return fail("%snot a SoundFont (%llu bytes)", "", size);
        if (std::memcmp(header, "RIFF", 4) != 0) return fail("%snot a SoundFont (no RIFF header)", "", 0);
        if (std::memcmp(header + 8, "sfbk", 4) != 0) {
            char form[5] = {};
            std::memcpy(form, header + 8, 4);
            for (char& c : form)
                if (c != '\0' && (c < ' ' || c > '~')) c = '?';
            return fail("not a SoundFont (a RIFF file of form '%s')", form, 0);
        }
        uint64_t next = 0;
        // chunk reads the same header again, as an ordinary chunk at depth 0. next is not looked
        // at afterwards, so bytes behind the outer chunk are ignored.
        if (chunk(0, size, 0, &next) != 0) return -1;
        return check_sample_data();
    }

    static bool is_container(const char* id, const char* type) {
        if (!std::strcmp(id, "RIFF")) return !std::strcmp(type, "sfbk");
        if (!std::strcmp(id, "LIST"))
            return !std::strcmp(type, "INFO") || !std::strcmp(type, "sdta") || !std::strcmp(type, "pdta");
        return false;
    }

    // Tells whether a chunk could start at pos: a whole header, a printable id and a size that
    // stays inside the limit. It only helps to place the pad byte, so false is not an error.
    bool header_fits(uint64_t pos, uint64_t limit) const {
        uint8_t header[8];
        if (pos > limit || limit - pos < 8 || !src.read_at(pos, header, 8)) return false;
        for (int i = 0; i < 4; i++)
            if (header[i] < ' ' || header[i] > '~') return false;
        return le_get32(header + 4) <= limit - pos - 8;
    }

    // RIFF pads an odd chunk to even length, but SoundFont 3 writers leave the Ogg Vorbis sample data
    // unpadded: the pad byte is skipped only when a chunk header follows it.
    uint64_t after(uint64_t end, uint64_t limit, bool odd) const {
        // The padded position wins if both look like headers, and also if neither does. For odd
        // data ending at 101, 102 is tried first, then 101. At the end of a list the result may be
        // one past limit, which still ends the loop in chunk.
        if (!odd || header_fits(end + 1, limit) || !header_fits(end, limit)) return end + odd;
        return end;
    }

    // Walks the chunk at pos; stores in *next the position after it.
    int chunk(uint64_t pos, uint64_t limit, int depth, uint64_t* next) {
        uint8_t header[8];
        if (!src.read_at(pos, header, 8)) return fail("%sa chunk header is cut short at byte %llu", "", pos);
        char id[5] = {};
        std::memcpy(id, header, 4);
        uint32_t size = le_get32(header + 4);
        uint64_t data = pos + 8;
        // The callers make sure of 8 bytes at pos, so data cannot exceed limit; otherwise the
        // subtraction would wrap to a huge value.
        if (size > limit - data) return fail("chunk '%s' runs past the end of the file (byte %llu)", id, pos);
        *next = after(data + size, limit, size & 1);
        if (!std::strcmp(id, "RIFF") || !std::strcmp(id, "LIST")) {
            if (size < 4) return fail("list chunk '%s' too short at byte %llu", id, pos);
            char type[5] = {};
            if (!src.read_at(data, type, 4)) return fail("list chunk '%s' cut short at byte %llu", id, pos);
            // *next is already set, so returning here passes over the whole list.
            if (!is_container(id, type)) return 0;
            if (depth >= MAX_DEPTH) return fail("chunk '%s' nested too deeply at byte %llu", id, pos);
            uint64_t end = data + size;
            // p goes in by value as the position and by address as the result. It grows by at
            // least 8, even for an empty chunk, so the loop ends.
            for (uint64_t p = data + 4; p < end;) {
                if (end - p < 8) break;  // trailing padding shorter than a header
                if (chunk(p, end, depth + 1, &p) != 0) return -1;
            }
            return 0;
        }
        return leaf(id, data, size);
    }
};

// Clearing first lets one sfinfo be read into repeatedly; leftover present bits would make
// load_records report duplicates. After a failure no partly loaded arrays remain.
int walk(sfinfo* sf, const ByteSource& src) {
    sf2_free(sf);
    sf->error[0] = '\0';
    Walker w{sf, src};
    if (w.top(src.size) != 0) {
        sf2_free(sf);
        return -1;
    }
    return 0;
}

}  // namespace

void sf2_init(sfinfo* sf) {
    sf2_free(sf);
    sf->error[0] = '\0';
}

int sf2_read(sfinfo* sf, const char* path) {
    char on_disk[PATH_SIZE];
    cad_copy(on_disk, path, PATH_SIZE);
    FILE* f = path_fopen_nocase(on_disk, PATH_SIZE, "rb");
    if (f == nullptr) {
        error_set(error_code_now());
        return -1;
    }
    ByteSource src;
    src.file = f;
    int r = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size >= 0) {
            src.size = static_cast<uint64_t>(size);
            r = walk(sf, src);
        }
    }
    std::fclose(f);
    return r;
}

// The image is borrowed only for the call, as the records are decoded into the sfinfo's own
// vectors. smpl_offset then counts from the start of the image.
int sf2_read_image(sfinfo* sf, const uint8_t* data, size_t size) {
    ByteSource src;
    src.image = data;
    src.size = size;
    return walk(sf, src);
}

// Leaves error alone, since walk calls this after a failure and the message must survive for the
// caller.
void sf2_free(sfinfo* sf) {
    sf->smpl_offset = -1;
    sf->smpl_size = 0;
    sf->version = 0;
    sf->phdr.clear();
    sf->pbag.clear();
    sf->pmod.clear();
    sf->pgen.clear();
    sf->inst.clear();
    sf->ibag.clear();
    sf->imod.clear();
    sf->igen.clear();
    sf->shdr.clear();
    sf->present = 0;
}
