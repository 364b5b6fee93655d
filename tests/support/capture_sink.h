// Collects the texts of error reports instead of printing them; the standard-error sink comes back
// when the object goes out of scope. Reports with SALIR or ABORTAR still end the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CaptureSink {
   public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<std::string> texts() const;
    size_t count() const;
    std::string last() const;                      // empty when nothing was reported
    bool contains(const std::string& part) const;  // some text contains part
    void clear();

   private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};
