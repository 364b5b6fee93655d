// The channel layer's view of the effects: its EffectSink filled with this engine's reverb and echo.
#pragma once

#include "render/effects.h"
#include "synth/channels.h"

EffectSink effects_sink(Effects& fx);
