// Fuzz target of template folders: the input is a small folder (see below), which the lint
// checks; a folder without lint errors is loaded, written back by the folder writer and
// loaded again, and must give the same template.
//
// Input format: text up to the first marker line is template.json; a line "=== <name>"
// starts the file <name>, which is "connections.json" or "zones/" followed by 1 to 24
// letters, digits, dots, dashes or underscores; other names start a section that is dropped.
#include <algorithm>

#include "authoring/lint/lint.hpp"
#include "authoring/loader.hpp"
#include "authoring/serializer.hpp"
#include "core/errors.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimsolt;
namespace fs = std::filesystem;

bool allowed_name(std::string_view name) {
    if (name == "connections.json") return true;
    if (!name.starts_with("zones/")) return false;
    const std::string_view leaf = name.substr(6);
    return !leaf.empty() && leaf.size() <= 24 && leaf != "." && leaf != ".." &&
           std::all_of(leaf.begin(), leaf.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
           });
}

void write_folder(const fs::path& folder, std::string_view input) {
    fs::remove_all(folder);
    fs::create_directories(folder / "zones");
    std::string name = "template.json";
    std::size_t pos = 0;
    while (true) {
        std::size_t marker = input.find("\n=== ", pos);
        const std::string_view body = input.substr(pos, marker == std::string_view::npos ? marker : marker - pos);
        if (!name.empty()) fuzz::write_file(folder / name, body);
        if (marker == std::string_view::npos) break;
        const std::size_t line_end = input.find('\n', marker + 5);
        const std::string_view next = input.substr(marker + 5, line_end == std::string_view::npos ? line_end : line_end - marker - 5);
        name = allowed_name(next) ? std::string(next) : std::string();
        if (line_end == std::string_view::npos) break;
        pos = line_end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path folder = fuzz::scratch() / "template";
    const fs::path written = fuzz::scratch() / "written";
    write_folder(folder, fuzz::as_text(data, size));
    // The lint never fails on what a folder holds.
    const authoring::lint::LintResult lint = authoring::lint::lint_folder(folder.string());
    if (!lint.errors.empty()) return 0;
    domain::template_::Template t;
    try {
        t = authoring::loader::load(folder.string());
    } catch (const core::Error&) {
        return 0;  // the custom load reports it as the folder's error
    }
    try {
        authoring::serializer::dump(t, written.string());
    } catch (const core::Error&) {
        return 0;  // values the folder format cannot hold
    }
    try {
        if (!(authoring::loader::load(written.string()) == t)) fuzz::fail("the written folder loads differently");
    } catch (const core::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::fail("the written folder does not load");
    }
    return 0;
}
