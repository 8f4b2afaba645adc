/*
 * Checks how bank records are built from a town index, catalogue texts and a base record, and that
 * the random draws behind them are accounted for. A second generator, seeded alike or copied
 * beforehand, repeats the expected draws next to the manager, so equal next numbers prove that
 * both stand at the same point. The blobs are parsed back with parse_hut and compared field by
 * field with the base record or with a trigger built from the expected stacks. A small hand-made
 * index serves most tests, while the last one runs on the manager's default data.
 */
#include "placement/quests/bank.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "placement/creature_data.hpp"
#include "script_bytes.hpp"
#include "placement/quests/quest.hpp"
#include "placement/quests/quest_scripts.hpp"

using namespace brimsolt;
using namespace brimsolt::placement::quests::bank;
namespace qs = brimsolt::placement::quests::quest_scripts;
using brimsolt::testing::u32le;
using core::Json;

namespace {

const Json CAT = Json::parse(R"({"bank": {
  "ask": "Beat {defender_a} and {defender_b} for {reward}?",
  "win": "{reward} join you.",
  "names": {"hive": "Hive", "conservatory": "Conservatory"},
  "empty": "Empty."}})");

// Creature ids of the shipped roster, so that display names resolve.
const TownIndex INDEX = {
    {{"two", 2}, {{"a", 16}, {"b", 17}}},
    {{"two", 3}, {{"r", 30}}},
    {{"one", 2}, {{"a", 16}}},
    {{"one", 3}, {{"r", 30}}},
    {{"norew", 2}, {{"a", 16}, {"b", 17}}},
    {{"cons", 3}, {{"x", 30}, {"y", 31}, {"z", 32}}},
    {{"cons", 4}, {{"w", 40}}},
};

// Takes the generator by value, so the look ahead advances a copy and leaves the caller's sequence
// where it was.
std::uint32_t next_of(core::Random rng) { return rng.next_u32(); }

std::string display(std::int64_t id, std::int64_t count) { return placement::quests::quest::creature_display(id, count, "en"); }

// A seed whose first weighted level draw gives `level`.
int seed_for_level(std::int64_t level) {
    // Has no upper bound and ends only on a match, so a level outside 1 to 3 would never return.
    for (int seed = 0;; ++seed) {
        core::Random r(seed);
        // The weights must equal those make_bank draws with, or the seed found here gives another
        // level there. The index counts from 0, so index 2 is level 3.
        if (static_cast<std::int64_t>(r.choices_index({40, 40, 20}, 1)[0]) + 1 == level) return seed;
    }
}

// The process id and the test name keep directories of parallel runs apart. Construct it inside a
// test body, because current_test_info() is null when no test is running.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("bank_test_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

void copy_base(const std::filesystem::path& to, const char* name) {
    std::filesystem::copy_file(_banks_dir() / name, to / name, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

TEST(BankTables, KindsLevelsAndTheTownIndex) {
    EXPECT_EQ(bank_spec("hive").value, 7000);
    EXPECT_EQ(bank_spec("conservatory").value, 3000);
    EXPECT_EQ(bank_spec("conservatory").folder, "Conservatory");
    // Levels count from 1 and the list from 0, so [2] is level 3, whose 30 creatures per stack
    // return in the hive record below.
    EXPECT_EQ(bank_levels("hive")[2].per_stack, 30);
    EXPECT_THROW(bank_spec("crypt"), core::LookupError);

    // A level may be a whole number or a string of digits, "0" included. The rows with ids 3 to 8
    // and the one with a null id leave no entry behind.
    const TownIndex index = detail::_town_index(Json::parse(R"({"creatures": [
      {"town": "life", "id": 1, "Level": 2, "Keyword": "A"},
      {"town": "life", "id": 2, "Level": "2", "Keyword": "B"},
      {"town": "life", "id": 3, "Level": "2x"},
      {"town": "life", "id": 4, "Level": -1},
      {"town": "life", "id": 5, "Level": 2.0},
      {"town": "life", "id": 6},
      {"town": "", "id": 7, "Level": 2},
      {"id": 8, "Level": 2},
      {"town": "life", "id": null, "Level": 2},
      {"town": "death", "id": 9, "Level": "0", "Keyword": "Z"}
    ]})"));
    using List = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(index, (TownIndex{{{"life", 2}, List{{"A", 1}, {"B", 2}}}, {{"death", 0}, List{{"Z", 9}}}}));
    EXPECT_THROW(detail::_town_index(Json::parse(R"({"rows": []})")), core::LookupError);
}

TEST(Banks, AFactionShortOfCreaturesGetsNoBankAndNoDraw) {
    core::Random rng(1);
    const core::Random before = rng;
    BankManager m(&rng, "en", {&INDEX, &CAT, std::nullopt});
    // In the index a hive takes its defenders from level 2 and its reward from level 3. Two
    // different defenders are needed, and "one" lists a single creature at level 2.
    EXPECT_EQ(m.make_bank("hive", 1, 1, "one"), std::nullopt);      // a single defender kind
    EXPECT_EQ(m.make_bank("hive", 1, 1, "norew"), std::nullopt);    // no reward creature
    EXPECT_EQ(m.make_bank("hive", 1, 1, "nowhere"), std::nullopt);  // no creature at all
    // The copy was made before the calls, so an equal next number shows that none of the three
    // refusals used the generator.
    EXPECT_EQ(next_of(rng), next_of(before));
    EXPECT_THROW(m.make_bank("crypt", 1, 1, "two"), core::LookupError);
}

TEST(Banks, HiveRecordHoldsItsFightTextsAndPositionWithThreeDraws) {
    const int seed = seed_for_level(3);
    core::Random rng(seed), twin(seed);
    BankManager m(&rng, "en", {&INDEX, &CAT, std::nullopt});
    const auto bank = m.make_bank("hive", 40, 50, "two", 1);
    ASSERT_TRUE(bank);

    // The twin must repeat the manager's draws in the same order: the level, then the two
    // defenders, then the reward.
    EXPECT_EQ(twin.choices_index({40, 40, 20}, 1)[0], 2u);
    // Sampling two out of two still matters, since the order drawn decides which creature is named
    // first and fills the first three stacks.
    const auto ab = twin.sample_index(2, 2);
    const std::vector<std::int64_t> ids{16, 17};
    const std::int64_t a = ids[ab[0]], b = ids[ab[1]];
    // The reward is drawn even with a single candidate. Leaving this out would put the twin out of
    // step with the manager.
    twin.randbelow(1);
    EXPECT_EQ(next_of(rng), twin.next_u32());

    EXPECT_EQ(bank->level, 3);
    EXPECT_EQ(bank->value, 7000);
    EXPECT_EQ(bank->reward_text, "12 " + display(30, 12));
    const qs::HutFields base = qs::parse_hut(m._bank_base("hive"));
    const qs::HutFields got = qs::parse_hut(bank->blob);
    // Only the first 12 bytes of the head are replaced, by both coordinates and the last argument
    // as 32-bit little-endian numbers. The rest comes from the base record.
    EXPECT_EQ(got.head, u32le(40) + u32le(50) + u32le(1) + base.head.substr(12));
    EXPECT_EQ(got.texts, (std::vector<Bytes>{"Hive", "", "", ""}));
    EXPECT_EQ(got.empty_text, "Empty.");
    const Bytes question = "Beat " + display(a, 30) + " and " + display(b, 30) + " for " + display(30, 12) + "?";
    const Bytes win = display(30, 12) + " join you.";
    const std::vector<qs::Stack> stacks{{a, 30}, {a, 30}, {a, 30}, {b, 30}, {b, 30}, {b, 30}};
    EXPECT_EQ(got.trigger, qs::bank_trigger(question, stacks, 30, 12, win));
    // The expected trigger comes from bank_trigger itself, so the fixed size of 117 bytes plus
    // both texts is a separate check on its layout.
    EXPECT_EQ(got.trigger.size(), 117 + question.size() + win.size());
    EXPECT_EQ(got.version, base.version);
    EXPECT_EQ(got.requirement, base.requirement);
    EXPECT_EQ(got.done_text, base.done_text);
    EXPECT_EQ(got.completion, base.completion);
    EXPECT_EQ(got.tail, base.tail);
}

TEST(Banks, ConservatoryOfLevelOneGivesOneCreatureAndAnEmptyWinLeavesNoTextLeaf) {
    Json cat = CAT;
    cat["bank"]["win"] = "";
    const int seed = seed_for_level(1);
    core::Random rng(seed), twin(seed);
    BankManager m(&rng, "en", {&INDEX, &cat, std::nullopt});
    const auto bank = m.make_bank("conservatory", 3, 4, "cons");
    ASSERT_TRUE(bank);
    twin.choices_index({40, 40, 20}, 1);
    const auto ab = twin.sample_index(3, 2);
    // The three level 3 creatures of "cons" have the consecutive ids 30, 31 and 32, so a drawn
    // index plus 30 is the id.
    const std::int64_t a = 30 + static_cast<std::int64_t>(ab[0]), b = 30 + static_cast<std::int64_t>(ab[1]);
    EXPECT_EQ(bank->level, 1);
    EXPECT_EQ(bank->value, 3000);
    EXPECT_EQ(bank->reward_text, "1 " + display(40, 1));
    const qs::HutFields got = qs::parse_hut(bank->blob);
    // The call leaves out the last argument, which is then written as 0.
    EXPECT_EQ(got.head.substr(0, 12), u32le(3) + u32le(4) + u32le(0));
    EXPECT_EQ(got.texts[0], "Conservatory");
    const Bytes question = "Beat " + display(a, 4) + " and " + display(b, 4) + " for " + display(40, 1) + "?";
    // With no win text the fixed part is 107 bytes, ten fewer than in the hive test.
    EXPECT_EQ(got.trigger.size(), 107 + question.size());
    const std::vector<qs::Stack> stacks{{a, 4}, {a, 4}, {a, 4}, {b, 4}, {b, 4}, {b, 4}};
    EXPECT_EQ(got.trigger, qs::bank_trigger(question, stacks, 40, 1, Bytes()));
}

TEST(Banks, TheBaseRecordIsReadOnceAndAFailedReadIsNotKept) {
    TempDir dir;
    core::Random rng(9);
    BankManager m(&rng, "en", {&INDEX, &CAT, dir.path});
    EXPECT_THROW(m.make_bank("hive", 1, 1, "two"), core::FileNotFoundError);
    // The same manager is used again after its failed read, so success here shows that the failure
    // was not remembered.
    copy_base(dir.path, "Hive.bin");
    const auto first = m.make_bank("hive", 1, 1, "two");
    ASSERT_TRUE(first);
    // The temporary stream closes at the end of this statement, so the damaged bytes are on disk
    // before the next call.
    std::ofstream(dir.path / "Hive.bin", std::ios::binary | std::ios::trunc) << "broken";
    const auto second = m.make_bank("hive", 1, 1, "two");
    ASSERT_TRUE(second);
    // Heads are compared rather than whole blobs, because the generator has moved on and the
    // second bank may have other defenders or another level.
    EXPECT_EQ(qs::parse_hut(second->blob).head, qs::parse_hut(first->blob).head);
    // A new manager has nothing kept and must read the damaged file, which proves that the second
    // bank came from memory.
    EXPECT_THROW(BankManager(&rng, "en", {&INDEX, &CAT, dir.path}).make_bank("hive", 1, 1, "two"), core::FormatError);
}

TEST(Banks, EveryFactionOfTheShippedDataMakesBothKindsInBothLanguages) {
    for (const char* lang : {"en", "ru"}) {
        core::Random rng(4);
        BankManager m(rng, lang);
        for (const auto faction : placement::creature_data::FACTIONS) {
            for (const auto& spec : BANKS) {
                const auto bank = m.make_bank(spec.kind, 10, 12, std::string(faction));
                ASSERT_TRUE(bank) << lang << " " << faction << " " << spec.kind;
                // Parsing and building again must give the same bytes, so no part of a record is
                // lost or reordered by the parser.
                EXPECT_EQ(qs::build_hut(qs::parse_hut(bank->blob)), bank->blob);
                EXPECT_EQ(placement::quests::quest::detail::_subtype_of(bank->blob),
                          spec.kind == "hive" ? "sub_bone" : "sun_temple");
            }
        }
    }
}
