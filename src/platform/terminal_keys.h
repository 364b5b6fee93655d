// Turns the bytes a VT/xterm-style terminal sends for a key into the console's key codes.
#pragma once

struct DecodedKey {
    int key = 0;       // the console's code (host/console_keys.h); 0 for a sequence we do not know
    int consumed = 0;  // bytes taken; 0 when the bytes may still grow into a longer sequence
};

// Decodes the key at the start of bytes. With settled set no more bytes are on their way (the short
// wait after an Escape has passed), so a lone Escape is the Escape key.
DecodedKey decode_terminal_key(const unsigned char* bytes, int len, bool settled);
