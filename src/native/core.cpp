/*
 * C entry points for a wrapping increment, a static version string and releasing malloc memory.
 */
#include "brimsolt_core.h"

#include <cstdlib>

extern "C" {

int64_t bc_ping(int64_t x) {
    // Wrap-around addition without signed overflow.
    return static_cast<int64_t>(static_cast<uint64_t>(x) + 1u);
}

const char* bc_core_version(void) { return "0.1.0"; }

void bc_free(void* p) { std::free(p); }

}
