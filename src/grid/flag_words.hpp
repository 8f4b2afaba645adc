// Whole-layer questions over a flat flag layer (dim x dim words, row-major), as both flag
// stores keep one: the cells carrying any of some bits (with `open_only`, only those that do
// not block foot) as 64-bit row words, their number and the first of them. A snapshot is
// built word by word, sixteen cells at a time where the machine has the vector instructions,
// never by a call per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/cell.hpp"

namespace brimsolt::grid::tile_map::detail {

// A flag layer read in place: `dim` rows of `dim` words.
struct FlagLayer {
    const std::uint32_t* words = nullptr;
    std::uint32_t dim = 0;
};

// Writes the member bits of every row of the layer into `out`, `words_per_row` words a row
// (column c at bit c % 64 of word c / 64 of its row, the words past the last column zero),
// and returns the number of members. `words_per_row` * 64 must be at least dim.
std::size_t member_words(FlagLayer layer, std::uint32_t bits, bool open_only, std::uint64_t* out,
                         std::size_t words_per_row);
// The number of members, and the first in ascending (row, col) order.
std::size_t count_members_in(FlagLayer layer, std::uint32_t bits, bool open_only);
std::optional<core::Cell> first_member_in(FlagLayer layer, std::uint32_t bits, bool open_only);

}  // namespace brimsolt::grid::tile_map::detail
