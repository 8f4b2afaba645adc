// Where the program lives: its data files, built-in templates and the native library
// lie in the folder of its executable.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brimsolt::core {

// The folder of the running executable (resolved from /proc/self/exe).
const std::filesystem::path& program_dir();

// Writes `bytes` to `target` so that a failure never leaves half a file:
// - a regular file, or nothing, at `target` (also behind symbolic links): through a temporary
//   file beside the file the links lead to, renamed over it (an existing file keeps its mode);
// - a pipe or a character device (a terminal, /dev/null): written in place, never replaced;
// - anything else (a folder, a block device, a socket) is refused.
// Throws IoError "cannot write <target>: <reason>", the reason being the system's own text.
void write_file_atomic(const std::filesystem::path& target, const std::string& bytes);

// The bytes of `path` when it is a regular file (symbolic links followed) of at most
// `max_bytes`; nothing when it is missing, unreadable, larger, or not a regular file (a pipe
// is never waited on).
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace brimsolt::core
