// The small BBS the orvstats targets run on, in the scratch directory, and the
// program state a fresh process starts with, set again before each input.
#pragma once

#include <string>

// Writes the configuration ORVSTATS.CFG, the two name files (system/Computer.,
// system/groups.) and the user file users. into the scratch directory.
void write_board(const char* config, const char* computers, const char* groups,
                 const std::string& users);

// No report wanted, the default configuration file, empty name tables: as main
// finds them in a new process.
void fresh_run();
