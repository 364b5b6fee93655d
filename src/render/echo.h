// Echo: a stereo feedback delay switched on by the song's effect messages. Four rings (left and right
// input delay, left and right feedback delay) sized from the delay times in 0.1 ms.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "render/reverb_v4.h"

const int ECO_RINGS = 4;
const int ECO_DEFAULT_DELAY = 5000;

struct EcoRing {
    float* buf = nullptr;
    int32_t capacity = 0;  // floats allocated
    int32_t length = 0;    // floats in use
    int32_t index = 0;     // next group
};

struct Eco {
    int inic = 0;
    uint32_t fs = 0;
    // Parameter block, set through the setters.
    int connection = 0;
    int type = 0;
    int delay[ECO_RINGS] = {ECO_DEFAULT_DELAY, ECO_DEFAULT_DELAY, ECO_DEFAULT_DELAY, ECO_DEFAULT_DELAY};
    EcoRing ring[ECO_RINGS];  // A, B, C, D
    // Processing settings the renderer copies in every block.
    float feedback = 0.0f;
    float damping = 0.0f;
    float sl = 0.0f, sr = 0.0f;  // last outputs (smoothing state)
    // Set by the song pre-scan when the song uses the echo; the renderer runs the echo only then.
    int echo_switch = 0;
    // Rings may grow only while a pre-scan sizes them (see eco_reset / eco_free); during playback a
    // message never allocates.
    int sizes_frozen = 0;
};

// Ring length in frames for a delay in 0.1 ms: a whole number of groups, at least one.
int32_t eco_ring_length(uint32_t fs, int delay);

void eco_init(Eco& eco, uint32_t fs);
// Defaults for the parameters; rings kept. Also freezes the ring sizes: from here until the next
// eco_free, an update that asks for more than a ring holds uses the ring's whole capacity instead.
void eco_reset(Eco& eco);
// Releases the rings and lets the next updates size them again (the start of a song's pre-scan).
void eco_free(Eco& eco);
void eco_update(Eco& eco);
bool eco_active(const Eco& eco);
void eco_set_connection(Eco& eco, int value);
void eco_set_type(Eco& eco, int value);
// num 1..4, value the 14-bit delay in 0.1 ms.
void eco_set_delay(Eco& eco, int num, int value);

// One group of the echo send through the rings: the left and right echo outputs.
inline void echo_group(Eco& eco, V4 send, V4& out_l, V4& out_r) {
    float* a = eco.ring[0].buf + eco.ring[0].index;
    float* b = eco.ring[1].buf + eco.ring[1].index;
    float* c = eco.ring[2].buf + eco.ring[2].index;
    float* d = eco.ring[3].buf + eco.ring[3].index;
    const V4 fb = v4_set1(eco.feedback);
    V4 u = v4_load(a) + fb * v4_load(c);
    V4 v = v4_load(b) + fb * v4_load(d);
    v4_store(a, send);
    v4_store(b, send);
    const V4 decay = v4_powers(eco.damping);
    u = v4_smooth(u, eco.damping, decay, eco.sl);
    v = v4_smooth(v, eco.damping, decay, eco.sr);
    eco.sl = v4_last(u);
    eco.sr = v4_last(v);
    v4_store(c, u);
    v4_store(d, v);
    out_l = u;
    out_r = v;
    for (EcoRing& r : eco.ring) {
        r.index += REVB_BLQ;
        if (r.index >= r.length) r.index = 0;
    }
}

// n frames (whole groups) of echo send into left and right echo outputs.
void echo_block(Eco& eco, const float* send, float* out_l, float* out_r, int n);

// One group: send points at the echo sends of four frames (the mix buffer's echo row); writes the left and
// right echo outputs.
void echo_process(Eco& eco, const float* send, float* out_l, float* out_r);
