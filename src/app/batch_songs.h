// The songs of a batch run: collected from the arguments and the list, sorted, cut to the shard, and
// each given its output path.
#pragma once

#include <string>
#include <vector>

#include "app/batch.h"

struct BatchSong {
    std::string input;   // the path the song is read from
    std::string output;  // the path it is rendered to
    std::string clash;   // not empty: why it cannot be rendered (another song has its output)
};

// base: the directory relative names are taken from; out_dir and ext ("flac") name the outputs. A list
// that cannot be read or an argument that names nothing: false and *why.
bool batch_collect_songs(const BatchJob& job, const std::string& base, const std::string& out_dir,
                         const std::string& ext, std::vector<BatchSong>* songs, std::string* why);
