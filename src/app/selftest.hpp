// The self-test: the native library answers, the quest hut records of every soil are present,
// and three sample maps of different kinds generate and save.
#pragma once

#include <filesystem>
#include <ostream>
#include <system_error>

namespace brimsolt::app {

// Runs the checks; returns the exit code (0 with the success line on `out` and a copy in
// "brimsolt_selftest.txt" in selftest_folder(), 1 with the failure on `err`).
int _selftest(std::ostream& out, std::ostream& err);

// The self-test's private folder: "brimsolt-selftest-<user id>" in the temporary folder. The
// sample map and the report file are written there, so that no one else can plant a link
// where they are written. Empty, with `ec` set, when the system names no usable temporary
// folder (TMPDIR naming a missing folder, say).
std::filesystem::path selftest_folder(std::error_code& ec);

}  // namespace brimsolt::app
