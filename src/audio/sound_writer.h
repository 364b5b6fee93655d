// Where record mode's frames go: a writer takes interleaved 16-bit frames and makes a sound file of
// them. Our own WAV writer makes the 16-bit WAV files (the same bytes as ever); libsndfile makes every
// other type and sample format. A file is written under a temporary name beside the output and takes
// the output's name only when it is finished, so a render that fails leaves no file and an earlier file
// of that name as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

enum class SoundType { WAV, FLAC, OGG, OPUS, AIFF, CAF, W64, RF64, AU, RAW };
enum class SampleFormat { S16, S24, S32, F32 };

struct SoundLayout {
    SoundType type = SoundType::WAV;
    SampleFormat format = SampleFormat::S16;
    uint32_t rate = 44100;
    int channels = 2;
};

// "wav", "flac", "ogg" (Vorbis), "opus", "aiff", "caf", "w64", "rf64", "au", "raw"; any letter case.
bool sound_type_from_name(const char* name, SoundType* type);
// The type that the extension of path names (".aif" too); false without a known extension.
bool sound_type_from_path(const char* path, SoundType* type);
// "s16", "s24", "s32", "f32".
bool sample_format_from_name(const char* name, SampleFormat* format);
const char* sound_type_name(SoundType type);
const char* sample_format_name(SampleFormat format);
// False for the types that libsndfile cannot finish without a frame (FLAC, Opus).
bool sound_type_holds_no_frames(SoundType type);
// Why the layout cannot be written (to a pipe when streamed), or null when it can.
const char* sound_layout_refusal(const SoundLayout& layout, bool streamed);
// The largest number of 16-bit data bytes a file of this layout can describe.
long long sound_data_limit(const SoundLayout& layout);

// An existing file that is neither regular nor a directory (a device, a FIFO): written in place as a
// stream.
bool sound_path_is_device(const char* path);

class SoundWriter {
   public:
    virtual ~SoundWriter() = default;
    // Appends interleaved 16-bit values, a whole number of frames. 0, or -1 with the error code set.
    virtual int write16(const int16_t* values, long count) = 0;
    // Completes the file and gives it the output's name. 0, or -1 with the error code set (the
    // temporary file is then removed).
    virtual int finish() = 0;
    // Drops what was written: the temporary file is removed, an earlier output stays as it was.
    virtual void discard() = 0;
};

// A writer for the file path (written under a temporary name beside it; an existing path that is not
// a regular file, such as /dev/null or a FIFO, is written in place as a stream). buffer_bytes: the
// stdio buffer of our WAV writer, so that one record buffer is one write. Null with the error code set
// when the file cannot be created; *why, when given, then names the reason when the library has one.
std::unique_ptr<SoundWriter> sound_writer_create(const char* path, const SoundLayout& layout,
                                                 long buffer_bytes, const char** why = nullptr);
// A writer onto an open stream that cannot seek (standard output): a WAV file then carries the sizes
// 0xFFFFFFFF, as streaming tools write them. The stream is flushed, not closed, when finished.
std::unique_ptr<SoundWriter> sound_writer_stream(FILE* stream, const SoundLayout& layout,
                                                 const char** why = nullptr);
