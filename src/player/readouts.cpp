/*
 * Passes slots between writer and reader by swapping indices through one atomic byte.
 */
#include "player/readouts.h"

void ReadoutBoard::publish() {
    back_ = middle_.exchange(uint8_t(back_ | FRESH), std::memory_order_acq_rel) & 3;
}

const Readouts& ReadoutBoard::latest() {
    // Without FRESH the middle slot holds nothing newer than front_, so a swap would step back.
    if (middle_.load(std::memory_order_relaxed) & FRESH)
        front_ = middle_.exchange(uint8_t(front_), std::memory_order_acq_rel) & 3;
    return slots_[front_];
}
