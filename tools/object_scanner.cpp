// Reports what the object-record scanner finds in one map file.
//
//   object_scanner [map.h4c]
//
// Without a path it dumps the developer sample map (BRIMSOLT_SAMPLE_MAP, else
// "samples/sample.h4c" beside the program). Further arguments are ignored.
#include <iostream>

#include "mapfile/object_scanner.hpp"

int main(int argc, char** argv) {
    namespace os = brimsolt::mapfile::object_scanner;
    try {
        os::main(argc > 1 ? std::filesystem::path(argv[1]) : os::SAMPLE_MAP(), std::cout);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "object_scanner: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
