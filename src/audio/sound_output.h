// Sound-card streaming: the device's periods filled from whole segments of blocks_per_buffer x tam_blq
// frames that the block callback renders, on the device's own thread.
//
// The device's callback thread plays the notification thread: each period it takes the frames it needs
// from the segment rendered last and has the block callback render the next segment when that one runs
// out. A device period may be any size (JACK at 64..1024 frames, PulseAudio's or ALSA's own), so the
// segment is chosen to fit it (sound_segment_blocks) and the hand-over adds less than one block of
// latency. The callback never allocates, waits or reports.
//
// Threads: dsound_open, dsound_close and the installation of the block callback on the control thread;
// sound_output_fill on the device's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/audio_device.h"

// The renderer's entry for one segment (Part of the engine: renders `frames` stereo frames).
using BlockCallback = void (*)(void* ctx, int16_t* buffer, int frames);

// Blocks per segment for a device period: the most blocks, up to `configured`, whose segment divides
// the period, so that every period takes whole segments; 1 when no segment divides it (a period shorter
// than a block, or not a multiple of one). Either way, what is rendered ahead of the device stays below
// one block.
int sound_segment_blocks(int period_frames, int tam_blq, int configured);

// One segment and how much of it the device has not taken yet: the hand-over between the renderer's
// whole segments and the device's periods. Used by the device's thread only, so it needs no lock;
// its storage is taken before streaming starts.
class SegmentRing {
   public:
    SegmentRing() = default;
    SegmentRing(const SegmentRing&) = delete;
    SegmentRing& operator=(const SegmentRing&) = delete;
    ~SegmentRing();
    void allocate(int segment_frames);
    void release();
    int segment_frames() const { return segment_; }
    int queued_frames() const { return queued_; }
    // Copies `frames` frames to out; whenever the segment runs out, render(segment, segment_frames)
    // fills the next one first.
    template <typename Render>
    void pull(int16_t* out, int frames, Render&& render);

   private:
    int16_t* data_ = nullptr;
    int segment_ = 0;
    int read_ = 0;    // frame of the segment the device takes next
    int queued_ = 0;  // frames of the segment not yet taken
};

struct SoundOutput {
    AudioDevice* device = nullptr;
    SegmentRing ring;
    // Installed by start-up after the device runs, removed before it is closed.
    std::atomic<BlockCallback> block_callback{nullptr};
    void* block_ctx = nullptr;
    std::atomic<bool> render_active{false};  // segments are being handed to the block callback
    std::atomic<bool> silence{false};        // a segment was filled with silence: no callback installed
    std::atomic<int> in_fill{0};             // the device's thread is inside sound_output_fill
    std::atomic<uint64_t> segments{0};       // segments rendered through the block callback
    bool open = false;
};

// Opens the device at the requested rate, fits the segment to its period (`tam_blq`, the configured
// blocks per buffer) and starts it; the block callback is installed afterwards. 1 on success (the
// segment's blocks in *blocks), 0 with `why` filled and everything closed again.
int dsound_open(SoundOutput& s, AudioDevice& device, const AudioRequest& request, int tam_blq,
                int configured_blocks, int* blocks, AudioFailure* why);
// Removes the block callback, waits (up to 10 s) for a fill in progress, stops and closes the device.
// Safe to call when nothing is open.
void dsound_close(SoundOutput& s);
void sound_output_install(SoundOutput& s, BlockCallback callback, void* ctx);
void sound_output_remove(SoundOutput& s);

// The device's callback.
void sound_output_fill(void* ctx, int16_t* out, int frames);

template <typename Render>
void SegmentRing::pull(int16_t* out, int frames, Render&& render) {
    while (frames > 0) {
        if (queued_ == 0) {
            render(data_, segment_);
            read_ = 0;
            queued_ = segment_;
        }
        const int n = frames < queued_ ? frames : queued_;
        const int16_t* from = data_ + size_t(read_) * 2;
        for (int i = 0; i < n * 2; i++) out[i] = from[i];
        out += size_t(n) * 2;
        read_ += n;
        queued_ -= n;
        frames -= n;
    }
}
