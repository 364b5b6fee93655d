// Helpers of the settings tests: a data file built from lines, and a capture of the "Message" boxes.
#pragma once

#include <string>
#include <vector>

#include "config/arch_dat.h"

// An in-memory data file holding the given lines; destroyed with the object.
struct DatFile {
    ARCH_DATOS_T* dat;
    explicit DatFile(const std::vector<std::string>& lines);
    ~DatFile();
    std::vector<std::string> lines() const;
};

// Collects what info_box shows; the standard-output box comes back on destruction.
struct CaptureBoxes {
    std::string text;
    CaptureBoxes();
    ~CaptureBoxes();
};

void write_text_file(const std::string& path, const std::string& text);

#include "config/cfg.h"

// A settings record with the defaults for a program living in dir (so dir is the local directory and
// the working directory at start-up), with the given arguments after the program's name.
struct TestCfg {
    CONFIG_PROG cfg{};
    std::vector<std::string> args;
    std::vector<char*> argv;
    TestCfg(const std::string& dir, std::vector<std::string> arguments);
};
