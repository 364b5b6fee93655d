// Short MIDI messages handed from one producer thread (live MIDI input) to the audio thread, which
// takes each one at the block its time stamp falls in. Fixed size, lock-free, never blocks: a message
// that finds the queue full is dropped and counted. A release that is dropped (a note-off, controllers
// 120..127: all sound off, reset, all notes off, the mode messages) is kept aside and replayed once the
// messages the queue held before it are taken, so that no flood leaves a note sounding.
//
// Threads: midi_queue_push on the one producer thread; midi_queue_drain on the audio thread (or with
// the engine lock held); midi_queue_dropped on any thread.
#pragma once

#include <atomic>
#include <cstdint>

// System-exclusive messages up to this size travel through the queue too (GS and XG messages are a
// dozen bytes); longer ones (bulk dumps, which the synthesizer ignores) are dropped and counted.
const int LIVE_SYSEX_MAX = 48;

struct MidiMessage {
    int64_t stamp_us = 0;  // monotonic clock (engine_clock_us) when the message arrived
    uint8_t status = 0;    // 0x80..0xEF: a channel message; 0xF0: system exclusive; above: system
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t sysex_len = 0;               // with status 0xF0: the bytes after 0xF0, the final 0xF7 included
    uint8_t sysex[LIVE_SYSEX_MAX] = {};  // with status 0xF0
};

struct MidiQueue {
    static constexpr uint32_t CAPACITY = 1024;  // a power of two: indices wrap by masking
    MidiMessage slots[CAPACITY];
    // Free-running counters: tail - head messages are waiting; only the producer writes tail, only the
    // consumer writes head.
    alignas(64) std::atomic<uint32_t> head{0};
    alignas(64) std::atomic<uint32_t> tail{0};
    std::atomic<uint32_t> dropped{0};
    // The releases dropped: a bit per channel and key, and per channel and controller 120..127 with
    // its value. Written by the producer, taken (exchanged for 0) by the consumer.
    std::atomic<uint32_t> lost_offs[16][4] = {};
    std::atomic<uint32_t> lost_modes[16] = {};
    std::atomic<uint8_t> lost_mode_values[16][8] = {};
    std::atomic<uint32_t> lost_at{0};  // the tail when the last one was dropped
    std::atomic<bool> lost_pending{false};
};

// False (and one more drop counted) when the queue is full.
bool midi_queue_push(MidiQueue& q, const MidiMessage& m);
uint32_t midi_queue_dropped(const MidiQueue& q);

// The dropped releases, as messages, once `head` has passed every message queued before them; false
// while they wait. Consumer side.
bool midi_queue_lost_due(MidiQueue& q, uint32_t head);
template <typename Take>
void midi_queue_replay_lost(MidiQueue& q, Take&& take) {
    for (int ch = 0; ch < 16; ch++) {
        for (int word = 0; word < 4; word++)
            for (uint32_t bits = q.lost_offs[ch][word].exchange(0, std::memory_order_acq_rel); bits != 0;
                 bits &= bits - 1)
                take(MidiMessage{0, uint8_t(0x80 | ch), uint8_t(word * 32 + __builtin_ctz(bits)), 0, 0, {}});
        for (uint32_t bits = q.lost_modes[ch].exchange(0, std::memory_order_acq_rel); bits != 0;
             bits &= bits - 1) {
            const int n = __builtin_ctz(bits);
            const uint8_t value = q.lost_mode_values[ch][n].load(std::memory_order_relaxed);
            take(MidiMessage{0, uint8_t(0xB0 | ch), uint8_t(120 + n), value, 0, {}});
        }
    }
}

// Takes, in arrival order, every message stamped before `until_us` and hands it to `take`; stops at the
// first later one, which waits for a later block. Dropped releases come in their place (after what the
// queue held when they were dropped). Returns the number taken from the queue.
template <typename Take>
int midi_queue_drain(MidiQueue& q, int64_t until_us, Take&& take) {
    uint32_t head = q.head.load(std::memory_order_relaxed);
    const uint32_t tail = q.tail.load(std::memory_order_acquire);
    int taken = 0;
    for (;; head++, taken++) {
        if (midi_queue_lost_due(q, head)) midi_queue_replay_lost(q, take);
        if (head == tail) break;
        const MidiMessage& m = q.slots[head & (MidiQueue::CAPACITY - 1)];
        if (m.stamp_us >= until_us) break;
        take(m);
    }
    q.head.store(head, std::memory_order_release);
    return taken;
}
