/*
 * Builds the fixtures for the settings tests: a data file filled line by line, a settings record
 * with its own argv, and a box handler that gathers text.
 */
#include "config_support.h"

#include <fstream>

#include "config/msg_box.h"
#include "core/strings.h"

DatFile::DatFile(const std::vector<std::string>& lines) : dat(dat_create()) {
    // Inserting after the current last line appends, which keeps the given order.
    for (const std::string& l : lines) dat_insert_line(dat, l.c_str(), dat_num_lines(dat));
}

DatFile::~DatFile() {
    dat_destroy(dat);
}

std::vector<std::string> DatFile::lines() const {
    std::vector<std::string> out;
    for (int n = 1; n <= dat_num_lines(dat); n++) out.emplace_back(dat_line(dat, n)->txt);
    return out;
}

CaptureBoxes::CaptureBoxes() {
    // The handler holds this, so the destructor must remove it.
    info_box_set([this](const char* t) { text += t; });
}

CaptureBoxes::~CaptureBoxes() {
    info_box_set(nullptr);
}

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TestCfg::TestCfg(const std::string& dir, std::vector<std::string> arguments) : args(std::move(arguments)) {
    args.insert(args.begin(), dir + "/kobla");
    // The pointers are taken after the program's name is inserted; args must not change
    // afterwards, because argv points into its strings.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CfgArgs start;
    start.argc = static_cast<int>(args.size());
    start.argv = argv.data();
    cad_copy(start.exe_path, (dir + "/kobla").c_str(), PATH_SIZE);
    cad_copy(start.start_dir, (dir + "/").c_str(), PATH_SIZE);
    cfg_defaults(&cfg, start);
}
