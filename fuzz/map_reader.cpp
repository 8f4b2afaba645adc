// Fuzz target of the map reader: a map file is loaded, saved, loaded again and saved again;
// the second load must succeed and both saved files must give the same dump (or the same
// refusal of the dump).
#include <sstream>

#include "core/errors.hpp"
#include "fuzz_support.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/h4c_reader.hpp"

namespace {

using namespace brimsolt;

// The dump of the file, or the dump's refusal (the loader takes a header the dump refuses).
std::string dump_of(const std::filesystem::path& path) {
    std::ostringstream out;
    try {
        mapfile::h4c_reader::print_h4c(mapfile::h4c_reader::read_h4c(path), out, true);
    } catch (const core::Error& e) {
        return std::string("refused: ") + e.what();
    }
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::scratch() / "input.h4c";
    const auto first = fuzz::scratch() / "first.h4c";
    const auto second = fuzz::scratch() / "second.h4c";
    fuzz::write_file(input, fuzz::as_text(data, size));
    std::string saved;
    try {
        saved = mapfile::h4c_map::H4CMap(input).to_bytes();
    } catch (const core::Error&) {
        return 0;  // refused on load, or holds what the writer refuses
    }
    fuzz::write_file(first, saved);
    std::string again;
    try {
        again = mapfile::h4c_map::H4CMap(first).to_bytes();
    } catch (const core::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::fail("a saved map does not load and save again");
    }
    fuzz::write_file(second, again);
    if (dump_of(first) != dump_of(second)) fuzz::fail("the saved map dumps differently after a second round");
    return 0;
}
