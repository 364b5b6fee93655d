// Canonical PCM WAV files: the 44-byte header written in record mode and the strict reader used for
// sample files. The frames after the header are plain little-endian PCM written and read by callers.
#pragma once

#include <cstdint>
#include <cstdio>

const int WAV_HEADER_SIZE = 44;
// The RIFF size field (36 + data bytes) is 32 bits wide: no WAV file holds more data than this.
const long long WAV_MAX_DATA_BYTES = 0xFFFFFFFFLL - (WAV_HEADER_SIZE - 8);

// The 44-byte header with both sizes 0, as wav_create writes it.
void wav_build_header(uint8_t* h, uint32_t frecm, int canales, int _16bits);

// Creates (or truncates) the file, gives it a fully buffered stdio buffer of tam_buffer bytes when
// tam_buffer >= 1, writes the header with both sizes 0 and returns the stream after it; null on failure.
FILE* wav_create(const char* nombre, uint32_t frecm, int canales, int _16bits, long tam_buffer);

// Writes the header onto a stream that cannot seek back (a pipe): both sizes 0xFFFFFFFF, as streaming
// tools write them, 16-bit. 0 or -1.
int wav_write_stream_header(FILE* arch, uint32_t frecm, int canales);

// Appends interleaved 16-bit frames (muestras values in all) in one buffered write. 0 or -1.
int wav_write16(FILE* arch, const int16_t* datos, long muestras);

// Patches the RIFF and data sizes from the file's length and closes the stream (also after a failure).
// 0 or -1; a file longer than the sizes can describe fails with EFBIG.
int wav_finish(FILE* arch);

// Validates the header at the stream's position and leaves the stream at the first data byte.
// muestras receives the frame count. 0, or -1 with the error code set.
int wav_read_header(FILE* arch, uint32_t* frecm, int* canales, int* _16bits, long* muestras);
