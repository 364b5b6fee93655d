/*
 * Builds, patches and checks PCM headers and writes 16-bit values behind them through stdio. For a
 * file that can seek, the order is wav_create, wav_write16 as often as needed, then wav_finish,
 * which takes the data size from the file's length, so no count is kept between calls. A pipe gets
 * wav_write_stream_header first and no patching. wav_read_header is the separate way in for
 * existing files.
 */
#include "audio/wav.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/le_bytes.h"

void wav_build_header(uint8_t* h, uint32_t frecm, int canales, int _16bits) {
    // _16bits is 0 or 1, so adding 1 gives the bytes of a sample: 16-bit stereo has 2 * 2 = 4
    // bytes a frame, and at 44100 Hz a byte rate of 176400.
    const uint32_t bytes_frame = static_cast<uint32_t>(canales * (_16bits + 1));
    std::memcpy(h, "RIFF", 4);
    le_put32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // A PCM fmt chunk has 16 bytes of fields; the format tag 1 after the size means uncompressed
    // PCM, the one tag that wav_read_header accepts.
    le_put32(h + 16, 16);
    le_put16(h + 20, 1);
    le_put16(h + 22, static_cast<uint16_t>(canales));
    le_put32(h + 24, frecm);
    le_put32(h + 28, frecm * bytes_frame);
    le_put16(h + 32, static_cast<uint16_t>(bytes_frame));
    le_put16(h + 34, static_cast<uint16_t>((_16bits + 1) * 8));
    std::memcpy(h + 36, "data", 4);
    le_put32(h + 40, 0);
}

namespace {

// A short read sets no error code of its own; the caller then reports the format error.
bool read_exact(FILE* arch, void* dest, size_t n) {
    return std::fread(dest, 1, n, arch) == n;
}

}  // namespace

FILE* wav_create(const char* nombre, uint32_t frecm, int canales, int _16bits, long tam_buffer) {
    assert2(nombre);
    assert2(canales == 1 || canales == 2);
    assert2(_16bits == 0 || _16bits == 1);
    // Opened for reading too, because wav_finish reads the header back before patching it.
    FILE* arch = std::fopen(nombre, "w+b");
    if (arch == nullptr) return nullptr;
    uint8_t header[WAV_HEADER_SIZE];
    wav_build_header(header, frecm, canales, _16bits);
    // setvbuf must precede every other operation on the stream, so the buffer is set before the
    // header is written.
    bool ok = tam_buffer < 1 || std::setvbuf(arch, nullptr, _IOFBF, static_cast<size_t>(tam_buffer)) == 0;
    if (ok) ok = std::fwrite(header, 1, sizeof header, arch) == sizeof header;
    if (!ok) {
        int code = errno;
        std::fclose(arch);
        errno = code;
        return nullptr;
    }
    return arch;
}

int wav_write_stream_header(FILE* arch, uint32_t frecm, int canales) {
    assert2(arch);
    assert2(canales == 1 || canales == 2);
    uint8_t header[WAV_HEADER_SIZE];
    wav_build_header(header, frecm, canales, 1);
    le_put32(header + 4, 0xFFFFFFFFu);
    le_put32(header + 40, 0xFFFFFFFFu);
    return std::fwrite(header, 1, sizeof header, arch) == sizeof header ? 0 : -1;
}

int wav_write16(FILE* arch, const int16_t* datos, long muestras) {
    assert2(arch && muestras >= 0);
    // On a little-endian machine the values already lie in memory in the file's byte order and go
    // out as they are.
    if constexpr (std::endian::native == std::endian::little) {
        size_t n = static_cast<size_t>(muestras);
        return std::fwrite(datos, sizeof(int16_t), n, arch) == n ? 0 : -1;
    } else {
        uint8_t chunk[4096];
        long done = 0;
        while (done < muestras) {
            // 2048 values of 2 bytes fill the chunk: 5000 values go out as 2048, 2048 and 904.
            long n = muestras - done < 2048 ? muestras - done : 2048;
            for (long i = 0; i < n; i++) le_put16(chunk + 2 * i, static_cast<uint16_t>(datos[done + i]));
            if (std::fwrite(chunk, 2, static_cast<size_t>(n), arch) != static_cast<size_t>(n)) return -1;
            done += n;
        }
        return 0;
    }
}

int wav_finish(FILE* arch) {
    assert2(arch);
    uint8_t header[WAV_HEADER_SIZE];
    // An update stream needs a flush or a seek between writing and reading, and the flush also
    // brings out a late write error. Reading the header back keeps its rate and channel fields, so
    // only the sizes change.
    bool ok = std::fflush(arch) == 0 && std::fseek(arch, 0, SEEK_SET) == 0 &&
              read_exact(arch, header, sizeof header) && std::fseek(arch, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(arch) : -1;
    ok = ok && length >= WAV_HEADER_SIZE;
    if (ok && length - WAV_HEADER_SIZE > WAV_MAX_DATA_BYTES) {
        ok = false;
        errno = EFBIG;
    }
    if (ok) {
        // The RIFF size leaves out its own first 8 bytes: 1000 bytes of frames make a length of
        // 1044 and the sizes 1036 and 1000.
        le_put32(header + 4, static_cast<uint32_t>(length - 8));
        le_put32(header + 40, static_cast<uint32_t>(length - WAV_HEADER_SIZE));
        ok = std::fseek(arch, 0, SEEK_SET) == 0 &&
             std::fwrite(header, 1, sizeof header, arch) == sizeof header;
    }
    // The stream is closed in every case. An earlier error is put back over whatever fclose sets;
    // when the close alone fails, its own code stays.
    int code = errno;
    bool closed = std::fclose(arch) == 0;
    if (!ok) errno = code;
    return ok && closed ? 0 : -1;
}

int wav_read_header(FILE* arch, uint32_t* frecm, int* canales, int* _16bits, long* muestras) {
    assert2(arch && frecm && canales && _16bits && muestras);
    const int before = errno;
    // Starting from zero tells a malformed header, which sets no code, from a real read error. The
    // caller's value returns on success.
    errno = 0;
    uint8_t riff[12], fmt[24], data[8];
    bool ok = read_exact(arch, riff, sizeof riff) && !std::memcmp(riff, "RIFF", 4) &&
              !std::memcmp(riff + 8, "WAVE", 4) && read_exact(arch, fmt, sizeof fmt) &&
              !std::memcmp(fmt, "fmt ", 4) && le_get16(fmt + 8) == 1;
    // Bytes beyond the 16 already read are skipped: a size of 18 seeks 2 further. As a signed
    // number a size of 2 GiB or more is negative and fails the test for 16. The data chunk has to
    // follow directly.
    const int32_t fmt_size = ok ? static_cast<int32_t>(le_get32(fmt + 4)) : 0;
    ok = ok && fmt_size >= 16 && std::fseek(arch, fmt_size - 16, SEEK_CUR) == 0 &&
         read_exact(arch, data, sizeof data) && !std::memcmp(data, "data", 4);
    if (ok) {
        const uint16_t channels = le_get16(fmt + 10);
        const uint16_t align = le_get16(fmt + 20);
        const uint16_t bits = le_get16(fmt + 22);
        const uint32_t data_size = le_get32(data + 4);
        // align is tested first because the remainder would otherwise divide by zero.
        ok = align != 0 && data_size % align == 0 && (channels == 1 || channels == 2) &&
             (bits == 8 || bits == 16);
        if (ok) {
            *frecm = le_get32(fmt + 12);
            *canales = channels;
            *_16bits = bits == 16;
            *muestras = static_cast<long>(data_size / align);
        }
    }
    if (!ok) {
        if (errno == 0) error_set(ERR_FORMATO);
        return -1;
    }
    errno = before;
    return 0;
}
