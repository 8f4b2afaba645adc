// Creature banks: seer's huts that hold a scripted fight. A visiting hero is asked the
// bank's question and, on consent, fights six stacks of two creature kinds of the zone's
// faction; on victory creatures of the next higher tier of that faction join him.
//
// A bank is made from the ready-made base record of its kind
// ("object_catalog/special/quests/banks/<Folder>.bin" in the program folder), with its
// position, name, empty-bank text and trigger tree written in. Each bank draws three times
// on the manager's generator: the bank level, the two defender kinds, the reward creature.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "data/i18n.hpp"

namespace brimsolt::core {
class Random;
}

namespace brimsolt::placement::quests::bank {

using Bytes = std::string;

struct BankSpec {
    std::string_view kind;
    std::int64_t defender_tier;
    std::int64_t reward_tier;
    std::int64_t value;
    std::string_view folder;  // name of the base record file, without ".bin"
};
inline constexpr std::array<BankSpec, 2> BANKS{{
    {"hive", 2, 3, 7000, "Hive"},
    {"conservatory", 3, 4, 3000, "Conservatory"},
}};

struct BankLevel {
    std::int64_t level;
    std::int64_t weight;
    std::int64_t per_stack;     // creatures in each of the six defender stacks
    std::int64_t reward_count;  // reward creatures
};
// The three levels of each kind, in BANKS order, levels 1, 2, 3.
inline constexpr std::array<std::array<BankLevel, 3>, 2> LEVELS{{
    {{{1, 40, 10, 4}, {2, 40, 20, 8}, {3, 20, 30, 12}}},
    {{{1, 40, 4, 1}, {2, 40, 8, 2}, {3, 20, 12, 3}}},
}};

// The BANKS row of a kind; core::LookupError for another kind.
const BankSpec& bank_spec(std::string_view kind);
// The LEVELS rows of a kind; core::LookupError for another kind.
const std::array<BankLevel, 3>& bank_levels(std::string_view kind);

// (town, tier) to the (keyword, creature id) pairs of its creatures, in table order.
using TownIndex = std::map<std::pair<std::string, std::int64_t>, std::vector<std::pair<std::string, std::int64_t>>>;

// The index of "db/creatures.json", built at the first call and kept for the process.
const TownIndex& TOWN_INDEX();

// The folder of the base records in the program folder.
std::filesystem::path _banks_dir();

struct Bank {
    Bytes blob;           // the finished hut record
    std::int64_t value;   // the kind's value, whatever the level
    std::int64_t level;   // bank level 1, 2 or 3
    std::string reward_text;  // "<reward count> <reward creatures' name>"
};

class BankManager {
public:
    // Banks drawn on `rng`, which must outlive the manager.
    explicit BankManager(core::Random& rng, std::string_view lang = data::i18n::DEFAULT_LANGUAGE);
    // Without a generator (null) the manager seeds one of its own: its banks do not repeat.
    explicit BankManager(core::Random* rng = nullptr, std::string_view lang = data::i18n::DEFAULT_LANGUAGE);
    ~BankManager();
    BankManager(const BankManager&) = delete;
    BankManager& operator=(const BankManager&) = delete;

    const std::string lang;
    const core::Json& cat;

    core::Random& rng() { return *rng_; }

    // The bank of `kind` at (row, col) on map level `level` for the faction; none, without a
    // draw, when the faction lacks two defender kinds or a reward creature.
    std::optional<Bank> make_bank(std::string_view kind, std::int64_t row, std::int64_t col,
                                  const std::string& faction, std::int64_t level = 0);

    // One bank level of the kind, drawn by weight (one draw).
    std::int64_t _roll_level(std::string_view kind);
    // The base record of the kind, read from its file.
    Bytes _bank_base(std::string_view kind) const;

    // Test seams: the creature index, the catalogue and the folder of base records that the
    // manager reads instead of the process's own; each must outlive the manager.
    struct Sources {
        const TownIndex* town_index = nullptr;
        const core::Json* cat = nullptr;
        std::optional<std::filesystem::path> banks_dir;
    };
    BankManager(core::Random* rng, std::string_view lang, const Sources& sources);

private:
    std::unique_ptr<core::Random> own_rng_;
    core::Random* rng_;
    const TownIndex& index_;
    std::filesystem::path banks_dir_;
    std::map<std::string, Bytes, std::less<>> base_;  // base records read so far, by kind
};

namespace detail {
// The index of a parsed creature table (its member "creatures").
TownIndex _town_index(const core::Json& creature_table);
}  // namespace detail

}  // namespace brimsolt::placement::quests::bank
