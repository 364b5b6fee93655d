/*
 * The producer's half of a single-producer ring, and the reader of its drop counter.
 */
#include "player/midi_queue.h"

bool midi_queue_push(MidiQueue& q, const MidiMessage& m) {
    const uint32_t tail = q.tail.load(std::memory_order_relaxed);
    if (tail - q.head.load(std::memory_order_acquire) >= MidiQueue::CAPACITY) {
        q.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    q.slots[tail & (MidiQueue::CAPACITY - 1)] = m;
    // Release order makes the filled slot visible before the new tail that announces it.
    q.tail.store(tail + 1, std::memory_order_release);
    return true;
}

uint32_t midi_queue_dropped(const MidiQueue& q) {
    return q.dropped.load(std::memory_order_relaxed);
}
