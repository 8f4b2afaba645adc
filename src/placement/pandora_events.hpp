// The placed event behind a Pandora's box: a script that asks a question and, on yes, shows
// a text, gives the reward (experience, gold or another resource, or a creature stack) and
// removes the event; then the event's empty effects text and resources, its run mask and its
// name, which the box's object record refers to. Texts are encoded strictly in CP1251.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_fwd.hpp"

namespace brimsolt::placement::pandora_events {

using Bytes = std::string;

inline constexpr std::string_view CP = "cp1251";

// The slots of the "give_material" command, in order.
inline constexpr std::array<std::string_view, 7> RESOURCE_SLOTS = {"gold", "wood", "ore", "mercury",
                                                                   "sulfur", "crystal", "gem"};

extern const Bytes _HEAD_PRE;   // preamble, "seq" of one child, "ask"
extern const Bytes _HEAD_POST;  // "seq" of three children, "text"
extern const Bytes TAIL;        // "rem_this", the empty second branch, empty effects and resources

Bytes _head(std::string_view question);
Bytes _show_text(std::string_view message);
// Each reward command starts with the two zero bytes that close the "text" command.
Bytes _give_experience(std::int64_t amount);
Bytes _give_material(std::int64_t amount, std::string_view resource = "gold");
Bytes _give_creature(std::int64_t creature_id, std::int64_t count);

// The kinds of box reward; a "creature_war" reward is resolved to a "creature" one before
// its event is written.
enum class RewardKind { gold, resource, experience, creature, creature_war };
// The kind of a reward (its "kind" member): the one check of a box's reward kind.
// core::ValueError "unknown pandora reward kind ..." for any other value or none.
RewardKind reward_kind(const core::Json& reward);

// (reward command, the reward's text made from `texts`, the "pandora" block of a catalogue).
// Rewards are objects with "kind" "gold", "resource", "experience" or "creature";
// core::ValueError for any other kind, "creature_war" included.
std::pair<Bytes, std::string> reward_action(const core::Json& reward, const core::Json& texts);

Bytes name_tag(std::string_view name);   // run mask 3F, human-or-computer 03, the name
Bytes event_ref(std::string_view name);  // the name as a length-prefixed text

// One complete placed event. The shown text is `message` when it is not empty, else the
// reward's text; without texts the "pandora" block of the default language is used.
// core::LookupError for a missing key, core::ValueError for an unknown kind or resource, a
// text that CP1251 cannot encode or a template field not given, core::FormatError for a
// value or text that does not fit its field.
Bytes build_placed_event(std::string_view name, const core::Json& reward,
                         const std::optional<std::string>& message = std::nullopt, const core::Json* texts = nullptr);

namespace detail {
// A value written as a literal in messages: a text in quotes, a number in digits, None for null.
std::string literal(const core::Json& value);
}  // namespace detail

}  // namespace brimsolt::placement::pandora_events
