// Assembles small Standard MIDI Files for the tests from readable events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/sample_files.h"

// One track's event bytes; every event starts with its delta time.
struct MidiTrack {
    Bytes bytes;
    MidiTrack& raw(uint32_t delta, std::initializer_list<uint8_t> event);
    MidiTrack& on(uint32_t delta, int ch, int key, int vel = 100) {
        return raw(delta, {uint8_t(0x90 | ch), uint8_t(key), uint8_t(vel)});
    }
    MidiTrack& off(uint32_t delta, int ch, int key) {
        return raw(delta, {uint8_t(0x80 | ch), uint8_t(key), 0});
    }
    MidiTrack& cc(uint32_t delta, int ch, int num, int val) {
        return raw(delta, {uint8_t(0xB0 | ch), uint8_t(num), uint8_t(val)});
    }
    MidiTrack& program(uint32_t delta, int ch, int prog) {
        return raw(delta, {uint8_t(0xC0 | ch), uint8_t(prog)});
    }
    MidiTrack& tempo(uint32_t delta, uint32_t us);
    MidiTrack& meta(uint32_t delta, int type, const std::string& data);
    // data without the leading 0xF0; the length is written before it.
    MidiTrack& sysex(uint32_t delta, std::initializer_list<uint8_t> data);
    MidiTrack& end(uint32_t delta = 0) { return raw(delta, {0xFF, 0x2F, 0x00}); }
};

void midi_put_vlq(Bytes& b, uint32_t v);
Bytes midi_chunk(const char* id, const Bytes& data);
Bytes midi_header(int format, int tracks, int division, int size = 6);
// A whole file: header then one "MTrk" per track; declared < 0 declares the tracks given.
Bytes midi_file_bytes(const std::vector<MidiTrack>& tracks, int division = 96, int format = 1,
                      int declared = -1);
Bytes operator+(Bytes a, const Bytes& b);
