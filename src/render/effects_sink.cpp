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
