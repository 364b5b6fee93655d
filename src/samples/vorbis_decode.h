// Ogg Vorbis streams, as SoundFont 3 files hold their samples, decoded into 16-bit frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class VorbisResult { ok, damaged, not_mono, too_long };

// The most frames one sample may decode to: far beyond any instrument's, small enough that a few
// bytes of damaged data cannot claim gigabytes.
const long VORBIS_MAX_FRAMES = 1L << 27;

// Decodes the whole mono stream held in `data` into `frames` (replacing what it held).
VorbisResult vorbis_decode(const uint8_t* data, size_t size, std::vector<int16_t>& frames);
