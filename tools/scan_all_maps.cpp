// Scans the object lists of every map file of the developer map folder and prints one row per
// map with a summary.
//
//   scan_all_maps
//
// The folder is BRIMSOLT_MAPS_DIR, else "maps" beside the program.
#include <iostream>

#include "mapfile/scan_all_maps.hpp"

int main() {
    namespace sa = brimsolt::mapfile::scan_all_maps;
    try {
        sa::main(sa::MAPS_DIR(), std::cout);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "scan_all_maps: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
