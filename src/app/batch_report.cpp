/*
 * Turns a song's result into one line of JSON and computes the SHA-256 of a file. Values that were
 * not measured, or that JSON cannot express, are written as null, so a line has the same keys
 * whatever the outcome.
 */
#include "app/batch_report.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters; they
        // pass through unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_number(double v, const char* format) {
    // JSON has no infinity or NaN; the -inf peak of a silent song ends up as null.
    if (!std::isfinite(v)) return "null";
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

std::string batch_report_line(const BatchResult& r) {
    std::string line = "{\"input\":" + json_text(r.input) + ",\"output\":" + json_text(r.output) +
                       ",\"status\":" + json_text(r.status) + ",\"message\":" + json_text(r.message) +
                       ",\"audio_seconds\":" + json_number(r.audio_s, "%.3f") +
                       ",\"cpu_seconds\":" + json_number(r.cpu_s, "%.3f");
    line += ",\"peak_dbfs\":" + (r.has_level ? json_number(r.peak_dbfs, "%.2f") : "null");
    line += ",\"clipped\":" + (r.has_level ? std::to_string(r.clipped) : "null");
    line += ",\"sha256\":" + (r.sha256.empty() ? "null" : json_text(r.sha256));
    return line + "}\n";
}

std::string batch_sha256_file(const std::string& path) {
    // The two owners close the file and free the context on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!f || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) EVP_DigestUpdate(ctx.get(), buf, n);
    // fread returns 0 at the end and on an error alike; without this test a half-read file would
    // get a plausible digest.
    if (std::ferror(f.get())) return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < len; i++) {
        // Two digits a byte, with leading zeros: 32 bytes give 64 characters.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}
