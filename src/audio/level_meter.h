// A writer that keeps no frames: it measures what a render would write, its peak and its integrated
// loudness (EBU R128, through libebur128), for the first pass of a render made to a level.
#pragma once

#include "audio/sound_writer.h"

class LevelMeter : public SoundWriter {
   public:
    // loudness: also the integrated loudness (the peak alone costs next to nothing).
    LevelMeter(int channels, unsigned rate, bool loudness);
    ~LevelMeter() override;
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;
    int write16(const int16_t* values, long count) override;
    int finish() override { return 0; }
    void discard() override {}
    // The largest |value| as dB of full scale (32768); -infinity for silence.
    double peak_dbfs() const;
    // LUFS; -infinity for silence or less than one 400 ms gating block.
    double loudness_lufs() const;

   private:
    struct Loudness;
    Loudness* loudness_ = nullptr;  // libebur128's state
    int channels_;
    int peak_ = 0;
};
