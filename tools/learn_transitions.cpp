// Learns transition statistics from a folder of game map files and writes them as a data
// file that TransitionTable reads.
//
//   learn_transitions <maps folder> <output file> [--quiet]
//
// It writes only the output file it is given (creating its folder), never the program's own
// table unless that path is named. Prints one line per map and a summary unless --quiet.
// Exit code 0 on success, 1 when learning or writing fails, 2 for usage errors.
#include <cstring>
#include <exception>
#include <iostream>

#include "stages/terrain/terrain_transitions.hpp"

int main(int argc, char** argv) {
    const bool quiet = argc == 4 && std::strcmp(argv[3], "--quiet") == 0;
    if (argc != 3 && !quiet) {
        std::cerr << "usage: learn_transitions <maps folder> <output file> [--quiet]\n";
        return 2;
    }
    try {
        brimsolt::stages::terrain::terrain_transitions::build_table(argv[1], argv[2], {.verbose = !quiet});
    } catch (const std::exception& e) {
        std::cerr << "learn_transitions: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
