// Where the program lives: its data files, built-in templates and the native library
// lie in the folder of its executable.
#pragma once

#include <filesystem>
#include <string>

namespace brimsolt::core {

// The folder of the running executable (resolved from /proc/self/exe).
const std::filesystem::path& program_dir();

// Writes `bytes` to `target` through a temporary file in the same folder renamed over it,
// so that a failure never leaves half a file. Throws IoError.
void write_file_atomic(const std::filesystem::path& target, const std::string& bytes);

}  // namespace brimsolt::core
