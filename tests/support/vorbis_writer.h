// Encodes 16-bit frames (interleaved when there are several channels) as an Ogg Vorbis stream, as
// SoundFont 3 files hold their samples.
#pragma once

#include <cstdint>
#include <vector>

namespace sf2w {

std::vector<uint8_t> vorbis_encode(const std::vector<int16_t>& frames, uint32_t rate, int channels = 1);

}  // namespace sf2w
