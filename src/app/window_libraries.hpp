// The window's Tcl and Tk, loaded when a window opens: the command line, the self-test and the
// program's start never load them (with the X libraries they pull in they are most of the cost
// of starting the program). The window code calls Tcl and Tk through their stub tables, which
// `open_interp` fills.
#pragma once

#include <string>

struct Tcl_Interp;

namespace brimsolt::app::window_libraries {

// The shared libraries' names, as the dynamic loader looks them up.
struct Names {
    const char* tcl = "libtcl8.6.so";
    const char* tk = "libtk8.6.so";
};

// Loads Tcl and Tk (once per process; they stay loaded), then makes an interpreter with Tcl and
// Tk initialised on it and the stub tables set. `argv0` is the program's name for Tcl (may be
// null). On failure returns null with `error` saying what failed: a library that cannot be
// loaded, or Tcl's or Tk's own message (no display, ...). An interpreter made before a failure
// is deleted.
Tcl_Interp* open_interp(const char* argv0, std::string& error, const Names& names = {});

}  // namespace brimsolt::app::window_libraries
