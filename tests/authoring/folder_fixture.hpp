// A temporary folder in which tests write small template folders, plain or scrambled.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "data/rmg_data.hpp"

namespace brimsolt::testing {

class TempDir {
public:
    TempDir() {
        // The counter separates objects within one process, and the process id separates test
        // programs running at once.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("brimsolt_tpl_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // Process ids come round again, so a folder of the same name may be left from an earlier
        // run.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // This form reports a failed removal without throwing; an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `text` to `rel` below the folder, creating parents; scrambled writes the twin.
    void write(const std::string& rel, const std::string& text, bool scrambled = false) const {
        std::filesystem::path target = path_ / rel;
        std::filesystem::create_directories(target.parent_path());
        std::string bytes = text;
        if (scrambled) {
            target += std::string(data::rmg_data::ENC_EXT);
            bytes = data::rmg_data::encrypt(text);
        }
        std::ofstream(target, std::ios::binary) << bytes;
    }

    std::string read(const std::string& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

}  // namespace brimsolt::testing
