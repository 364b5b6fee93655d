// The whole program on a terminal (a tmux pane) playing into a private JACK server: what every such
// test sets up first. Skipped without a server (the test command starts them) or without tmux.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sample_files.h"
#include "support/sine_program.h"
#include "support/tmux_pane.h"

class TerminalProgramTest : public ::testing::Test {
   protected:
    ScratchDir dir;      // the sine instrument's definition and samples; -l points here
    std::string server;  // the server with the longest period, the least likely to miss cycles

    void SetUp() override {
        const std::vector<std::string> servers = jack_servers_from_env();
        if (servers.empty())
            GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
        if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
        server = servers.back();
        write_sine_program_dir(dir, false);
    }
};
