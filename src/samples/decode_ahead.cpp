// The needed pass's Ogg Vorbis samples decoded on worker threads while the samples load: decoding, not
// reading, is what opening a song with a SoundFont 3 file costs, and the samples are independent. The
// loading thread takes each sample's frames when it comes to it, decoding it itself when no worker has
// started on it yet, so its own copying and freeing overlap the workers' decoding.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "samples/sample_store.h"
#include "samples/store_internal.h"

namespace {

const unsigned MAX_WORKERS = 16;

enum JobState { PENDING, CLAIMED, DONE, TAKEN };

struct Job {
    const sample_def* sam;
    const std::string* path;  // the SoundFont file, resolved; null when it cannot be
    std::atomic<int> state{PENDING};
    bool read = false;  // the stream was read (else the ordinary load reports what is wrong)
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

struct DecodeAhead {
    std::map<std::string, std::string> paths;
    std::deque<Job> jobs;  // built in place: a job's atomic does not move
    std::map<const sample_def*, Job*> by_sample;
    std::vector<Job*> longest_first;  // the workers' order, so that none is left with a long one at the end
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable done;
    std::vector<std::thread> workers;

    // Decodes the job if no thread has claimed it; false when another has.
    bool run(Job& job) {
        int expected = PENDING;
        if (!job.state.compare_exchange_strong(expected, CLAIMED)) return false;
        std::vector<uint8_t> stream;
        job.read = read_stream(job, stream);
        if (job.read) job.decoded.result = vorbis_decode(stream.data(), stream.size(), job.decoded.frames);
        {
            std::lock_guard<std::mutex> lock(m);
            job.state = DONE;
        }
        done.notify_all();
        return true;
    }
    void work() {
        for (size_t j; (j = next.fetch_add(1)) < longest_first.size();) run(*longest_first[j]);
    }
    ~DecodeAhead() {
        next = longest_first.size();  // the jobs not started are not needed any more
        for (std::thread& w : workers) w.join();
    }
};

void store_decode_ahead(SampleStore& st, const InstrumentTables& t) {
    st.decoding.reset();
    auto ahead = std::make_shared<DecodeAhead>();
    for (int i = 0; i < t.total_samples; i++) {
        const sample_def* sam = t.samples[i];
        if (!(sam->info & SAMPLE_INFO_NEEDED) || sam->datos ||
            (sam->declared_info & SAMPLE_INFO_KIND_MASK) != SAMPLE_KIND_SF3)
            continue;
        Job& job = ahead->jobs.emplace_back();
        job.sam = sam;
        job.path = resolved(st, sam, ahead->paths);
        ahead->by_sample[sam] = &job;
        ahead->longest_first.push_back(&job);
    }
    if (ahead->jobs.size() < 2) return;  // one sample decodes as well where it loads
    auto bytes = [](const Job* j) { return int64_t{j->sam->sf2_end} - j->sam->sf2_begin; };
    std::stable_sort(ahead->longest_first.begin(), ahead->longest_first.end(),
                     [&](const Job* a, const Job* b) { return bytes(a) > bytes(b); });
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
    for (unsigned w = 1; w < std::min<size_t>(n, ahead->jobs.size()); w++)
        ahead->workers.emplace_back([a = ahead.get()] { a->work(); });
    st.decoding = std::move(ahead);
}

bool store_take_decoded(SampleStore& st, const sample_def* sam, DecodedSample& out) {
    if (!st.decoding) return false;
    DecodeAhead& a = *st.decoding;
    auto it = a.by_sample.find(sam);
    if (it == a.by_sample.end()) return false;
    Job& job = *it->second;
    if (!a.run(job)) {
        std::unique_lock<std::mutex> lock(a.m);
        a.done.wait(lock, [&] { return job.state >= DONE; });
    }
    if (job.state == TAKEN || !job.read) return false;
    job.state = TAKEN;
    out = std::move(job.decoded);
    return true;
}

void store_decode_finish(SampleStore& st) {
    st.decoding.reset();
}
