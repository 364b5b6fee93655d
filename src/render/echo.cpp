/*
 * Sizes, clears and steps the four echo rings. The setters store a parameter and then run
 * eco_update, which readies the rings once the connection is nonzero and the type is 5 or 6;
 * echo_process and echo_block then run echo_group over them. Rings can grow from eco_free until
 * eco_reset; after that an update works within what is already allocated.
 */
#include "render/echo.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

int32_t eco_ring_length(uint32_t fs, int delay) {
    // In 64 bits, since rate times delay can pass 32. The default delay of 5000 at 44100 Hz gives
    // 22050 frames, cut to 22048 to keep whole groups.
    int64_t frames = (int64_t)fs * delay / 10000;
    frames &= ~(int64_t)(REVB_BLQ - 1);
    return frames < REVB_BLQ ? REVB_BLQ : (int32_t)frames;
}

static void eco_defaults(Eco& eco) {
    eco.connection = 0;
    eco.type = 0;
    for (int& d : eco.delay) d = ECO_DEFAULT_DELAY;
}

void eco_init(Eco& eco, uint32_t fs) {
    assert2(!eco.inic);
    eco.inic = 1;
    eco.fs = fs;
    eco.sizes_frozen = 0;
    eco_defaults(eco);
}

void eco_reset(Eco& eco) {
    if (!eco.inic) return;
    // Written directly rather than through the setters, so no ring is resized or cleared here.
    eco_defaults(eco);
    eco.sizes_frozen = 1;
}

void eco_free(Eco& eco) {
    if (!eco.inic) return;
    for (EcoRing& r : eco.ring) {
        r.buf = (float*)mem_free(r.buf);
        r.capacity = 0;
    }
    eco.sizes_frozen = 0;
}

bool eco_active(const Eco& eco) {
    return eco.type == 5 || eco.type == 6;
}

void eco_update(Eco& eco) {
    if (!eco.inic || !eco.connection || !eco_active(eco)) return;
    // The lengths of all rings are settled before one is touched, so the return inside this loop
    // leaves the rings as they were.
    int32_t len[ECO_RINGS];
    for (int r = 0; r < ECO_RINGS; r++) {
        len[r] = eco_ring_length(eco.fs, eco.delay[r]);
        if (eco.ring[r].capacity >= len[r]) continue;
        if (eco.sizes_frozen) {
            // Playback: the pre-scan sized this ring for every message of the song; anything longer
            // (a message it did not see) is held to what the ring has rather than allocating here.
            if (eco.ring[r].capacity == 0) return;
            len[r] = eco.ring[r].capacity;
        }
    }
    for (int r = 0; r < ECO_RINGS; r++) {
        EcoRing& ring = eco.ring[r];
        if (ring.capacity < len[r]) {
            mem_free(ring.buf);
            ring.buf = (float*)mem_alloc((long)len[r] * (long)sizeof(float));
            ring.capacity = len[r];
        }
        ring.length = len[r];
        // An update that gets this far drops the sounding echo, even when no length has changed.
        std::memset(ring.buf, 0, (size_t)ring.length * sizeof(float));
        ring.index = 0;
    }
}

void eco_set_connection(Eco& eco, int value) {
    eco.connection = value;
    eco_update(eco);
}

void eco_set_type(Eco& eco, int value) {
    eco.type = value;
    eco_update(eco);
}

void eco_set_delay(Eco& eco, int num, int value) {
    assert2(num >= 1 && num <= ECO_RINGS);
    eco.delay[num - 1] = value;
    eco_update(eco);
}

void echo_process(Eco& eco, const float* send, float* out_l, float* out_r) {
    V4 l, r;
    echo_group(eco, v4_set(send[0], send[1], send[2], send[3]), l, r);
    v4_store(out_l, l);
    v4_store(out_r, r);
}

void echo_block(Eco& eco, const float* send, float* out_l, float* out_r, int n) {
    for (int i = 0; i < n; i += REVB_BLQ) {
        V4 l, r;
        echo_group(eco, v4_load(send + i), l, r);
        v4_store(out_l + i, l);
        v4_store(out_r + i, r);
    }
}
