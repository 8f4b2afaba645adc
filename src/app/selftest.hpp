// The self-test: the native library answers, the quest hut records of every soil are present,
// and three sample maps of different kinds generate and save.
#pragma once

#include <ostream>

namespace brimsolt::app {

// Runs the checks; returns the exit code (0 with the success line on `out` and a copy in
// "brimsolt_selftest.txt" in the temporary folder, 1 with the failure on `err`).
int _selftest(std::ostream& out, std::ostream& err);

}  // namespace brimsolt::app
