/*
 * Writes each sounding stem to its own file, kept in step with the main output. stem_files_open
 * hooks the stems into the renderer and the effects path, stem_files_write runs once per rendered
 * buffer, and stem_files_close undoes the hooks before freeing the stems. frames_before ties them
 * together: a file begun late is first filled with that many frames of silence.
 */
#include "player/stem_files.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "render/effects_sink.h"

bool stem_kind_from_name(const char* name, StemKind* kind) {
    if (std::strcmp(name, "yes") == 0 || std::strcmp(name, "channel") == 0) {
        *kind = StemKind::CHANNEL;
        return true;
    }
    if (std::strcmp(name, "program") == 0) {
        *kind = StemKind::PROGRAM;
        return true;
    }
    return false;
}

// The dot is sought after the last slash, so a dot in a directory name is not taken for an
// extension: "my.dir/song" with channel key 0 gives "my.dir/song.ch01", and "song.wav" gives
// "song.ch01.wav". dest must hold PATH_SIZE bytes.
void stem_file_name(char* dest, const char* path, StemKind kind, int key) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
    const int stem_len = dot ? (int)(dot - path) : (int)std::strlen(path);
    char tag[16];
    if (kind == StemKind::CHANNEL)
        std::snprintf(tag, sizeof tag, "ch%02d", key + 1);
    else if (key < STEM_KIT_KEY)
        std::snprintf(tag, sizeof tag, "p%03d", key);
    else
        std::snprintf(tag, sizeof tag, "kit%03d", key - STEM_KIT_KEY);
    std::snprintf(dest, PATH_SIZE, "%.*s.%s%s", stem_len, path, tag, dot ? dot : "");
}

namespace {

// Stem k's file, begun with the silence of the output so far.
int begin_file(StemFiles& f, int k) {
    char name[PATH_SIZE];
    stem_file_name(name, f.path, f.stems.kind, f.stems.stem[k].key);
    f.writer[k] = sound_writer_create(name, f.layout, f.buffer_bytes);
    SoundWriter* w = f.writer[k].get();
    if (!w) return -1;
    // Silence goes out in buffer-sized pieces: 2500 frames with a buffer of 1024 are written as
    // 1024, 1024 and 452.
    for (long long left = f.frames_before; left > 0;) {
        const long frames = (long)std::min<long long>(left, f.stems.frames);
        if (w->write16(f.silence, frames * f.layout.channels) != 0) return -1;
        left -= frames;
    }
    return 0;
}

// Reports the failure of stem k's file.
void report_stem(const StemFiles& f, int k) {
    char name[PATH_SIZE];
    stem_file_name(name, f.path, f.stems.kind, f.stems.stem[k].key);
    error_report(error_code_now(), SEGUIR, " (%s)", name);
}

// Works in place because the write index i never passes the read index 2 * i. The sum is made in
// int, so two loud samples cannot overflow; 100 and 201 give 150.
void fold_to_mono(int16_t* frames, int count) {
    for (int i = 0; i < count; i++) frames[i] = (int16_t)((frames[2 * i] + frames[2 * i + 1]) >> 1);
}

}  // namespace

void stem_files_open(StemFiles& f, Engine& e, StemKind kind, const char* path, const SoundLayout& layout) {
    stems_create(f.stems, kind, e.cfg, e.run.mixing_rate, e.run.samples_per_buffer);
    cad_copy(f.path, path, PATH_SIZE);
    f.layout = layout;
    f.buffer_bytes = record_buffer_bytes(e.run);
    f.silence = (int16_t*)mem_alloc((long)e.run.samples_per_buffer * 4);
    std::memset(f.silence, 0, (size_t)e.run.samples_per_buffer * 4);
    f.frames_before = 0;
    e.chans.effects = stems_effects_sink(f.stems, e.fx);
    e.render.stems = &f.stems;
}

int stem_files_write(StemFiles& f, Engine& e) {
    const int frames = f.stems.frames;
    for (int k = 0; k < f.stems.count; k++) {
        Stem& st = f.stems.stem[k];
        if (!st.sounded) continue;
        if (!f.writer[k] && begin_file(f, k) != 0) return report_stem(f, k), -1;
        if (e.run.mono_recording) fold_to_mono(st.out, frames);
        if (f.writer[k]->write16(st.out, (long)frames * f.layout.channels) != 0) return report_stem(f, k), -1;
    }
    // Advanced only after the loop, so a file begun in this buffer is padded up to the buffer's
    // start and then gets the buffer itself.
    f.frames_before += frames;
    return 0;
}

int stem_files_close(StemFiles& f, Engine& e, bool keep) {
    int result = 0;
    for (int k = 0; k < f.stems.count; k++) {
        if (!f.writer[k]) continue;
        // A file that fails to finish is reported, and the loop still goes on to the remaining
        // stems.
        if (keep && f.writer[k]->finish() != 0) {
            report_stem(f, k);
            result = -1;
        } else if (!keep) {
            f.writer[k]->discard();
        }
        f.writer[k].reset();
    }
    if (keep && f.stems.voices_unrouted > 0)
        std::fprintf(stderr, "%d voices of programs beyond the first %d are in the mix only, in no stem.\n",
                     f.stems.voices_unrouted, STEM_PROGRAM_SLOTS);
    // The engine must let go of the stems before stems_free, or it would keep pointers to freed
    // memory.
    e.render.stems = nullptr;
    e.chans.effects = effects_sink(e.fx);
    stems_free(f.stems);
    if (f.silence) f.silence = (int16_t*)mem_free(f.silence);
    return result;
}
