// The command-line generator: one map from a registered template without a window, written
// to a file, streamed to standard output, or reported as a dry run.
#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brimsolt::app {

// Runs the command-line generator on `argv` (the program's arguments after its own path;
// "--generate" among them) and returns the exit code: 0 done, 1 generation or writing failed,
// 2 refused arguments or an unknown template. `out` is standard output (the map bytes or the
// report), `err` standard error.
int _cli_generate(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

// What the options alone answer, before any table is read: for --help and for refused options
// prints what _cli_generate prints and returns its exit code (0, 2); nullopt when they ask for
// a generation.
std::optional<int> _cli_generate_options_only(const std::vector<std::string>& argv, std::ostream& out,
                                              std::ostream& err);

// The kind of a failure as its report names it, in a user's words ("ValueError", "I/O error",
// "MemoryError", ...).
std::string error_kind(const std::exception& e);

// A failure's message for the user: its own text, but for a failure of the standard file-system
// library (which names its operation in its own words and gives whole paths) what failed, the
// path's file name and the system's reason ("cannot read the folder db: Too many open files"),
// and "out of memory" when memory ran out.
std::string failure_message(const std::exception& e);

}  // namespace brimsolt::app
