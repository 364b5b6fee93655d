/*
 * Reads sound files through libsndfile, for their samples or for the complaints in its log.
 */
#include "support/sound_files.h"

#include <sndfile.h>

#include <cstring>

SoundRead read_sound(const std::string& path) {
    SoundRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return r;
    r.format = info.format;
    r.channels = info.channels;
    r.rate = info.samplerate;
    short chunk[4096];
    sf_count_t got;
    // Asks for whole frames only, as libsndfile requires: with 6 channels, 4092 values and not
    // 4096.
    while ((got = sf_read_short(f, chunk, 4096 - 4096 % info.channels)) > 0)
        r.samples.insert(r.samples.end(), chunk, chunk + got);
    r.frames = (long long)r.samples.size() / info.channels;
    r.ok = sf_close(f) == 0;
    return r;
}

// Matches fragments of libsndfile's log text, so new wording there could hide a repair. A file
// that cannot be opened also gives a non-empty result.
std::string sound_file_repairs(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return "cannot open";
    char log[8192] = "";
    sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
    sf_close(f);
    // "should be" a size, "***" a repair ("wasn't closed properly. Fixing it."), a marker where a chunk
    // ought to begin.
    std::string found;
    for (const char* sign : {"hould", "***", "Resynching", "marker"})
        if (std::strstr(log, sign)) found += std::string(sign) + " ";
    return found.empty() ? "" : found + "in\n" + log;
}
