// Record mode's stems: beside the output file NAME.EXT, one file per MIDI channel that sounds
// (NAME.ch01.EXT .. NAME.ch16.EXT) or per program and drum kit (NAME.p000.EXT .., NAME.kit000.EXT ..),
// of the output's layout and sample-aligned with it. A stem's file is made when its first voice sounds,
// with the silence before it, so channels that never sound make no file.
#pragma once

#include <memory>

#include "audio/sound_writer.h"
#include "player/engine.h"
#include "render/stems.h"

struct StemFiles {
    Stems stems;
    SoundLayout layout;
    char path[PATH_SIZE] = "";  // the output's
    long buffer_bytes = 0;
    std::unique_ptr<SoundWriter> writer[STEM_PROGRAM_SLOTS];
    int16_t* silence = nullptr;   // one record buffer of zeros
    long long frames_before = 0;  // frames of the output written before the buffer being written
};

// "channel" (or "yes", the bare option) or "program"; false for anything else.
bool stem_kind_from_name(const char* name, StemKind* kind);
// The file of the stem with this key (a channel 0..15, or a program key) beside the output path.
void stem_file_name(char* dest, const char* path, StemKind kind, int key);

// Makes the stems of the output path (layout: the output's) and routes the engine's render through
// them; before the first song opens.
void stem_files_open(StemFiles& f, Engine& e, StemKind kind, const char* path, const SoundLayout& layout);
// After the output took the buffer just rendered: every stem that has sounded writes its share of it.
// 0, or -1 after a failure, reported with the stem's name.
int stem_files_write(StemFiles& f, Engine& e);
// Finishes (keep) or drops every stem's file and takes the stems off the render path. 0, or -1 when
// a file could not be finished.
int stem_files_close(StemFiles& f, Engine& e, bool keep);
