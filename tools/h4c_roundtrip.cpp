// Checks that the map codec re-emits a map file's payload byte for byte.
//
//   h4c_roundtrip [--quiet] path
#include <iostream>
#include <string>
#include <vector>

#include "mapfile/h4c_writer.hpp"
#include "mapfile/tool_args.hpp"

int main(int argc, char** argv) {
    using namespace brimsolt::mapfile;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return h4c_writer::main(tool_args::prog_name(argc > 0 ? argv[0] : nullptr, "h4c_roundtrip"),
                            args, std::cout, std::cerr);
}
