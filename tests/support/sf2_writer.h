// Writes small SoundFont 2 files for tests: a few presets, instruments and zones with chosen generators.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sf2w {

using Gens = std::vector<std::pair<uint16_t, uint16_t>>;  // (generator, amount) in file order

inline uint16_t range(int lo, int hi) {
    return static_cast<uint16_t>(lo | hi << 8);
}
inline uint16_t amount(int value) {
    return static_cast<uint16_t>(static_cast<int16_t>(value));
}

struct Sample {
    std::string name = "sine";
    std::vector<int16_t> frames = std::vector<int16_t>(64, 0);
    uint32_t rate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
    uint32_t loop_start = 8;  // frame positions relative to the sample's own start
    uint32_t loop_end = 56;
    uint16_t type = 1;  // mono
    uint16_t link = 0;
    // An Ogg Vorbis sample (SoundFont 3): the frames are encoded when the font is built, or `stream` is
    // written as it is when it holds bytes (to give damaged data).
    bool vorbis = false;
    std::vector<uint8_t> stream = {};
};

struct Modulator {
    uint16_t src = 0, dest = 0;
    int16_t amount = 0;
    uint16_t amt_src = 0, trans = 0;
};

struct Zone {
    Gens gens;       // the writer appends sampleID (instrument zone) or instrument (preset zone)
    int target = 0;  // sample index or instrument index
    std::vector<Modulator> mods = {};
};

struct Instrument {
    std::string name = "inst";
    bool has_global = false;
    Gens global;  // generators of the global zone (has no sampleID)
    std::vector<Zone> zones;
};

struct Preset {
    std::string name = "preset";
    uint16_t preset = 0;
    uint16_t bank = 0;
    bool has_global = false;
    Gens global;
    std::vector<Zone> zones;
};

struct Font {
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
    bool write_eos_sample = true;
    std::vector<uint8_t> extra_info_text;  // an INAM text of any length, to test long INFO texts
    bool add_sm24 = false;                 // a 24-bit sample chunk the reader must skip
    uint16_t version = 0;                  // ifil major; 0: 3 when a sample is Ogg Vorbis, else 2
};

std::vector<uint8_t> build(const Font& font);
void write_file(const std::string& path, const Font& font);
// A one-preset, one-instrument, one-zone font over a single sample: the smallest useful file.
Font minimal_font();

}  // namespace sf2w
