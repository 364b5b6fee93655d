/*
 * Checks how bytes from a terminal become PC key codes and how many bytes each key uses up. The
 * cases go through one helper that passes the bytes with a settled flag. Unset, an unfinished
 * sequence consumes nothing; set, its Escape is taken as a key.
 */
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "host/console_keys.h"

namespace {

DecodedKey decode(const std::string& bytes, bool settled = true) {
    return decode_terminal_key(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()), settled);
}

TEST(TerminalKeys, SequencesGiveThePcCodes) {
    // An extended key is its scan code times 256, so Right is 77 * 256 = 19712. The Alt+a literal
    // is split because the hex escape would otherwise take the a as another digit.
    struct Case {
        std::string bytes;
        int key;
    } cases[] = {
        {"\x1b[A", 18432},
        {"\x1b[B", KEY_DOWN},
        {"\x1b[C", 19712},
        {"\x1b[D", KEY_LEFT},
        {"\x1bOA", KEY_UP},
        {"\x1b[H", KEY_HOME},
        {"\x1b[F", KEY_END},
        {"\x1b[1~", KEY_HOME},
        {"\x1b[4~", KEY_END},
        {"\x1b[2~", KEY_INS},
        {"\x1b[3~", KEY_DEL},
        {"\x1b[5~", KEY_PGUP},
        {"\x1b[6~", KEY_PGDN},
        {"\x1bOP", 15104},
        {"\x1bOQ", KEY_F2},
        {"\x1bOR", KEY_F3},
        {"\x1b[11~", KEY_F1},
        {"\x1b[[C", KEY_F3},
        {"\x1b[1;5C", KEY_CTRL_RIGHT},
        {"\x1b[1;5D", KEY_CTRL_LEFT},
        {"\x1b[1;5A", KEY_CTRL_UP},
        {"\x1b[5;5~", KEY_CTRL_PGUP},
        {"\x1b[1;2C", KEY_RIGHT},
        {"\x1b"
         "a",
         7680},
        {"\x1bQ", 16 * 256},
        {"\r", 13},
        {"\n", 10},  // Ctrl+J, as Ctrl+Enter
        {"\x7f", 8},
        {"x", 'x'},
        {"\x1b[99~", 0},
    };
    for (const Case& c : cases) {
        DecodedKey k = decode(c.bytes);
        EXPECT_EQ(k.key, c.key) << "sequence " << c.bytes.substr(1);
        // The unknown last sequence must also go whole, 5 bytes with key 0, or its tail would be
        // read as typed keys.
        EXPECT_EQ(k.consumed, static_cast<int>(c.bytes.size())) << "sequence " << c.bytes.substr(1);
    }
}

TEST(TerminalKeys, EscapeAloneIsToldApartByTheWait) {
    EXPECT_EQ(decode("\x1b", false).consumed, 0);  // may be the start of a sequence: wait
    EXPECT_EQ(decode("\x1b[", false).consumed, 0);
    EXPECT_EQ(decode("\x1b[1;5", false).consumed, 0);
    DecodedKey lone = decode("\x1b", true);
    EXPECT_EQ(lone.key, 27);
    EXPECT_EQ(lone.consumed, 1);
    DecodedKey cut = decode("\x1b[", true);  // Escape, then a '[' typed after it
    EXPECT_EQ(cut.key, 27);
    EXPECT_EQ(cut.consumed, 1);
    // The second Escape cannot continue the first, so a key comes out unsettled and the arrow
    // sequence stays for the next call.
    DecodedKey twice = decode("\x1b\x1b[A", false);
    EXPECT_EQ(twice.key, 27);
    EXPECT_EQ(twice.consumed, 1);
    DecodedKey then_key = decode("\x1b[Cq", false);  // a sequence followed by a key: only the sequence
    EXPECT_EQ(then_key.key, KEY_RIGHT);
    EXPECT_EQ(then_key.consumed, 3);
}

}  // namespace
