// The sample store: loads the sound data of the defined samples when a song needs them, converts them
// to 16-bit signed mono frames with guard frames for the mixer, and releases them again. It also keeps
// the samples directory and the registered sample libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "core/strings.h"
#include "host/file_mark.h"
#include "host/memory_regions.h"
#include "instruments/tables.h"
#include "samples/library.h"
#include "samples/vorbis_decode.h"

struct CONFIG_PROG;
struct DecodeAhead;  // decode_ahead.cpp

// Frames after the data of every buffer, so the mixer's read window never leaves the block.
const int EXTRA_FRAMES = 7;
// Further frames after those: a SoundFont voice's window, centred on the frame it plays, reaches this far
// past a loop's end (sample_prepare_loop fills them with the loop's continuation).
const int LOOP_TAIL_FRAMES = 4;
// Frames in the buffer of a sample of `length` frames.
inline long sample_buffer_frames(long length) {
    return length + EXTRA_FRAMES + LOOP_TAIL_FRAMES;
}
// Every data block starts with these 4 bytes and its byte size (int32); datos points past the header.
const int SAMPLE_BLOCK_HEADER = 8;

struct SampleLibNode {
    char nombre[PATH_SIZE];  // resolved file name
    LIBRERIA_T* lib;         // null until opened (or when it could not be opened)
    bool tried;              // libraries_open has dealt with it (opened, or reported and left out)
    SampleLibNode* next;
};

struct DecodedSample {
    VorbisResult result = VorbisResult::ok;
    std::vector<int16_t> frames;
};

struct SampleStore {
    char samples_dir[PATH_SIZE] = "";
    SampleLibNode* libraries = nullptr;  // newest first
    int cargar_todo = 0;                 // every defined sample counts as needed
    int marcar_samples = 0;              // mark loaded sample files and drop their data again
    MarkFileFn mark_file = nullptr;      // null: the host keeps no archive mark and /a is refused
    FILE* out = nullptr;                 // the song's size line; null = standard output
    FILE* log = nullptr;                 // loading log (per sample), index and loop details; null = none
    // Compressed samples of the current needed pass, decoded on worker threads as they load.
    std::shared_ptr<DecodeAhead> decoding;
};

// The code of "The sample must be MONO", registered on first use.
int sample_mono_error();

// Sets the samples directory and takes the load-all and mark-files switches from the settings.
void samples_set_dir(SampleStore& st, const CONFIG_PROG* cfg, const char* nombre);
char* samples_resolve(const SampleStore& st, char* dest, const char* nombre, int size);
void library_register(SampleStore& st, const char* nombre);
// Opens (and indexes) every registered library not dealt with yet; the needed pass calls it too, so
// libraries registered after start-up are found as well.
void libraries_open(SampleStore& st);
void libraries_close(SampleStore& st);

// 0, or -1 with the error code set; the data stay unloaded after a failure. SAMPLE_LOAD_ENDS: the
// file's data do not fit its format (reported), and no further sample is loaded.
const int SAMPLE_LOAD_ENDS = -2;
int sample_load(SampleStore& st, sample_def* sam, int verbose);
void sample_unload(sample_def* sam);
void sample_prepare_loop(sample_def* sam, SamplePos loop_start, SamplePos loop_end);
bool zone_loop_valid(int32_t length, int32_t loop_start, int32_t loop_end);
int pos_compare(SamplePos a, SamplePos b);
void pos_subtract(SamplePos* result, SamplePos a, SamplePos b);

// Marks the samples of the used instruments and drums (all with cargar_todo); the first marked sample
// without data prints the song's name and size once (nothing without a song: a null name).
void samples_mark_needed(SampleStore& st, InstrumentTables& t, const char* song, long song_size);
// Loads every needed sample not in memory. -1 at once when the first failure is out of memory; other
// failures are reported one by one and the pass goes on: then -2 after the summary message (the
// program ends on it); -2 at once after a sample that ends the loading (SAMPLE_LOAD_ENDS). 0 when
// every needed sample is in memory.
int samples_load_needed(SampleStore& st, InstrumentTables& t, uint32_t output_rate);
// Releases the data of every loaded sample that is not needed (all of them with `all`); -1 when
// nothing was released.
int samples_release(InstrumentTables& t, int all);
// While regions are given, the data of the samples loaded are carved out of regions they map rather
// than taken from the heap (see huge_blocks.h): for a store that processes forked from it share. Null
// ends it; the regions stay until their last block is released.
void sample_blocks_in_regions(const MemoryRegions* regions);
// Checks every loaded data block's tag and reads one byte in 256 so that its pages are resident.
long samples_touch(const InstrumentTables& t);
