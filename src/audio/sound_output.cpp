/*
 * Bridges the device's period callback and the block renderer. Each fill either writes silence or
 * draws frames from the segment ring, which calls the renderer whenever it runs empty. The control
 * thread opens the device and then installs the callback; closing removes the callback and waits
 * on in_fill for a bounded time before the device is closed and the ring freed.
 */
#include "audio/sound_output.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/memory.h"

namespace {

const int CLOSE_WAIT_MS = 10000;

void fill_silence(int16_t* buffer, int frames) {
    std::memset(buffer, 0, size_t(frames) * 2 * sizeof(int16_t));
}

// Waits for the device's thread to leave sound_output_fill, at most CLOSE_WAIT_MS.
void wait_for_fill(const SoundOutput& s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
    while (s.in_fill.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int sound_segment_blocks(int period_frames, int tam_blq, int configured) {
    // Tries the largest count first: period 1024, blocks of 128 and 6 configured reject 768 and
    // 640, then 512 divides 1024, giving 4.
    for (int n = configured; n > 1; n--)
        if (period_frames % (n * tam_blq) == 0) return n;
    return 1;
}

SegmentRing::~SegmentRing() {
    release();
}

void SegmentRing::allocate(int segment_frames) {
    release();
    data_ = static_cast<int16_t*>(mem_alloc(long(segment_frames) * 2 * long(sizeof(int16_t))));
    fill_silence(data_, segment_frames);
    segment_ = segment_frames;
    read_ = 0;
    queued_ = 0;
}

void SegmentRing::release() {
    if (data_) data_ = static_cast<int16_t*>(mem_free(data_));
    segment_ = read_ = queued_ = 0;
}

void sound_output_fill(void* ctx, int16_t* out, int frames) {
    SoundOutput& s = *static_cast<SoundOutput*>(ctx);
    s.in_fill.fetch_add(1, std::memory_order_acq_rel);
    if (!s.block_callback.load(std::memory_order_acquire)) {
        // Before start-up installs the renderer and after shutdown removes it: silence, and the
        // segment in hand is kept for later.
        s.silence.store(true, std::memory_order_relaxed);
        fill_silence(out, frames);
    } else {
        s.render_active.store(true, std::memory_order_relaxed);
        s.ring.pull(out, frames, [&s](int16_t* segment, int segment_frames) {
            // Loaded again for each segment, since the control thread may remove the callback in
            // mid-period; the remaining segments are then silent.
            BlockCallback callback = s.block_callback.load(std::memory_order_acquire);
            if (callback) {
                callback(s.block_ctx, segment, segment_frames);
                s.segments.fetch_add(1, std::memory_order_relaxed);
            } else {
                fill_silence(segment, segment_frames);
                s.silence.store(true, std::memory_order_relaxed);
            }
        });
    }
    s.in_fill.fetch_sub(1, std::memory_order_acq_rel);
}

int dsound_open(SoundOutput& s, AudioDevice& device, const AudioRequest& request, int tam_blq,
                int configured_blocks, int* blocks, AudioFailure* why) {
    if (s.open) return 0;
    s.device = &device;
    if (!device.open(request, sound_output_fill, &s, why)) {
        s.device = nullptr;
        return 0;
    }
    *blocks =
        sound_segment_blocks(device.period_frames(), tam_blq, configured_blocks > 0 ? configured_blocks : 1);
    // Allocated before the device starts, so the device's thread never meets a ring that is being
    // set up.
    s.ring.allocate(*blocks * tam_blq);
    s.open = true;
    if (!device.start(why)) {
        dsound_close(s);
        return 0;
    }
    return 1;
}

void dsound_close(SoundOutput& s) {
    s.render_active.store(false, std::memory_order_relaxed);
    sound_output_remove(s);
    // Closed before the ring is released, because a fill still running could be reading the
    // segment's storage.
    if (s.device) s.device->close();
    s.device = nullptr;
    s.ring.release();
    s.open = false;
}

void sound_output_install(SoundOutput& s, BlockCallback callback, void* ctx) {
    // The context goes first: the release store below publishes it, so a fill that loads the
    // callback with acquire also sees its context.
    s.block_ctx = ctx;
    s.block_callback.store(callback, std::memory_order_release);
}

void sound_output_remove(SoundOutput& s) {
    s.block_callback.store(nullptr, std::memory_order_release);
    wait_for_fill(s);
}
