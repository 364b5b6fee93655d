#include "audio/crash_plan.h"

#include <cstring>

namespace {

uint64_t get_be(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; i++) v = v << 8 | p[i];
    return v;
}

uint64_t get_le(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

bool is(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The planner fills the plan field by field; more fields than the plan holds is a header not understood.
class Fields {
   public:
    explicit Fields(CrashPlan* plan) : plan_(plan) { plan_->field_count = 0; }
    bool add(uint32_t at, uint8_t width, bool big_endian, CrashSizeField::Base base, int32_t add) {
        if (plan_->field_count == CRASH_SIZE_FIELDS) return false;
        CrashSizeField& f = plan_->fields[plan_->field_count++];
        f.at = at, f.width = width, f.big_endian = big_endian, f.base = base, f.add = add;
        return true;
    }

   private:
    CrashPlan* plan_;
};

// RIFF and RF64: the chunks after "WAVE", the data chunk last in the header. RF64's sizes live in its
// ds64 chunk, the 32-bit ones stay 0xFFFFFFFF.
bool plan_riff(const uint8_t* h, size_t n, bool rf64, Fields& f) {
    if (n < 12 || !is(h + 8, "WAVE")) return false;
    if (rf64) {
        if (n < 44 || !is(h + 12, "ds64")) return false;
        f.add(20, 8, false, CrashSizeField::FILE_LENGTH, -8);
        f.add(28, 8, false, CrashSizeField::DATA_BYTES, 0);
        f.add(36, 8, false, CrashSizeField::FRAMES, 0);
    } else {
        f.add(4, 4, false, CrashSizeField::FILE_LENGTH, -8);
    }
    for (size_t pos = 12; pos + 8 <= n;) {
        const uint64_t size = get_le(h + pos + 4, 4);
        if (is(h + pos, "data"))
            return pos + 8 == n && (rf64 || f.add(pos + 4, 4, false, CrashSizeField::DATA_BYTES, 0));
        if (!rf64 && is(h + pos, "fact") && !f.add(pos + 8, 4, false, CrashSizeField::FRAMES, 0))
            return false;
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Sony Wave64: 16-byte identifiers, 64-bit sizes that count their own 24-byte chunk header, chunks on
// 8-byte boundaries.
bool plan_w64(const uint8_t* h, size_t n, Fields& f) {
    if (n < 40 || !is(h + 24, "wave")) return false;
    f.add(16, 8, false, CrashSizeField::FILE_LENGTH, 0);
    for (size_t pos = 40; pos + 24 <= n;) {
        const uint64_t size = get_le(h + pos + 16, 8);
        if (is(h + pos, "data"))
            return pos + 24 == n && f.add(pos + 16, 8, false, CrashSizeField::DATA_BYTES, 24);
        if (is(h + pos, "fact") && !f.add(pos + 24, 8, false, CrashSizeField::FRAMES, 0)) return false;
        if (size < 24) return false;
        pos += (size + 7) & ~uint64_t(7);
    }
    return false;
}

// AIFF and AIFF-C: big-endian, the frame count in COMM, SSND's size counting its offset and block size.
bool plan_aiff(const uint8_t* h, size_t n, Fields& f) {
    if (n < 12 || !(is(h + 8, "AIFF") || is(h + 8, "AIFC"))) return false;
    f.add(4, 4, true, CrashSizeField::FILE_LENGTH, -8);
    for (size_t pos = 12; pos + 8 <= n;) {
        const uint64_t size = get_be(h + pos + 4, 4);
        if (is(h + pos, "SSND"))
            return pos + 16 == n && get_be(h + pos + 8, 4) == 0 &&
                   f.add(pos + 4, 4, true, CrashSizeField::DATA_BYTES, 8);
        if (is(h + pos, "COMM") && (pos + 14 > n || !f.add(pos + 10, 4, true, CrashSizeField::FRAMES, 0)))
            return false;
        pos += 8 + size + (size & 1);
    }
    return false;
}

// CAF: 64-bit big-endian chunk sizes; the data chunk's counts its 4-byte edit count.
bool plan_caf(const uint8_t* h, size_t n, Fields& f) {
    for (size_t pos = 8; pos + 12 <= n;) {
        const uint64_t size = get_be(h + pos + 4, 8);
        if (is(h + pos, "data"))
            return pos + 16 == n && f.add(pos + 4, 8, true, CrashSizeField::DATA_BYTES, 4);
        pos += 12 + size;
    }
    return false;
}

}  // namespace

bool crash_plan_for(SoundType type, const uint8_t* h, size_t n, int frame_bytes, CrashPlan* plan) {
    *plan = CrashPlan{};
    if (frame_bytes <= 0 || n > UINT32_MAX) return false;
    plan->data_start = uint32_t(n);
    plan->frame_bytes = frame_bytes;
    Fields f(plan);
    switch (type) {
        case SoundType::WAV:
            return n >= 4 && is(h, "RIFF") && plan_riff(h, n, false, f);
        case SoundType::RF64:
            return n >= 4 && is(h, "RF64") && plan_riff(h, n, true, f);
        case SoundType::W64:
            return n >= 4 && is(h, "riff") && plan_w64(h, n, f);
        case SoundType::AIFF:
            return n >= 4 && is(h, "FORM") && plan_aiff(h, n, f);
        case SoundType::CAF:
            return n >= 8 && is(h, "caff") && plan_caf(h, n, f);
        case SoundType::AU:
            return n >= 24 && is(h, ".snd") && get_be(h + 4, 4) == n &&
                   f.add(8, 4, true, CrashSizeField::DATA_BYTES, 0);
        case SoundType::RAW:
            return n == 0;
        case SoundType::FLAC:
        case SoundType::OGG:
        case SoundType::OPUS:
            return false;
    }
    return false;
}
