#include "platform/terminal_keys.h"

#include <cctype>

#include "host/console_keys.h"

namespace {

const int MOD_CTRL = 5;  // xterm's modifier parameter for Ctrl

// The key of a cursor-style final byte (ESC [ X, ESC O X), plain and with Ctrl.
int cursor_key(unsigned char final_byte, bool ctrl) {
    switch (final_byte) {
        case 'A':
            return ctrl ? KEY_CTRL_UP : KEY_UP;
        case 'B':
            return ctrl ? KEY_CTRL_DOWN : KEY_DOWN;
        case 'C':
            return ctrl ? KEY_CTRL_RIGHT : KEY_RIGHT;
        case 'D':
            return ctrl ? KEY_CTRL_LEFT : KEY_LEFT;
        case 'H':
            return ctrl ? KEY_CTRL_HOME : KEY_HOME;
        case 'F':
            return ctrl ? KEY_CTRL_END : KEY_END;
        case 'P':
            return KEY_F1;
        case 'Q':
            return KEY_F2;
        case 'R':
            return KEY_F3;
        default:
            return 0;
    }
}

// The key of ESC [ n ~ (and ESC [ n ; m ~).
int tilde_key(int number, bool ctrl) {
    switch (number) {
        case 1:
        case 7:
            return ctrl ? KEY_CTRL_HOME : KEY_HOME;
        case 2:
            return KEY_INS;
        case 3:
            return KEY_DEL;
        case 4:
        case 8:
            return ctrl ? KEY_CTRL_END : KEY_END;
        case 5:
            return ctrl ? KEY_CTRL_PGUP : KEY_PGUP;
        case 6:
            return ctrl ? KEY_CTRL_PGDN : KEY_PGDN;
        case 11:
            return KEY_F1;
        case 12:
            return KEY_F2;
        case 13:
            return KEY_F3;
        default:
            return 0;
    }
}

// ESC [ params final, from the byte after the bracket.
DecodedKey decode_csi(const unsigned char* bytes, int len, int start) {
    int params[2] = {0, 0};
    int count = 0;
    for (int i = start; i < len; ++i) {
        unsigned char b = bytes[i];
        if (std::isdigit(b)) {
            if (count < 2) params[count] = params[count] * 10 + (b - '0');
            continue;
        }
        if (b == ';') {
            ++count;
            continue;
        }
        bool ctrl = count >= 1 && params[1] == MOD_CTRL;
        int key = b == '~' ? tilde_key(params[0], ctrl) : cursor_key(b, ctrl);
        return {key, i + 1};
    }
    return {0, 0};
}

DecodedKey decode_escape(const unsigned char* bytes, int len) {
    if (bytes[1] == '[') {
        if (len < 3) return {0, 0};
        // The Linux console's F1..F3: ESC [ [ A..C.
        if (bytes[2] == '[')
            return len < 4 ? DecodedKey{0, 0} : DecodedKey{cursor_key(bytes[3] - 'A' + 'P', false), 4};
        return decode_csi(bytes, len, 2);
    }
    if (bytes[1] == 'O') {
        if (len < 3) return {0, 0};
        return {cursor_key(bytes[2], false), 3};
    }
    if (std::isalpha(bytes[1])) return {key_alt_letter(static_cast<char>(std::tolower(bytes[1]))), 2};
    return {KEY_ESC, 1};  // Escape followed by another key
}

}  // namespace

DecodedKey decode_terminal_key(const unsigned char* bytes, int len, bool settled) {
    if (len <= 0) return {0, 0};
    if (bytes[0] == 127) return {KEY_BACKSPACE, 1};
    // With ICRNL off, Enter sends CR; a line feed is Ctrl+J, which a PC keyboard's Ctrl+Enter gives (10).
    if (bytes[0] != KEY_ESC) return {bytes[0], 1};
    if (len == 1) return settled ? DecodedKey{KEY_ESC, 1} : DecodedKey{0, 0};
    DecodedKey key = decode_escape(bytes, len);
    // A sequence cut short after the wait was the Escape key followed by ordinary keys.
    if (key.consumed == 0 && settled) return {KEY_ESC, 1};
    return key;
}
