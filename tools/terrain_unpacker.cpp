// Developer tool: where the terrain section of a map file lies, statistics of its tiles and a
// byte-for-byte round-trip check. Usage: terrain_unpacker [map.h4c] (default "sample.h4c").
#include <exception>
#include <iostream>

#include "mapfile/scan_all_maps.hpp"
#include "mapfile/terrain_unpacker.hpp"

int main(int argc, char** argv) {
    using namespace brimsolt::mapfile;
    const char* path = argc > 1 ? argv[1] : "sample.h4c";
    try {
        terrain_unpacker::run_tool(path, &scan_all_maps::find_num_objects, std::cout);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
