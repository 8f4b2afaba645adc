// Quests of seer's huts: the rewards a quest can pay, the artifacts a quest can ask for, and
// the manager that turns a hut record into a finished quest (wanted artifact, reward script
// and texts, seer, position) for one generation.
//
// Every draw goes to the generator the caller hands in, in a fixed order: a reward costs the
// kind, then the guard tier when none is given; a quest costs the artifact, the reward
// creature (creature rewards only), the persona, two draws per seer-name try (1 to 50 tries)
// and the empty-hut message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/ordered_map.hpp"
#include "data/i18n.hpp"

namespace brimsolt::core {
class Random;
}
namespace brimsolt::data::catalog {
struct SelectionEntry;
}
namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}
namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::quests::quest {

using Bytes = std::string;

// --- Rewards ---------------------------------------------------------------------------------

// The guard values a quest may have.
inline constexpr std::int64_t GUARD_TIERS[] = {5000, 10000, 15000};
// Added to the guard value to give the reward's payout.
inline constexpr std::int64_t REWARD_BONUS = 5000;
// The artifact level that quests ask for.
inline constexpr std::string_view QUEST_ARTIFACT_LEVEL = "Treasure";

// Creature tier of a creature reward by its guard value; none for a value outside GUARD_TIERS.
std::optional<std::int64_t> CREATURE_TIER_BY_GUARD(std::int64_t guard);

struct Reward {
    std::string kind;       // "gold", "experience" or "creature"
    std::int64_t guard = 0;  // value of the hut's guard; the payout follows from it
    bool operator==(const Reward&) const = default;
};

// The kind (with "creature" among the choices only for a faction that is given and not
// empty), then the guard tier when `guard` is not given.
Reward roll_reward(core::Random& rng, const std::optional<std::string>& faction = std::nullopt,
                   std::optional<std::int64_t> guard = std::nullopt);
std::int64_t reward_value(const Reward& reward);
std::int64_t reward_payout(std::int64_t guard);

// --- Artifact tables and pool ----------------------------------------------------------------

struct ArtifactId {
    std::int64_t id = 0;  // the artifact's number in the game, its id in the event scripts
    std::string name_ru;
    std::string name_en;  // may be empty
};

// Keyword to id and names, from "db/artifact_mask_bits.json" (placeable rows with a Russian
// name), built at the first call and kept for the process.
const core::OrderedMap<std::string, ArtifactId>& ARTIFACT_IDS();
// The keywords of the artifacts of QUEST_ARTIFACT_LEVEL in "db/artifacts.json", likewise.
const std::set<std::string>& QUEST_LEVEL_ARTIFACTS();

struct PoolEntry {
    std::string subtype;  // the artifact's keyword, its subtype in the object catalogue
    std::int64_t artifact_id = 0;
    std::string name_ru;
    std::string name_en;
    std::int64_t value = 0;  // of its selection entry
    bool operator==(const PoolEntry&) const = default;
};

// The artifacts quests of this generation may ask for, in selection-table order: enabled
// artifacts with a value, of the quest level, not banned, with a library record, not sea
// objects, with an id. Draws nothing.
std::vector<PoolEntry> artifact_pool(const generator::MapState& ctx);

namespace detail {

// The table builders over parsed documents. core::ValueError naming the member a row lacks.
core::OrderedMap<std::string, ArtifactId> _artifact_ids(const core::Json& mask_bits);
std::set<std::string> _artifacts_of_level(const core::Json& artifacts, std::string_view level);

struct PoolSources {
    const core::OrderedMap<std::string, std::vector<std::shared_ptr<const mapfile::template_lib::LibEntry>>>& by_type;
    const std::set<std::string>* banned;  // null bans nothing
    const core::OrderedMap<std::string, data::catalog::SelectionEntry>& selection;
    const core::OrderedMap<std::string, ArtifactId>& artifact_ids;
    const std::set<std::string>& quest_level;
};
std::vector<PoolEntry> artifact_pool_of(const PoolSources& sources);

}  // namespace detail

// --- Quest manager ---------------------------------------------------------------------------

struct Quest {
    Bytes hut_blob;             // the finished hut record
    PoolEntry artifact;         // the wanted artifact
    std::string artifact_name;  // in the manager's language, UTF-8
    std::string reward_text;    // likewise
    std::int64_t guard_value = 0;
    std::string seer;
};

class QuestManager {
public:
    // Quests drawn on `rng`, which must outlive the manager.
    QuestManager(std::vector<PoolEntry> pool, core::Random& rng,
                 std::string_view lang = data::i18n::DEFAULT_LANGUAGE);
    // Without a generator (null) the manager seeds one of its own: its quests do not repeat.
    QuestManager(std::vector<PoolEntry> pool, core::Random* rng, std::string_view lang = data::i18n::DEFAULT_LANGUAGE);
    // The same over a given language catalogue, which must outlive the manager.
    QuestManager(std::vector<PoolEntry> pool, core::Random* rng, std::string_view lang, const core::Json& cat);
    ~QuestManager();
    QuestManager(const QuestManager&) = delete;
    QuestManager& operator=(const QuestManager&) = delete;

    const std::vector<PoolEntry> pool;
    const std::string lang;
    const core::Json& cat;
    std::set<std::string> used_artifacts;  // keywords already asked for
    std::set<std::string> used_seers;      // seer names already given out

    core::Random& rng() { return *rng_; }

    // The quest of `hut_blob` at (row, col, level); none, without a draw, when every pool
    // artifact is used or in `exclude`. Should building it fail after the artifact was
    // picked, the artifact and a newly used seer name are given back and the error passes.
    std::optional<Quest> make_quest(std::string_view hut_blob, std::int64_t row, std::int64_t col,
                                    const Reward& reward, const std::optional<std::string>& faction = std::nullopt,
                                    std::int64_t level = 0, const std::set<std::string>& exclude = {});

    std::optional<PoolEntry> _pick_artifact(const std::set<std::string>& exclude = {});
    // (reward script, reward text): gold, experience or creatures worth the payout; a creature
    // reward that finds no creature (no faction, none of the tier, a guard with no tier) is
    // paid in gold, the last with a console line.
    std::pair<Bytes, std::string> _realize_reward(const Reward& reward, const std::optional<std::string>& faction);
    std::string _seer_name(const core::Json& persona);

private:
    std::unique_ptr<core::Random> own_rng_;
    core::Random* rng_;
};

}  // namespace brimsolt::placement::quests::quest
