/*
 * Loads a MIDI file whole into memory, finds its tracks and decodes their events one at a time. An
 * image is read or copied in first, then midi_parse locates the Standard MIDI File and records
 * where each track starts and ends. Playback then alternates midi_read_delta and midi_decode_event
 * on a track's cursor, which both of them advance. Event data points into the image, so the image
 * must outlive its use. A malformed track ends early instead of failing the file.
 */
#include "midi/midi_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"

namespace {

const char* const MSG_CHUNK_SHORT = "The chunk has less bytes than expected";
const char* const MSG_CHUNK_LONG = "The chunk has more bytes than expected";
const char* const MSG_FORMAT = "The MIDI file format is not 0, 1 or 2";
const char* const MSG_NO_TRACKS = "The MIDI file has no tracks";
const char* const MSG_FORMAT0 = "The MIDI file format is 0, but has more than one track";
const char* const MSG_TOO_MANY = "The MIDI file has too many tracks";
const char* const MSG_SMPTE = "The delta-time values are in SMPTE (not yet implemented)";
const char* const MSG_UNKNOWN = "Unknown chunk type";

// Sets the error and returns the failure value together, so a parsing step can leave with a single
// return.
int fail_format() {
    error_set(ERR_FORMATO);
    return -1;
}

// RIFF sizes are little-endian, unlike those of MIDI chunks: bytes 10 27 00 00 give 0x2710 =
// 10000.
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// A RIFF "RMID" form carries a Standard MIDI File in its "data" chunk.
int find_smf(MidiFile& mf) {
    const uint8_t* p = mf.mus_ptr;
    const long n = mf.size;
    // Without a RIFF wrapper the whole image is taken as the MIDI file.
    mf.smf = p;
    mf.smf_size = n;
    if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "RMID", 4) != 0) return 0;
    // The first chunk follows the 12 bytes of "RIFF", size and form type.
    long pos = 12;
    while (pos + 8 <= n) {
        const long size = le32(p + pos + 4);
        if (std::memcmp(p + pos, "data", 4) == 0) {
            mf.smf = p + pos + 8;
            // A "data" chunk that claims more than is left is cut to the image: with n = 100, pos
            // = 12 and size = 500, 80 bytes remain.
            mf.smf_size = size < n - pos - 8 ? size : n - pos - 8;
            return 0;
        }
        // RIFF chunks are padded to an even length, so a size of 5 advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return fail_format();
}

// A file of nothing but empty unknown chunks would otherwise give a message per 8 bytes.
const long CHUNK_WARNINGS_SHOWN = 10;

// The chunk warnings of one file: the first few shown, the rest counted once at the end.
struct ChunkWarnings {
    const MidiFile& mf;
    long count = 0;
    explicit ChunkWarnings(const MidiFile& file) : mf(file) {}
    // Runs on whichever return parse_chunks takes. The summary message could change errno, hence
    // the save and restore.
    ~ChunkWarnings() {
        const int code = errno;  // the parse's verdict, for the caller to report
        if (count > CHUNK_WARNINGS_SHOWN)
            error_message(SEGUIR, "... and %ld more (%s)", count - CHUNK_WARNINGS_SHOWN, mf.name);
        errno = code;
    }
    void warn(const char* msg, const uint8_t* id, unsigned long size) {
        // Counting goes on after the limit: 25 warnings show ten and then "... and 15 more".
        if (++count > CHUNK_WARNINGS_SHOWN) return;
        error_message(SEGUIR, "%s (%s -> %.4s, %lu bytes)", msg, mf.name, reinterpret_cast<const char*>(id),
                      size);
    }
};

// The header's three words. 0, or -1 when the file cannot be played.
int parse_header(MidiFile& mf, const uint8_t* data) {
    mf.format = midi_be16(data);
    const int tracks = midi_be16(data + 2);
    mf.division = midi_be16(data + 4);
    // An unknown format, or format 0 with several tracks, is only reported and the parse goes on.
    // A track count of zero or above MAX_TRACKS, an SMPTE division or a zero division refuses the
    // file.
    if (mf.format > 2) error_message(SEGUIR, "%s (%s -> format %hu)", MSG_FORMAT, mf.name, mf.format);
    if (tracks == 0) {
        error_message(SEGUIR, "%s (%s)", MSG_NO_TRACKS, mf.name);
        return -1;
    }
    if (mf.format == 0 && tracks != 1) error_message(SEGUIR, "%s (%s)", MSG_FORMAT0, mf.name);
    // parse_chunks stores at most num_tracks track ranges, so this limit also bounds its writes to
    // the track arrays.
    if (tracks > MAX_TRACKS) {
        error_message(SEGUIR, "%s (%d, max. %d) (%s)", MSG_TOO_MANY, tracks, MAX_TRACKS, mf.name);
        return -1;
    }
    mf.num_tracks = tracks;
    // Bit 15 marks SMPTE time; a division of 480 (0x01E0) has it clear and counts ticks per
    // quarter note.
    if (mf.division & 0x8000) {
        error_message(SEGUIR, "%s (%s)", MSG_SMPTE, mf.name);
        return -1;
    }
    return mf.division ? 0 : -1;  // no tick would ever pass
}

uint8_t* new_image(MidiFile& mf, long size) {
    mf.mus_ptr = static_cast<uint8_t*>(mem_alloc(size));
    mf.size = size;
    mf.end = mf.mus_ptr + size;
    return mf.mus_ptr;
}

}  // namespace

uint16_t midi_be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// Only the top byte needs the cast, since the other shifted bytes fit in an int.
uint32_t midi_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Each byte adds seven bits, high part first, and a clear bit 7 ends the number: 81 48 gives 1 *
// 128 + 72 = 200. Four bytes hold at most 0x0FFFFFFF, so -1 cannot be mistaken for a value. p
// moves past the bytes read even on failure.
int64_t midi_read_vlq(const uint8_t*& p, const uint8_t* end) {
    int64_t value = 0;
    for (int i = 0; i < 4; i++) {
        if (p >= end) return -1;
        const uint8_t b = *p++;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return value;
    }
    return -1;  // longer than the four bytes a quantity may take
}

// Copies the caller's bytes, which may go afterwards. mf must hold no image yet; with size 0 only
// the name is set.
int midi_load_bytes(MidiFile& mf, const uint8_t* data, long size, const char* name) {
    assert2(!mf.mus_ptr);
    cad_copy(mf.name, name, sizeof mf.name);
    if (size == 0) {
        error_set(ERR_TAM_CERO);
        return -1;
    }
    std::memcpy(new_image(mf, size), data, size);
    return 0;
}

namespace {

int not_regular_code() {
    // The static registers the message once, on first use, and later calls reuse its code.
    static const int code = error_register("Not a regular file (a FIFO or a device is not read)");
    return code;
}

// Only a regular file is opened: a FIFO would block until a writer came, a device may never end.
FILE* open_regular(const char* name, long* size) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(name, ec);
    // Also true when the status could not be read, for example for lack of permission; that case
    // keeps its own error code instead of "not found".
    if (!std::filesystem::exists(st)) {
        error_set(ec && ec.value() != ENOENT ? errno_to_code(ec.value()) : KERR_ENOENT);
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(st)) {
        error_set(std::filesystem::is_directory(st) ? KERR_EISDIR : not_regular_code());
        return nullptr;
    }
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        error_set(error_code_now());
        return nullptr;
    }
    *size = -1;
    // The size is found by seeking to the end. It stays -1 if the seek fails, and ftell gives -1
    // on failure too, so one test below covers both.
    if (std::fseek(f, 0, SEEK_END) == 0) *size = std::ftell(f);
    if (*size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        error_set(error_code_now());
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace

// The caller owns the returned image and either frees it with mem_free or passes it to
// midi_adopt_image.
uint8_t* midi_read_image(const char* name, long* size) {
    FILE* f = open_regular(name, size);
    if (!f) return nullptr;
    if (*size == 0) {
        std::fclose(f);
        error_set(ERR_TAM_CERO);
        return nullptr;
    }
    uint8_t* image = static_cast<uint8_t*>(mem_alloc(*size));
    const bool read = std::fread(image, 1, size_t(*size), f) == size_t(*size);
    // Taken before fclose, which may change errno. A short read with no stream error, as when the
    // file shrank after it was measured, counts as an I/O error.
    const int code = std::ferror(f) ? error_code_now() : KERR_EIO;
    std::fclose(f);
    if (read) return image;
    mem_free(image);
    error_set(code);
    return nullptr;
}

// Takes ownership without copying: midi_free later passes the image to mem_free, so it must come
// from mem_alloc.
void midi_adopt_image(MidiFile& mf, uint8_t* image, long size, const char* name) {
    assert2(!mf.mus_ptr);
    cad_copy(mf.name, name, sizeof mf.name);
    mf.mus_ptr = image;
    mf.size = size;
    mf.end = image + size;
}

int midi_read_file(MidiFile& mf, const char* name) {
    assert2(!mf.mus_ptr);
    // Copied before the read so that mf.name is set even when the read fails.
    cad_copy(mf.name, name, sizeof mf.name);
    long size = 0;
    uint8_t* image = midi_read_image(name, &size);
    if (!image) return -1;
    midi_adopt_image(mf, image, size, name);
    return 0;
}

// Returns -1 when there is nothing to free. Clearing mus_ptr is what lets the next load pass its
// assertion.
int midi_free(MidiFile& mf) {
    if (!mf.mus_ptr) return -1;
    mf.mus_ptr = static_cast<uint8_t*>(mem_free(mf.mus_ptr));
    mf.size = 0;
    mf.end = mf.smf = nullptr;
    mf.smf_size = 0;
    mf.num_tracks = 0;
    return 0;
}

namespace {

// The chunk walk of midi_parse.
int parse_chunks(MidiFile& mf) {
    if (find_smf(mf) < 0) return -1;
    const uint8_t* const base = mf.smf;
    const long n = mf.smf_size;
    int headers = 0, tracks = 0;
    long pos = 0;
    ChunkWarnings warnings(mf);
    mf.num_tracks = 0;
    while (pos < n) {
        if (n - pos < 8) return fail_format();  // a chunk header cut by the end
        const uint8_t* id = base + pos;
        const long size = midi_be32(id + 4);
        const long data = pos + 8;
        // Measured against the whole image, which bounds the sums below; a chunk that merely runs
        // past the end is caught after the loop.
        if (size > mf.size) return fail_format();
        if (std::memcmp(id, "MThd", 4) == 0) {
            if (headers++) return fail_format();
            if (size < 6) {
                warnings.warn(MSG_CHUNK_SHORT, id, size);
                return fail_format();
            }
            if (size > 6) warnings.warn(MSG_CHUNK_LONG, id, size);
            // parse_header reads six bytes, so their presence is checked first.
            if (n - data < 6 || parse_header(mf, base + data) < 0) return fail_format();
        } else if (std::memcmp(id, "MTrk", 4) == 0) {
            // Tracks count only after the header, which sets num_tracks.
            if (headers != 1) return fail_format();
            mf.track_start[tracks] = base + data;
            // The end is clipped so that it never points past the data, even for a chunk the final
            // check refuses.
            mf.track_end[tracks] = base + (data + size < n ? data + size : n);
            pos = data + size;
            // The walk stops at the declared count: with 2 tracks declared, a third one or stray
            // bytes after the second are not looked at.
            if (++tracks == mf.num_tracks) break;
            continue;
        } else {
            warnings.warn(MSG_UNKNOWN, id, size);
        }
        pos = data + size;
    }
    // pos > n means that the last chunk claimed more bytes than there are, so a cut track fails
    // the parse, as does finding fewer tracks than declared.
    if (pos > n || !headers || !tracks || tracks < mf.num_tracks) return fail_format();
    return 0;
}

}  // namespace

int midi_parse(MidiFile& mf) {
    assert2(mf.mus_ptr);
    // Messages printed during the walk may change errno, so success restores the earlier value,
    // while failure leaves the parse's error in place.
    const int saved_errno = errno;
    if (parse_chunks(mf) < 0) {
        mf.num_tracks = 0;  // nothing to rewind or play
        return -1;
    }
    errno = saved_errno;
    return 0;
}

uint32_t midi_read_delta(MidiFile& mf, int t) {
    const int64_t delta = midi_read_vlq(mf.cursor[t], mf.track_end[t]);
    if (delta >= 0) return uint32_t(delta);
    // A broken delta sends the cursor to the track's end; the 0 returned makes the next
    // midi_decode_event give EV_END without delay.
    mf.cursor[t] = mf.track_end[t];
    return 0;
}

namespace {

// Skips n data bytes; false when the chunk ends first.
bool take(const uint8_t*& p, const uint8_t* e, long n) {
    // Compares with the bytes left instead of forming p + n, which could lie outside the image.
    if (e - p < n) return false;
    p += n;
    return true;
}

MidiEventKind end_track(MidiFile& mf, int t, MidiEvent& ev) {
    // With the cursor at the end, later decodes of this track give EV_END again.
    mf.cursor[t] = mf.track_end[t];
    ev.kind = EV_END;
    return EV_END;
}

// Variable-length data of a system-exclusive or meta event.
bool take_data(const uint8_t*& p, const uint8_t* e, MidiEvent& ev) {
    const int64_t len = midi_read_vlq(p, e);
    if (len < 0 || e - p < len) return false;
    // Points into the image without a copy; the bytes have no terminator and last until midi_free.
    ev.data = p;
    ev.len = uint32_t(len);
    p += len;
    return true;
}

}  // namespace

// Expects the cursor just after a delta time. It works on a local pointer and stores it only once
// the event is complete; a truncated event ends the track instead.
MidiEventKind midi_decode_event(MidiFile& mf, int t, MidiEvent& ev) {
    const uint8_t* p = mf.cursor[t];
    const uint8_t* const e = mf.track_end[t];
    if (p >= e) return end_track(mf, t, ev);
    uint8_t status = *p;
    if (status & 0x80) {
        p++;
        // Only channel statuses are remembered: after 90 3C 40, the bytes 3E 40 are another 0x90
        // event. System and meta events leave the running status as it was.
        if (status < 0xF0) mf.running_status[t] = status;
    } else {
        status = mf.running_status[t];
        if (!status) return end_track(mf, t, ev);  // data with no status before it: malformed track
    }
    ev.status = status;
    // Stands for system statuses that yield nothing to the caller; their data bytes, if any, are
    // still stepped over below.
    ev.kind = EV_SKIP;
    if (status < 0xF0) {
        const int hi = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const long n = (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
        if (e - p < n) return end_track(mf, t, ev);
        ev.d1 = p[0];
        ev.d2 = n == 2 ? p[1] : 0;
        p += n;
        ev.kind = EV_CHANNEL;
    } else if (status == 0xF0 || status == 0xF7) {
        if (!take_data(p, e, ev)) return end_track(mf, t, ev);
        ev.kind = EV_SYSEX;
    } else if (status == 0xFF) {
        if (p >= e) return end_track(mf, t, ev);
        ev.meta_type = *p++;
        // Type 47 is End of Track: its length is not read, and anything after it in the chunk is
        // dropped.
        if (ev.meta_type == 47 || !take_data(p, e, ev)) return end_track(mf, t, ev);
        ev.kind = EV_META;
    } else if (status == 0xF1 || status == 0xF3 || status == 0xF2) {
        if (!take(p, e, status == 0xF2 ? 2 : 1)) return end_track(mf, t, ev);
    }
    mf.cursor[t] = p;
    return ev.kind;
}

// dest needs TRACK_TEXT_SIZE bytes; longer text is cut to leave room for the terminator.
void midi_copy_text(char* dest, const uint8_t* text, uint32_t len) {
    const uint32_t n = len < TRACK_TEXT_SIZE - 1 ? len : TRACK_TEXT_SIZE - 1;
    std::memcpy(dest, text, n);
    dest[n] = 0;
}

void midi_karaoke_test(MidiFile& mf, const uint8_t* name, uint32_t len) {
    // The first matching name decides, and later ones are ignored until midi_clear_tracks.
    // current_track must already be the track that the name came from.
    if (mf.lyrics_found) return;
    const char* s = reinterpret_cast<const char*>(name);
    // The length is tested before each comparison because the name has no terminator.
    if (len > 4 && std::memcmp(s, "Words", 5) == 0) {
        mf.lyrics_track = mf.current_track;
    } else if (len > 11 && std::memcmp(s, "Soft Karaoke", 12) == 0) {
        // This name marks the track before the words, so a match in track 1 selects track 2.
        mf.lyrics_track = mf.current_track + 1;
    } else if (len >= 7 && std::memcmp(s, "Karaoke", 7) == 0) {
        mf.lyrics_track = mf.current_track;
    } else {
        return;
    }
    mf.lyrics_found = 1;
}

// Resets what decoding and the karaoke test gather, but leaves the image, track bounds and cursors
// alone.
void midi_clear_tracks(MidiFile& mf) {
    std::memset(mf.running_status, 0, sizeof mf.running_status);
    std::memset(mf.track_name, 0, sizeof mf.track_name);
    std::memset(mf.track_text, 0, sizeof mf.track_text);
    mf.lyrics_found = 0;
    mf.lyrics_track = 0;
    mf.lyrics_meta = 1;
    mf.lyric_count = 0;
}
