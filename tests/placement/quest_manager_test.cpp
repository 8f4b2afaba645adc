/*
 * Tests how seer's hut quests are made, from rolling a reward and building the artifact pool to
 * the finished hut record. Most tests run two generators from one seed: the code under test uses
 * the first, while the test repeats the expected draws on the twin and then compares the next
 * output of both. That pins the order and number of draws as well as the results, so a reordered
 * draw in the quest code shows up here. A small catalogue and a three-artifact pool keep those
 * draws countable, and the last tests run the same rules against the shipped data.
 */
#include "placement/quests/quest_manager.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "script_bytes.hpp"
#include "data/i18n.hpp"
#include "placement/quests/quest.hpp"
#include "placement/quests/quest_scripts.hpp"

namespace placement_quest_manager_test {

using namespace brimsolt;
using namespace brimsolt::placement::quests::quest;
namespace detail = brimsolt::placement::quests::quest::detail;
namespace qs = brimsolt::placement::quests::quest_scripts;
using brimsolt::testing::u32le;
using core::Json;

namespace {

// A catalogue small enough to count its draws: two personas, one man's name, three women's.
const Json CAT = Json::parse(R"({
  "reward": {"gold": "{n} gold", "experience": "{n} lore", "creatures": "{n} {name}"},
  "personas": [
    {"gender": "m", "titles": ["Sage"], "proposal": "P {artifact} for {reward}",
     "progress": "G {artifact}", "completion": "C {reward}"},
    {"gender": "f", "titles": ["Witch", "Crone"], "proposal": "p {artifact} for {reward}",
     "progress": "g {artifact}", "completion": "c {reward}"}
  ],
  "male_names": ["Aldo"],
  "female_names": ["Bea", "Cora", "Dara"],
  "journal": "{seer} wants {artifact}",
  "empty_messages": ["gone", "empty", "dust"]
})");

// The crown has no English name on purpose, so that quests for it must fall back to a title made
// from its keyword.
const std::vector<PoolEntry> POOL = {
    {"ember_blade", 11, "Клинок", "Ember Blade", 3000},
    {"copper_crown", 12, "Корона", "", 3000},
    {"lantern_of_dusk", 13, "Фонарь", "Lantern of Dusk", 3000},
};

// The blob is loaded on the first call and then shared; tests that need a damaged hut take a
// substring and leave this one intact.
const Bytes& hut() {
    static const Bytes blob = detail::_load_hut_blobs().at(1);
    return blob;
}

// The generator's state compared by its next output (a copy is taken, the original untouched).
std::uint32_t next_of(core::Random rng) { return rng.next_u32(); }

}  // namespace

TEST(QuestRewards, KindComesFirstAndTheGuardTierOnlyWhenNoneIsGiven) {
    std::set<std::string> kinds_without, kinds_with;
    for (int seed = 0; seed < 60; ++seed) {
        // Both generators start from one seed, so the twin foretells the kind drawn first and the
        // guard tier drawn second.
        core::Random rng(seed), twin(seed);
        const Reward r = roll_reward(rng);
        const std::vector<std::string> two{"gold", "experience"};
        EXPECT_EQ(r.kind, two[twin.randbelow(2)]);
        EXPECT_EQ(r.guard, GUARD_TIERS[twin.randbelow(3)]);
        EXPECT_EQ(next_of(rng), twin.next_u32());
        kinds_without.insert(r.kind);
        // An empty faction string counts as no faction, so a creature reward must not come up.
        EXPECT_EQ(roll_reward(rng, std::string()).kind == "creature", false);

        core::Random given(seed), given_twin(seed);
        // A given guard is passed through without a tier draw, even 2000, which has no creature
        // tier. With a faction the kind is drawn from three choices instead of two.
        const Reward g = roll_reward(given, std::string("life"), 2000);
        const std::vector<std::string> three{"gold", "experience", "creature"};
        EXPECT_EQ(g, (Reward{three[given_twin.randbelow(3)], 2000}));
        EXPECT_EQ(next_of(given), given_twin.next_u32());
        kinds_with.insert(g.kind);
    }
    // Sixty seeds are enough for each possible kind to turn up, so these sets also show that
    // creature rewards appear with a faction and are absent without one.
    EXPECT_EQ(kinds_without, (std::set<std::string>{"gold", "experience"}));
    EXPECT_EQ(kinds_with, (std::set<std::string>{"gold", "experience", "creature"}));
    // The payout is the guard value plus 5000, while reward_value below gives back the bare guard
    // value.
    EXPECT_EQ(reward_payout(5000), 10000);
    EXPECT_EQ(reward_payout(15000), 20000);
    EXPECT_EQ(reward_value(Reward{"gold", 10000}), 10000);
    EXPECT_EQ(CREATURE_TIER_BY_GUARD(10000), 3);
    EXPECT_EQ(CREATURE_TIER_BY_GUARD(7000), std::nullopt);
}

TEST(QuestArtifactTables, KeepPlaceableNamedRowsAndRefuseRowsMissingTheirMembers) {
    // Row b stays because 1 counts as true, and row c is dropped for its empty name without an
    // error about its missing placeable member. Keyword a occurs twice and the later row wins,
    // giving id 5.
    const auto ids = detail::_artifact_ids(Json::parse(R"([
      {"keyword": "a", "name_ru": "А", "name_en": "A", "bit": 1, "placeable": true},
      {"keyword": "b", "name_ru": "Б", "bit": 2, "placeable": 1},
      {"keyword": "c", "name_ru": "", "bit": 3},
      {"keyword": "d", "name_ru": "Д", "bit": 4, "placeable": false},
      {"keyword": "a", "name_ru": "А2", "bit": 5, "placeable": true}
    ])"));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.find("a")->second.id, 5);
    EXPECT_EQ(ids.find("a")->second.name_ru, "А2");
    EXPECT_EQ(ids.find("b")->second.name_en, "");
    EXPECT_EQ(ids.find("d"), ids.end());
    // These rows lack name_ru, placeable, keyword and bit in turn; a missing member is an error,
    // unlike an empty name or a false flag.
    for (const char* bad : {R"([{"keyword": "x", "bit": 1, "placeable": true}])",
                            R"([{"keyword": "x", "name_ru": "Х", "bit": 1}])",
                            R"([{"name_ru": "Х", "bit": 1, "placeable": true}])",
                            R"([{"keyword": "x", "name_ru": "Х", "placeable": true}])"}) {
        EXPECT_THROW(detail::_artifact_ids(Json::parse(bad)), core::ValueError) << bad;
    }

    // The Relic row has no Keyword and is still accepted, because the keyword is needed only in
    // rows of the wanted level. A row without a Level is refused, since it cannot be sorted either
    // way.
    const Json levels = Json::parse(R"({"artifacts": [
      {"Keyword": "a", "Level": "Treasure"}, {"Keyword": "b", "Level": "Minor"}, {"Level": "Relic"},
      {"Keyword": "c", "Level": "Treasure"}]})");
    EXPECT_EQ(detail::_artifacts_of_level(levels, "Treasure"), (std::set<std::string>{"a", "c"}));
    EXPECT_THROW(detail::_artifacts_of_level(Json::parse(R"({"artifacts": [{"Keyword": "a"}]})"), "Treasure"),
                 core::ValueError);
    EXPECT_THROW(detail::_artifacts_of_level(Json::parse(R"({"artifacts": [{"Level": "Treasure"}]})"), "Treasure"),
                 core::ValueError);

    // The shipped tables: every quest-level artifact has an id.
    ASSERT_FALSE(QUEST_LEVEL_ARTIFACTS().empty());
    // The pool drops artifacts that have no id, so a gap between the two shipped tables would
    // quietly shrink the choice of quests.
    for (const auto& kw : QUEST_LEVEL_ARTIFACTS()) EXPECT_TRUE(ARTIFACT_IDS().contains(kw)) << kw;
}

TEST(QuestArtifactPool, KeepsEnabledValuedLibraryArtifactsOfTheQuestLevelInSelectionOrder) {
    namespace tl = mapfile::template_lib;
    auto lib_entry = [](std::string type, std::string subtype) {
        auto e = std::make_shared<tl::LibEntry>();
        e->type = std::move(type);
        e->subtype = std::move(subtype);
        return std::shared_ptr<const tl::LibEntry>(e);
    };
    // Library order differs from selection order here: a comes before h in the library but after
    // it in the selection, which lets the result show which order the pool follows.
    core::OrderedMap<std::string, std::vector<std::shared_ptr<const tl::LibEntry>>> by_type;
    by_type.insert_or_assign("artifact", std::vector{lib_entry("artifact", "a"), lib_entry("artifact", "b"),
                                                     lib_entry("artifact", "c"), lib_entry("artifact", "d"),
                                                     lib_entry("artifact", "e"), lib_entry("artifact", "g"),
                                                     lib_entry("artifact", "h")});
    by_type.insert_or_assign("treasure", std::vector{lib_entry("treasure", "f")});
    auto sel = [](Json value, Json enabled) {
        data::catalog::SelectionEntry s;
        s.value = std::move(value);
        s.enabled = std::move(enabled);
        return s;
    };
    core::OrderedMap<std::string, data::catalog::SelectionEntry> selection;
    selection.insert_or_assign("artifact|h", sel(2500, Json()));    // kept: enabled null is not false
    selection.insert_or_assign("artifact|a", sel(3000, true));      // kept
    selection.insert_or_assign("artifact|b", sel(3000, false));     // disabled
    selection.insert_or_assign("artifact|c", sel(0, true));         // no value
    selection.insert_or_assign("artifact|d", sel(3000, true));      // banned
    selection.insert_or_assign("artifact|e", sel(3000, true));      // not of the quest level
    selection.insert_or_assign("artifact|x", sel(3000, true));      // no library record
    selection.insert_or_assign("artifact|g", sel(3000, true));      // no id
    selection.insert_or_assign("treasure|f", sel(3000, true));      // not an artifact
    selection.insert_or_assign("artifact", sel(3000, true));        // no subtype
    core::OrderedMap<std::string, ArtifactId> ids;
    for (const char* kw : {"a", "b", "c", "d", "e", "x", "h", "f"}) {
        // Ids are the letter's distance from a, so a gets 0 and h gets 7. Leaving g out of the
        // list is what makes it the artifact without an id.
        ids.insert_or_assign(kw, ArtifactId{kw[0] - 'a', std::string("ru_") + kw, std::string("en_") + kw});
    }
    // Only e is left out among the artifacts in the selection. The empty string is included so
    // that the key without a subtype cannot be rejected by the level check.
    const std::set<std::string> level{"a", "b", "c", "d", "x", "g", "h", "f", ""};
    const std::set<std::string> banned{"d"};

    const auto pool = detail::artifact_pool_of({by_type, &banned, selection, ids, level});
    EXPECT_EQ(pool, (std::vector<PoolEntry>{{"h", 7, "ru_h", "en_h", 2500}, {"a", 0, "ru_a", "en_a", 3000}}));
    // A null banned set means no bans, so d joins the pool in third place, after h and a as in the
    // selection.
    const auto unbanned = detail::artifact_pool_of({by_type, nullptr, selection, ids, level});
    ASSERT_EQ(unbanned.size(), 3u);
    EXPECT_EQ(unbanned[2].subtype, "d");
}

TEST(QuestManager, GoldQuestWritesPositionTextsAndScriptsWithTheDrawsInOrder) {
    core::Random rng(7), twin(7);
    // The manager draws through the pointer, so its draws advance this test's rng, which is
    // compared with the twin below.
    QuestManager m(POOL, &rng, "en", CAT);
    const auto q = m.make_quest(hut(), 20, 30, Reward{"gold", 10000});
    ASSERT_TRUE(q);

    // The draws run artifact, persona, title, name and empty message. The bounds of the title and
    // name draws depend on the persona, so the persona has to be drawn before them.
    const PoolEntry& want = POOL[twin.randbelow(3)];
    const Json& persona = CAT["personas"][twin.randbelow(2)];
    const std::string title = persona["titles"][twin.randbelow(persona["titles"].size())];
    const Json& names = CAT[persona["gender"] == "m" ? "male_names" : "female_names"];
    const std::string seer = title + " " + names[twin.randbelow(names.size())].get<std::string>();
    const std::string empty = CAT["empty_messages"][twin.randbelow(3)];
    EXPECT_EQ(next_of(rng), twin.next_u32());

    const std::string art = want.name_en.empty() ? "Copper Crown" : want.name_en;
    EXPECT_EQ(q->artifact, want);
    EXPECT_EQ(q->artifact_name, art);
    // The guard value of 10000 pays 10000 + 5000 = 15000, while the stored guard value stays at
    // 10000.
    EXPECT_EQ(q->reward_text, "15000 gold");
    EXPECT_EQ(q->guard_value, 10000);
    EXPECT_EQ(q->seer, seer);
    EXPECT_EQ(m.used_artifacts, (std::set<std::string>{want.subtype}));
    EXPECT_EQ(m.used_seers, (std::set<std::string>{seer}));

    const qs::HutFields base = qs::parse_hut(hut());
    const qs::HutFields got = qs::parse_hut(q->hut_blob);
    // The first twelve bytes are three little-endian 32-bit numbers: x, y and a zero. The rest of
    // the head must come from the base hut unchanged.
    EXPECT_EQ(got.head, u32le(20) + u32le(30) + u32le(0) + base.head.substr(12));
    EXPECT_EQ(got.version, base.version);
    auto fill = [&](const char* key) {
        return data::i18n::fill(persona[key].get<std::string>(), {{"artifact", art}, {"reward", "15000 gold"}});
    };
    EXPECT_EQ(got.texts, (std::vector<Bytes>{seer, seer + " wants " + art, fill("proposal"), fill("progress")}));
    EXPECT_EQ(got.trigger, qs::seq());
    EXPECT_EQ(got.requirement, qs::has_artifact(want.artifact_id));
    EXPECT_EQ(got.done_text, fill("completion"));
    // The script takes the artifact, pays the gold and then removes the event, in that order.
    EXPECT_EQ(got.completion, qs::seq({qs::rem_artifact(want.artifact_id), qs::give_material(15000), qs::rem_event()}));
    EXPECT_EQ(got.empty_text, empty);
    EXPECT_EQ(got.tail, base.tail);
}

TEST(QuestManager, NeverAsksTwiceOrForAnExcludedArtifactAndDrawsNothingWhenNoneIsFree) {
    for (int seed = 0; seed < 20; ++seed) {
        core::Random rng(seed);
        QuestManager m(POOL, &rng, "en", CAT);
        // Excluding one artifact from a pool of three leaves two, so the first two quests use up
        // the pool and the third has nothing to ask for.
        const auto first = m.make_quest(hut(), 1, 1, Reward{"experience", 5000}, std::nullopt, 0, {"ember_blade"});
        const auto second = m.make_quest(hut(), 2, 2, Reward{"experience", 5000}, std::nullopt, 0, {"ember_blade"});
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->artifact.subtype, "ember_blade");
        EXPECT_NE(second->artifact.subtype, "ember_blade");
        EXPECT_NE(first->artifact.subtype, second->artifact.subtype);
        EXPECT_EQ(first->reward_text, "10000 lore");
        EXPECT_EQ(qs::parse_hut(first->hut_blob).completion,
                  qs::seq({qs::rem_artifact(first->artifact.artifact_id), qs::inc_exp(10000), qs::rem_event()}));

        // The copy is taken before the third call, so an attempt without a free artifact must
        // return before it draws or records anything.
        const core::Random before = rng;
        const auto seers = m.used_seers;
        EXPECT_EQ(m.make_quest(hut(), 3, 3, Reward{"gold", 5000}, std::nullopt, 0, {"ember_blade"}), std::nullopt);
        EXPECT_EQ(next_of(rng), next_of(before));
        EXPECT_EQ(m.used_artifacts.size(), 2u);
        EXPECT_EQ(m.used_seers, seers);
    }
}

TEST(QuestManager, ASeerNameTakenMakesFiftyTriesAndIsThenReused) {
    Json cat = CAT;
    // The one persona left has one title and one name, so Sage Aldo is the only seer that can be
    // made and the second quest is bound to collide.
    cat["personas"] = Json::array({CAT["personas"][0]});
    core::Random rng(3), twin(3);
    QuestManager m(POOL, &rng, "en", cat);
    const auto first = m.make_quest(hut(), 1, 1, Reward{"gold", 5000});
    const auto second = m.make_quest(hut(), 1, 1, Reward{"gold", 5000});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->seer, "Sage Aldo");
    EXPECT_EQ(second->seer, "Sage Aldo");
    EXPECT_EQ(m.used_seers.size(), 1u);
    // First quest: artifact, persona, one try, empty message; second: 50 tries.
    for (std::size_t tries : {1, 50}) {
        twin.randbelow(tries == 1 ? 3 : 2);
        twin.randbelow(1);
        for (std::size_t t = 0; t < 2 * tries; ++t) twin.randbelow(1);
        twin.randbelow(3);
    }
    EXPECT_EQ(next_of(rng), twin.next_u32());
}

TEST(QuestManager, CreatureRewardsComeFromTheFactionOrArePaidInGold) {
    namespace cd = placement::creature_data;
    core::Random rng(11), twin(11);
    QuestManager m(POOL, &rng, "en", CAT);
    const auto q = m.make_quest(hut(), 5, 6, Reward{"creature", 10000}, std::string("life"));
    ASSERT_TRUE(q);
    // The creature is drawn right after the artifact and from the same stream. Guard 10000 gives
    // tier 3 and a budget of 10000 + 5000 = 15000.
    twin.randbelow(3);
    const auto pick = cd::war_creature("life", 3, 15000, &twin);
    ASSERT_TRUE(pick);
    EXPECT_EQ(q->reward_text, std::to_string(pick->count) + " " + creature_display(pick->id, pick->count, "en"));
    EXPECT_EQ(qs::parse_hut(q->hut_blob).completion,
              qs::seq({qs::rem_artifact(q->artifact.artifact_id), qs::give_creature(pick->id, pick->count),
                       qs::rem_event()}));

    // No faction, a faction without war creatures, and a guard without a tier: gold, no creature draw.
    std::ostringstream console;
    core::ConsoleRedirect redirect(console);
    // The rows fall back to gold for different reasons: no faction, an unknown faction, and a
    // guard value outside the tiers. They pay 10000, 10000 and 7000.
    for (const auto& [guard, faction] : std::vector<std::pair<std::int64_t, std::optional<std::string>>>{
             {5000, std::nullopt}, {5000, std::string("nowhere")}, {2000, std::string("life")}}) {
        core::Random r(1), t(1);
        QuestManager gold(POOL, &r, "en", CAT);
        const auto g = gold.make_quest(hut(), 1, 1, Reward{"creature", guard}, faction);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->reward_text, std::to_string(guard + 5000) + " gold");
        // The twin goes straight from the artifact to the persona, so a creature draw made before
        // falling back to gold would put the streams out of step.
        t.randbelow(3);
        const Json& persona = CAT["personas"][t.randbelow(2)];
        t.randbelow(persona["titles"].size());
        t.randbelow(persona["gender"] == "m" ? 1 : 3);
        t.randbelow(3);
        EXPECT_EQ(next_of(r), t.next_u32()) << guard;
    }
    // One message is expected from three fallbacks: a missing or unknown faction is silent, and
    // only the guard value without a tier is reported.
    EXPECT_EQ(console.str(), "    !! quest: no creature tier for guard value 2000; the reward is paid in gold\n");
}

TEST(QuestManager, AQuestThatFailsGivesBackItsArtifactAndSeer) {
    core::Random rng(5);
    Json no_journal = CAT;
    // Without a journal template the quest fails while its texts are being made, after artifact
    // and seer were chosen. Both must be released, or a failed quest would use up part of the
    // pool.
    no_journal.erase("journal");
    QuestManager m(POOL, &rng, "en", no_journal);
    EXPECT_THROW(m.make_quest(hut(), 1, 1, Reward{"gold", 5000}), core::LookupError);
    EXPECT_TRUE(m.used_artifacts.empty());
    EXPECT_TRUE(m.used_seers.empty());

    QuestManager bad_hut(POOL, &rng, "en", CAT);
    // Forty bytes are too few for a hut record, so this failure comes from reading the blob and
    // not from the catalogue.
    EXPECT_THROW(bad_hut.make_quest(hut().substr(0, 40), 1, 1, Reward{"gold", 5000}), core::FormatError);
    EXPECT_TRUE(bad_hut.used_artifacts.empty());
    EXPECT_TRUE(bad_hut.used_seers.empty());

    Json unencodable = CAT;
    // The bytes are the UTF-8 form of a snowman, which cannot be written into the hut's text. The
    // empty message is the last text drawn, so artifact and seer are already taken by then.
    unencodable["empty_messages"] = Json::array({"\xE2\x98\x83"});
    QuestManager snow(POOL, &rng, "en", unencodable);
    EXPECT_THROW(snow.make_quest(hut(), 1, 1, Reward{"gold", 5000}), core::ValueError);
    EXPECT_TRUE(snow.used_artifacts.empty());
}

TEST(QuestManager, ShippedPacksMakeQuestsInBothLanguages) {
    for (const char* lang : {"en", "ru"}) {
        core::Random rng(2);
        QuestManager m(POOL, rng, lang);
        // One manager makes these three quests from a pool of three, so each language goes through
        // the whole pool, including the crown without an English name.
        for (const auto& kind : {"gold", "experience", "creature"}) {
            const auto q = m.make_quest(hut(), 9, 9, Reward{kind, 15000}, std::string("nature"));
            ASSERT_TRUE(q) << lang << " " << kind;
            // Parsing the finished hut and building it again must give the same bytes, which shows
            // that the record is well formed and loses nothing on the way.
            EXPECT_EQ(qs::build_hut(qs::parse_hut(q->hut_blob)), q->hut_blob);
            EXPECT_EQ(q->artifact_name, std::string(lang) == "ru" ? q->artifact.name_ru
                                                                  : artifact_display(q->artifact.subtype, "", "en",
                                                                                     q->artifact.name_en));
        }
    }
}

TEST(QuestArtifactPool, TheShippedDataOffersSeveralQuestArtifacts) {
    static const mapfile::template_lib::TemplateLib lib;
    const auto pool = detail::artifact_pool_of(
        {lib.by_type, nullptr, data::catalog::SELECTION(), ARTIFACT_IDS(), QUEST_LEVEL_ARTIFACTS()});
    // A manager uses up an artifact with each quest, so the size of this pool limits how many
    // quests one map can hold.
    ASSERT_GE(pool.size(), 3u);
    for (const PoolEntry& e : pool) {
        EXPECT_TRUE(QUEST_LEVEL_ARTIFACTS().count(e.subtype)) << e.subtype;
        EXPECT_EQ(e.artifact_id, ARTIFACT_IDS().find(e.subtype)->second.id);
        EXPECT_GT(e.value, 0);
    }
}

TEST(QuestRewards, TheShippedQuestHutsGuardAtEveryTierAndEachTierHasItsCreatures) {
    // The quest huts of the random pools are the selection's "seers_hut|quest_..." keys; a
    // hut's value is its guard, which must name a creature tier for a creature reward to be
    // paid in creatures, and every faction must have war creatures of that tier.
    std::set<std::int64_t> guards;
    for (const auto& [key, sel] : data::catalog::SELECTION()) {
        // Comparing rfind from position 0 with 0 is a prefix test; keys that do not start with
        // this text are skipped.
        if (key.rfind("seers_hut|quest_", 0) != 0) continue;
        ASSERT_TRUE(sel.value.is_number_integer()) << key;
        const std::int64_t guard = sel.value.get<std::int64_t>();
        guards.insert(guard);
        const auto tier = CREATURE_TIER_BY_GUARD(guard);
        ASSERT_TRUE(tier) << key;
        for (const std::string& faction : {"life", "order", "death", "chaos", "nature", "might"}) {
            core::Random rng(1);
            // The budget is the guard value plus the bonus, the same sum a creature quest spends,
            // so an empty result would mean a reward paid in gold.
            EXPECT_TRUE(placement::creature_data::war_creature(faction, *tier, guard + REWARD_BONUS, &rng))
                << key << " " << faction;
        }
    }
    // Both directions matter: a tier without a hut and a hut with a guard value outside
    // GUARD_TIERS would each fail here.
    EXPECT_EQ(guards, std::set<std::int64_t>(std::begin(GUARD_TIERS), std::end(GUARD_TIERS)));
}

}  // namespace placement_quest_manager_test
