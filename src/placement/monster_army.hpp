// The compact monster record: one monster group at one map position carrying an army of one
// to seven creature stacks, and the army block inside it. Creature names become game ids
// through a table read once from "db/creatures.json".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json_fwd.hpp"
#include "placement/creature_data.hpp"

namespace brimsolt::placement::monster_army {

using Bytes = std::string;

inline constexpr std::size_t MAX_SLOTS = 7;
// Fixed start of every army block; its first byte falls on a record's flag byte.
inline const Bytes ARMY_HEADER("\x01\x09\x00\x06\x00\x00\x00", 7);
// Fixed tail of every compact monster record (136 bytes).
extern const Bytes COMPACT_SUFFIX;

// A creature given by its name (looked up under its key) or by its game id.
using Creature = std::variant<std::string, std::int64_t>;
struct ArmyStack {
    Creature creature;
    std::int64_t count = 0;
};

// Creature key (the key rule of creature_data::creature_key) to game id, read at the first
// call and kept for the process; a failed read is raised and nothing is kept.
const std::unordered_map<std::string, std::int64_t>& creature_ids();

// The army block of 1 to 7 stacks: 13 + 8n bytes. core::ValueError "army needs 1..7 stacks,
// got n" for another count (before the table is read); core::LookupError "unknown creature
// 'name'" for a name the table lacks; core::FormatError for an id or count that does not fit.
Bytes build_army(const std::vector<ArmyStack>& stacks);
Bytes build_army(const std::vector<creature_data::GuardStack>& stacks);

// The record: row and column (signed 32-bit), level 0, the army block, three zero bytes and
// COMPACT_SUFFIX: 164 + 8n bytes.
Bytes build_compact_monster(std::int64_t row, std::int64_t col, const std::vector<ArmyStack>& stacks);
Bytes build_compact_monster(std::int64_t row, std::int64_t col, const std::vector<creature_data::GuardStack>& stacks);

namespace detail {
// The id table of a parsed creature file.
std::unordered_map<std::string, std::int64_t> creature_ids_of(const core::Json& document);
// build_army over a given id table.
Bytes build_army_with(const std::vector<ArmyStack>& stacks, const std::unordered_map<std::string, std::int64_t>& ids);
}  // namespace detail

}  // namespace brimsolt::placement::monster_army
