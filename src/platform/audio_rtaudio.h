// The sound device on RtAudio: JACK, PulseAudio (or PipeWire's PulseAudio server) and ALSA.
#pragma once

#include <memory>

#include "host/audio_device.h"

// auto tries JACK when a server runs, then PulseAudio/PipeWire, then ALSA, and takes the first that
// opens. A named device is taken by its exact name, else by a part of its name, else by its number.
std::unique_ptr<AudioDevice> rtaudio_device();
