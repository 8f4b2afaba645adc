// A cell as messages show it: "(row, col)".
#pragma once

#include <string>

#include "core/cell.hpp"

namespace brimsolt::core {

std::string cell_text(Cell c);

}  // namespace brimsolt::core
