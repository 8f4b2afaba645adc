// Spell scrolls and parchments: every one the generator places gets a freshly drawn spell
// of the level its catalogue subtype names ("level_3"), from "db/spell_teachable.json", with
// the spells the map bans left out. A banned spell never reaches the map: a scroll whose
// level has only banned spells is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/random.hpp"

namespace brimsolt::placement::scroll_spells {

using Bytes = std::string;
using Banned = std::set<int>;

// The id-and-name entries that mark a scroll ("scroll", type 166) and a parchment
// ("parchment", type 124), searched in this order.
extern const std::vector<Bytes> _MARKERS;

// Whether either marker occurs anywhere in the record.
bool is_scroll(std::string_view blob);

// (deciding marker, offset of the u16 spell field): the first marker of _MARKERS found in the
// record decides, at its first occurrence; the field lies 6 bytes after the marker's end.
// (none, -1) when no marker occurs.
std::pair<std::optional<Bytes>, std::int64_t> _spell_offset(std::string_view blob);

// The level named by a subtype "level_<whole number>", or none.
std::optional<std::int64_t> level_of_subtype(std::string_view subtype);

// Level to spell ids in file order, read at the first call and kept for the process; a failed
// read is raised and nothing is kept.
const std::map<std::int64_t, std::vector<std::int64_t>>& _by_level();

// One spell of the level (every level, ascending, when none) that is not banned, drawn by one
// choice on `rng`; none, without a draw, when no spell of the pool is allowed.
std::optional<std::int64_t> pick_spell(core::Random& rng, std::optional<std::int64_t> level, const Banned& banned = {});

// The record with a freshly drawn spell (exactly two bytes change). Unchanged, without a draw,
// when it has no spell field, or when its level lists no spell and its own spell is allowed;
// none, without a draw, when every spell its level lists is banned, or its level lists none
// and its own spell is banned: such a scroll must not be placed.
std::optional<Bytes> randomize(std::string_view blob, std::string_view subtype, core::Random& rng,
                               const Banned& banned = {});

namespace detail {
// The table of a parsed "spell_teachable.json".
std::map<std::int64_t, std::vector<std::int64_t>> by_level_of(const core::Json& document);
// The pool of a level (every level joined in ascending order when none).
std::vector<std::int64_t> pool_of(const std::map<std::int64_t, std::vector<std::int64_t>>& table,
                                  std::optional<std::int64_t> level);
// Replaces the process's table (tests).
void install(std::map<std::int64_t, std::vector<std::int64_t>> table);
}  // namespace detail

}  // namespace brimsolt::placement::scroll_spells
