// Summarises and hex-dumps the sample object records of object types.
//
//   blob_format_re [type ...]
//
// Reads the sample folder (BRIMSOLT_RECORD_SAMPLES, else "object_samples" beside the
// program); with no type names it goes through every type folder there.
#include <iostream>
#include <string>
#include <vector>

#include "mapfile/blob_format_re.hpp"

int main(int argc, char** argv) {
    namespace bf = brimsolt::mapfile::blob_format_re;
    const std::vector<std::string> types(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        bf::main(types, std::cout, bf::ROOT());
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "blob_format_re: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
