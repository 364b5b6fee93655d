/*
 * The producer's push, and the consumer's test for when dropped releases are due. A push that
 * finds the queue full marks a release as a bit and notes the tail; the consumer replays the
 * marked bits once its head reaches that place.
 */
#include "player/midi_queue.h"

namespace {

bool is_note_off(const MidiMessage& m) {
    return (m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0);
}

bool is_mode_message(const MidiMessage& m) {
    return (m.status & 0xF0) == 0xB0 && m.data1 >= 120 && m.data1 <= 127;
}

// A release kept aside: its bit set first, then the place it belongs, then the flag the consumer reads.
void keep_lost_release(MidiQueue& q, const MidiMessage& m, uint32_t tail) {
    const int ch = m.status & 0x0F;
    if (is_note_off(m)) {
        // Key 60 is bit 28 of word 1; repeated drops of one key merge into one release.
        q.lost_offs[ch][(m.data1 & 127) / 32].fetch_or(1u << (m.data1 % 32), std::memory_order_release);
    } else if (is_mode_message(m)) {
        // The value goes in before its bit, so a consumer that sees the bit reads a value at least
        // that new.
        q.lost_mode_values[ch][m.data1 - 120].store(m.data2, std::memory_order_relaxed);
        q.lost_modes[ch].fetch_or(1u << (m.data1 - 120), std::memory_order_release);
    } else {
        return;
    }
    q.lost_at.store(tail, std::memory_order_release);
    q.lost_pending.store(true, std::memory_order_release);
}

}  // namespace

bool midi_queue_lost_due(MidiQueue& q, uint32_t head) {
    if (!q.lost_pending.load(std::memory_order_acquire)) return false;
    // The signed difference survives the counters' wrap: head 0xFFFFFFFE against place 2 gives -4,
    // so it waits.
    if (int32_t(head - q.lost_at.load(std::memory_order_acquire)) < 0) return false;
    // Cleared before the place is read again, so a drop arriving after this sets the flag anew and
    // is not lost.
    q.lost_pending.store(false, std::memory_order_release);
    // A drop in between moved the place on: wait for it.
    if (int32_t(head - q.lost_at.load(std::memory_order_acquire)) < 0) {
        q.lost_pending.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

bool midi_queue_push(MidiQueue& q, const MidiMessage& m) {
    const uint32_t tail = q.tail.load(std::memory_order_relaxed);
    // The acquire pairs with the consumer's release of head: a slot is reused only after its
    // message was taken.
    if (tail - q.head.load(std::memory_order_acquire) >= MidiQueue::CAPACITY) {
        q.dropped.fetch_add(1, std::memory_order_relaxed);
        keep_lost_release(q, m, tail);
        return false;
    }
    q.slots[tail & (MidiQueue::CAPACITY - 1)] = m;
    q.tail.store(tail + 1, std::memory_order_release);
    return true;
}

uint32_t midi_queue_dropped(const MidiQueue& q) {
    return q.dropped.load(std::memory_order_relaxed);
}
