/*
 * Checks how boxes and their events are paired and written to a map. make_box records a reward
 * under the next free name and returns the object bytes that refer to it, while clone_event
 * records a reward without a box; apply then turns the recorded events into the map's raw list.
 * Both sides share the events list, which also decides the next name. A war reward is first
 * resolved to a real creature by faction, tier, box value and the random generator.
 */
#include "placement/pandora.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/creature_data.hpp"
#include "placement/pandora_events.hpp"
#include "data/i18n.hpp"
#include "placement/quests/quest.hpp"

using namespace brimsolt;
using namespace brimsolt::placement::pandora;
using core::Json;
using mapfile::h4c_map::H4CMap;

namespace {

const Json GOLD = Json::parse(R"({"kind": "gold", "amount": 5000})");
const Json XP = Json::parse(R"({"kind": "experience", "amount": 4000})");
const Json WAR3 = Json::parse(R"({"kind": "creature_war", "tier": 3})");

// Builds the events straight from the manager's list, in its own language and without a custom
// message, as the value that apply's output is compared with.
Bytes events_of(const PandoraManager& m) {
    const Json& texts = data::i18n::catalog(m.lang).at("pandora");
    Bytes all;
    for (const auto& [name, reward] : m.events) {
        all += placement::pandora_events::build_placed_event(name, reward, std::nullopt, &texts);
    }
    return all;
}

std::vector<std::string> names_of(const PandoraManager& m) {
    std::vector<std::string> names;
    for (const auto& e : m.events) names.push_back(e.first);
    return names;
}

}  // namespace

TEST(PandoraBoxes, BoxRecordNamesItsEvent) {
    const Bytes box = box_object(76, 8, "p1");
    ASSERT_EQ(box.size(), 69u);
    const Bytes head("\x4C\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00", 12);
    EXPECT_EQ(box.substr(0, 12), head);
    // The byte counts are passed because the literals contain zero bytes, at which a plain C
    // string would end. 43 + 8 + 2 gives the 53 bytes between position and name.
    EXPECT_EQ(box.substr(12, 53), Bytes("\x00\x16\x00Resources.Pandoras Box\x00\x00\x34\x00\x0C\x00pandoras_box", 43) +
                                      Bytes(8, '\0') + Bytes("\x01\x00", 2));
    EXPECT_EQ(box.substr(65), Bytes("\x02\x00p1", 4));
    // The fourth argument changes bytes 8 to 11 and nothing else in the record.
    const Bytes below = box_object(76, 8, "p1", 1);
    EXPECT_EQ(below.substr(8, 4), Bytes("\x01\x00\x00\x00", 4));
    EXPECT_EQ(below.substr(0, 8) + below.substr(12), box.substr(0, 8) + box.substr(12));
    EXPECT_EQ(box_object(0, 0, "p12").size(), 70u);
    EXPECT_THROW(box_object(-1, 0, "p1"), core::FormatError);
}

TEST(PandoraBoxes, EventsAreNamedInOrderAndWrittenInOrder) {
    PandoraManager m(nullptr, std::nullopt);
    EXPECT_EQ(m.lang, "en");
    for (int i = 0; i < 3; ++i) {
        const auto box = m.make_box(i == 1 ? XP : GOLD, 5000, 10 + i, 20, std::nullopt);
        ASSERT_TRUE(box);
        EXPECT_EQ(*box, box_object(10 + i, 20, "p" + std::to_string(i + 1)));
    }
    for (const Json& reward : {XP, GOLD, XP}) m.clone_event(reward);
    EXPECT_EQ(names_of(m), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6"}));
    H4CMap map;
    // apply replaces the raw list rather than adding to it, so the stale entry must be gone and a
    // second apply must not double the six events.
    map.placed_events_raw = {"stale"};
    EXPECT_EQ(m.apply(map), 6);
    ASSERT_EQ(map.placed_events_raw.size(), 6u);
    Bytes joined;
    for (const auto& raw : map.placed_events_raw) joined += raw;
    EXPECT_EQ(joined, events_of(m));
    EXPECT_EQ(map.placed_events_raw[1].substr(map.placed_events_raw[1].size() - 4), Bytes("\x02\x00p2", 4));
    EXPECT_EQ(m.apply(map), 6) << "a second apply writes the same list";
    EXPECT_EQ(names_of(m).size(), 6u);
}

TEST(PandoraBoxes, RemovingTheLastEventFreesItsName) {
    PandoraManager m;
    m.make_box(GOLD, 1, 0, 0);
    m.make_box(GOLD, 1, 0, 0);
    // With p2 removed one event is left, so the next name is p2 again.
    m.events.pop_back();
    EXPECT_EQ(m.clone_event(XP), "p2");
    // A reward creature that no faction offers adds nothing and keeps the next name.
    EXPECT_FALSE(m.make_box(WAR3, 5000, 0, 0, std::nullopt));
    EXPECT_FALSE(m.make_box(WAR3, 5000, 0, 0, std::string("nobody")));
    EXPECT_EQ(m.clone_event(XP), "p3");
}

TEST(PandoraBoxes, WarCreaturesAreResolvedInTheManagersLanguage) {
    for (const char* lang : {"ru", "en"}) {
        for (std::int64_t seed = 1; seed <= 4; ++seed) {
            // Two generators with the same seed: one goes to the manager, the other repeats the
            // expected draw here.
            core::Random rng(seed), twin(seed);
            PandoraManager m(&rng, std::string(lang));
            ASSERT_TRUE(m.make_box(WAR3, 5000, 3, 4, std::string("life")));
            const auto& options = placement::creature_data::WAR_CREATURES().at({"life", 3});
            const auto& option = options[twin.randbelow(options.size())];
            // The box value is divided by the value of one creature and the remainder dropped. The
            // count also goes into the display name.
            const std::int64_t count = 5000 / option.value;
            Json expected = Json::object();
            expected["kind"] = "creature";
            expected["creature_id"] = option.id;
            expected["amount"] = count;
            expected["creature_name"] = placement::quests::quest::creature_display(option.id, count, lang);
            EXPECT_EQ(m.events.back().second, expected);
            // Equal next outputs show that make_box drew exactly as much as the single randbelow
            // call above.
            EXPECT_EQ(rng.random(), twin.random());
        }
    }
    PandoraManager empty_lang(nullptr, std::string());
    EXPECT_EQ(empty_lang.lang, "en");
    ASSERT_TRUE(empty_lang.make_box(WAR3, 10, 0, 0, std::string("life")));
    // Even a box value of 10 gives one creature. Without a generator the choice is not known here,
    // so the expected name is built from the recorded id.
    EXPECT_EQ(empty_lang.events.back().second.at("amount"), 1);
    EXPECT_EQ(empty_lang.events.back().second.at("creature_name"),
              placement::quests::quest::creature_display(empty_lang.events.back().second.at("creature_id").get<std::int64_t>(), 1, "en"));
}

TEST(PandoraBoxes, AWarRewardTooLargeForOneEventIsSkipped) {
    std::ostringstream out;
    core::ConsoleRedirect redirect(out);
    PandoraManager m;
    // An event stores the amount as a u16, so a value of 1e9 would fit only if one creature were
    // worth more than about 15,258. The box is dropped with a console message instead of an
    // exception.
    EXPECT_FALSE(m.make_box(Json::parse(R"({"kind": "creature_war", "tier": 1})"), 1e9, 0, 0, std::string("life")));
    EXPECT_TRUE(m.events.empty());
    EXPECT_EQ(out.str().rfind("    !! pandora: ", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("box skipped"), std::string::npos);
}

TEST(PandoraBoxes, RefusesUnknownKinds) {
    PandoraManager m;
    // A missing kind and a null kind give the same message, and text is quoted while numbers are
    // not.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"kind": "treasure"})", "unknown pandora reward kind 'treasure'"},
        {R"({"amount": 5})", "unknown pandora reward kind None"},
        {R"({"kind": 5})", "unknown pandora reward kind 5"},
        {R"({"kind": null})", "unknown pandora reward kind None"},
    };
    for (const auto& [spec, message] : cases) {
        try {
            m.make_box(Json::parse(spec), 100, 0, 0);
            ADD_FAILURE() << spec;
        } catch (const core::ValueError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // The tier is required for a war reward; level does not stand in for it.
    EXPECT_THROW(m.make_box(Json::parse(R"({"kind": "creature_war", "level": 4})"), 100, 0, 0, std::string("life")),
                 core::LookupError);
    EXPECT_TRUE(m.events.empty());
}

TEST(PandoraBoxes, ApplyKeepsTheOldListWhenAnEventFails) {
    PandoraManager m;
    H4CMap map;
    EXPECT_EQ(m.apply(map), 0);
    EXPECT_TRUE(map.placed_events_raw.empty());

    map.placed_events_raw = {"old"};
    m.clone_event(GOLD);
    // clone_event accepts a creature without an id; the gap shows up when apply builds the event.
    m.clone_event(Json::parse(R"({"kind": "creature", "amount": 2})"));
    EXPECT_THROW(m.apply(map), core::LookupError);
    // The first event was fine, yet the old list is untouched: the new list replaces it after all
    // events have been built.
    EXPECT_EQ(map.placed_events_raw, std::vector<Bytes>{"old"});

    // Names of placed events the document still holds are never written twice.
    PandoraManager boxes;
    boxes.clone_event(GOLD);
    boxes.clone_event(GOLD);
    map.events.emplace();
    map.events->placed.emplace_back();
    // The second recorded event is also named p2, so apply refuses. After the rename below, the
    // same manager writes both events.
    map.events->placed.back().name = "p2";
    EXPECT_THROW(boxes.apply(map), core::ValueError);
    EXPECT_EQ(map.placed_events_raw, std::vector<Bytes>{"old"});
    map.events->placed.back().name = "other";
    EXPECT_EQ(boxes.apply(map), 2);
}

// Every box of the shipped catalogue resolves and writes its event, for every faction.
TEST(PandoraBoxes, EveryCatalogueRewardResolves) {
    const auto& selection = data::catalog::SELECTION();
    int boxes = 0;
    for (const auto& [key, entry] : selection) {
        if (key.rfind("pandoras_box|", 0) != 0 || entry.reward.is_null()) continue;
        ++boxes;
        for (const std::string_view faction : placement::creature_data::FACTIONS) {
            // A new generator with a fixed seed for each pair keeps the choice independent of the
            // order of the loops.
            core::Random rng(3);
            PandoraManager m(&rng, std::string("en"));
            ASSERT_TRUE(m.make_box(entry.reward, entry.value.get<double>(), 5, 5, std::string(faction))) << key << " " << faction;
            EXPECT_FALSE(events_of(m).empty()) << key;
        }
    }
    // Guards against a pass on an empty loop, should the key prefix or the catalogue change.
    EXPECT_GE(boxes, 5);
}
