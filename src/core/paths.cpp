#include "core/paths.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "core/errors.hpp"

namespace brimsolt::core {

const std::filesystem::path& program_dir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::filesystem::current_path();
        return exe.parent_path();
    }();
    return dir;
}

void write_file_atomic(const std::filesystem::path& target, const std::string& bytes) {
    namespace fs = std::filesystem;
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::random_device entropy;
    fs::path temp = folder / ("." + target.filename().string() + "." + std::to_string(entropy()) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw IoError("cannot write " + temp.string());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw IoError("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw IoError("cannot write " + target.string() + ": " + ec.message());
    }
}

}  // namespace brimsolt::core
