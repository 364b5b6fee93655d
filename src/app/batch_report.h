// What a batch run records of each song: the report's JSON line and the output's SHA-256.
#pragma once

#include <string>

struct BatchResult {
    std::string input, output;
    std::string status = "failed";  // "rendered", "skipped" or "failed"
    std::string message;            // why it failed
    double audio_s = 0;             // seconds of sound written
    double cpu_s = 0;               // processor time of its render (user and system)
    bool has_level = false;         // peak_dbfs and clipped were measured
    double peak_dbfs = 0;           // the highest sample's level; -inf for silence
    long long clipped = 0;          // samples at full scale
    std::string sha256;             // of the output file, in hexadecimal
};

std::string batch_report_line(const BatchResult& r);
// The file's SHA-256 in hexadecimal; empty when it cannot be read.
std::string batch_sha256_file(const std::string& path);
