/*
 * Appends each reported text to a vector under a mutex that the queries also take, so a report
 * from another thread can't disturb a reader. The sink captures this, so the destructor must take
 * it out before the members go.
 */
#include "support/capture_sink.h"

#include "core/errors.h"

CaptureSink::CaptureSink() {
    error_set_sink([this](const char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.emplace_back(text);
    });
}

CaptureSink::~CaptureSink() {
    error_set_sink(nullptr);
}

std::vector<std::string> CaptureSink::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made while the lock is held, so the caller can walk it freely.
    return texts_;
}

size_t CaptureSink::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.size();
}

std::string CaptureSink::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
}

bool CaptureSink::contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& t : texts_)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

void CaptureSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.clear();
}
