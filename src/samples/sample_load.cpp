// Reading one sample from its file, a library object or a SoundFont region into a data block.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/wav.h"
#include "audio/wcs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/paths.h"
#include "samples/sample_store.h"
#include "samples/store_internal.h"
#include "samples/vorbis_decode.h"

namespace {

// Indexed by kind, so the order must follow SAMPLE_KIND_RAW to SAMPLE_KIND_SF3.
const char* const KIND_NAMES[] = {"RAW", "WAV", "WCS", "SF2", "SF3"};
const int FIT_WIDTH = 48;

const char* kind_name(int kind) {
    assert2(kind >= SAMPLE_KIND_RAW && kind <= SAMPLE_KIND_SF3);
    return KIND_NAMES[kind];
}

// Where the sample's bytes come from while it loads.
struct Source {
    FILE* f = nullptr;
    long size = 0;          // bytes of the file or the library object
    long start = 0;         // stream position of its first byte
    bool own_file = false;  // a file of its own (not a library object)
    char path[PATH_SIZE] = "";
    const char* shown = "";  // the name the log and the messages show
};

// The format found in the header (or declared, for raw data).
struct Format {
    int kind = 0;
    uint32_t rate = 0;
    int canales = 1;
    int bits16 = 1;
    int shift = 0;
    long frames = 0;
    long data_bytes = 0;
    int bytes_frame = 2;
    std::vector<int16_t> decoded;  // the frames of a compressed sample
};

int close_failed(Source& src) {
    // fclose may overwrite errno, and the reason for the failure is in it. A null stream is
    // allowed, so this also serves after an open that failed.
    const int saved = errno;
    if (src.f) std::fclose(src.f);
    src.f = nullptr;
    errno = saved;
    return -1;
}

int fail_code(Source& src, int code) {
    error_set(code);
    return close_failed(src);
}

bool open_own_file(Source& src, const SampleStore& st, const sample_def* sam) {
    if (!samples_resolve(st, src.path, sam->nombre_arch, PATH_SIZE)) return false;
    store_find_nocase(src.path);
    src.f = std::fopen(src.path, "rb");
    if (src.f == nullptr) return false;
    src.own_file = true;
    src.shown = src.path;
    // Failing from here leaves the stream open in src; locate closes it before trying the
    // libraries.
    long size = -1;
    if (std::fseek(src.f, 0, SEEK_END) == 0) size = std::ftell(src.f);
    if (size < 0 || std::fseek(src.f, 0, SEEK_SET) != 0) return false;
    src.size = size;
    return true;
}

bool open_library_object(Source& src, const SampleStore& st, const sample_def* sam) {
    for (SampleLibNode* node = st.libraries; node; node = node->next) {
        // Libraries are tried in list order and the first that yields the object wins; a node
        // without a library is passed over.
        if (!node->lib) continue;
        src.f = lib_find(node->lib, sam->nombre_arch, &src.size);
        if (src.f) {
            // lib_find leaves the stream at the object's data inside the archive, so later sizes
            // are measured from here and not from the start of the stream.
            src.start = std::ftell(src.f);
            return true;
        }
    }
    return false;
}

// Locates the data and prints the name in the log. The error of the last attempt is left on failure.
int locate(Source& src, const SampleStore& st, const sample_def* sam, int verbose) {
    src.shown = sam->nombre_arch;
    errno = 0;
    bool found = open_own_file(src, st, sam);
    if (!found) {
        close_failed(src);
        src.own_file = false;
        src.shown = sam->nombre_arch;
        found = open_library_object(src, st, sam);
    }
    if (verbose) {
        store_log(st, "\n");
        store_log_fit(st, FIT_WIDTH, src.shown);
    }
    if (!found && errno == 0) error_set(KERR_ENOENT);
    return found ? 0 : -1;
}

int kind_found(Source& src, int* kind) {
    uint8_t tag[4];
    errno = 0;
    if (std::fread(tag, 1, 4, src.f) != 4) return fail_code(src, errno ? error_code_now() : ERR_FORMATO);
    // Back to the first byte, where the header readers and the SoundFont offsets start counting.
    if (std::fseek(src.f, -4, SEEK_CUR) != 0) return close_failed(src);
    *kind = SAMPLE_KIND_RAW;
    if (!std::memcmp(tag, "RIFF", 4)) *kind = SAMPLE_KIND_WAV;
    if (!std::memcmp(tag, WCS_TAG, 4)) *kind = SAMPLE_KIND_WCS;
    return 0;
}

void check_kind(sample_def* sam, int found) {
    const int declared = sam->declared_info & SAMPLE_INFO_KIND_MASK;
    // A WCS file declared as WAV is accepted by changing the declaration, so that read_format
    // picks the WCS reader.
    if (declared == SAMPLE_KIND_WAV && found == SAMPLE_KIND_WCS) {
        sam->declared_info =
            static_cast<uint16_t>((sam->declared_info & ~SAMPLE_INFO_KIND_MASK) | SAMPLE_KIND_WCS);
        return;
    }
    // A SoundFont is a RIFF file itself, so the WAV kind is what its first bytes are expected to
    // give.
    if ((declared == SAMPLE_KIND_SF2 || declared == SAMPLE_KIND_SF3) && found == SAMPLE_KIND_WAV) return;
    // Any other mismatch is only reported; loading goes on by the declared kind.
    if (declared != found)
        error_message(SEGUIR, "The sample is defined as %s, but seems to be of type %s.", kind_name(declared),
                      kind_name(found));
}

// A header that promises more than the file holds fails before anything is allocated. WCS data are
// compressed: a block of up to 256 frames needs at least its 4-byte channel heads.
bool fits_source(const Source& src, const Format& fmt) {
    // The guard and tail frames are added to the length later, and the sum must still fit 32 bits.
    if (fmt.frames > INT32_MAX - EXTRA_FRAMES - LOOP_TAIL_FRAMES) return false;
    const long left = src.size - (std::ftell(src.f) - src.start);
    if (fmt.kind == SAMPLE_KIND_SF3) return true;  // decoded already
    if (fmt.kind != SAMPLE_KIND_WCS) return fmt.data_bytes <= left;
    // 1000 frames in blocks of 256 make (1000 + 255) / 256 = 4 blocks, so a mono sample needs at
    // least 16 bytes.
    const long blocks = (fmt.frames + WCS_TAM_BLQ - 1) / WCS_TAM_BLQ;
    return blocks * 4 * fmt.canales <= left;
}

int vorbis_error() {
    static const int code = error_register("The compressed sample data cannot be decoded");
    return code;
}

// Reads and decodes the Ogg Vorbis stream at the file position; data_bytes become those of the decoded
// frames. The loop, counted in decoded frames, is fitted to them as other players do.
int decode_region(SampleStore& st, Source& src, sample_def* sam, Format& fmt) {
    const long left = src.size - (std::ftell(src.f) - src.start);
    // Checked before the vector is allocated, as fits_source comes too late for this kind.
    if (fmt.data_bytes > left) return fail_code(src, ERR_FORMATO);
    DecodedSample done;
    if (!store_take_decoded(st, sam, done)) {
        std::vector<uint8_t> stream(static_cast<size_t>(fmt.data_bytes));
        errno = 0;
        if (std::fread(stream.data(), 1, stream.size(), src.f) != stream.size())
            return fail_code(src, errno ? error_code_now() : ERR_FORMATO);
        done.result = vorbis_decode(stream.data(), stream.size(), done.frames);
    }
    fmt.decoded = std::move(done.frames);
    switch (done.result) {
        case VorbisResult::ok:
            break;
        case VorbisResult::not_mono:
            return fail_code(src, sample_mono_error());
        case VorbisResult::damaged:
        case VorbisResult::too_long:
            return fail_code(src, vorbis_error());
    }
    fmt.data_bytes = static_cast<long>(fmt.decoded.size()) * 2;
    const SamplePos length{static_cast<int32_t>(fmt.decoded.size()), 0};
    // The end is cut first, then the start to the new end. With 1000 decoded frames a loop of 990
    // to 1010 becomes 990 to 1000, and one of 1005 to 1010 becomes empty at 1000.
    sam->loop_end = std::min(sam->loop_end, length);
    sam->loop_start = std::min(sam->loop_start, sam->loop_end);
    return 0;
}

// Reads the format by declared kind; fills the format bits of info.
int read_format(SampleStore& st, Source& src, sample_def* sam, Format& fmt) {
    const uint16_t declared = sam->declared_info;
    fmt.kind = declared & SAMPLE_INFO_KIND_MASK;
    uint16_t bits = declared & (SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED | SAMPLE_INFO_STEREO);
    fmt.rate = sam->rate;
    if (fmt.kind == SAMPLE_KIND_RAW) {
        fmt.canales = declared & SAMPLE_INFO_STEREO ? 2 : 1;
        fmt.bits16 = declared & SAMPLE_INFO_S16 ? 1 : 0;
        fmt.bytes_frame = fmt.canales * (fmt.bits16 + 1);
        // All of the bytes are data. A 16-bit mono file of 7 bytes gives 3 frames but keeps
        // data_bytes at 7, and sample_load uses the remainder to refuse it.
        fmt.data_bytes = src.size;
        fmt.frames = src.size / fmt.bytes_frame;
    } else if (fmt.kind == SAMPLE_KIND_SF2 || fmt.kind == SAMPLE_KIND_SF3) {
        // The offsets are bytes from the start of the source; kind_found left the stream there,
        // hence SEEK_CUR, which works inside a library object too.
        if (sam->sf2_begin < 0 || sam->sf2_end < sam->sf2_begin ||
            std::fseek(src.f, sam->sf2_begin, SEEK_CUR) != 0)
            return fail_code(src, errno ? error_code_now() : ERR_FORMATO);
        fmt.data_bytes = static_cast<long>(sam->sf2_end) - sam->sf2_begin;
        if (fmt.kind == SAMPLE_KIND_SF3 && decode_region(st, src, sam, fmt) != 0) return -1;
        fmt.frames = fmt.data_bytes / 2;
        bits = SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED;
    } else {
        const int r =
            fmt.kind == SAMPLE_KIND_WAV
                ? wav_read_header(src.f, &fmt.rate, &fmt.canales, &fmt.bits16, &fmt.frames)
                : wcs_read_header(src.f, &fmt.rate, &fmt.canales, &fmt.bits16, &fmt.frames, &fmt.shift);
        if (r != 0) return close_failed(src);
        // The rate is kept in 16 bits, and a rate of 0 has no pitch.
        if (fmt.rate == 0 || fmt.rate > UINT16_MAX) return fail_code(src, ERR_FORMATO);
        // The header overrules the declared format bits. 8-bit data carry neither flag and so are
        // handled as unsigned by widen_and_sign.
        bits = static_cast<uint16_t>((fmt.bits16 ? SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED : 0) |
                                     (fmt.canales != 1 ? SAMPLE_INFO_STEREO : 0));
        fmt.bytes_frame = fmt.canales * (fmt.bits16 + 1);
        fmt.data_bytes = fmt.frames * fmt.bytes_frame;
        sam->rate = static_cast<uint16_t>(fmt.rate);
    }
    if (!fits_source(src, fmt)) return fail_code(src, ERR_FORMATO);
    sam->length = static_cast<int32_t>(fmt.frames);
    sam->end_pos = SamplePos{sam->length, 0};
    sam->info = static_cast<uint16_t>(
        (declared & ~(SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED | SAMPLE_INFO_STEREO)) | bits);
    return 0;
}

// Fills dest and closes the stream on each path, success or failure, so the caller has only the
// block to release.
int read_data(Source& src, sample_def* sam, const Format& fmt, uint8_t* dest) {
    errno = 0;
    if (fmt.kind == SAMPLE_KIND_SF3) {
        std::memcpy(dest, fmt.decoded.data(), fmt.decoded.size() * sizeof(int16_t));
    } else if (fmt.kind == SAMPLE_KIND_WCS) {
        const int canales = sam->info & SAMPLE_INFO_STEREO ? 2 : 1;
        for (long done = 0; done < fmt.frames; done += WCS_TAM_BLQ) {
            // The last block may be short: 600 frames are read as 256, 256 and 88.
            const int n = fmt.frames - done < WCS_TAM_BLQ ? static_cast<int>(fmt.frames - done) : WCS_TAM_BLQ;
            if (wcs_read_block(src.f, dest + done * fmt.bytes_frame, canales, fmt.bits16, fmt.shift, n) != 0)
                return close_failed(src);
        }
    } else {
        const size_t n = static_cast<size_t>(fmt.frames) * static_cast<size_t>(fmt.bytes_frame);
        if (std::fread(dest, 1, n, src.f) != n) return fail_code(src, errno ? error_code_now() : ERR_FORMATO);
    }
    FILE* f = src.f;
    // Cleared before fclose, so nothing can close the stream a second time, even if this close
    // fails.
    src.f = nullptr;
    return std::fclose(f) == 0 ? 0 : -1;
}

// Start equal to end passes, as does an end exactly at the sample length; sample_prepare_loop
// takes the first as no loop.
bool loop_valid(const SampleStore& st, const sample_def* sam) {
    if (sam->loop_start > sam->loop_end) {
        error_message(SEGUIR, "The loop range is not valid");
        store_log(st, "\n  %d (loop start) > %d (loop end)  (%s)", sam->loop_start.whole, sam->loop_end.whole,
                  sam->nombre_arch);
        return false;
    }
    if (sam->loop_end > SamplePos{sam->length, 0}) {
        error_message(SEGUIR, "The loop end point is beyond the end of the sample");
        store_log(st, "\n  %d (loop end) > %d (sample length)  (%s)", sam->loop_end.whole, sam->length,
                  sam->nombre_arch);
        return false;
    }
    return true;
}

// 8-bit frames become the high byte of 16-bit ones; unsigned data are then made signed.
void widen_and_sign(sample_def* sam) {
    // The buffer length with its guard frames, so the wider block can take the move in
    // sample_prepare_loop.
    const long frames = sample_buffer_frames(sam->length);
    if (!(sam->info & SAMPLE_INFO_S16)) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sam->datos);
        auto* wide = static_cast<int16_t*>(sample_block_alloc(frames * 2));
        // Unsigned data stay unsigned after the shift: the 8-bit middle 0x80 becomes 0x8000, which
        // the step below turns into 0.
        for (long i = 0; i < sam->length; i++) wide[i] = static_cast<int16_t>(bytes[i] << 8);
        sample_block_free(sam->datos);
        sam->datos = wide;
        sam->info |= SAMPLE_INFO_S16;
    } else if constexpr (std::endian::native == std::endian::big) {
        for (long i = 0; i < sam->length; i++)
            sam->datos[i] = static_cast<int16_t>((static_cast<uint16_t>(sam->datos[i]) >> 8) |
                                                 (static_cast<uint16_t>(sam->datos[i]) << 8));
    }
    if (!(sam->info & SAMPLE_INFO_SIGNED)) {
        // Flipping the top bit moves the range: 0 becomes -32768, 0x8000 becomes 0 and 0xFFFF
        // becomes 32767.
        for (long i = 0; i < sam->length; i++) sam->datos[i] = static_cast<int16_t>(sam->datos[i] ^ 0x8000);
        sam->info |= SAMPLE_INFO_SIGNED;
    }
}

// Marks the file on disk once its sample has loaded without error. After a successful mark the
// data are dropped, so sample_load can return 0 with datos null. An unsupported file system
// switches marking off in the store, and this sample keeps its data; a failed mark is only
// reported.
void mark_own_file(SampleStore& st, sample_def* sam, const char* path) {
    switch (st.mark_file ? st.mark_file(path) : MARK_UNSUPPORTED) {
        case MARK_OK:
            sample_unload(sam);
            return;
        case MARK_UNSUPPORTED:
            error_message(SEGUIR, "The file system keeps no archive attribute: switch /a is refused (%s)",
                          path);
            st.marcar_samples = 0;
            return;
        case MARK_FAILED:
            error_report(error_code_now(), SEGUIR, " (%s)", path);
            return;
    }
}

}  // namespace

int sample_mono_error() {
    static const int code = error_register("The sample must be MONO");
    return code;
}

// Finds the source, tells its kind, reads the format, then reads the data into a new block and
// makes them 16-bit signed with a prepared loop. Returns 0, -1 with the reason in errno, or
// SAMPLE_LOAD_ENDS for a length that is not whole frames. On a failure datos stays null and no
// block or stream is left behind.
int sample_load(SampleStore& st, sample_def* sam, int verbose) {
    assert2(sam->nombre_arch && !sam->datos);
    sample_mono_error();
    // The format bits are taken again from the declaration, not from what an earlier load left in
    // info; only the SAMPLE_INFO_NEEDED bits carry over from info.
    sam->declared_info =
        static_cast<uint16_t>((sam->declared_info & ~SAMPLE_INFO_NEEDED) | (sam->info & SAMPLE_INFO_NEEDED));
    sam->info = sam->declared_info;

    Source src;
    if (locate(src, st, sam, verbose) != 0) return -1;
    int found = 0;
    if (kind_found(src, &found) != 0) return -1;
    check_kind(sam, found);
    Format fmt;
    if (read_format(st, src, sam, fmt) != 0) return -1;
    if (verbose)
        store_log(st, "  %2d  %s  %5d Hz  %10lu", fmt.bits16 ? 16 : 8, fmt.canales != 1 ? "st" : "mn",
                  static_cast<int>(sam->rate), static_cast<unsigned long>(fmt.data_bytes));
    // After the log line, so that a refused stereo sample still shows its format.
    if (fmt.canales != 1) return fail_code(src, sample_mono_error());
    // Only raw and SF2 data can fail here; for the other kinds data_bytes is computed from whole
    // frames.
    if (fmt.data_bytes % fmt.bytes_frame != 0) {
        close_failed(src);
        error_message(SEGUIR, "The length of the sample should be a multiple of %d (%s)", fmt.bytes_frame,
                      src.shown);
        return SAMPLE_LOAD_ENDS;
    }

    auto* block =
        static_cast<uint8_t*>(sample_block_alloc(sample_buffer_frames(sam->length) * fmt.bytes_frame));
    if (read_data(src, sam, fmt, block) != 0) {
        const int saved = errno;
        sample_block_free(block);
        errno = saved;
        return -1;
    }
    // A sample whose loop cannot be played keeps no data, so it never counts as loaded.
    if (!loop_valid(st, sam)) {
        sample_block_free(block);
        error_set(ERR_PARAM);
        return -1;
    }
    sam->datos = reinterpret_cast<int16_t*>(block);
    // Must come before sample_prepare_loop, which asserts 16-bit data and moves and clears whole
    // 16-bit frames.
    widen_and_sign(sam);
    sample_prepare_loop(sam, sam->loop_start, sam->loop_end);
    if (st.marcar_samples && src.own_file) mark_own_file(st, sam, src.path);
    return 0;
}
