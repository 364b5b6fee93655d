// The needed pass's Ogg Vorbis samples decoded on worker threads before they load: decoding, not
// reading, is what opening a song with a SoundFont 3 file costs, and the samples are independent.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "samples/sample_store.h"
#include "samples/store_internal.h"

namespace {

const unsigned MAX_WORKERS = 16;

struct Job {
    const sample_def* sam;
    const std::string* path;  // the SoundFont file, resolved; null when it cannot be
    bool read = false;        // the stream was read (else the ordinary load reports what is wrong)
    DecodedSample decoded{};
};

// The file a sample names, resolved once per file on the calling thread (resolving is not made for
// several threads at once).
const std::string* resolved(const SampleStore& st, const sample_def* sam,
                            std::map<std::string, std::string>& paths) {
    auto [it, added] = paths.try_emplace(sam->nombre_arch ? sam->nombre_arch : "");
    if (added) {
        char path[PATH_SIZE];
        if (samples_resolve(st, path, sam->nombre_arch, PATH_SIZE)) {
            store_find_nocase(path);
            it->second = path;
        }
    }
    return it->second.empty() ? nullptr : &it->second;
}

// The stream's bytes, from the SoundFont file.
bool read_stream(const Job& job, std::vector<uint8_t>& stream) {
    const sample_def* sam = job.sam;
    if (job.path == nullptr || sam->sf2_begin < 0 || sam->sf2_end < sam->sf2_begin) return false;
    FILE* f = std::fopen(job.path->c_str(), "rb");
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
    std::map<std::string, std::string> paths;
    for (int i = 0; i < t.total_samples; i++) {
        const sample_def* sam = t.samples[i];
        if ((sam->info & SAMPLE_INFO_NEEDED) && !sam->datos &&
            (sam->declared_info & SAMPLE_INFO_KIND_MASK) == SAMPLE_KIND_SF3)
            jobs.push_back(Job{sam, resolved(st, sam, paths)});
    }
    if (jobs.size() < 2) return;  // one sample decodes as well where it loads
    // The longest first, so that no worker is left with a long one at the end.
    auto bytes = [](const Job& j) { return int64_t{j.sam->sf2_end} - j.sam->sf2_begin; };
    std::stable_sort(jobs.begin(), jobs.end(),
                     [&](const Job& a, const Job& b) { return bytes(a) > bytes(b); });
    // Each worker reads the streams it decodes: the reads overlap the decoding instead of all coming first.
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> stream;
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
            Job& job = jobs[j];
            job.read = read_stream(job, stream);
            if (job.read)
                job.decoded.result = vorbis_decode(stream.data(), stream.size(), job.decoded.frames);
        }
    };
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
    std::vector<std::thread> workers;
    for (unsigned w = 1; w < std::min<size_t>(n, jobs.size()); w++) workers.emplace_back(work);
    work();
    for (std::thread& w : workers) w.join();
    for (Job& job : jobs)
        if (job.read) st.decoded_ahead.emplace(job.sam, std::move(job.decoded));
}

bool store_take_decoded(SampleStore& st, const sample_def* sam, DecodedSample& out) {
    auto it = st.decoded_ahead.find(sam);
    if (it == st.decoded_ahead.end()) return false;
    out = std::move(it->second);
    st.decoded_ahead.erase(it);
    return true;
}
