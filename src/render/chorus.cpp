/*
 * Sets up, runs and frees the two delay lines, leaving the arithmetic of each group to
 * chorus_group. chorus_init comes first, as it allocates the buffers and copies the weights that
 * processing reads. A block then works on a ChorusRun copy of both lines, and chorus_run_end
 * stores their positions for the next block.
 */
#include "render/chorus.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "render/chorus_group.h"
#include "render/reverb_lines.h"

namespace {

const int LINE_BASE = 1840;
const float LINE_FEEDBACK = 0.05f;
const float LINE_RATE = 0.00005f;
const int LINE_RESTA = 10;
const double MODUL_LEFT = 700.0, MODUL_RIGHT = 800.0;

}  // namespace

void ret_modu_init(RetModu& rm, int base, float feedback, float rate, float phase, float modul, int resta,
                   uint32_t fs) {
    assert2(fs > 0);
    rm.retardo = revb_scaled_length(base, fs);
    assert2(rm.retardo >= REVB_BLQ);
    rm.feedback = feedback;
    rm.rate = rate;
    rm.phase = phase;
    rm.modul = modul;
    rm.resta = resta;
    // The read point trails the write point by up to 2 * modul + resta frames, so the upper bound
    // keeps the longest reach inside the ring.
    assert2(rm.resta >= 10 && rm.resta <= rm.retardo - 2 * rm.modul - 10);
    rm.pos = 0;
    rm.countdown = 0;
    rm.read_step = 0.0;
    rm.read_fix = rm.step_fix = 0;
    // With pos at 0 the first group wraps and adds retardo here; the 3 then leaves the first
    // target about 16 frames lower, a step of about -1 per frame over the 16-frame segment.
    rm.read_pos = 3.0 - (chorus_triangle(phase) + 1.0) * modul - resta;
    size_t bytes = (size_t)(rm.retardo + RET_MODU_GUARD) * sizeof(float);
    rm.buf = (float*)mem_alloc((long)bytes);
    assert2(rm.buf != NULL);
    std::memset(rm.buf, 0, bytes);
}

void ret_modu_free(RetModu& rm) {
    rm.buf = (float*)mem_free(rm.buf);
}

void chorus_init(Chorus& ch, uint32_t fs, const float (*interp3)[3]) {
    assert2(interp3 != nullptr && interp3[0][0] + interp3[0][1] > 0.99f);  // the table is built
    for (int ph = 0; ph < 256; ph++)
        for (int t = 0; t < 4; t++) ch.weights[ph][t] = t < 3 ? interp3[ph][t] : 0.0f;
    ret_modu_init(ch.line[0], LINE_BASE, LINE_FEEDBACK, LINE_RATE, (float)M_PI,
                  (float)(MODUL_LEFT * fs / 44100.0), LINE_RESTA, fs);
    ret_modu_init(ch.line[1], LINE_BASE, LINE_FEEDBACK, LINE_RATE, 0.0f, (float)(MODUL_RIGHT * fs / 44100.0),
                  LINE_RESTA, fs);
}

void chorus_free(Chorus& ch) {
    ret_modu_free(ch.line[0]);
    ret_modu_free(ch.line[1]);
}

void chorus_process_block(Chorus& ch, const float* in, float* out_l, float* out_r, int n) {
    ChorusRun run = chorus_run(ch);
    for (int i = 0; i < n; i += REVB_BLQ) chorus_group(run, ch, in + i, out_l + i, out_r + i);
    chorus_run_end(ch, run);
}

void chorus_process(Chorus& ch) {
    chorus_process_block(ch, ch.in, ch.out_l, ch.out_r, REVB_BLQ);
}
