// Prints a map file's header, scenario metadata and events summary.
//
//   h4c_dump [--verbose] path
#include <iostream>
#include <string>
#include <vector>

#include "mapfile/h4c_reader.hpp"
#include "mapfile/tool_args.hpp"

int main(int argc, char** argv) {
    using namespace brimsolt::mapfile;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return h4c_reader::main(tool_args::prog_name(argc > 0 ? argv[0] : nullptr, "h4c_dump"), args,
                            std::cout, std::cerr);
}
