/*
 * Assembles MIDI files in memory: track methods append a delta time and an event, and the file
 * function wraps the tracks in chunks behind a header.
 */
#include "support/midi_writer.h"

void midi_put_vlq(Bytes& b, uint32_t v) {
    // Five groups of seven bits cover 32 bits. They are collected from the lowest and written from
    // the highest, with the top bit set on all but the last: 200 becomes 81 48.
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n > 1) b.push_back(groups[--n] | 0x80);
    b.push_back(groups[0]);
}

MidiTrack& MidiTrack::raw(uint32_t delta, std::initializer_list<uint8_t> event) {
    midi_put_vlq(bytes, delta);
    bytes.insert(bytes.end(), event);
    return *this;
}

MidiTrack& MidiTrack::tempo(uint32_t delta, uint32_t us) {
    // Three bytes, highest first: 500000 gives 07 A1 20.
    return raw(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

MidiTrack& MidiTrack::meta(uint32_t delta, int type, const std::string& data) {
    raw(delta, {0xFF, uint8_t(type)});
    midi_put_vlq(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

MidiTrack& MidiTrack::sysex(uint32_t delta, std::initializer_list<uint8_t> data) {
    raw(delta, {0xF0});
    // The length excludes the F0, and a closing F7 must be part of data.
    midi_put_vlq(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), data);
    return *this;
}

Bytes midi_chunk(const char* id, const Bytes& data) {
    Bytes b(id, id + 4);
    const uint32_t n = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(n >> shift));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes midi_header(int format, int tracks, int division, int size) {
    Bytes d = {uint8_t(format >> 8), uint8_t(format),        uint8_t(tracks >> 8),
               uint8_t(tracks),      uint8_t(division >> 8), uint8_t(division)};
    // A size above 6 pads with zeros and a smaller one cuts fields.
    d.resize(size_t(size), 0);
    return midi_chunk("MThd", d);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes midi_file_bytes(const std::vector<MidiTrack>& tracks, int division, int format, int declared) {
    // A negative declared count means the real number of tracks.
    Bytes file = midi_header(format, declared < 0 ? int(tracks.size()) : declared, division);
    for (const MidiTrack& t : tracks) file = file + midi_chunk("MTrk", t.bytes);
    return file;
}
