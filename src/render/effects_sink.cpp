/*
 * Connects the effects to the channel layer: effects_startup prepares them from the configuration,
 * then gives the channels a set of callbacks whose ctx is the address of fx. The Effects object
 * must therefore stay in place for as long as those callbacks can be called.
 */
#include "render/effects_sink.h"

namespace {

Effects& fx_of(void* ctx) {
    return *static_cast<Effects*>(ctx);
}

}  // namespace

EffectSink effects_sink(Effects& fx) {
    EffectSink s;
    s.ctx = &fx;
    s.reverb_select_macro = [](void* ctx, int macro) { reverb_select_macro(fx_of(ctx).reverb, macro); };
    s.eco_set_connection = [](void* ctx, int v) { eco_set_connection(fx_of(ctx).eco, v); };
    s.eco_set_type = [](void* ctx, int v) { eco_set_type(fx_of(ctx).eco, v); };
    s.eco_set_delay = [](void* ctx, int num, int v) { eco_set_delay(fx_of(ctx).eco, num, v); };
    s.eco_reset = [](void* ctx) { eco_reset(fx_of(ctx).eco); };
    s.eco_free = [](void* ctx) { eco_free(fx_of(ctx).eco); };
    return s;
}

void effects_prepare(Effects& fx, const CONFIG_PROG& cfg, uint32_t fs) {
    // When this is skipped eco.inic stays 0, so eco_update returns at once and no echo ring is
    // allocated.
    if (cfg.use_digital_effects) effects_init(fx, fs);
    for (int i = 0; i < 3; i++) fx.echo_params[i] = cfg.echo_params[i];
    fx.echo_to_revb_level = cfg.echo_to_revb_level;
    // Before any synthesis reset: the reset selects reverb macro 0, which loads preset 0.
    reverb_presets_init(fx.reverb, fs);
}

void effects_startup(Effects& fx, const CONFIG_PROG& cfg, uint32_t fs, Channels& chans) {
    effects_prepare(fx, cfg, fs);
    chans.effects = effects_sink(fx);
}
