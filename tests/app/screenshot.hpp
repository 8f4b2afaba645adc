// A screenshot of a Tk main window, kept apart since the X headers clash with the test macros.
#pragma once

#include <cstddef>
#include <filesystem>

struct Tcl_Interp;

namespace brimsolt::app::testing {

// Writes the interpreter's main window as a PPM picture and returns its number of distinct
// colours (0 when the window could not be read).
std::size_t screenshot_colours(Tcl_Interp* interp, const std::filesystem::path& picture);

}  // namespace brimsolt::app::testing
