// Brimsolt RMG: the program's one entry point. The tables every mode needs are read first;
// then "--selftest" runs the self-test, "--generate" the command-line generator, and with
// neither the program reports what this build has.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli_generate.hpp"
#include "app/startup.hpp"
#include "core/paths.hpp"
#include "data/catalog.hpp"
#include "grid/tile_map.hpp"
#include "templates/registry.hpp"

namespace {

// The start-up report of a build without its window.
int report_start_up() {
    using namespace brimsolt;
    const tile_map::detail::NativeCore* core = tile_map::detail::_core();
    std::cout << "Brimsolt RMG " << BRIMSOLT_VERSION << "\n";
    std::cout << "program folder: " << core::program_dir().string() << "\n";
    std::cout << "object catalogue: " << catalog::SELECTION().size() << " selectable objects\n";
    std::cout << "templates: " << templates::registry::names().size() << " names\n";
    std::cout << "native library: "
              << (core && core->ping(41) == 42
                      ? (tile_map::detail::NATIVE_ENABLED_() ? "loaded" : "loaded, turned off")
                      : "missing")
              << "\n";
    std::cout << "The window and the self-test are not built yet: generate maps with "
                 "--generate --template NAME --out FILE.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brimsolt;
    try {
        app::load_tables();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    if (has("--selftest")) {
        std::cerr << "The self-test is not built yet.\n";
        return 1;
    }
    if (has("--generate")) return app::_cli_generate(args, std::cout, std::cerr);
    return report_start_up();
}
