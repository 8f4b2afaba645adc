// The roster of the game's creatures and what the generation asks of it: the faction of a
// creature or dwelling, the dwellings of a faction, reward creatures worth a value, and the
// creature stacks of neutral guards worth a required value.
//
// The roster is read once per process from "db/creatures.json" (plain or scrambled). When
// the file is absent, built-in tables stand in for it; a file that is present but cannot be
// read, holds malformed creatures or no usable creature at all is an error naming the file
// (a silent fallback would carry no creature ids and so drop every reward creature).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered_map.hpp"
#include "core/random.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
class TemplateLib;
}  // namespace brimsolt::mapfile::template_lib

namespace brimsolt::placement::creature_data {

// The six factions; random faction draws go over this order.
inline constexpr std::array<std::string_view, 6> FACTIONS = {"life", "order", "death", "chaos", "nature", "might"};

inline constexpr std::int64_t GUARD_VALUE_MULT = 10;  // value of one creature per experience point
inline constexpr std::int64_t MAX_GUARD_COUNT = 150;  // default of the most units of one guard
inline constexpr std::int64_t MAX_STACK_COUNT = 120;  // most units of one stack of a guard
inline constexpr std::int64_t GUARD_MAX_AMOUNT = 70;  // guard value / 70 is the value floor of a unit

// Least number of creatures of a guard by the tier of its main creature.
extern const std::map<std::int64_t, std::int64_t> TIER_MIN_COUNT;
// TIER_MIN_COUNT of the tier; 1 for a tier it does not list.
std::int64_t tier_min_count(std::int64_t tier);

// Built-in tables, keyed by creature key: the faction and level of 73 creatures, the value
// of 67 of them (the order of CREATURE_VALUE is the order of the fallback roster).
const core::OrderedMap<std::string, std::string>& CREATURE_FACTION();
const core::OrderedMap<std::string, std::int64_t>& CREATURE_LEVEL();
const core::OrderedMap<std::string, std::int64_t>& CREATURE_VALUE();

// The creatures of water guards.
extern const std::set<std::string, std::less<>> SEA_CREATURES;
// Creatures left out when the roster file is read (none).
extern const std::set<std::string, std::less<>> EXCLUDED_CREATURES;

struct CreatureRecord {
    std::int64_t value = 0;               // worth of one creature, > 0
    std::int64_t tier = 1;                // level, 1 to 4 for the game's creatures
    std::optional<std::string> faction;   // none when neither the file nor the tables know it
    std::optional<std::int64_t> id;       // the game's creature id, none when the file gives none
    std::int64_t growth = 1;              // weekly growth
    std::optional<std::string> name_ru;   // plural name, else name, else key; none when built in
};

using Roster = core::OrderedMap<std::string, CreatureRecord>;

// A creature that can be given as a reward.
struct WarOption {
    std::string key;
    std::int64_t value = 0;
    std::int64_t id = 0;
    std::string name;
};
// (faction, tier) to its reward creatures in roster order; a pair without any is absent.
using WarTable = std::map<std::pair<std::string, std::int64_t>, std::vector<WarOption>>;

// The process's roster and reward creatures, built at the first call (start-up calls init).
const Roster& CREATURE_DB();
const WarTable& WAR_CREATURES();
void init();

// The roster of the file at `path` (the fallback roster when neither form exists).
Roster _load_creature_db(const std::filesystem::path& path);
// The reward creatures of a roster: records with a faction and an id, by (faction, tier).
WarTable _war_creatures(const Roster& roster);

// The key of a creature keyword: surrounding white space removed, lower case, each space an
// underscore ("  Black Dragon " gives "black_dragon").
std::string creature_key(std::string_view keyword);

// The faction of a creature key, or of a dwelling subtype "<key>_dwelling"; none when unknown.
std::optional<std::string> faction_of(std::string_view creature_or_dwelling_subtype);

// The library's creature dwellings whose creature belongs to `faction` (none: whose creature
// has no known faction), in library order.
std::vector<std::shared_ptr<const mapfile::template_lib::LibEntry>> dwellings_for_faction(
    const mapfile::template_lib::TemplateLib& template_lib, const std::optional<std::string>& faction);

struct WarPick {
    std::int64_t id = 0;
    std::int64_t count = 0;
    std::string name;
};
// A reward creature of the faction and tier and as many as `target_value` buys (at least 1):
// one choice over the pair's list on `rng`, or its first option without a generator. None,
// without a draw, when the pair has no reward creature.
std::optional<WarPick> war_creature(std::string_view faction, std::int64_t tier, double target_value,
                                    core::Random* rng = nullptr);

// --- guard stacks ---

struct GuardStack {
    std::string creature;  // a key of the roster
    std::int64_t count = 0;
    bool operator==(const GuardStack&) const = default;
};

struct GuardPick {
    std::vector<GuardStack> stacks;  // one to three, strongest first
    std::int64_t value = 0;          // sum of count x unit value
    std::int64_t count = 0;          // sum of the counts
    double target = 0;               // the required value as passed
};

struct GuardOptions {
    std::optional<std::string> faction;  // pick among its creatures when it has any (not on water)
    std::int64_t max_count = MAX_GUARD_COUNT;
    double overshoot = 1.2;
    double two_type_prob = 0.4;
    double three_type_prob = 0.25;
    bool water = false;                  // pick among SEA_CREATURES only
    std::optional<double> nominal_value; // sets the value floor; the required value when none
};

// The creatures of one neutral guard worth about `required_value`: one stack, or two or
// three of one faction within a tier of the main creature. core::ValueError when no creature
// can guard (an empty roster, or a water guard with no sea creature in it).
GuardPick pick_guard(double required_value, core::Random& rng, const GuardOptions& options = {});

struct GuardStackPick {
    std::string creature;
    std::int64_t count = 0;
    std::int64_t value = 0;
};
// pick_guard with no mixed guards: the first stack and the guard's value.
GuardStackPick pick_guard_stack(double required_value, const std::optional<std::string>& faction, core::Random& rng);

namespace detail {

struct PoolEntry {
    const std::string* key;
    const CreatureRecord* record;
};
using Pool = std::vector<PoolEntry>;

struct SingleCandidate {
    std::string creature;
    std::int64_t count = 0;
    std::int64_t value = 0;
    bool operator==(const SingleCandidate&) const = default;
};

std::vector<SingleCandidate> _single_candidates(double required_value, const Pool& pool, std::int64_t max_count,
                                                double overshoot);
std::optional<GuardPick> _multi_type_guard(double required_value, const Pool& pool_by_name,
                                           const std::string& primary, core::Random& rng, std::int64_t max_count,
                                           double overshoot, std::size_t n_stacks);

// Replaces the process's roster (and its reward creatures) for tests.
void install(Roster roster);

}  // namespace detail

}  // namespace brimsolt::placement::creature_data
