/*
 * Turns WCS data into PCM samples. wcs_read_header must run first, as it leaves the file at the
 * first block; each wcs_read_block call then consumes one block from there. A block holds its
 * channels one after another, each a small head and compressed bytes that wcs_decode expands into
 * 16-bit values through the shared cursor of a Decoder. The values are shifted by the header's
 * amount and interleaved into the caller's buffer.
 */
#include "audio/wcs.h"

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/le_bytes.h"

const char WCS_TAG[4] = {'W', 'C', 'S', 26};

namespace {

const uint8_t WCS_VERSION = 2;

// Appends values to the output buffer and refuses more than a block can hold.
struct Decoder {
    const uint8_t* src;
    int n;
    int pos;
    uint16_t* out;
    int count;
    uint16_t v;

    bool have(int bytes) const { return pos + bytes <= n; }
    bool emit(int delta) {
        if (count >= WCS_TAM_BLQ) return false;
        // The sum is cut to 16 bits, so deltas wrap: 65535 plus 2 gives 1. v stays as the base for
        // the next delta, across operations too.
        v = static_cast<uint16_t>(v + delta);
        out[count++] = v;
        return true;
    }
};

bool decode_run(Decoder& d, int count) {
    for (int i = 0; i < count; i++)
        if (!d.emit(0)) return false;
    return true;
}

// Operations 1 and 2: fields of `bits` bits packed from the low bits up, biased by half their range.
bool decode_packed(Decoder& d, int count, int bits) {
    const int per_byte = 8 / bits;
    // Rounded up to whole bytes: five 2-bit fields take (5 + 3) / 4 = 2 bytes. The deltas span
    // -2..1 for 2 bits and -8..7 for 4 bits.
    const int bytes = (count + per_byte - 1) / per_byte;
    if (!d.have(bytes)) return false;
    const int mask = (1 << bits) - 1, bias = 1 << (bits - 1);
    for (int i = 0; i < count; i++) {
        int field = (d.src[d.pos + i / per_byte] >> (bits * (i % per_byte))) & mask;
        if (!d.emit(field - bias)) return false;
    }
    d.pos += bytes;
    return true;
}

bool decode_bytes(Decoder& d, int count) {
    if (!d.have(count)) return false;
    for (int i = 0; i < count; i++)
        if (!d.emit(d.src[d.pos + i] - 128)) return false;
    d.pos += count;
    return true;
}

// Operation 4: two 12-bit fields in three bytes; an odd count ends with a pair cut to two bytes.
bool decode_12bit(Decoder& d, int count) {
    const int bytes = 3 * (count / 2) + 2 * (count % 2);
    if (!d.have(bytes)) return false;
    const uint8_t* p = d.src + d.pos;
    for (int i = 0; i < count; i += 2, p += 3) {
        const int word = le_get16(p);
        if (!d.emit((word & 0xFFF) - 2048)) return false;
        // The top 4 bits of word are the low part of the second field and p[2] its high 8 bits.
        // The count is tested first because a cut pair has no p[2].
        if (i + 1 < count && !d.emit(((word >> 12) | (p[2] << 4)) - 2048)) return false;
    }
    d.pos += bytes;
    return true;
}

bool decode_absolute(Decoder& d, int count) {
    if (!d.have(2 * count)) return false;
    for (int i = 0; i < count; i++) {
        // With v cleared the delta is the value itself, and later deltas build on it.
        d.v = 0;
        if (!d.emit(le_get16(d.src + d.pos + 2 * i))) return false;
    }
    d.pos += 2 * count;
    return true;
}

bool read_exact(FILE* arch, void* dest, size_t n) {
    return std::fread(dest, 1, n, arch) == n;
}

// A short read that set no error code of its own is a format error in the header and a damaged block
// after it.
int fail_short(int code) {
    // Callers clear errno before they read, so a code found here is not a stale one and is kept.
    if (errno == 0) error_set(code);
    return -1;
}

// Larger shifts would push every bit out of a 16-bit value.
const int WCS_MAX_SHIFT = 15;

}  // namespace

int wcs_error_damaged() {
    static const int code = error_register("El archivo WCS está dañado");
    return code;
}

int wcs_decode(const uint8_t* src, int n, uint16_t* out) {
    Decoder d{src, n, 0, out, 0, 0};
    while (d.have(1)) {
        // The low three bits pick the operation and the high five give a count of 1..31: 0x2B is
        // operation 3 with count 5. A byte below 8 has count 0 and ends the data early.
        const int b = src[d.pos++];
        if (b < 8) break;
        const int count = b >> 3;
        bool ok = true;
        switch (b & 7) {
            case 0:
                ok = decode_run(d, count);
                break;
            case 1:
                ok = decode_packed(d, count, 2);
                break;
            case 2:
                ok = decode_packed(d, count, 4);
                break;
            case 3:
                ok = decode_bytes(d, count);
                break;
            case 4:
                ok = decode_12bit(d, count);
                break;
            case 5:
                ok = decode_absolute(d, count);
                break;
            default:
                // Operations 6 and 7 also end the data and keep what was decoded so far.
                return d.count;
        }
        if (!ok) return -1;
    }
    return d.count;
}

int wcs_read_header(FILE* arch, uint32_t* frecm, int* canales, int* _16bits, long* muestras, int* shift) {
    assert2(arch);
    errno = 0;
    uint8_t h[WCS_HEADER_SIZE];
    if (!read_exact(arch, h, sizeof h)) return fail_short(ERR_FORMATO);
    // Frame counts of 2^31 and more turn negative here and are refused below. The outputs are
    // written only once every check has passed.
    const int32_t frames = static_cast<int32_t>(le_get32(h + 12));
    if (std::memcmp(h, WCS_TAG, 4) != 0 || h[4] != WCS_VERSION || (h[5] != 1 && h[5] != 2) ||
        (h[10] != 8 && h[10] != 16) || h[11] > WCS_MAX_SHIFT || frames < 0) {
        error_set(ERR_FORMATO);
        return -1;
    }
    *canales = h[5];
    *frecm = le_get32(h + 6);
    *_16bits = h[10] == 16;
    *shift = h[11];
    *muestras = frames;
    return 0;
}

int wcs_read_block(FILE* arch, void* dest, int canales, int _16bits, int shift, int mues_escr) {
    assert2(canales == 1 || canales == 2);
    assert2(mues_escr <= WCS_TAM_BLQ);
    assert2(shift >= 0 && shift <= WCS_MAX_SHIFT);
    errno = 0;
    for (int canal = 0; canal < canales; canal++) {
        uint8_t head[4];
        uint8_t comprimido[WCS_MAX_COMPRIMIDO];
        // Values the block does not define read as silence rather than as stale memory.
        uint16_t valores[WCS_TAM_BLQ] = {};
        if (!read_exact(arch, head, sizeof head)) return fail_short(wcs_error_damaged());
        const int tam = le_get16(head + 2);
        // The length is checked before the read because comprimido has no room for more.
        if (head[0] != 'C' || head[1] != '0' + canal || tam > WCS_MAX_COMPRIMIDO) {
            error_set(wcs_error_damaged());
            return -1;
        }
        if (!read_exact(arch, comprimido, static_cast<size_t>(tam))) return fail_short(wcs_error_damaged());
        if (wcs_decode(comprimido, tam, valores) < 0) {
            error_set(wcs_error_damaged());
            return -1;
        }
        for (int i = 0; i < mues_escr; i++) {
            const int at = i * canales + canal;
            // 16-bit values keep their two's complement bits: 0xFFFF shifted by 4 becomes -16.
            // 8-bit samples are unsigned around 128: value 5 with shift 2 gives 20 - 128, stored
            // as 148.
            if (_16bits)
                static_cast<int16_t*>(dest)[at] = static_cast<int16_t>(valores[i] << shift);
            else
                static_cast<uint8_t*>(dest)[at] = static_cast<uint8_t>(((valores[i] & 0xFF) << shift) - 128);
        }
    }
    return 0;
}
