// Event-script trees and seer-hut records.
//
// A script tree is held as the bytes the game stores: each node is its command name as a
// length-prefixed string (a u16 byte count, then the bytes), the command's payload, then its
// children's subtrees one after another, depth first. Nothing states a tree's length: where
// it ends follows from the names, payloads and child counts, which `scan_scripts` walks
// without building a tree. The builders return single nodes; callers append the children.
//
// A seer-hut record is an object record whose head (position, flag, object, type, subtype
// and an empty biome name) is followed by a version word, four texts, three script trees
// each behind a script word, two more texts and an opaque tail. `parse_hut` takes it apart
// into `HutFields`, `build_hut` puts it together again byte for byte.
//
// All numbers are unsigned little-endian. Every text is CP1251: strings in `HutFields` and
// the raw-byte builder arguments are CP1251 bytes; UTF-8 text enters through `encode` or the
// `Text` overloads, which refuse a character the code page lacks.
//
// Failures: a read past the end of the bytes is mapfile::h4c_stream::EndOfDataError, and a
// record or tree whose layout cannot be followed is another core::FormatError; an unknown
// command is `UnknownCommand`; a value that does not fit its field, an unencodable text and
// a bad argument are core::ValueError.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"

namespace brimsolt::placement::quests::quest_scripts {

using Bytes = std::string;

// Code page of every text of a script tree or hut record.
inline constexpr std::string_view CP = "cp1251";

// The scanner met a node name that is no command: "unknown script command 'x' at offset 7".
struct UnknownCommand : core::ValueError {
    using core::ValueError::ValueError;
};

// A command name with a number: a child count or a payload size.
struct NamedCount {
    std::string_view name;
    int count;
};

// Branch operators and their number of children; "seq" reads its count from its payload.
inline constexpr int COUNTED = -1;
inline constexpr std::array<NamedCount, 11> BRANCH{{
    {"seq", COUNTED}, {"if", 2}, {"and", 2}, {"or", 2}, {"not", 1}, {">=", 2},
    {"<=", 2}, {"==", 2}, {"!=", 2}, {">", 2}, {"<", 2},
}};

// Leaves with a payload of fixed size in bytes.
inline constexpr std::array<NamedCount, 25> LEAF{{
    {"lit", 4},           {"nothing", 0},       {"true", 0},          {"false", 0},
    {"player", 1},        {"creatures", 3},     {"materials", 2},     {"has_artifact", 4},
    {"exp_level", 1},     {"is_human", 1},      {"is_color", 2},      {"is_eliminated", 1},
    {"give_material", 29}, {"take_material", 29}, {"give_creature", 5}, {"take_creature", 5},
    {"give_artifact", 5}, {"rem_artifact", 5},  {"inc_exp", 5},       {"inc_max_hp", 4},
    {"inc_damage", 4},    {"inc_max_mana", 4},  {"rem_this", 0},      {"rem_event", 0},
    {"win", 1},
}};

// Leaves whose payload is one length-prefixed string.
inline constexpr std::array<std::string_view, 4> STR_LEAF{"set_num", "set_bool", "set_vc_text", "var"};
// Leaves whose payload is a length-prefixed string and two more bytes.
inline constexpr std::array<std::string_view, 1> TEXT_LEAF{"text"};
// Leaves whose payload is one byte and a length-prefixed string.
inline constexpr std::array<std::string_view, 1> BYTE_STR_LEAF{"has_hero"};

// The order of the seven amounts of "give_material".
inline constexpr std::array<std::string_view, 7> RESOURCES{"gold",   "wood",    "ore", "mercury",
                                                           "sulfur", "crystal", "gem"};

// The word written in front of each script tree of a hut record.
inline constexpr std::uint16_t SCRIPT_HDR = 2;

// UTF-8 text to be written in CP1251 (the raw-byte overloads take CP1251 bytes as they are).
struct Text {
    std::string_view utf8;
};

// One creature stack of a fight.
struct Stack {
    std::int64_t creature_id = 0;
    std::int64_t count = 0;
};

// --- Reading ---------------------------------------------------------------------------------

// The length-prefixed string at `o`: (its bytes, undecoded; the offset just after them).
std::pair<Bytes, std::size_t> read_str(std::string_view b, std::size_t o);

// One script tree starting at `o`: (the offset just after it, its bytes). Bytes after the
// tree are not looked at.
std::pair<std::size_t, Bytes> scan_scripts(std::string_view b, std::size_t o);

// --- Writing ---------------------------------------------------------------------------------

// UTF-8 text in CP1251; ValueError naming the text when a character has no CP1251 byte.
Bytes encode(std::string_view utf8);

// The u16 byte count and the bytes.
Bytes write_str(std::string_view raw);
Bytes write_str(Text text);

// The command name as a length-prefixed string, then the payload; no children.
Bytes cmd(std::string_view name, std::string_view payload = {});

// "seq" with its child count, followed by the children in the order given.
Bytes seq(std::initializer_list<std::string_view> children = {});

Bytes has_artifact(std::int64_t artifact_id);
Bytes rem_artifact(std::int64_t artifact_id);
Bytes give_artifact(std::int64_t artifact_id);
Bytes give_creature(std::int64_t creature_id, std::int64_t count);
Bytes inc_exp(std::int64_t amount);
Bytes rem_event();

// "give_material" with `gold` and the other amounts named by resource ("wood" ... "gem");
// an amount not named is 0. ValueError "unknown resource(s): ['x', 'y']" for other names.
Bytes give_material(std::int64_t gold = 0,
                    const std::vector<std::pair<std::string, std::int64_t>>& named = {});

// "ask" with its question; the caller appends its two children.
Bytes ask(std::string_view raw_question);
Bytes ask(Text question);

// "combat" with one stack record per stack; the caller appends its leaves and one child.
Bytes combat(const std::vector<Stack>& stacks);

// The "text" leaf with the message.
Bytes text_action(std::string_view raw_message);
Bytes text_action(Text message);

// The conditions joined by a right-leaning chain of "and" nodes; one condition unchanged.
Bytes all_of(std::initializer_list<std::string_view> conditions);

// A creature bank's trigger: ask the question; on consent fight the stacks, show the win
// message (left out when absent or empty), give the reward creatures; the two empty "seq"
// close the fight's child and the refusal.
Bytes bank_trigger(std::string_view raw_question, const std::vector<Stack>& stacks, std::int64_t reward_id,
                   std::int64_t reward_count, const std::optional<Bytes>& raw_win_message);

// --- Seer-hut records ------------------------------------------------------------------------

// The changeable fields of a hut record. Strings are raw CP1251 bytes without their length.
struct HutFields {
    Bytes head;                // position, flag, object, type, subtype and biome, as they stand
    std::int64_t version = 0;  // the word after the head
    std::vector<Bytes> texts;  // the four texts, in record order
    Bytes trigger;             // script tree
    Bytes requirement;         // script tree
    Bytes done_text;
    Bytes completion;          // script tree
    Bytes empty_text;
    Bytes tail;                // every byte after empty_text

    bool operator==(const HutFields&) const = default;
};

// Takes a whole hut record apart. FormatError when the head holds a biome name or the record
// ends before a field; the scanner's errors pass out unchanged.
HutFields parse_hut(std::string_view blob);

// The record of `p`, with SCRIPT_HDR as each script word and every string length written
// anew. ValueError when the version or a string length does not fit its u16.
Bytes build_hut(const HutFields& p);

namespace detail {

// The name of the node at `o`, decoded from CP1251, and its byte count (not an offset).
std::pair<std::string, std::size_t> _peek_name(std::string_view b, std::size_t o);

// `o` is just after a node name: the offset just after that leaf's payload, or none when the
// name is no leaf.
std::optional<std::size_t> _read_leaf(std::string_view b, std::size_t o, std::string_view name);

// The head walk of a hut record up to its subtype name: (its raw bytes, the offset after it).
std::pair<Bytes, std::size_t> _hut_subtype(std::string_view blob);

}  // namespace detail

}  // namespace brimsolt::placement::quests::quest_scripts
