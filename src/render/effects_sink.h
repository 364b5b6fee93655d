// The effects as the rest of the engine meets them: the channel layer's EffectSink, and the start-up step.
#pragma once

#include "config/cfg.h"
#include "render/effects.h"
#include "synth/channels.h"

EffectSink effects_sink(Effects& fx);

// The effects built for the mixing rate as start-up builds them, without handing them to the channels.
void effects_prepare(Effects& fx, const CONFIG_PROG& cfg, uint32_t fs);

// The start-up step of the effects, after the mixer tables: with digital effects on, builds the reverb,
// chorus and echo for the mixing rate; in every case takes the echo settings from cfg, builds the reverb
// presets (loading preset 0) and hands the channel layer the effects (its setters store their values
// even when the echo is not built).
void effects_startup(Effects& fx, const CONFIG_PROG& cfg, uint32_t fs, Channels& chans);
