// Contexts of the tests above the layout, with the placement's cell services installed
// (visit grafting, the free-space test and the spot search), as the driver installs them.
#pragma once

#include "placement/context_services.hpp"

namespace brimsolt::placement::testing {

// `ctx` (a pointer to a context) once the placement's cell services are installed on it.
template <class Ptr>
Ptr serviced(Ptr ctx) {
    install_cell_services(*ctx);
    return ctx;
}

}  // namespace brimsolt::placement::testing
