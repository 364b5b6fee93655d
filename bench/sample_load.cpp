// Load speed of the sample store for a large WAV file and a large WCS file (bytes of file per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/strings.h"
#include "samples/sample_store.h"

namespace {

const int FRAMES = 8 * 1024 * 1024;  // 16 MB of 16-bit mono frames

std::vector<int16_t> signal() {
    std::vector<int16_t> v(FRAMES);
    // The peak is at most 12000 + 3000 + 30, inside 16 bits. The slope reaches about 390 a frame
    // but flattens at the crests, so wcs_file gets both small and large deltas. The LL matters: i
    // * 7919 passes 32 bits long before the last frame.
    for (int i = 0; i < FRAMES; i++)
        v[i] = static_cast<int16_t>(12000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.0071) +
                                    (static_cast<int>(i * 7919LL % 61)) - 30);
    return v;
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so the number comes out little-endian: 44100 is 0xAC44 and gives 44 AC 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // 36 is what follows this field before the frames: 4 for WAVE, 8 + 16 for the format chunk and
    // 8 for the data chunk's header.
    put32(b, 36 + 2 * static_cast<uint32_t>(s.size()));
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 44100);
    put32(b, 88200);
    put16(b, 2);
    put16(b, 16);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    put32(b, 2 * static_cast<uint32_t>(s.size()));
    const size_t at = b.size();
    b.resize(at + 2 * s.size());
    std::memcpy(b.data() + at, s.data(), 2 * s.size());
    return b;
}

// Codes each block's deltas with byte deltas where they fit and absolute values elsewhere.
std::vector<uint8_t> wcs_file(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b = {'W', 'C', 'S', 26, 2, 1};
    put32(b, 44100);
    b.push_back(16);
    b.push_back(0);
    put32(b, static_cast<uint32_t>(s.size()));
    for (size_t start = 0; start < s.size(); start += 256) {
        const size_t end = std::min(s.size(), start + 256);
        std::vector<uint8_t> code;
        // Each block starts again from 0, so its deltas do not depend on the block before.
        int prev = 0;
        size_t i = start;
        while (i < end) {
            std::vector<uint8_t> run;
            int op = std::abs(s[i] - prev) <= 127 ? 3 : 5;
            size_t n = 0;
            // The test is the one that chose op, so a run takes at least one frame and the outer
            // loop moves on. 31 is the most that fits above the 3 bits of op. From prev 0, the
            // frames 100, 150, 400 give a run of two deltas, 0x13 with 228 and 178, and then op 5
            // with n 1, 0x0D with 400 in two bytes.
            while (i < end && n < 31 && (op == 3) == (std::abs(s[i] - prev) <= 127)) {
                if (op == 3)
                    run.push_back(static_cast<uint8_t>(s[i] - prev + 128));
                else
                    put16(run, static_cast<uint16_t>(s[i]));
                prev = s[i++];
                n++;
            }
            code.push_back(static_cast<uint8_t>((n << 3) | op));
            code.insert(code.end(), run.begin(), run.end());
        }
        code.push_back(0);
        b.push_back('C');
        b.push_back('0');
        // Counts the closing 0 too. At worst each of 256 frames costs 3 bytes, 769 in all, well
        // within 16 bits.
        put16(b, static_cast<uint16_t>(code.size()));
        b.insert(b.end(), code.begin(), code.end());
    }
    return b;
}

std::string write_file(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void load_loop(benchmark::State& state, const char* name, uint16_t kind, const std::vector<uint8_t>& bytes) {
    const std::string path = write_file(name, bytes);
    SampleStore st;
    sample_def sam;
    sam.nombre_arch = cad_dup(path.c_str());
    sam.declared_info = kind;
    for (auto _ : state) {
        if (sample_load(st, &sam, 0) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(sam.datos);
        sample_unload(&sam);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    // The byte rate counts bytes as coded in the file, so the two formats compare by their time
    // for this same number of frames.
    state.counters["frames"] = FRAMES;
    std::remove(path.c_str());
}

void BM_LoadWav(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static const std::vector<uint8_t> bytes = wav_file(signal());
    load_loop(state, "kobla_bench_load.wav", SAMPLE_KIND_WAV, bytes);
}
// Wall-clock time, since waiting for the file is not CPU time.
BENCHMARK(BM_LoadWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadWcs(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = wcs_file(signal());
    load_loop(state, "kobla_bench_load.wcs", SAMPLE_KIND_WCS, bytes);
}
BENCHMARK(BM_LoadWcs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
