/*
 * Checks the bytes of the placed event that a Pandora's box opens. A reward in JSON and a set of
 * texts go in; reward_action turns the reward into a give command and a message, and
 * build_placed_event wraps these with the question, the closing commands and the event's name. The
 * cases go from one complete event to the single commands, then to the choice of texts, the length
 * limit and the errors.
 */
#include "placement/pandora_events.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "placement/hex_bytes.hpp"
#include "data/i18n.hpp"

using namespace brimsolt;
using brimsolt::testing::hex;
using namespace brimsolt::placement::pandora_events;
using core::Json;

namespace {

// A string field: its u16 length and the ASCII text.
Bytes str(const std::string& text) {
    // The length goes low byte first, so "seq" becomes 03 00 73 65 71. It counts bytes, not
    // letters.
    return Bytes{static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text;
}

const Json TEXTS = Json::parse(R"({"ask": "Open?", "gold": "{n} {unit}!", "unit_gold": "gold coins",
    "experience": "{n} xp", "creature": "{n} x {name}"})");

// The keys must be present even when their texts are empty, because an absent key that the reward
// needs is an error.
const Json EMPTY_TEXTS = Json::parse(R"({"ask": "", "gold": "", "unit_gold": "", "experience": "", "creature": ""})");

}  // namespace

TEST(PandoraEvents, ExperienceEventOfEmptyTextsIs102Bytes) {
    // With empty texts the size comes from the fixed parts alone. The amount 7000 is 0x1B58 and so
    // appears as 58 1B 00 00.
    const Bytes event = build_placed_event("p1", Json::parse(R"({"kind": "experience", "amount": 7000})"), std::nullopt,
                                           &EMPTY_TEXTS);
    const Bytes expected = hex("01 00 02 00") + str("seq") + hex("01 00") + str("ask") + str("") + str("seq") +
                           hex("03 00") + str("text") + str("") + hex("00 00") + str("inc_exp") + hex("01 58 1B 00 00") +
                           str("rem_this") + str("seq") + hex("00 00") + str("") + Bytes(28, '\0') + hex("3F 03") + str("p1");
    EXPECT_EQ(event, expected);
    ASSERT_EQ(event.size(), 102u);
    EXPECT_EQ(event[96], '\x3F');
    EXPECT_EQ(event[97], '\x03');
    EXPECT_EQ(event.substr(98), hex("02 00 70 31"));
}

TEST(PandoraEvents, RewardCommandsAndTheirTexts) {
    struct Case {
        const char* reward;
        Bytes give;
        const char* text;
    };
    // The command carries seven u32 amounts, one per resource, and all but the chosen one are
    // zero.
    const Bytes material = hex("00 00") + str("give_material") + hex("01");
    const Bytes nothing(4, '\0');
    // Without a resource the amount goes into the first slot, ore uses the third and gem the last.
    // The gold reward with resource gem shows that the resource picks the slot while the kind
    // picks the text. A creature takes a u16 id and a u16 amount, and a missing creature_name
    // reads as an empty one.
    const Case cases[] = {
        {R"({"kind": "resource", "amount": 5, "resource": "ore"})",
         material + nothing + nothing + hex("05 00 00 00") + nothing + nothing + nothing + nothing, "5 ore!"},
        {R"({"kind": "gold", "amount": 5000})", material + hex("88 13 00 00") + Bytes(24, '\0'), "5000 gold coins!"},
        {R"({"kind": "gold", "amount": 1, "resource": "gem"})", material + Bytes(24, '\0') + hex("01 00 00 00"),
         "1 gold coins!"},
        {R"({"kind": "resource", "amount": 3})", material + hex("03 00 00 00") + Bytes(24, '\0'), "3 !"},
        {R"({"kind": "experience", "amount": 4294967295})", hex("00 00") + str("inc_exp") + hex("01 FF FF FF FF"),
         "4294967295 xp"},
        {R"({"kind": "creature", "creature_id": 67, "amount": 3, "creature_name": "Black Dragons"})",
         hex("00 00") + str("give_creature") + hex("00 43 00 03 00"), "3 x Black Dragons"},
        {R"({"kind": "creature", "creature_id": 65535, "amount": 65535, "creature_name": ""})",
         hex("00 00") + str("give_creature") + hex("00 FF FF FF FF"), "65535 x "},
        {R"({"kind": "creature", "creature_id": 1, "amount": 2})", hex("00 00") + str("give_creature") + hex("00 01 00 02 00"),
         "2 x "},
    };
    for (const auto& c : cases) {
        const auto [give, text] = reward_action(Json::parse(c.reward), TEXTS);
        EXPECT_EQ(give, c.give) << c.reward;
        EXPECT_EQ(text, c.text) << c.reward;
    }
    // The sizes do not depend on the amounts: two zero bytes, the command name with its length,
    // one more byte, then 28 bytes for materials, 4 for experience or 4 for a creature.
    EXPECT_EQ(_give_material(7).size(), 46u);
    EXPECT_EQ(_give_experience(7).size(), 16u);
    EXPECT_EQ(_give_creature(7, 7).size(), 22u);
}

TEST(PandoraEvents, MessageTextsAndDefaults) {
    const Json gold = Json::parse(R"({"kind": "gold", "amount": 10})");
    // Cuts the message out of an event. The question's length field starts at byte 16 and takes 2
    // bytes; after the question come 13 bytes (seq, a count and the word text), then the message's
    // own length. For a 5-byte question that length is at 36.
    auto shown = [](const Bytes& event, std::size_t question) {
        const std::size_t at = 16 + 2 + question + 13;
        // The casts to unsigned char matter for bytes from 0x80 up, which would turn negative
        // where char is signed and spoil the sum.
        const std::size_t n = static_cast<unsigned char>(event[at]) | static_cast<unsigned char>(event[at + 1]) << 8;
        return event.substr(at + 2, n);
    };
    EXPECT_EQ(shown(build_placed_event("p1", gold, std::nullopt, &TEXTS), 5), "10 gold coins!");
    // An empty message counts as no message, so the reward's text is shown; any other string
    // replaces it.
    EXPECT_EQ(shown(build_placed_event("p1", gold, std::string(), &TEXTS), 5), "10 gold coins!");
    EXPECT_EQ(shown(build_placed_event("p1", gold, std::string("Take it"), &TEXTS), 5), "Take it");

    // Without texts the English pack speaks.
    const Json& en = data::i18n::catalog("en").at("pandora");
    EXPECT_EQ(build_placed_event("p9", gold), build_placed_event("p9", gold, std::nullopt, &en));

    // Braces of the question and the unit word reach the map as written.
    const Json braces = Json::parse(R"({"ask": "{n} {{x}}", "gold": "{n}{unit}", "unit_gold": "{unit}"})");
    // The question is not a template, so its doubled braces stay doubled. The unit is put in once
    // and not filled again, which leaves {unit} in the result.
    const Bytes event = build_placed_event("p1", gold, std::nullopt, &braces);
    EXPECT_EQ(event.substr(16, 2 + 9), str("{n} {{x}}"));
    EXPECT_EQ(shown(event, 9), "10{unit}");
    // Russian texts go in CP1251.
    const Json ru = Json::parse(R"({"ask": "Ёж?", "experience": "опыт {n}"})");
    const Bytes ru_event = build_placed_event("p1", Json::parse(R"({"kind": "experience", "amount": 2})"), std::nullopt, &ru);
    // The length 3 counts CP1251 bytes; the same question takes 5 bytes in UTF-8.
    EXPECT_EQ(ru_event.substr(16, 5), hex("03 00 A8 E6 3F"));
    EXPECT_EQ(shown(ru_event, 3), "\xEE\xEF\xFB\xF2 2");
}

TEST(PandoraEvents, TextsUpTo65535BytesFit) {
    const Json gold = Json::parse(R"({"kind": "gold", "amount": 10})");
    Json texts = TEXTS;
    texts["ask"] = std::string(65535, 'q');
    // 86 is the 102-byte event of empty texts less its 16-byte experience command, 14 is the
    // length of "10 gold coins!", and 44 + 2 is the material command. One more byte in the
    // question no longer fits its u16 length.
    EXPECT_EQ(build_placed_event("p1", gold, std::nullopt, &texts).size(), 86u + 65535 + 14 + 44 + 2);
    texts["ask"] = std::string(65536, 'q');
    EXPECT_THROW(build_placed_event("p1", gold, std::nullopt, &texts), core::FormatError);
    EXPECT_NO_THROW(build_placed_event("p1", gold, std::string(65535, 'm'), &TEXTS));
    EXPECT_THROW(build_placed_event("p1", gold, std::string(65536, 'm'), &TEXTS), core::FormatError);
}

TEST(PandoraEvents, RefusesWhatItCannotWrite) {
    struct Case {
        const char* reward;
        const char* texts;  // nullptr: TEXTS
        const char* message;
        enum { lookup, value, format } kind;
    };
    // The second case has no amount but still fails on its kind, so the kind is looked at first. A
    // creature_war reward is refused because it names a tier, not a creature; PandoraManager has
    // to resolve it before the event is built.
    const Case cases[] = {
        {R"({"kind": "treasure", "amount": 1})", nullptr, "unknown pandora reward kind 'treasure'", Case::value},
        {R"({"kind": 7})", nullptr, "unknown pandora reward kind 7", Case::value},
        {R"({"amount": 1})", nullptr, "unknown pandora reward kind None", Case::value},
        {R"({"kind": "creature_war", "tier": 2})", nullptr, "resolved to a creature", Case::value},
        {R"({"kind": "gold"})", nullptr, "'amount'", Case::lookup},
        {R"({"kind": "creature", "amount": 1})", nullptr, "'creature_id'", Case::lookup},
        {R"({"kind": "gold", "amount": 1})", R"({"ask": "?", "unit_gold": "g"})", "'gold'", Case::lookup},
        {R"({"kind": "gold", "amount": 1})", R"({"gold": "{n}", "unit_gold": "g"})", "'ask'", Case::lookup},
        {R"({"kind": "experience", "amount": 1})", R"({"ask": "?", "experience": "{n} {bonus}"})", "{bonus}", Case::value},
        {R"({"kind": "creature", "creature_id": 1, "amount": 1, "creature_name": "日本"})", nullptr, "cp1251", Case::value},
        {R"({"kind": "resource", "amount": 1, "resource": "mithril"})", nullptr, "unknown resource 'mithril'", Case::value},
        {R"({"kind": "experience", "amount": -1})", nullptr, "u32", Case::format},
        {R"({"kind": "gold", "amount": 4294967296})", nullptr, "u32", Case::format},
        {R"({"kind": "gold", "amount": 5.5})", nullptr, "whole number", Case::format},
        {R"({"kind": "creature", "creature_id": 65536, "amount": 1})", nullptr, "u16", Case::format},
        {R"({"kind": "creature", "creature_id": 1, "amount": 65536})", nullptr, "u16", Case::format},
    };
    for (const auto& c : cases) {
        const Json texts = c.texts ? Json::parse(c.texts) : TEXTS;
        try {
            build_placed_event("p1", Json::parse(c.reward), std::nullopt, &texts);
            ADD_FAILURE() << "no error for " << c.reward;
        } catch (const core::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            const bool right_kind = c.kind == Case::lookup   ? dynamic_cast<const core::LookupError*>(&e) != nullptr
                                    : c.kind == Case::value ? dynamic_cast<const core::ValueError*>(&e) != nullptr
                                                            : dynamic_cast<const core::FormatError*>(&e) != nullptr;
            EXPECT_TRUE(right_kind) << c.reward << ": " << e.what();
        }
    }
}
