// A batch run's counts: the progress line on a terminal and the closing summary.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/batch_report.h"

struct BatchProgress {
    int total = 0;
    int rendered = 0, skipped = 0, failed = 0;
    double audio_s = 0;
    int64_t started_ms = 0;
    int64_t shown_ms = 0;
    bool terminal = false;  // standard error is a terminal: the progress line is shown

    void count(const BatchResult& r);
    // About four times a second; force: now.
    void show(bool force);
    // The progress line cleared and the one-line summary written.
    void finish(std::FILE* out);
};
