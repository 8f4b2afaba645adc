// Scrambles a data file into its ".enc" twin, or unscrambles a twin, with this build's key.
//
//   datafile scramble   <plain file>  [<output>]   output defaults to the name + ".enc"
//   datafile unscramble <twin file>   [<output>]   output defaults to the name without ".enc"
//
// Exit code 0 on success, 1 when a file cannot be read, unscrambled or written, 2 for
// usage errors.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"

namespace {

namespace fs = std::filesystem;
namespace rd = brimsolt::data::rmg_data;

int usage() {
    std::cerr << "usage: datafile scramble <plain file> [<output>]\n"
                 "       datafile unscramble <file" << rd::ENC_EXT << "> [<output>]\n";
    return 2;
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw brimsolt::core::IoError("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw brimsolt::core::IoError("cannot read " + path.string());
    return content.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::string mode = argv[1];
    const fs::path input = argv[2];
    fs::path output;
    if (mode == "scramble") {
        output = argc == 4 ? fs::path(argv[3]) : rd::twin(input);
    } else if (mode == "unscramble") {
        const std::string name = input.string();
        const std::string ext(rd::ENC_EXT);
        if (argc == 4) {
            output = argv[3];
        } else if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            output = name.substr(0, name.size() - ext.size());
        } else {
            std::cerr << "datafile: " << name << " does not end in " << ext << "; name the output\n";
            return 2;
        }
    } else {
        return usage();
    }
    try {
        const std::string content = read_whole(input);
        const std::string result = mode == "scramble" ? rd::encrypt(content) : rd::decrypt(content);
        brimsolt::core::write_file_atomic(output, result);
        std::cout << output.string() << " (" << result.size() << " bytes)\n";
    } catch (const brimsolt::core::Error& e) {
        std::cerr << "datafile: " << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
