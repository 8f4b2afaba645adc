// The generator's developer command line: draws one registered template into a map file
// with a chosen seed, base map and gate subset (to find the stage behind a defect), or, with
// --skeleton, builds only the regions and the free-path skeleton and prints their picture.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli_options.hpp"
#include "app/startup.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "driver/report.hpp"
#include "layout/occupancy_export.hpp"
#include "layout/state.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/fill/fill.hpp"
#include "templates/registry.hpp"
#include "driver/two_level.hpp"

namespace {

using namespace brimsolt;
using brimsolt::app::cli::OptionParser;

const char* DEFAULT_OUT = "dev-out/Brimsolt_NexusCross.h4c";

// In each row the second field is true when the option takes a value. The last is true for --seed
// and --span, the two that run() reads with integer().
OptionParser parser() {
    return OptionParser(
        "generator_dev",
        {
            {"--seed", true, "", false, true},
            {"--template-name", true, "registered template to draw (templates.registry)", false,
             false},
            {"--template", true,
             "base map file to build on, instead of the template's own base map (an "
             "extra-large sample map gives an extra-large diamond)",
             false, false},
            {"--out", true, "", false, false},
            {"--stages", true, "Comma-separated stage subset for bisection", false, false},
            {"--penrose", false, "Use Penrose-vertex Voronoi (organic polygonal zones)", false,
             false},
            {"--skeleton", false,
             "Build geometry + free-path skeleton (fractalize) and print an ASCII view; do NOT "
             "generate a map",
             false, false},
            {"--span", true,
             "fractalize corridor spacing (max cells from any tile to the skeleton)", false,
             true},
        });
}

// The gate names of a --stages value: split at every comma, pieces kept as they are.
std::set<std::string> gate_set(const std::string& value) {
    // A set drops repeats and the order given. "a,,b" also yields an empty name, because pieces
    // are not filtered.
    std::set<std::string> gates;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // For the last piece `comma` is npos; the length is then larger than what is left, and
        // substr stops at the end of the string.
        gates.insert(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return gates;
}

// Creates missing parent folders and returns the number of bytes written. A bare file name has no
// parent, so nothing is created for it.
std::size_t save(const mapfile::h4c_map::H4CMap& map, const std::string& path) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    return map.save(p);
}

int run(const app::cli::ParsedOptions& opts) {
    const std::string name = opts.value("--template-name").value_or(driver::DEFAULT_TEMPLATE);
    const std::string base_arg = opts.value("--template").value_or("");
    const std::string out = opts.value("--out").value_or(DEFAULT_OUT);
    const bool penrose = opts.has("--penrose");
    // A copy, because the skeleton branch may replace it with a single level while the registry's
    // instance is shared.
    domain::template_::Template tmpl = *templates::registry::get(name);

    generator::MapStateOptions options;
    options.seed = opts.integer("--seed");
    options.use_penrose = penrose;
    // Left unset when the option is absent, so that the template's own base map applies.
    if (!base_arg.empty()) options.base_map = base_arg;

    if (opts.has("--skeleton")) {
        const int span = static_cast<int>(opts.integer("--span").value_or(4));
        // A two-level template is generated level by level: the picture is of the level that
        // holds the players, as its own run sees it.
        const bool two_level = driver::two_level::is_two_level(tmpl);
        // Works from the flag taken above, since `tmpl` is overwritten here and the flag is needed
        // again once the generator exists. Without --seed the level is derived with seed 0.
        if (two_level) {
            tmpl = driver::two_level::_under_template(tmpl, options.seed.value_or(0));
            std::cout << "two-level template: the skeleton of its underground level\n";
        }
        driver::MapGenerator gen(tmpl, options);
        // Needs the state that the generator has just built, and has to run before the skeleton is
        // drawn from that state.
        if (two_level) driver::two_level::_join_level(*gen.state, tmpl);
        mapfile::h4c_map::H4CMap& map = driver::skeleton_demo(*gen.state, span);
        std::cout << layout::geometry_regions::ascii_skeleton(*gen.state);
        std::size_t area = 0;
        for (const auto& [zone, cells] : brimsolt::layout::caches(*gen.state).area_possible) area += cells.size();
        const std::size_t skeleton = gen.state->free_paths().size();
        // The divisor is at least 1, so an empty area prints 0.0% when there are no path cells
        // instead of dividing by zero. With 250 path cells in an area of 1000 the result is 25.0.
        const double coverage =
            static_cast<double>(skeleton) * 100.0 / static_cast<double>(std::max<std::size_t>(area, 1));
        // A stream of its own keeps the fixed one-decimal format from sticking to std::cout.
        std::ostringstream stats;
        stats << std::fixed << std::setprecision(1) << coverage;
        std::cout << "\nfree_paths=" << skeleton << " cells, area_possible=" << area
                  << " cells, coverage=" << stats.str() << "%  span=" << span << "\n";
        // "maps/a.h4c" becomes "maps/a_skeleton.h4c", so the picture does not replace a generated
        // map. The length check keeps the subtraction from wrapping on short names. A path with
        // another ending is used unchanged.
        std::string path = out;
        if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".h4c") == 0)
            path = path.substr(0, path.size() - 4) + "_skeleton.h4c";
        const std::size_t bytes = save(map, path);
        std::cout << "skeleton demo map -> " << path << " (" << bytes << " bytes)\n";
        return 0;
    }

    // Used for the printed line only: --template wins over the template's own base, and with
    // neither the line says "scaffold".
    const std::string base = !base_arg.empty() ? base_arg : tmpl.base_h4c;
    std::cout << "template: " << name << " (base "
              << (base.empty() ? std::string("scaffold")
                               : std::filesystem::path(base).filename().string())
              << ")" << (penrose ? " [penrose]" : "") << "\n"
              << std::flush;
    // Only the seed and the base map are passed on here; --stages and --penrose have no effect on
    // a two-level template, and no report follows because there is no single generator state to
    // read.
    if (generator::is_two_level(tmpl)) {
        generator::MapStateOptions g;
        g.seed = options.seed;
        g.base_map = options.base_map;
        const auto map = driver::generate_map(tmpl, g);
        const std::size_t bytes = save(map, out);
        std::cout << "Generated -> " << out << " (" << bytes << " bytes)\n";
    } else {
        // Stays unset for a missing or empty --stages. Passing an empty value to gate_set would
        // give a set with one empty name, which is not the same as no subset.
        std::optional<std::set<std::string>> gates;
        if (auto stages = opts.value("--stages"); stages && !stages->empty())
            gates = gate_set(*stages);
        // The generator is kept in a variable because its state is still read for the counts and
        // the report after the map is saved.
        driver::MapGenerator gen(tmpl, options);
        const std::size_t bytes = save(gen.generate(gates), out);
        std::cout << "Generated -> " << out << " (" << bytes << " bytes)  [freepaths: walkable="
                  << brimsolt::stages::fill::state(*gen.state)._walkable_count.value_or(0)
                  << " fill=" << brimsolt::stages::fill::state(*gen.state)._fill_count.value_or(0) << "]\n"
                  << std::flush;
        driver::report(*gen.state);
    }
    // Reads the file from disk again, so the check covers what was written and not the map in
    // memory. The outcome is printed only; it does not change the exit code.
    const mapfile::h4c_map::H4CMap reloaded{std::filesystem::path(out)};
    // The records the reader walked beside the count field: a difference is a map that does
    // not read back.
    std::cout << "verify reload: " << reloaded.repr() << " records walked=" << reloaded.objects.size()
              << " count field=" << reloaded.num_objects
              << (reloaded._objects_exact ? "" : " NOT SPLIT EXACTLY (object edits refused)") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    app::cli::ParsedOptions opts;
    // Parsing has its own try block so that the parser's exit code reaches the shell, where the
    // handler below would turn each failure into 1.
    try {
        opts = parser().parse(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const app::cli::ParserExit& e) {
        return e.code;
    }
    try {
        // Runs before run(), which is where the registry is first asked for a template.
        app::load_tables();
        return run(opts);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
