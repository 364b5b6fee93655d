// WCS compressed sample files: a 16-byte header, then blocks of up to WCS_TAM_BLQ frames in which each
// channel is delta coded on its own.
#pragma once

#include <cstdint>
#include <cstdio>

const int WCS_TAM_BLQ = 256;
const int WCS_HEADER_SIZE = 16;
// Largest compressed length of one channel of a block.
const int WCS_MAX_COMPRIMIDO = 1024;
// The file tag: "WCS" and the byte 26.
extern const char WCS_TAG[4];

// Reads and checks the header. 0, or -1 with the error code set (format error for a wrong header).
int wcs_read_header(FILE* arch, uint32_t* frecm, int* canales, int* _16bits, long* muestras, int* shift);

// Reads one block and writes mues_escr frames interleaved into dest (int16_t for 16-bit files, bytes
// for 8-bit ones). A damaged block fails with the code of wcs_error_damaged(). 0 or -1.
int wcs_read_block(FILE* arch, void* dest, int canales, int _16bits, int shift, int mues_escr);

// Decodes one channel's compressed values into out (room for WCS_TAM_BLQ values); the number of values
// decoded, or -1 when the data would give more than WCS_TAM_BLQ values or runs past its end.
int wcs_decode(const uint8_t* src, int n, uint16_t* out);

// The error code of "El archivo WCS está dañado", registered on first use.
int wcs_error_damaged();
