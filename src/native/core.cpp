#include "brimsolt_core.h"

extern "C" {

int bc_ping(void) { return 1; }

int bc_core_version(void) { return 1; }

}
