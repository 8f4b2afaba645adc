/* Weight calibration of a power diagram: moves the zone weights until the number of cells that
   falls to each zone comes close to its target. */
#ifndef BC_CALIBRATE_H
#define BC_CALIBRATE_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* d2 is a row-major table of n_rows rows with row_len entries each: per cell, the squared wavy
   distance to each zone centre, in the zone order of weights0. The n_zones weights start from
   weights0; targets holds n_targets cell counts. At most 120 passes count the cells of each
   zone (argmin of d2 - weight, ties to the lower zone), stop once every zone is within 2 per
   cent of its target (1 cell for targets up to 1), and otherwise move each weight by
   (target - count) * gain * 0.7 and re-centre them on their mean.
   Writes the n_zones final weights to weights_out (which may alias weights0) and returns BC_OK.
   n_zones 0 returns BC_OK at once, reading nothing else. BC_ERR_SHORT when rows (with cells
   present) or targets have fewer than n_zones entries; then weights_out is untouched. */
BRIMSOLT_API int bc_calibrate(const double* d2, int64_t n_rows, int64_t row_len,
                              const double* targets, int64_t n_targets, double gain,
                              const double* weights0, int64_t n_zones, double* weights_out);

#ifdef __cplusplus
}
#endif

#endif
