// The writer of every type and sample format but the 16-bit WAV, through libsndfile.
#pragma once

#include "audio/sound_writer.h"

// Onto the file path or, when fd >= 0, onto that open descriptor (left open). Null on failure, with
// *why (when given) set to libsndfile's reason.
std::unique_ptr<SoundWriter> sndfile_writer_open(const char* path, int fd, const SoundLayout& layout,
                                                 const char** why);
// Why libsndfile cannot write the layout, or null.
const char* sndfile_layout_refusal(const SoundLayout& layout);
