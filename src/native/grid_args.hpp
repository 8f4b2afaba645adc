// Argument checks of the Grid's C interface: each refuses through bc_kernel::refuse, so a
// refused call returns its status code before anything is read or changed.
#pragma once

#include "grid.hpp"
#include "kernel_guard.hpp"

#include <cstdlib>
#include <vector>

namespace bc_grid_args {

inline void check_grid(const bc_grid* g) {
    if (!g) bc_kernel::refuse(BC_ERR_ARGUMENT);
}

// A bit mask: 0 .. 2^32 - 1.
inline uint32_t mask(int64_t bits) {
    if (bits < 0 || bits > int64_t{0xFFFFFFFF}) bc_kernel::refuse(BC_ERR_OVERFLOW);
    return static_cast<uint32_t>(bits);
}

// A switch: 0 or 1.
inline bool flag(int v) {
    if (v != 0 && v != 1) bc_kernel::refuse(BC_ERR_ARGUMENT);
    return v == 1;
}

// A flat list of n records of `width` int64_t each.
inline void check_array(const int64_t* data, int64_t n, int64_t width) {
    if (n < 0 || n > INT64_MAX / width) bc_kernel::refuse(BC_ERR_ARGUMENT);
    bc_kernel::check_array(data, n * width);
}

// An item list of n (row, col, value) triples whose values fit signed 32 bits.
inline void check_items(const int64_t* items, int64_t n) {
    check_array(items, n, 3);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t v = items[3 * i + 2];
        if (v < INT32_MIN || v > INT32_MAX) bc_kernel::refuse(BC_ERR_OVERFLOW);
    }
}

// Refuses when the hold could not be taken.
template <class Hold>
void held(const Hold& hold) {
    if (!hold.ok()) bc_kernel::refuse(BC_ERR_BUSY);
}

// Hands a flat (row, col) list to the caller as a library-allocated array; returns the count.
int64_t list_out(const std::vector<int64_t>& flat, int64_t** cells_out);

}  // namespace bc_grid_args
