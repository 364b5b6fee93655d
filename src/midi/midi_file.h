// A Standard MIDI File held whole in memory: chunk and header checks, track starts, and the decoding of
// one event of one track in place.
#pragma once

#include <cstdint>

const int MAX_TRACKS = 128;
const int TRACK_TEXT_SIZE = 30;  // 29 characters and a terminating zero
const uint8_t NO_CHANNEL = 255;

struct MidiFile {
    uint8_t* mus_ptr = nullptr;  // the file image
    long size = 0;
    const uint8_t* end = nullptr;
    const uint8_t* smf = nullptr;  // the Standard MIDI File inside the image (past a RIFF wrapper)
    long smf_size = 0;
    char name[260] = "";  // for messages
    uint16_t format = 0;
    uint16_t division = 0;  // ticks per quarter note
    int num_tracks = 0;     // declared, 1..128
    const uint8_t* track_start[MAX_TRACKS] = {};
    const uint8_t* track_end[MAX_TRACKS] = {};  // end of the track's chunk data (bounded by the image)
    const uint8_t* cursor[MAX_TRACKS] = {};
    uint8_t running_status[MAX_TRACKS] = {};
    char track_name[MAX_TRACKS][TRACK_TEXT_SIZE] = {};
    char track_text[MAX_TRACKS][TRACK_TEXT_SIZE] = {};
    uint8_t single_channel[MAX_TRACKS] = {};
    int lyrics_found = 0;
    int lyrics_track = 0;
    int lyrics_meta = 1;  // the meta type of the lyrics track's lyric events: 1 text, 5 lyric
    int lyric_count = 0;  // lyric events passed during playback
    int current_track = 0;
};

enum MidiEventKind : int {
    EV_END,      // end of track: the meta event, the chunk's end, or a malformed event
    EV_CHANNEL,  // status 0x80..0xEF with d1, d2
    EV_SYSEX,    // data/len: the bytes after the length
    EV_META,     // meta_type, data/len
    EV_SKIP,     // system common or real-time: nothing to do
};

struct MidiEvent {
    MidiEventKind kind = EV_SKIP;
    uint8_t status = 0;
    uint8_t d1 = 0, d2 = 0;
    uint8_t meta_type = 0;
    const uint8_t* data = nullptr;
    uint32_t len = 0;
};

// Reads the named file into a new image. 0, or -1 with the error code set. Only a regular file is
// read: a directory, FIFO or device is refused without waiting on it.
int midi_read_file(MidiFile& mf, const char* name);
// The same in two steps, so that the reading needs no lock on the song: the file's bytes (mem_alloc'd;
// null with the error code set), then the image handed to the song, which frees it.
uint8_t* midi_read_image(const char* name, long* size);
void midi_adopt_image(MidiFile& mf, uint8_t* image, long size, const char* name);
// Takes an image already in memory (copied into a new allocation); the name is kept for messages.
int midi_load_bytes(MidiFile& mf, const uint8_t* data, long size, const char* name);
// Checks chunks and header and records the track starts. 0, or -1 with error 50.
int midi_parse(MidiFile& mf);
// Releases the image; -1 when there is none.
int midi_free(MidiFile& mf);

// Decodes the event at track t's cursor (just past its delta time) and moves the cursor past it.
// Acting on the event is the caller's part.
MidiEventKind midi_decode_event(MidiFile& mf, int t, MidiEvent& ev);
// Reads the delta time at track t's cursor. A quantity cut off by the chunk's end reads as 0 and leaves
// the cursor at the end, so the next decode ends the track.
uint32_t midi_read_delta(MidiFile& mf, int t);

// The standard variable-length quantity at *p, never reading at or past end; -1 when cut off.
int64_t midi_read_vlq(const uint8_t*& p, const uint8_t* end);
uint16_t midi_be16(const uint8_t* p);
uint32_t midi_be32(const uint8_t* p);

// Microseconds per quarter note of a set-tempo event; 0 when it has fewer than 3 bytes.
inline int midi_meta_tempo(const MidiEvent& ev) {
    return ev.len >= 3 ? (ev.data[0] << 16) | (ev.data[1] << 8) | ev.data[2] : 0;
}

// Copies at most 29 bytes of a text event and a terminating zero.
void midi_copy_text(char* dest, const uint8_t* text, uint32_t len);
// The karaoke tests on a track name of the current track, while no lyrics track is known.
void midi_karaoke_test(MidiFile& mf, const uint8_t* name, uint32_t len);
// Whether a meta event of this type on track t is one of the song's lyrics.
inline bool midi_is_lyric(const MidiFile& mf, int t, int meta_type) {
    return mf.lyrics_found && mf.lyrics_track == t && mf.lyrics_meta == meta_type;
}
// Clears running status, track names and texts, the lyrics marker and counter.
void midi_clear_tracks(MidiFile& mf);
