// The output peaks from one read to the next. The renderer's peak registers cover one buffer; the
// audio thread raises these with each buffer it publishes, and each meter takes its own and clears
// it, so a display tick that comes after several buffers still sees the loudest of them.
//
// Threads: raise on the thread that publishes the read-outs (the audio thread), take on the control
// thread. Lock-free: one atomic word per reader, raised by compare-exchange, taken by exchange.
#pragma once

#include <atomic>
#include <cstdint>

enum PeakReader : int { PEAKS_CONSOLE, PEAKS_MIDI_WINDOW, PEAK_READERS };

struct PeakPair {
    uint16_t left = 0, right = 0;
};

class PeakHold {
   public:
    void raise(uint16_t left, uint16_t right) {
        for (std::atomic<uint32_t>& held : held_) {
            uint32_t was = held.load(std::memory_order_relaxed), now;
            do {
                const uint32_t l = was >> 16 > left ? was >> 16 : left;
                const uint32_t r = (was & 0xFFFF) > right ? was & 0xFFFF : right;
                now = l << 16 | r;
            } while (now != was && !held.compare_exchange_weak(was, now, std::memory_order_relaxed));
        }
    }
    // The loudest since this reader's last take.
    PeakPair take(PeakReader reader) {
        const uint32_t bits = held_[reader].exchange(0, std::memory_order_relaxed);
        return {uint16_t(bits >> 16), uint16_t(bits & 0xFFFF)};
    }

   private:
    std::atomic<uint32_t> held_[PEAK_READERS] = {};
};
