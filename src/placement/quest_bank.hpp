// What the placers need of the quest and bank makers: the bank manager, the quest manager,
// the artifact pool of quests and the reward roll. The managers' own record making belongs
// to the quests and banks subsystem; until it is built, the calls into it fail with an
// InternalError naming what is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/random.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::bank {

using Bytes = std::string;

struct Bank {
    Bytes blob;  // the hut record at the bank's cell
    std::int64_t value = 0;
    std::optional<int> level;
    std::string reward_text;
};

class BankManager {
public:
    BankManager(core::Random& rng, std::string lang) : rng(&rng), lang(std::move(lang)) {}
    virtual ~BankManager() = default;
    core::Random* rng;
    std::string lang;
    // The bank of `kind` at (row, col) for the faction, or none when the faction cannot
    // defend or reward it.
    virtual std::optional<Bank> make_bank(const std::string& kind, int row, int col, const std::string& faction,
                                          std::optional<int> level = std::nullopt);
};

}  // namespace brimsolt::placement::bank

namespace brimsolt::placement::quest {

using Bytes = std::string;

// One artifact a quest may want.
struct QuestArtifact {
    std::string subtype;
    std::string name;
    std::int64_t id = 0;
};

struct Quest {
    Bytes hut_blob;
    QuestArtifact artifact;
    std::string artifact_name;
    std::string reward_text;
    std::int64_t guard_value = 0;
    core::Json payout;
    std::string seer;
};

class QuestManager {
public:
    QuestManager(std::vector<QuestArtifact> pool, core::Random& rng, std::string lang)
        : pool(std::move(pool)), rng(&rng), lang(std::move(lang)) {}
    virtual ~QuestManager() = default;
    std::vector<QuestArtifact> pool;
    core::Random* rng;
    std::string lang;
    std::set<std::string> used_artifacts;
    std::set<std::string> used_seers;
    // A quest for the hut record at (row, col), or none when no artifact can be wanted.
    virtual std::optional<Quest> make_quest(const Bytes& hut_blob, int row, int col, const core::Json& reward,
                                            const std::optional<std::string>& faction = std::nullopt, int level = 0,
                                            const std::set<std::string>& exclude = {});
};

// The artifacts usable as quest targets.
std::vector<QuestArtifact> artifact_pool(const generator::MapState& ctx);
// A reward specification: {"kind": gold, experience (or creature with a faction), "guard"}.
core::Json roll_reward(core::Random& rng, const std::optional<std::string>& faction = std::nullopt,
                       std::optional<std::int64_t> guard = std::nullopt);

}  // namespace brimsolt::placement::quest
