// A screenshot of a Tk main window, kept apart since the X headers clash with the test macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct Tcl_Interp;

namespace brimsolt::app::testing {

// Writes the interpreter's main window as a PPM picture and returns its number of distinct
// colours (0 when the window could not be read).
std::size_t screenshot_colours(Tcl_Interp* interp, const std::filesystem::path& picture);

// The pixels of the widget `path_name` (".outer.soils") as 0xRRGGBB, row by row; empty when
// it cannot be read (no such widget, or not on the screen).
std::vector<std::uint32_t> widget_pixels(Tcl_Interp* interp, const char* path_name);

}  // namespace brimsolt::app::testing
