/*
 * Rolls a quest's reward as a small JSON object; the bank, quest and artifact pool makers throw
 * InternalError, since an empty result would read as an ordinary refusal.
 */
#include "placement/quest_bank.hpp"

#include "core/errors.hpp"

namespace brimsolt::placement {

namespace bank {

std::optional<Bank> BankManager::make_bank(const std::string&, int, int, const std::string&, std::optional<int>) {
    throw core::InternalError("the creature bank records (BankManager.make_bank) are not built yet");
}

}  // namespace bank

namespace quest {

std::optional<Quest> QuestManager::make_quest(const Bytes&, int, int, const core::Json&,
                                              const std::optional<std::string>&, int, const std::set<std::string>&) {
    throw core::InternalError("the quest records (QuestManager.make_quest) are not built yet");
}

std::vector<QuestArtifact> artifact_pool(const generator::MapState&) {
    throw core::InternalError("the quest artifact pool (quest.artifact_pool) is not built yet");
}

core::Json roll_reward(core::Random& rng, const std::optional<std::string>& faction,
                       std::optional<std::int64_t> guard) {
    std::vector<std::string> kinds{"gold", "experience"};
    // Without a faction the draw is between two kinds, with one among three.
    if (faction) kinds.push_back("creature");
    core::Json spec = core::Json::object();
    spec["kind"] = rng.choice(kinds);
    // Tests presence, not value, so a given 0 is kept. A given guard also skips this second draw,
    // leaving rng in a different state for later rolls.
    if (!guard) {
        std::vector<std::int64_t> tiers{5000, 10000, 15000};
        guard = rng.choice(tiers);
    }
    spec["guard"] = *guard;
    return spec;
}

}  // namespace quest

}  // namespace brimsolt::placement
