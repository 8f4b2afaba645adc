/*
 * Seeks additive zone weights that bring the number of rows per zone near its target, where a row
 * goes to the zone with the least d2 minus weight. Each pass counts the rows per zone, stops once
 * the worst relative error is below TOLERANCE, and otherwise shifts the weights by the shortfall
 * and recentres them. The weights are written out only after the loop ends.
 */
#include "bc_calibrate.h"

#include "kernel_guard.hpp"

#include <cmath>
#include <vector>

namespace {

constexpr int MAX_PASSES = 120;
constexpr double TOLERANCE = 0.02;

}  // namespace

extern "C" int bc_calibrate(const double* d2, int64_t n_rows, int64_t row_len,
                            const double* targets, int64_t n_targets, double gain,
                            const double* weights0, int64_t n_zones, double* weights_out) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        check_array(weights0, n_zones);
        // With no zones, weights_out may be null.
        if (n_zones == 0) return BC_OK;
        if (weights_out == nullptr || n_rows < 0 || row_len < 0 || n_targets < 0)
            refuse(BC_ERR_ARGUMENT);
        if (n_rows > 0 && row_len < n_zones) refuse(BC_ERR_SHORT);
        if (n_targets < n_zones) refuse(BC_ERR_SHORT);
        check_array(d2, n_rows > 0 ? n_rows * row_len : 0);
        check_array(targets, n_targets);

        const auto n = static_cast<size_t>(n_zones);
        std::vector<double> w(weights0, weights0 + n);
        const double step = gain * 0.7;
        std::vector<int64_t> counts(n);
        for (int pass = 0; pass < MAX_PASSES; ++pass) {
            std::fill(counts.begin(), counts.end(), 0);
            for (int64_t i = 0; i < n_rows; ++i) {
                const double* row = d2 + i * row_len;
                double best = row[0] - w[0];
                size_t j = 0;
                for (size_t k = 1; k < n; ++k) {
                    const double d = row[k] - w[k];
                    // The strict comparison leaves a tie with the lower zone index.
                    if (d < best) {
                        best = d;
                        j = k;
                    }
                }
                ++counts[j];
            }
            double err = 0.0;
            for (size_t k = 0; k < n; ++k) {
                // The floor of 1 avoids dividing by zero: target 0 with 3 rows gives an error of
                // 3.
                const double m = targets[k] > 1.0 ? targets[k] : 1.0;
                const double term = std::fabs(static_cast<double>(counts[k]) - targets[k]) / m;
                if (term > err) err = term;  // a NaN term never raises the maximum
            }
            if (err < TOLERANCE) break;
            // With gain 1, target 10 and count 4 the weight rises by 4.2, which lowers the zone's
            // d in every row.
            for (size_t k = 0; k < n; ++k)
                w[k] = (targets[k] - static_cast<double>(counts[k])) * step + w[k];
            double sum = -0.0;
            for (size_t k = 0; k < n; ++k) sum = sum + w[k];
            const double mean = sum / static_cast<double>(n);
            // Taking the same amount off every weight leaves the comparisons between zones as they
            // were.
            for (size_t k = 0; k < n; ++k) w[k] = w[k] - mean;
        }
        for (size_t k = 0; k < n; ++k) weights_out[k] = w[k];
        return BC_OK;
    });
}
