// Sound files read back through libsndfile, whatever their type.
#pragma once

#include <string>
#include <vector>

struct SoundRead {
    bool ok = false;
    int format = 0;  // libsndfile's type | sample format
    int channels = 0, rate = 0;
    long long frames = 0;
    std::vector<short> samples;  // interleaved, as libsndfile converts them to 16 bits
};
SoundRead read_sound(const std::string& path);
// What libsndfile says it had to guess or repair while opening the file (its log, with what gave it away
// first): empty for a file whose sizes agree with its length and chunks.
std::string sound_file_repairs(const std::string& path);
