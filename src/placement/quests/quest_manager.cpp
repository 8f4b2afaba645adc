/*
 * Decides what a quest asks for and what it pays, and writes the finished hut record. The artifact
 * pool is filtered from the selection table against the data files, the record library and the
 * map's bans; a manager then owns that pool and makes quests from it one by one. make_quest
 * reserves an artifact, turns the reward into a script and a text, draws a persona and a seer's
 * name and fills a parsed hut with them. The quests of one manager share the sets of used
 * artifacts and seer names, and a quest that fails gives its own back.
 */
#include "placement/quests/quest_manager.hpp"

#include <mutex>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "generator/map_state.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "placement/quests/quest.hpp"
#include "placement/quests/quest_scripts.hpp"

namespace brimsolt::placement::quests::quest {

namespace qs = brimsolt::placement::quests::quest_scripts;
using core::Json;

namespace {

// The member of a data row; ValueError naming the file and member when the row lacks it.
const Json& required(const Json& row, const char* key, const char* file) {
    auto it = row.find(key);
    if (it == row.end()) throw core::ValueError(std::string(file) + ": a row lacks \"" + key + "\"");
    return *it;
}

std::string text_of(const Json& value, const char* key, const char* file) {
    if (!value.is_string()) throw core::ValueError(std::string(file) + ": \"" + key + "\" is not a text");
    return value.get<std::string>();
}

// One element of a catalogue list, drawn with choice.
const Json& choose(core::Random& rng, const Json& obj, std::string_view key) {
    const Json& list = data::i18n::member(obj, key);
    if (!list.is_array()) throw core::ValueError("language catalogue entry '" + std::string(key) + "' is not a list");
    if (list.empty()) throw core::LookupError("Cannot choose from an empty sequence");
    return list[static_cast<std::size_t>(rng.randbelow(list.size()))];
}

std::string as_text(const Json& value, std::string_view what) {
    if (!value.is_string()) throw core::ValueError("language catalogue: " + std::string(what) + " is not a text");
    return value.get<std::string>();
}

}  // namespace

// --- Rewards ---------------------------------------------------------------------------------

std::optional<std::int64_t> CREATURE_TIER_BY_GUARD(std::int64_t guard) {
    // Only these exact guard values have a tier; 7500, for example, has none, and _realize_reward
    // then pays in gold.
    switch (guard) {
        case 5000: return 2;
        case 10000: return 3;
        case 15000: return 4;
        default: return std::nullopt;
    }
}

Reward roll_reward(core::Random& rng, const std::optional<std::string>& faction, std::optional<std::int64_t> guard) {
    std::vector<std::string> kinds{"gold", "experience"};
    // Without a faction no creature could be chosen, so that kind is not offered. The length of
    // the list also affects the draw, so the same seed may give another kind with a faction than
    // without.
    if (faction && !faction->empty()) kinds.emplace_back("creature");
    Reward reward{rng.choice(kinds), 0};
    if (guard) {
        reward.guard = *guard;
    } else {
        std::vector<std::int64_t> tiers(std::begin(GUARD_TIERS), std::end(GUARD_TIERS));
        reward.guard = rng.choice(tiers);
    }
    return reward;
}

std::int64_t reward_value(const Reward& reward) { return reward.guard; }

// The payout lies a fixed bonus away from the guard value, while the quest's own value stays the
// bare guard.
std::int64_t reward_payout(std::int64_t guard) { return guard + REWARD_BONUS; }

// --- Artifact tables and pool ----------------------------------------------------------------

namespace detail {

core::OrderedMap<std::string, ArtifactId> _artifact_ids(const Json& mask_bits) {
    static constexpr const char* FILE = "artifact_mask_bits.json";
    if (!mask_bits.is_array()) throw core::ValueError(std::string(FILE) + " is not a list of rows");
    core::OrderedMap<std::string, ArtifactId> ids;
    for (const Json& row : mask_bits) {
        if (!row.is_object()) throw core::ValueError(std::string(FILE) + ": a row is not an object");
        // A false or empty name or flag drops the row before its bit and keyword are looked at,
        // but a row that lacks either member fails the whole table.
        if (!core::truthy(required(row, "name_ru", FILE)) || !core::truthy(required(row, "placeable", FILE))) continue;
        const Json& bit = required(row, "bit", FILE);
        if (!bit.is_number_integer()) throw core::ValueError(std::string(FILE) + ": \"bit\" is not a whole number");
        // Indexing a const row requires the key to exist; the check of name_ru above ensures that.
        ArtifactId id{bit.get<std::int64_t>(), text_of(row["name_ru"], "name_ru", FILE), ""};
        if (auto en = row.find("name_en"); en != row.end() && !en->is_null()) {
            id.name_en = text_of(*en, "name_en", FILE);
        }
        ids.insert_or_assign(text_of(required(row, "keyword", FILE), "keyword", FILE), std::move(id));
    }
    return ids;
}

std::set<std::string> _artifacts_of_level(const Json& artifacts, std::string_view level) {
    static constexpr const char* FILE = "artifacts.json";
    if (!artifacts.is_object()) throw core::ValueError(std::string(FILE) + " is not a JSON object");
    const Json& rows = required(artifacts, "artifacts", FILE);
    if (!rows.is_array()) throw core::ValueError(std::string(FILE) + ": \"artifacts\" is not a list");
    std::set<std::string> keywords;
    for (const Json& row : rows) {
        if (!row.is_object()) throw core::ValueError(std::string(FILE) + ": a row is not an object");
        const Json& lvl = required(row, "Level", FILE);
        // A level that is not a text matches nothing and passes without error. The keyword is
        // demanded only from rows that match.
        if (lvl.is_string() && lvl.get_ref<const std::string&>() == level) {
            keywords.insert(text_of(required(row, "Keyword", FILE), "Keyword", FILE));
        }
    }
    return keywords;
}

// An entry must pass each test below to enter the pool. The pool keeps the order in which the
// selection is walked, and artifacts are later drawn by position, so that order affects seeded
// results.
std::vector<PoolEntry> artifact_pool_of(const PoolSources& src) {
    std::set<std::pair<std::string, std::string>> have;
    for (const auto& [type_name, entries] : src.by_type) {
        for (const auto& e : entries) have.emplace(e->type, e->subtype);
    }
    std::vector<PoolEntry> pool;
    for (const auto& [key, sel] : src.selection) {
        // A key such as "artifact|sword" is split at the first bar. Without a bar, substr takes
        // the whole key as the type and the subtype is empty.
        const std::size_t bar = key.find('|');
        const std::string type_name = key.substr(0, bar);
        const std::string subtype = bar == std::string::npos ? std::string() : key.substr(bar + 1);
        if (type_name != "artifact") continue;
        // Only an explicit false switches an entry off; any other content of the flag lets it
        // through.
        if (sel.enabled.is_boolean() && !sel.enabled.get<bool>()) continue;
        if (!core::truthy(sel.value)) continue;
        if (!src.quest_level.count(subtype)) continue;
        if (src.banned && src.banned->count(subtype)) continue;
        if (!have.count({"artifact", subtype})) continue;
        // is_sea takes a library entry, so one is made up with just the type and subtype.
        mapfile::template_lib::LibEntry probe;
        probe.type = type_name;
        probe.subtype = subtype;
        if (mapfile::template_lib::is_sea(probe)) continue;
        // The quest scripts name an artifact by its id, so one without an id cannot be asked for.
        auto id = src.artifact_ids.find(subtype);
        if (id == src.artifact_ids.end()) continue;
        // A true value that is no whole number counts by its whole part.
        const std::int64_t value = sel.value.is_number() ? sel.value.get<std::int64_t>() : 0;
        pool.push_back({subtype, id->second.id, id->second.name_ru, id->second.name_en, value});
    }
    return pool;
}

}  // namespace detail

const core::OrderedMap<std::string, ArtifactId>& ARTIFACT_IDS() {
    static const auto table = detail::_artifact_ids(_db_json("artifact_mask_bits.json"));
    return table;
}

const std::set<std::string>& QUEST_LEVEL_ARTIFACTS() {
    static const auto table = detail::_artifacts_of_level(_db_json("artifacts.json"), QUEST_ARTIFACT_LEVEL);
    return table;
}

std::vector<PoolEntry> artifact_pool(const generator::MapState& ctx) {
    if (!ctx.lib) throw core::InternalError("artifact_pool: the context has no record library");
    const std::set<std::string>* banned = ctx.banned_artifact_subtypes ? &*ctx.banned_artifact_subtypes : nullptr;
    return detail::artifact_pool_of(
        {ctx.lib->by_type, banned, data::catalog::SELECTION(), ARTIFACT_IDS(), QUEST_LEVEL_ARTIFACTS()});
}

// --- Quest manager ---------------------------------------------------------------------------

QuestManager::QuestManager(std::vector<PoolEntry> pool, core::Random& rng, std::string_view lang)
    : QuestManager(std::move(pool), &rng, lang) {}

QuestManager::QuestManager(std::vector<PoolEntry> pool, core::Random* rng, std::string_view lang)
    : QuestManager(std::move(pool), rng, lang, data::i18n::catalog(std::string(lang))) {}

// In the initialiser of the pool, the inner `pool` is the parameter, which is empty-handed after
// the move. rng_ may point to what own_rng_ holds, so own_rng_ must be declared before it in the
// class.
QuestManager::QuestManager(std::vector<PoolEntry> pool, core::Random* rng, std::string_view lang, const Json& cat)
    : pool(std::move(pool)),
      lang(lang),
      cat(cat),
      own_rng_(rng ? nullptr : std::make_unique<core::Random>()),
      rng_(rng ? rng : own_rng_.get()) {}

QuestManager::~QuestManager() = default;

// Reserves the artifact at once, so the caller must take it out of used_artifacts if the quest
// fails. `exclude` holds for this call only, and entries are told apart by subtype.
std::optional<PoolEntry> QuestManager::_pick_artifact(const std::set<std::string>& exclude) {
    std::vector<const PoolEntry*> free;
    for (const PoolEntry& e : pool) {
        if (!used_artifacts.count(e.subtype) && !exclude.count(e.subtype)) free.push_back(&e);
    }
    if (free.empty()) return std::nullopt;
    const PoolEntry& chosen = *rng_->choice(free);
    used_artifacts.insert(chosen.subtype);
    return chosen;
}

// Script and text are made together from the same figures, so the hut promises what it pays. A
// creature reward falls through to gold when the guard has no tier, no faction is given or
// war_creature finds nothing; a kind not handled here is also paid in gold.
std::pair<Bytes, std::string> QuestManager::_realize_reward(const Reward& reward,
                                                            const std::optional<std::string>& faction) {
    const std::int64_t guard = reward.guard;
    const std::int64_t payout = reward_payout(guard);
    const std::string& kind = reward.kind;
    const Json& rt = data::i18n::member(cat, "reward");
    if (kind == "experience") {
        return {qs::inc_exp(payout), data::i18n::fill(data::i18n::text_member(rt, "experience"), {{"n", payout}})};
    }
    if (kind == "creature") {
        const auto tier = CREATURE_TIER_BY_GUARD(guard);
        if (!tier) {
            core::console() << "    !! quest: no creature tier for guard value " << guard
                            << "; the reward is paid in gold\n";
        } else if (faction) {
            const auto resolved =
                placement::creature_data::war_creature(*faction, *tier, static_cast<double>(payout), rng_);
            if (resolved) {
                const std::string name = creature_display(resolved->id, resolved->count, lang);
                return {qs::give_creature(resolved->id, resolved->count),
                        data::i18n::fill(data::i18n::text_member(rt, "creatures"), {{"n", resolved->count}, {"name", name}})};
            }
        }
    }
    return {qs::give_material(payout), data::i18n::fill(data::i18n::text_member(rt, "gold"), {{"n", payout}})};
}

std::string QuestManager::_seer_name(const Json& persona) {
    const Json& gender = data::i18n::member(persona, "gender");
    const char* names_key = gender.is_string() && gender.get_ref<const std::string&>() == "m" ? "male_names"
                                                                                              : "female_names";
    std::string name;
    // Each try draws a title and then a name. After 50 taken names the last one is kept as a
    // duplicate, so the loop ends even when the catalogue has no new name left.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string title = as_text(choose(*rng_, persona, "titles"), "a title");
        name = title + " " + as_text(choose(*rng_, cat, names_key), "a name");
        if (!used_seers.count(name)) break;
    }
    used_seers.insert(name);
    return name;
}

std::optional<Quest> QuestManager::make_quest(std::string_view hut_blob, std::int64_t row, std::int64_t col,
                                              const Reward& reward, const std::optional<std::string>& faction,
                                              std::int64_t level, const std::set<std::string>& exclude) {
    const std::int64_t value = reward_value(reward);
    std::optional<PoolEntry> target = _pick_artifact(exclude);
    // Without a free artifact the call ends before the generator or the used sets change.
    if (!target) return std::nullopt;
    // Set only when this quest added the name: a duplicate belongs to an earlier quest and must
    // survive a failure of this one.
    std::optional<std::string> new_seer;
    try {
        // The reward is settled first, then persona, seer and, further down, the empty message are
        // drawn. Moving one of these steps changes the quests that a given seed yields.
        auto [reward_script, reward_text] = _realize_reward(reward, faction);
        const Json& persona = choose(*rng_, cat, "personas");
        const std::size_t seers_before = used_seers.size();
        const std::string seer = _seer_name(persona);
        if (used_seers.size() > seers_before) new_seer = seer;
        const std::string artifact_name = artifact_display(target->subtype, target->name_ru, lang, target->name_en);
        // reward_text is a structured binding, which a lambda cannot capture directly before
        // C++20, so the capture binds a new reference to it.
        auto persona_text = [&, &reward_text = reward_text](std::string_view key) {
            return qs::encode(
                data::i18n::fill(data::i18n::text_member(persona, key), {{"artifact", artifact_name}, {"reward", reward_text}}));
        };
        const Bytes proposal = persona_text("proposal");
        const Bytes progress = persona_text("progress");
        const Bytes completion = persona_text("completion");
        const std::string journal =
            data::i18n::fill(data::i18n::text_member(cat, "journal"), {{"seer", seer}, {"artifact", artifact_name}});

        qs::HutFields hut = qs::parse_hut(hut_blob);
        hut.head = mapfile::template_lib::patch_xy(hut.head, row, col, level);
        hut.texts = {qs::encode(seer), qs::encode(journal), proposal, progress};
        // The trigger is an empty sequence; the quest works through the requirement and the
        // completion, unlike a bank, whose fight sits in the trigger.
        hut.trigger = qs::seq();
        hut.requirement = qs::has_artifact(target->artifact_id);
        hut.done_text = completion;
        // The id removed here is the one required above, so the hero gives up the artifact that
        // was asked for. The reward comes next and the event is removed last.
        hut.completion = qs::seq({qs::rem_artifact(target->artifact_id), reward_script, qs::rem_event()});
        hut.empty_text = qs::encode(as_text(choose(*rng_, cat, "empty_messages"), "an empty message"));
        return Quest{qs::build_hut(hut), *target, artifact_name, reward_text, value, seer};
    } catch (...) {
        // Gives the artifact and a newly added name back, so that a later quest can use them.
        // Draws already made on the generator are not undone.
        used_artifacts.erase(target->subtype);
        if (new_seer) used_seers.erase(*new_seer);
        throw;
    }
}

}  // namespace brimsolt::placement::quests::quest
