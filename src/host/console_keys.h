// The keyboard codes of the text console: a character, or the PC's scan code x 256 for the extended
// keys (the arrow key up is 18432, F1 15104, Alt+A 7680).
#pragma once

enum : int {
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_F1 = 59 * 256,
    KEY_F2 = 60 * 256,
    KEY_F3 = 61 * 256,
    KEY_HOME = 71 * 256,
    KEY_UP = 72 * 256,
    KEY_PGUP = 73 * 256,
    KEY_LEFT = 75 * 256,
    KEY_RIGHT = 77 * 256,
    KEY_END = 79 * 256,
    KEY_DOWN = 80 * 256,
    KEY_PGDN = 81 * 256,
    KEY_INS = 82 * 256,
    KEY_DEL = 83 * 256,
    KEY_CTRL_LEFT = 115 * 256,
    KEY_CTRL_RIGHT = 116 * 256,
    KEY_CTRL_END = 117 * 256,
    KEY_CTRL_PGDN = 118 * 256,
    KEY_CTRL_HOME = 119 * 256,
    KEY_CTRL_PGUP = 132 * 256,
    KEY_CTRL_UP = 141 * 256,
    KEY_CTRL_DOWN = 145 * 256,
    // No key: the surface changed its size (the console lays itself out again).
    KEY_RESIZE = 255 * 256,
};

// Alt with a letter ('a'..'z'): the letter's scan code x 256; 0 for other characters.
constexpr int key_alt_letter(char letter) {
    // The letters of the PC keyboard's three rows, each row's scan codes counting up from its first.
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int first_code[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == letter) return (first_code[r] + i) * 256;
    return 0;
}
