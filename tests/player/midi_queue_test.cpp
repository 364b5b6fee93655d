#include "player/midi_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> drain_keys(MidiQueue& q, int64_t until) {
    std::vector<int> keys;
    // The limit is exclusive: a message stamped 10 stays queued when draining to 10. That is why
    // messages stamped 0 are drained with 1 elsewhere.
    midi_queue_drain(q, until, [&](const MidiMessage& m) { keys.push_back(m.data1); });
    return keys;
}

TEST(MidiQueue, KeepsOrderAcrossManyWrapArounds) {
    MidiQueue q;
    int next_in = 0, next_out = 0;
    // Batches of 700 wrap the 1024 slots again and again at ever different offsets.
    for (int round = 0; round < 20; round++) {
        // The counter reaches 14000 but a key has seven bits, so both sides compare its low seven.
        // The second batch starts at slot 700 and wraps after 324 messages.
        for (int i = 0; i < 700; i++, next_in++)
            ASSERT_TRUE(midi_queue_push(q, MidiMessage{0, 0x90, uint8_t(next_in & 127), 100, 0, {}}));
        for (int key : drain_keys(q, 1)) ASSERT_EQ(key, next_out++ & 127);
    }
    EXPECT_EQ(next_out, next_in);
    EXPECT_EQ(midi_queue_dropped(q), 0u);
}

TEST(MidiQueue, FullQueueDropsAndCountsWithoutLosingWhatItHolds) {
    MidiQueue q;
    for (uint32_t i = 0; i < MidiQueue::CAPACITY; i++)
        ASSERT_TRUE(midi_queue_push(q, MidiMessage{0, 0x90, uint8_t(i & 127), 1, 0, {}}));
    EXPECT_FALSE(midi_queue_push(q, MidiMessage{0, 0x90, 1, 1, 0, {}}));
    EXPECT_FALSE(midi_queue_push(q, MidiMessage{0, 0x90, 2, 1, 0, {}}));
    EXPECT_EQ(midi_queue_dropped(q), 2u);
    const std::vector<int> keys = drain_keys(q, 1);
    ASSERT_EQ(keys.size(), MidiQueue::CAPACITY);
    // With 1024 slots the last key is 1023 & 127 = 127; a refused message that had overwritten it
    // would show as 1 or 2.
    EXPECT_EQ(keys.back(), int((MidiQueue::CAPACITY - 1) & 127));
    EXPECT_TRUE(midi_queue_push(q, MidiMessage{0, 0x90, 3, 1, 0, {}}));  // room again
}

TEST(MidiQueue, LaterStampsWaitForTheirBlock) {
    MidiQueue q;
    for (int64_t stamp : {10, 20, 30, 40})
        midi_queue_push(q, MidiMessage{stamp, 0x90, uint8_t(stamp), 1, 0, {}});
    EXPECT_EQ(drain_keys(q, 10), std::vector<int>{});
    EXPECT_EQ(drain_keys(q, 25), (std::vector<int>{10, 20}));
    EXPECT_EQ(drain_keys(q, 41), (std::vector<int>{30, 40}));
}

// Releases that find the queue full come back after what the queue held then, and before what came
// after them; note-ons that find it full are simply lost.
TEST(MidiQueue, DroppedReleasesAreReplayedInTheirPlace) {
    MidiQueue q;
    for (uint32_t i = 0; i < MidiQueue::CAPACITY; i++)
        ASSERT_TRUE(midi_queue_push(q, MidiMessage{int64_t(i), 0x90, uint8_t(i & 127), 100, 0, {}}));
    const MidiMessage lost[] = {
        {0, 0x80, 5, 64, 0, {}},   // note-off
        {0, 0x93, 70, 0, 0, {}},   // note-on at velocity 0
        {0, 0xB1, 123, 0, 0, {}},  // all notes off
        {0, 0xB2, 126, 1, 0, {}},  // mono mode, its value kept
        {0, 0x90, 9, 100, 0, {}},  // a note-on: not kept
        {0, 0xB0, 7, 100, 0, {}},  // a volume: not kept
    };
    for (const MidiMessage& m : lost) EXPECT_FALSE(midi_queue_push(q, m));
    EXPECT_EQ(midi_queue_dropped(q), 6u);

    std::vector<std::vector<int>> seen;
    const auto drain = [&](int64_t until) {
        midi_queue_drain(q, until, [&](const MidiMessage& m) {
            seen.push_back({m.status, m.data1, m.data2});
        });
    };
    drain(100);
    EXPECT_EQ(seen.size(), 100u) << "not yet: the queue's first messages still wait";
    ASSERT_TRUE(midi_queue_push(q, MidiMessage{0, 0x90, 5, 100, 0, {}}));  // after the lost note-off
    drain(1 << 20);
    ASSERT_EQ(seen.size(), MidiQueue::CAPACITY + 5);
    const std::vector<std::vector<int>> tail(seen.end() - 5, seen.end());
    // Channel by channel, the note-offs before the controllers.
    EXPECT_EQ(tail, (std::vector<std::vector<int>>{
                        {0x80, 5, 0}, {0xB1, 123, 0}, {0xB2, 126, 1}, {0x83, 70, 0}, {0x90, 5, 100}}));
    seen.clear();
    drain(1 << 20);
    EXPECT_TRUE(seen.empty()) << "replayed once";
}

}  // namespace
