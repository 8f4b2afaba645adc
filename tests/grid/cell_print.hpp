// Readable cells in test failure messages.
#pragma once

#include <ostream>

#include "core/cell.hpp"

namespace brimsolt::core {
inline void PrintTo(const Cell& cell, std::ostream* os) {
    *os << "(" << cell.r << ", " << cell.c << ")";
}
}  // namespace brimsolt::core
