// Batch mode: many songs in one run, each to a file of its own in an output directory, rendered by
// worker processes forked after the instruments are loaded, with a report line per song.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "front/program.h"

struct BatchJob {
    std::vector<std::string> startup_args;  // what the normal start-up reads: the program and its options
    std::vector<std::string> songs;         // files, directories and patterns as typed
    std::string list;                       // --list: a file, or "-" for standard input
    std::string report;                     // --report: the JSON Lines file
    int jobs = 0;                           // -j; 0: the cores the process may use
    int shard = 0, shards = 1;              // --shard I/N
    double timeout_s = 0;                   // --timeout; 0: none
    bool keep_tree = false;                 // --keep-tree
};

// The batch job the arguments ask for: an output directory (-g DIR/, -g naming a directory, --out-dir)
// or a list. A malformed batch option ends the program with one line and status 1.
std::optional<BatchJob> batch_job_from(int argc, char** argv);
// A batch job was asked for: start-up opens no output and no song of its own.
bool batch_running();
// The cores the process may run on: the default number of workers.
int batch_usable_cores();
// Renders the job with the engine start-up has prepared; the run's exit status.
int batch_run(Program& p, const BatchJob& job);
