/*
 * Turns a Font into the bytes of a RIFF sfbk file. The build writes all sample data first, so that
 * each sample's region is known, then walks presets and instruments while running counters turn
 * the order of zones into bag, generator and modulator indices. Terminal records close the last
 * range of the preset and instrument tables, and the finished tables are wrapped in chunks and
 * lists. Nothing checks that targets or loop points are in range, so a test can describe a broken
 * font as well as a good one.
 */
#include "support/sf2_writer.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/vorbis_writer.h"

namespace sf2w {
namespace {

struct Bytes {
    std::vector<uint8_t> v;
    void u8(uint8_t x) { v.push_back(x); }
    // Low byte first whatever the host's byte order, as RIFF wants: 0x1234 becomes 34 12.
    void u16(uint16_t x) {
        u8(static_cast<uint8_t>(x));
        u8(static_cast<uint8_t>(x >> 8));
    }
    void u32(uint32_t x) {
        u16(static_cast<uint16_t>(x));
        u16(static_cast<uint16_t>(x >> 16));
    }
    void id(const char* s) { v.insert(v.end(), s, s + 4); }
    // A fixed 20-byte field padded with zeros. A name of 20 bytes or more is cut and has no
    // terminating zero.
    void name(const std::string& s) {
        char buf[20] = {};
        std::memcpy(buf, s.data(), s.size() < 20 ? s.size() : 20);
        v.insert(v.end(), buf, buf + 20);
    }
    void append(const std::vector<uint8_t>& other) { v.insert(v.end(), other.begin(), other.end()); }
};

// The size field leaves out the pad byte: 3 bytes of data give a size of 3 but 12 bytes in all, so
// the next chunk starts at an even offset.
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& data) {
    Bytes b;
    b.id(id);
    b.u32(static_cast<uint32_t>(data.size()));
    b.append(data);
    if (data.size() & 1) b.u8(0);
    return b.v;
}

std::vector<uint8_t> list(const char* id, const char* type, const std::vector<std::vector<uint8_t>>& parts) {
    Bytes body;
    body.id(type);
    for (const auto& p : parts) body.append(p);
    return chunk(id, body.v);
}

// Running totals in records, not bytes, over all the zones of one side; presets and instruments
// each need their own, because their tables are indexed separately.
struct Counts {
    uint16_t gens = 0, bags = 0, mods = 0;
};

// Writes bags, generators and modulators for a list of zones (a global zone has target -1).
void zones_out(const std::vector<Zone>& zones, uint16_t link_gen, Bytes& bags, Bytes& gens, Bytes& mods,
               Counts& n) {
    uint16_t& gen_count = n.gens;
    // A bag holds the counts from before its zone's records, so it points at the zone's first
    // generator and modulator; the next bag gives the end. A first zone with two generators and a
    // target takes three records, and the second bag then says 3.
    for (const auto& [zone_gens, target, zone_mods] : zones) {
        bags.u16(gen_count);
        bags.u16(n.mods);
        n.bags++;
        for (const Modulator& m : zone_mods) {
            mods.u16(m.src);
            mods.u16(m.dest);
            mods.u16(static_cast<uint16_t>(m.amount));
            mods.u16(m.amt_src);
            mods.u16(m.trans);
            n.mods++;
        }
        for (const auto& [g, a] : zone_gens) {
            gens.u16(g);
            gens.u16(a);
            gen_count++;
        }
        // The link comes after the zone's other generators because the format ends a zone's list
        // there. A global zone has none, which is how a reader tells it apart.
        if (target >= 0) {
            gens.u16(link_gen);
            gens.u16(static_cast<uint16_t>(target));
            gen_count++;
        }
    }
}

// Where a sample's data lie in the smpl chunk: frames for 16-bit data, bytes for an Ogg Vorbis stream.
struct Region {
    uint32_t start = 0, end = 0;
};

Region sample_out(const Sample& s, Bytes& smpl) {
    if (s.vorbis) {
        const auto start = static_cast<uint32_t>(smpl.v.size());
        smpl.append(s.stream.empty() ? vorbis_encode(s.frames, s.rate) : s.stream);
        return {start, static_cast<uint32_t>(smpl.v.size())};
    }
    // Frames are addressed in 16-bit units, so they must begin at an even byte: after a stream of
    // 101 bytes, one zero is added and the sample starts at frame 51.
    if (smpl.v.size() % 2 != 0) smpl.u8(0);  // after an odd-sized stream
    const auto start = static_cast<uint32_t>(smpl.v.size() / 2);
    for (int16_t f : s.frames) smpl.u16(static_cast<uint16_t>(f));
    for (int i = 0; i < 46; i++) smpl.u16(0);  // the format asks for 46 zero frames after each sample
    // The end leaves out the 46 zero frames: 64 frames from 0 give the region 0 to 64, while the
    // next sample starts at frame 110.
    return {start, start + static_cast<uint32_t>(s.frames.size())};
}

uint16_t version_of(const Font& font) {
    if (font.version != 0) return font.version;
    for (const Sample& s : font.samples)
        if (s.vorbis) return 3;
    return 2;
}

}  // namespace

std::vector<uint8_t> build(const Font& font) {
    Bytes smpl;
    std::vector<Region> regions;
    for (const Sample& s : font.samples) regions.push_back(sample_out(s, smpl));

    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr, pmod, imod;
    Counts pn, in_n;
    for (const Preset& p : font.presets) {
        phdr.name(p.name);
        phdr.u16(p.preset);
        phdr.u16(p.bank);
        // Must be read before zones_out advances the counter: it is the index of this preset's
        // first bag, and the following record's index ends its range.
        phdr.u16(pn.bags);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        std::vector<Zone> zones;
        // A global zone has to be the first of its preset or instrument.
        if (p.has_global) zones.push_back({p.global, -1});
        zones.insert(zones.end(), p.zones.begin(), p.zones.end());
        zones_out(zones, 41, pbag, pgen, pmod, pn);
    }
    // The terminal preset is no real one; its bag index ends the last preset's range.
    phdr.name("EOP");
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(pn.bags);
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    // One bag past the last zone, which closes that zone's generator and modulator ranges.
    pbag.u16(pn.gens);
    pbag.u16(pn.mods);
    pgen.u32(0);

    for (const Instrument& in : font.instruments) {
        inst.name(in.name);
        inst.u16(in_n.bags);
        std::vector<Zone> zones;
        if (in.has_global) zones.push_back({in.global, -1});
        zones.insert(zones.end(), in.zones.begin(), in.zones.end());
        zones_out(zones, 53, ibag, igen, imod, in_n);
    }
    inst.name("EOI");
    inst.u16(in_n.bags);
    ibag.u16(in_n.gens);
    ibag.u16(in_n.mods);
    igen.u32(0);

    for (size_t i = 0; i < font.samples.size(); i++) {
        const Sample& s = font.samples[i];
        const Region r = regions[i];
        // An Ogg Vorbis sample's loop counts frames of the decoded sample.
        const uint32_t loop_base = s.vorbis ? 0 : r.start;
        shdr.name(s.name);
        shdr.u32(r.start);
        shdr.u32(r.end);
        // With a sample at frame 110 and a loop from 8 to 56, 16-bit data get 118 and 166, an Ogg
        // Vorbis sample 8 and 56.
        shdr.u32(loop_base + s.loop_start);
        shdr.u32(loop_base + s.loop_end);
        shdr.u32(s.rate);
        shdr.u8(s.key);
        shdr.u8(static_cast<uint8_t>(s.correction));
        shdr.u16(s.link);
        // Bit 0x10 marks the data as compressed, so a mono type 1 becomes 0x11.
        shdr.u16(static_cast<uint16_t>(s.vorbis ? s.type | 0x10 : s.type));
    }
    if (font.write_eos_sample) {
        shdr.name("EOS");
        for (int i = 0; i < 5; i++) shdr.u32(0);
        shdr.u8(0);
        shdr.u8(0);
        shdr.u16(0);
        shdr.u16(0);
    }
    for (Bytes* m : {&pmod, &imod}) m->v.insert(m->v.end(), 10, 0);  // the terminal record

    Bytes ifil;
    ifil.u16(version_of(font));
    ifil.u16(1);
    std::vector<std::vector<uint8_t>> info = {chunk("ifil", ifil.v),
                                              chunk("INAM", {'t', 'e', 's', 't', 0, 0})};
    if (!font.extra_info_text.empty()) info.push_back(chunk("ICMT", font.extra_info_text));
    std::vector<std::vector<uint8_t>> sdta = {chunk("smpl", smpl.v)};
    // One low-order byte for each 16-bit word of smpl.
    if (font.add_sm24) sdta.push_back(chunk("sm24", std::vector<uint8_t>(smpl.v.size() / 2, 0)));
    std::vector<std::vector<uint8_t>> pdta = {
        chunk("phdr", phdr.v), chunk("pbag", pbag.v), chunk("pmod", pmod.v),
        chunk("pgen", pgen.v), chunk("inst", inst.v), chunk("ibag", ibag.v),
        chunk("imod", imod.v), chunk("igen", igen.v), chunk("shdr", shdr.v)};
    return list("RIFF", "sfbk",
                {list("LIST", "INFO", info), list("LIST", "sdta", sdta), list("LIST", "pdta", pdta)});
}

void write_file(const std::string& path, const Font& font) {
    // Built before the file is opened, so a sample that fails to encode leaves no empty file
    // behind.
    std::vector<uint8_t> bytes = build(font);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Font minimal_font() {
    Font font;
    font.samples.push_back(Sample{});
    Instrument in;
    in.zones.push_back(Zone{{}, 0});
    font.instruments.push_back(in);
    Preset p;
    p.zones.push_back(Zone{{}, 0});
    font.presets.push_back(p);
    return font;
}

}  // namespace sf2w
