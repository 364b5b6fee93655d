// Sample files and library archives from arbitrary bytes: the first byte picks the declared kind (or
// the archive reader), the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "samples/library.h"
#include "samples/sample_store.h"
#include "support/fuzz_inputs.h"

namespace {

void fuzz_library(const std::string& path) {
    LIBRERIA_T* lib = lib_open(path.c_str());
    if (!lib) return;
    if (lib_build_index(lib) == 0) {
        long tam;
        if (FILE* f = lib_find(lib, "a", &tam)) std::fclose(f);
    }
    lib_close(lib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (error_set_sink([](const char*) {}), true);
    (void)quiet;
    if (size < 1) return 0;
    static const std::string path = fuzz_scratch_file("sample");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    if (data[0] >= 0xF0) {
        fuzz_library(path);
        return 0;
    }
    SampleStore st;
    sample_def sam;
    sam.nombre_arch = cad_dup(path.c_str());
    sam.declared_info = static_cast<uint16_t>(data[0] & 0x3B);  // kind, width and sign; never stereo
    if ((sam.declared_info & SAMPLE_INFO_KIND_MASK) > SAMPLE_KIND_SF2)
        sam.declared_info &= ~SAMPLE_INFO_KIND_MASK;
    sam.sf2_begin = data[0] & 0x40 ? 4 : 0;
    sam.sf2_end = static_cast<int32_t>(size / 2) * 2;
    sam.loop_end = SamplePos{static_cast<int32_t>(size / 4), 0};
    // A raw length that is not a whole number of frames ends the process by design; keep it whole.
    if ((sam.declared_info & SAMPLE_INFO_KIND_MASK) == SAMPLE_KIND_RAW) sam.declared_info &= ~SAMPLE_INFO_S16;
    if (sample_load(st, &sam, 1) == 0) sample_unload(&sam);
    mem_free(sam.nombre_arch);
    return 0;
}
