// The needed pass's Ogg Vorbis samples decoded on worker threads before they load: decoding, not
// reading, is what opening a song with a SoundFont 3 file costs, and the samples are independent.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "samples/sample_store.h"
#include "samples/store_internal.h"

namespace {

const unsigned MAX_WORKERS = 16;

struct Job {
    const sample_def* sam;
    std::vector<uint8_t> stream;
};

// The stream's bytes, from the SoundFont file the sample names; false leaves the sample to the
// ordinary load, which reports what is wrong.
bool read_stream(const SampleStore& st, const sample_def* sam, std::vector<uint8_t>& stream) {
    char path[PATH_SIZE];
    if (!samples_resolve(st, path, sam->nombre_arch, PATH_SIZE) || sam->sf2_begin < 0 ||
        sam->sf2_end < sam->sf2_begin)
        return false;
    store_find_nocase(path);
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    stream.resize(static_cast<size_t>(sam->sf2_end - sam->sf2_begin));
    const bool ok = std::fseek(f, sam->sf2_begin, SEEK_SET) == 0 &&
                    std::fread(stream.data(), 1, stream.size(), f) == stream.size();
    std::fclose(f);
    return ok;
}

}  // namespace

void store_decode_ahead(SampleStore& st, const InstrumentTables& t) {
    st.decoded_ahead.clear();
    std::vector<Job> jobs;
    for (int i = 0; i < t.total_samples; i++) {
        const sample_def* sam = t.samples[i];
        if (!(sam->info & SAMPLE_INFO_NEEDED) || sam->datos ||
            (sam->declared_info & SAMPLE_INFO_KIND_MASK) != SAMPLE_KIND_SF3)
            continue;
        Job job{sam, {}};
        if (read_stream(st, sam, job.stream)) jobs.push_back(std::move(job));
    }
    if (jobs.size() < 2) return;  // one sample decodes as well where it loads
    // The longest first, so that no worker is left with a long one at the end.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.stream.size() > b.stream.size(); });
    std::vector<DecodedSample> results(jobs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();)
            results[j].result =
                vorbis_decode(jobs[j].stream.data(), jobs[j].stream.size(), results[j].frames);
    };
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
    std::vector<std::thread> workers;
    for (unsigned w = 1; w < std::min<size_t>(n, jobs.size()); w++) workers.emplace_back(work);
    work();
    for (std::thread& w : workers) w.join();
    for (size_t j = 0; j < jobs.size(); j++) st.decoded_ahead.emplace(jobs[j].sam, std::move(results[j]));
}

bool store_take_decoded(SampleStore& st, const sample_def* sam, DecodedSample& out) {
    auto it = st.decoded_ahead.find(sam);
    if (it == st.decoded_ahead.end()) return false;
    out = std::move(it->second);
    st.decoded_ahead.erase(it);
    return true;
}
