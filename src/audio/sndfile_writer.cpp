/*
 * Turns a SoundLayout into libsndfile's SF_INFO and writes 16-bit values through the handle opened
 * with it. The refusal check and the opening function both get that description from info_of, so
 * the format judged is the format opened. An opened handle belongs to SndfileWriter, which closes
 * it once, by finish, discard or the destructor. libsndfile converts the values to the file's
 * sample format as they are written.
 */
#include "audio/sndfile_writer.h"

#include <sndfile.h>

#include <cerrno>

#include "core/errors.h"

namespace {

const double FLAC_LEVEL = 0.125;  // libsndfile's 0..1 over FLAC's levels 0..8

int major_format(SoundType type) {
    switch (type) {
        case SoundType::WAV:
            return SF_FORMAT_WAV;
        case SoundType::FLAC:
            return SF_FORMAT_FLAC;
        case SoundType::OGG:
        case SoundType::OPUS:
            return SF_FORMAT_OGG;
        case SoundType::AIFF:
            return SF_FORMAT_AIFF;
        case SoundType::CAF:
            return SF_FORMAT_CAF;
        case SoundType::W64:
            return SF_FORMAT_W64;
        case SoundType::RF64:
            return SF_FORMAT_RF64;
        case SoundType::AU:
            return SF_FORMAT_AU;
        case SoundType::RAW:
            return SF_FORMAT_RAW;
    }
    return 0;
}

// The codecs have no sample format of their own: they take what is handed in.
int subformat(const SoundLayout& layout) {
    if (layout.type == SoundType::OGG) return SF_FORMAT_VORBIS;
    if (layout.type == SoundType::OPUS) return SF_FORMAT_OPUS;
    switch (layout.format) {
        case SampleFormat::S16:
            return SF_FORMAT_PCM_16;
        case SampleFormat::S24:
            return SF_FORMAT_PCM_24;
        case SampleFormat::S32:
            return SF_FORMAT_PCM_32;
        case SampleFormat::F32:
            return SF_FORMAT_FLOAT;
    }
    return 0;
}

SF_INFO info_of(const SoundLayout& layout) {
    SF_INFO info{};
    info.samplerate = int(layout.rate);
    info.channels = layout.channels;
    // The container and the encoding occupy separate bits of the format, so OR joins them:
    // SF_FORMAT_WAV | SF_FORMAT_PCM_24 is a 24-bit WAV.
    info.format = major_format(layout.type) | subformat(layout);
    return info;
}

class SndfileWriter : public SoundWriter {
   public:
    explicit SndfileWriter(SNDFILE* f) : file_(f) {}
    ~SndfileWriter() override { discard(); }
    int write16(const int16_t* values, long count) override {
        if (sf_write_short(file_, values, count) == count) return 0;
        // The base class promises an error code with -1, and libsndfile can fail without setting
        // errno.
        if (errno == 0) errno = EIO;
        return -1;
    }
    int finish() override {
        SNDFILE* f = file_;
        // Cleared before the close, so that the destructor's discard finds nothing left to close.
        file_ = nullptr;
        if (!f) return 0;
        sf_write_sync(f);
        // The error has to be read here, because sf_close frees the handle. The close stands first
        // in the condition below, so it runs even when the sync has already failed.
        const bool ok = sf_error(f) == SF_ERR_NO_ERROR;
        if (sf_close(f) != 0 || !ok) {
            if (errno == 0) errno = EIO;
            return -1;
        }
        return 0;
    }
    void discard() override {
        if (file_) sf_close(file_);
        file_ = nullptr;
    }

   private:
    SNDFILE* file_;
};

}  // namespace

const char* sndfile_layout_refusal(const SoundLayout& layout) {
    SF_INFO info = info_of(layout);
    // Tested ahead of the general check so that the answer names the sample formats that do work.
    if (layout.type == SoundType::FLAC &&
        (layout.format == SampleFormat::S32 || layout.format == SampleFormat::F32))
        return "FLAC holds s16 or s24 samples";
    if (layout.type == SoundType::OPUS && layout.rate != 48000 && layout.rate != 24000 &&
        layout.rate != 16000 && layout.rate != 12000 && layout.rate != 8000)
        return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz (-m 48000)";
    return sf_format_check(&info) ? nullptr : "libsndfile cannot write this type and sample format";
}

std::unique_ptr<SoundWriter> sndfile_writer_open(const char* path, int fd, const SoundLayout& layout,
                                                 const char** why) {
    assert2(path || fd >= 0);
    SF_INFO info = info_of(layout);
    // Cleared so that a nonzero value afterwards comes from the opening itself; a refusal without
    // a system error becomes EINVAL.
    errno = 0;
    // A descriptor wins over a path when both are given. The final 0 tells sf_close to leave the
    // descriptor open.
    SNDFILE* f = fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, 0) : sf_open(path, SFM_WRITE, &info);
    if (!f) {
        if (why) *why = sf_strerror(nullptr);
        if (errno == 0) errno = EINVAL;
        return nullptr;
    }
    // libsndfile's default FLAC level costs a third more time than the render itself writing WAV; level
    // 1 of 8 costs about a tenth, for files some 13 % larger.
    if (layout.type == SoundType::FLAC) {
        // The command takes a pointer to a double and has to come before the first frames are
        // written.
        double level = FLAC_LEVEL;
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return std::make_unique<SndfileWriter>(f);
}
