/*
 * Picks and assembles the writer for an output, and maps type and sample format names to their
 * enumerations and back. A device path goes to the stream writer; another path is opened with
 * ".part" appended and wrapped in TempThenRename, which forwards the frames to an inner writer:
 * OurWav for 16-bit WAV, libsndfile's for the rest. The wrappers share the pending_temps table:
 * each enters its temporary name when built and takes it out when finished or discarded. When
 * rescue hooks are installed and a crash plan could be made, the wrapper also arms that plan and
 * disarms it before completing or dropping the file.
 */
#include "audio/sound_writer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/crash_plan.h"
#include "audio/sndfile_writer.h"
#include "audio/wav.h"
#include "core/errors.h"
#include "core/strings.h"

namespace {

struct TypeName {
    SoundType type;
    const char* name;
};
// sound_type_name returns the first entry of a type, so "aiff" has to stand before "aif": both are
// understood, but AIFF prints as "aiff".
const TypeName TYPE_NAMES[] = {
    {SoundType::WAV, "wav"},   {SoundType::FLAC, "flac"}, {SoundType::OGG, "ogg"}, {SoundType::OPUS, "opus"},
    {SoundType::AIFF, "aiff"}, {SoundType::AIFF, "aif"},  {SoundType::CAF, "caf"}, {SoundType::W64, "w64"},
    {SoundType::RF64, "rf64"}, {SoundType::AU, "au"},     {SoundType::RAW, "raw"},
};
// Indexed by the numeric value of SampleFormat, so the order must follow that enumeration.
const char* const FORMAT_NAMES[] = {"s16", "s24", "s32", "f32"};

// Ignores letter case. The loop stops where the shorter name ends, and the last line then requires
// both to have ended: "aif" against "aiff" leaves the terminator against 'f' and fails. The casts
// keep negative char values away from tolower, which is undefined for them.
bool same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

bool is_our_wav(const SoundLayout& layout) {
    return layout.type == SoundType::WAV && layout.format == SampleFormat::S16;
}

int bytes_per_sample(SampleFormat format) {
    return format == SampleFormat::S16 ? 2 : format == SampleFormat::S24 ? 3 : 4;
}

// The temporary files of the outputs being written (the output and its stems): removed however the
// process ends before the outputs are finished (a fatal report ends it with exit()).
const int PENDING_TEMPS = 40;
// A slot is free when its first character is zero. Plain arrays have no destructor, so the table
// can still be read when the exit handler runs.
char pending_temps[PENDING_TEMPS][PATH_SIZE + 8] = {};  // an output's name and ".part"
void remove_pending_temps() {
    for (char* temp : pending_temps) {
        if (temp[0]) std::remove(temp);
        temp[0] = 0;
    }
}
void note_pending_temp(const std::string& temp) {
    // A static initializer runs once, so the handler is registered with the first name noted and
    // not again for the stems.
    static const bool registered = std::atexit(remove_pending_temps) == 0;
    (void)registered;
    for (char* slot : pending_temps) {
        if (slot[0]) continue;
        std::snprintf(slot, PATH_SIZE + 8, "%s", temp.c_str());
        return;
    }
}
// The temporary file is gone (renamed) or goes now.
void remove_pending_temp(const std::string& temp) {
    std::remove(temp.c_str());
    for (char* slot : pending_temps)
        if (temp == slot) slot[0] = 0;
}

// A streamed file's header waits for the first frames or the end, so that a render that fails before
// it begins sends nothing down the pipe.
class OurWav : public SoundWriter {
   public:
    // A null streamed means a file whose header wav_create has already written; a layout means
    // that the header is still owed.
    OurWav(FILE* f, const SoundLayout* streamed) : file_(f) {
        if (streamed) stream_ = *streamed, header_due_ = streamed_ = true;
    }
    ~OurWav() override { discard(); }
    int write16(const int16_t* values, long count) override {
        if (write_due_header() != 0) return -1;
        return wav_write16(file_, values, count);
    }
    int finish() override {
        FILE* f = file_;
        if (!f) return 0;
        // An output that got no frames receives its header here. The call uses file_, so it must
        // come before file_ is cleared.
        const int header = write_due_header();
        file_ = nullptr;
        return streamed_ ? (std::fflush(f) == 0 && header == 0 ? 0 : -1) : wav_finish(f);
    }
    void discard() override {
        // A stream belongs to whoever opened it, so it is let go without being closed.
        if (file_ && !streamed_) std::fclose(file_);
        file_ = nullptr;
    }

   private:
    int write_due_header() {
        if (!header_due_) return 0;
        // Cleared before the write, so the header is attempted at most once even when that write
        // fails.
        header_due_ = false;
        return wav_write_stream_header(file_, stream_.rate, stream_.channels);
    }
    FILE* file_;
    bool streamed_ = false, header_due_ = false;
    SoundLayout stream_;
};

// A writer of a file that can seek, with what a fault needs to finish that file (host/file_rescue.h).
struct OpenedFile {
    std::unique_ptr<SoundWriter> writer;
    // False when no plan could be made; the output is then written all the same, without being
    // armed.
    bool plan_ok = false;
    CrashPlan plan;
};

// Writes into the temporary file and, when finished, renames it to the output's name; until then a
// fault finishes it and gives it that name.
class TempThenRename : public SoundWriter {
   public:
    TempThenRename(OpenedFile&& opened, std::string temp, std::string path)
        : inner_(std::move(opened.writer)), temp_(std::move(temp)), path_(std::move(path)) {
        note_pending_temp(temp_);
        const FileRescueHooks* rescue = file_rescue();
        if (rescue && opened.plan_ok) {
            disarm_ = rescue->disarm;
            crash_slot_ = rescue->arm(opened.plan, temp_.c_str(), path_.c_str());
        }
    }
    ~TempThenRename() override { discard(); }
    int write16(const int16_t* values, long count) override { return inner_->write16(values, count); }
    int finish() override {
        if (!inner_) return 0;
        // The file is now completed in the ordinary way, so the plan is withdrawn before the
        // header is patched and the name changes.
        disarm();
        int result = inner_->finish();
        inner_.reset();
        // The rename waits until the inner writer has closed the file successfully; under POSIX it
        // replaces an earlier output in one step.
        if (result == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) result = -1;
        // After a successful rename the removal below finds no file and sets errno, and after a
        // failure it could overwrite the real reason.
        const int code = errno;
        remove_pending_temp(temp_);
        errno = code;
        return result;
    }
    void discard() override {
        // An empty inner_ marks an output already finished or discarded, so the destructor's call
        // after finish does nothing.
        if (!inner_) return;
        disarm();
        inner_->discard();
        inner_.reset();
        remove_pending_temp(temp_);
    }

   private:
    void disarm() {
        if (crash_slot_ >= 0) disarm_(crash_slot_);
        crash_slot_ = -1;
    }
    std::unique_ptr<SoundWriter> inner_;
    std::string temp_, path_;
    // Negative while nothing is armed, which lets disarm be called repeatedly; disarm_ is used
    // only with a slot of 0 or more.
    int crash_slot_ = -1;
    void (*disarm_)(int) = nullptr;
};

// libsndfile wrote the whole header when it opened the file: the file is that header.
bool plan_from_file(const char* path, const SoundLayout& layout, CrashPlan* plan) {
    const uintmax_t LONGEST_HEADER = 16384;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // Giving up here costs only the crash plan: the caller leaves plan_ok false and keeps the
    // writer.
    if (ec || size > LONGEST_HEADER) return false;
    std::string header(size, '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(header.data(), std::streamsize(size))) return false;
    // The fourth argument is the size of one uncompressed frame: stereo s24 gives 2 * 3 = 6 bytes.
    return crash_plan_for(layout.type, (const uint8_t*)header.data(), header.size(),
                          layout.channels * bytes_per_sample(layout.format), plan);
}

OpenedFile open_file_writer(const char* path, const SoundLayout& layout, long buffer_bytes,
                            const char** why) {
    OpenedFile o;
    if (!is_our_wav(layout)) {
        o.writer = sndfile_writer_open(path, -1, layout, why);
        // The order of the tests avoids reading the file back when the opening failed or no rescue
        // hooks are installed to use a plan.
        o.plan_ok = o.writer && file_rescue() && plan_from_file(path, layout, &o.plan);
        return o;
    }
    FILE* f = wav_create(path, layout.rate, layout.channels, 1, buffer_bytes);
    if (!f) return o;
    o.writer = std::make_unique<OurWav>(f, nullptr);
    // The header sits in the stdio buffer until the first buffer of frames goes out.
    static_assert(WAV_HEADER_SIZE <= CRASH_HEADER_COPY);
    // The file may therefore still be empty, so the header is built a second time with the
    // arguments wav_create got, and the plan carries its bytes along.
    uint8_t header[WAV_HEADER_SIZE];
    wav_build_header(header, layout.rate, layout.channels, 1);
    o.plan_ok = crash_plan_for(SoundType::WAV, header, sizeof header, layout.channels * 2, &o.plan);
    o.plan.header_copy = WAV_HEADER_SIZE;
    std::memcpy(o.plan.header, header, sizeof header);
    return o;
}

}  // namespace

// status follows symbolic links, so a link to a device counts as one. A missing path or a failed
// query gives false, and the caller then treats the path as an ordinary output.
bool sound_path_is_device(const char* path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
           !std::filesystem::is_directory(st);
}

bool sound_type_from_name(const char* name, SoundType* type) {
    for (const TypeName& t : TYPE_NAMES)
        if (same_name(name, t.name)) return *type = t.type, true;
    return false;
}

bool sound_type_from_path(const char* path, SoundType* type) {
    const char* slash = std::strrchr(path, '/');
    // Searching after the last slash keeps a directory's dot out: "takes.au/mix" has no extension,
    // "mix.old.ogg" gives "ogg", and a name ending in a dot gives false.
    const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
    return dot && dot[1] && sound_type_from_name(dot + 1, type);
}

bool sample_format_from_name(const char* name, SampleFormat* format) {
    for (int i = 0; i < 4; i++)
        if (same_name(name, FORMAT_NAMES[i])) return *format = SampleFormat(i), true;
    return false;
}

const char* sound_type_name(SoundType type) {
    for (const TypeName& t : TYPE_NAMES)
        if (t.type == type) return t.name;
    return "";
}

const char* sample_format_name(SampleFormat format) {
    return FORMAT_NAMES[int(format)];
}

bool sound_type_holds_no_frames(SoundType type) {
    return type != SoundType::FLAC && type != SoundType::OPUS;
}

// The limits of streaming come first, as they depend on the destination. A 16-bit WAV then passes
// without asking libsndfile, which does not write it.
const char* sound_layout_refusal(const SoundLayout& layout, bool streamed) {
    if (streamed && layout.type != SoundType::WAV && layout.type != SoundType::AU &&
        layout.type != SoundType::RAW)
        return "only wav, au and raw stream to standard output";
    if (streamed && layout.type == SoundType::WAV && layout.format != SampleFormat::S16)
        return "a streamed WAV is 16-bit: --format au or raw streams the other sample formats";
    if (is_our_wav(layout)) return nullptr;
    return sndfile_layout_refusal(layout);
}

long long sound_data_limit(const SoundLayout& layout) {
    switch (layout.type) {
        case SoundType::WAV:
        case SoundType::AIFF:
        case SoundType::AU:
            // 32-bit sizes, counted in the 16-bit values handed in: wider samples fill them sooner.
            return WAV_MAX_DATA_BYTES / bytes_per_sample(layout.format) * 2;
        default:
            return 0x7FFFFFFFFFFFFFFFLL;
    }
}

std::unique_ptr<SoundWriter> sound_writer_create(const char* path, const SoundLayout& layout,
                                                 long buffer_bytes, const char** why) {
    assert2(path);
    if (sound_path_is_device(path)) {  // cannot be renamed over, nor seeked
        FILE* f = std::fopen(path, "wb");
        if (!f) return nullptr;
        std::unique_ptr<SoundWriter> w = sound_writer_stream(f, layout, why);
        // Without a writer nobody else holds the stream, so it is closed here.
        if (!w) std::fclose(f);
        return w;  // the stream stays open to the end of the process
    }
    const std::string temp = std::string(path) + ".part";
    OpenedFile opened = open_file_writer(temp.c_str(), layout, buffer_bytes, why);
    if (!opened.writer) {
        // A failed opening can leave a created file behind; errno is kept because removing that
        // file may change it.
        const int code = errno;
        std::remove(temp.c_str());
        errno = code;
        return nullptr;
    }
    return std::make_unique<TempThenRename>(std::move(opened), temp, path);
}

std::unique_ptr<SoundWriter> sound_writer_stream(FILE* stream, const SoundLayout& layout, const char** why) {
    assert2(stream);
    if (!is_our_wav(layout)) {
        // libsndfile writes to the descriptor, past the stdio buffer, so bytes already queued in
        // the stream must go out first to stay in front of the sound.
        std::fflush(stream);
        return sndfile_writer_open(nullptr, fileno(stream), layout, why);
    }
    // The constructor copies the layout, so the caller's object need not outlive this call.
    return std::make_unique<OurWav>(stream, &layout);
}
