// The structural part of a SoundFont 2 file: the nine record arrays of its preset data and where its
// sample data begin. The sample frames themselves are read on demand by the sample store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Sf2PresetHeader {  // 38 bytes in the file
    char name[21];
    uint16_t preset;
    uint16_t bank;
    uint16_t bag_index;
    uint32_t library;
    uint32_t genre;
    uint32_t morphology;
};

struct Sf2Bag {  // 4 bytes
    uint16_t gen_index;
    uint16_t mod_index;
};

struct Sf2Modulator {  // 10 bytes
    uint16_t src_oper;
    uint16_t dest_oper;
    int16_t amount;
    uint16_t amt_src_oper;
    uint16_t trans_oper;
};

struct Sf2Generator {  // 4 bytes; ranges are the low and high byte of the amount
    uint16_t oper;
    uint16_t amount;
    int16_t signed_amount() const { return static_cast<int16_t>(amount); }
    uint8_t lo() const { return static_cast<uint8_t>(amount & 0xFF); }
    uint8_t hi() const { return static_cast<uint8_t>(amount >> 8); }
};

struct Sf2InstrumentHeader {  // 22 bytes
    char name[21];
    uint16_t bag_index;
};

struct Sf2SampleHeader {  // 46 bytes
    char name[21];
    uint32_t start;
    uint32_t end;
    uint32_t start_loop;
    uint32_t end_loop;
    uint32_t sample_rate;
    uint8_t original_key;
    int8_t correction;
    uint16_t sample_link;
    uint16_t sample_type;
};

struct sfinfo {
    int32_t smpl_offset = -1;  // first byte of the smpl chunk's data; -1 while not seen
    uint32_t smpl_size = 0;    // bytes of sample data
    // The ifil major version: 2, or 3 for a file whose samples may be Ogg Vorbis streams (0: no ifil).
    uint16_t version = 0;
    std::vector<Sf2PresetHeader> phdr;
    std::vector<Sf2Bag> pbag;
    std::vector<Sf2Modulator> pmod;
    std::vector<Sf2Generator> pgen;
    std::vector<Sf2InstrumentHeader> inst;
    std::vector<Sf2Bag> ibag;
    std::vector<Sf2Modulator> imod;
    std::vector<Sf2Generator> igen;
    std::vector<Sf2SampleHeader> shdr;
    // Which arrays were loaded (an array may be present and empty).
    uint16_t present = 0;
    // Why the last sf2_read refused the file, for the caller's message.
    char error[160] = "";
};

// The sample type bit of a sample header whose data are an Ogg Vorbis stream (SoundFont 3): its start
// and end are byte offsets into the smpl data, its loop points count frames of the decoded sample.
const uint16_t SF2_SAMPLE_VORBIS = 0x10;

void sf2_init(sfinfo* sf);
// 0 on success; -1 when the file cannot be opened (errno code set), is not a SoundFont of version 2 or 3,
// or is damaged (ERR_FORMATO set and sf->error says what is wrong).
int sf2_read(sfinfo* sf, const char* path);
// Same walk over a file image in memory (what sf2_read uses after reading the file).
int sf2_read_image(sfinfo* sf, const uint8_t* data, size_t size);
void sf2_free(sfinfo* sf);

enum Sf2Array : uint16_t {
    SF2_PHDR = 1 << 0,
    SF2_PBAG = 1 << 1,
    SF2_PMOD = 1 << 2,
    SF2_PGEN = 1 << 3,
    SF2_INST = 1 << 4,
    SF2_IBAG = 1 << 5,
    SF2_IMOD = 1 << 6,
    SF2_IGEN = 1 << 7,
    SF2_SHDR = 1 << 8,
};
