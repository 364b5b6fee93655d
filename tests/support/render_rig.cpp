/*
 * Wires a renderer to settings, channels and a voice pool of its own, and sets voices directly
 * into a sustained loop without a note event.
 */
#include "support/render_rig.h"

RenderRig::RenderRig(int blocks_per_buffer) {
    build_mixer_tables();
    run.blocks_per_buffer = blocks_per_buffer;
    run.samples_per_buffer = blocks_per_buffer * run.tam_blq;
    pool.channels = &chans;
    voices_init(pool, run);
    renderer_init(r, cfg, run, play, pool);
    r.output_active = 1;
}

Voice& RenderRig::start_voice(int n, int pan, const std::vector<int16_t>* data) {
    Voice& v = pool.voices[n];
    // The voice points into this vector without copying it, so the vector must outlive the voice.
    data = data ? data : &dc;
    v.env1.in_use = 1;
    v.env1.stage = ENV_SUSTAIN;
    v.env1.level = 1.0f;
    v.zone_level = 1.0f;
    v.volume_factor = 1.0f;
    v.step = 0x10000;
    v.end = SamplePos{(int32_t)data->size() - 8, 0};
    v.looping = 1;
    v.loop_length = SamplePos{8, 0};
    v.current_pan = v.target_pan = (int8_t)pan;
    v.state = ACTI;
    v.sample_data = data->data();
    return v;
}
