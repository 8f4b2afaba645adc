/*
 * Puts both coordinates in decimal, so {3, -1} gives "(3, -1)".
 */
#include "core/cell_text.hpp"

namespace brimsolt::core {

std::string cell_text(Cell c) { return "(" + std::to_string(c.r) + ", " + std::to_string(c.c) + ")"; }

}  // namespace brimsolt::core
