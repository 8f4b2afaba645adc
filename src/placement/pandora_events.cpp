/*
 * Encodes the script of a placed event as bytes. build_placed_event is the entry: reward_action
 * turns the reward into a command plus its default text, and the pieces are joined in a fixed
 * order of head, shown text, command, tail and name tag. The pieces do not stand alone, since the
 * head announces children that later pieces supply and a reward command first closes the text
 * before it.
 */
#include "placement/pandora_events.hpp"

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "mapfile/h4c_stream.hpp"
#include "data/i18n.hpp"

namespace brimsolt::placement::pandora_events {

namespace put = mapfile::h4c_stream::detail;

// The literal is split before "ask" because an 'a' straight after the escaped zero byte would be
// read as another hex digit.
const Bytes _HEAD_PRE("\x01\x00\x02\x00\x03\x00seq\x01\x00\x03\x00" "ask", 16);
const Bytes _HEAD_POST("\x03\x00seq\x03\x00\x04\x00text", 13);
const Bytes TAIL = Bytes("\x08\x00rem_this\x03\x00seq", 15) + Bytes(32, '\0');

namespace {

// Returns a reference into obj, so obj must outlive its use; what names the object in the error.
const core::Json& member(const core::Json& obj, const char* key, const char* what) {
    auto it = obj.find(key);
    if (it == obj.end()) throw core::LookupError(std::string(what) + " has no " + core::quote(key));
    return *it;
}

// Only integers pass: 500.0 or "500" is refused rather than converted.
std::int64_t whole(const core::Json& reward, const char* key) {
    const core::Json& v = member(reward, key, "pandora reward");
    if (!v.is_number_integer()) {
        throw core::FormatError(std::string("pandora reward: ") + core::quote(key) + " is not a whole number: " +
                                v.dump());
    }
    return v.get<std::int64_t>();
}

std::string text(const core::Json& texts, const char* key) {
    const core::Json& v = member(texts, key, "pandora texts");
    if (!v.is_string()) throw core::ValueError(std::string("pandora texts: ") + core::quote(key) + " is not a text");
    return v.get<std::string>();
}

// The reward's "resource" text, or none when it has none.
std::optional<std::string> resource_of(const core::Json& reward) {
    auto it = reward.find("resource");
    if (it == reward.end()) return std::nullopt;
    if (!it->is_string()) throw core::ValueError("pandora reward: \"resource\" is not a text: " + it->dump());
    return it->get<std::string>();
}

Bytes command(std::string_view name) {
    Bytes out;
    put::_put_lp_str_strict(out, name);
    return out;
}

}  // namespace

// _HEAD_POST ends with the name of the first of its three children, so _show_text has to supply
// the bytes that come next.
Bytes _head(std::string_view question) {
    Bytes out = _HEAD_PRE;
    put::_put_lp_str_strict(out, question);
    return out + _HEAD_POST;
}

Bytes _show_text(std::string_view message) {
    Bytes out;
    put::_put_lp_str_strict(out, message);
    return out;
}

Bytes _give_experience(std::int64_t amount) {
    Bytes out = Bytes(2, '\0') + command("inc_exp");
    put::_put_u8(out, 1);
    put::_put_u32(out, amount);
    return out;
}

Bytes _give_material(std::int64_t amount, std::string_view resource) {
    std::size_t slot = RESOURCE_SLOTS.size();
    for (std::size_t i = 0; i < RESOURCE_SLOTS.size(); ++i) {
        if (RESOURCE_SLOTS[i] == resource) slot = i;
    }
    if (slot == RESOURCE_SLOTS.size()) throw core::ValueError("unknown resource " + core::quote(resource));
    Bytes out = Bytes(2, '\0') + command("give_material");
    put::_put_u8(out, 1);
    // Every slot is written, zeros included: 5 ore becomes 0, 0, 5, 0, 0, 0, 0, or 28 bytes.
    for (std::size_t i = 0; i < RESOURCE_SLOTS.size(); ++i) put::_put_u32(out, i == slot ? amount : 0);
    return out;
}

Bytes _give_creature(std::int64_t creature_id, std::int64_t count) {
    Bytes out = Bytes(2, '\0') + command("give_creature");
    put::_put_u8(out, 0);
    put::_put_u16(out, creature_id);
    // A 16-bit field, so the largest count is 65535; PandoraManager::_resolve drops larger picks
    // beforehand.
    put::_put_u16(out, count);
    return out;
}

RewardKind reward_kind(const core::Json& reward) {
    const auto it = reward.find("kind");
    // A missing kind becomes null, which matches no name and is reported as None.
    const core::Json kind = it == reward.end() ? core::Json() : *it;
    if (kind == "gold") return RewardKind::gold;
    if (kind == "resource") return RewardKind::resource;
    if (kind == "experience") return RewardKind::experience;
    if (kind == "creature") return RewardKind::creature;
    if (kind == "creature_war") return RewardKind::creature_war;
    throw core::ValueError("unknown pandora reward kind " + detail::literal(kind));
}

std::pair<Bytes, std::string> reward_action(const core::Json& reward, const core::Json& texts) {
    const RewardKind kind = reward_kind(reward);
    if (kind == RewardKind::gold || kind == RewardKind::resource) {
        const std::int64_t amount = whole(reward, "amount");
        const std::optional<std::string> resource = resource_of(reward);
        // Both kinds use the "gold" template. A gold reward of 500 fills n with 500 and the unit
        // with the "unit_gold" text; a resource reward of wood shows the slot name "wood" as it
        // stands.
        const std::string unit = kind == RewardKind::gold ? text(texts, "unit_gold") : resource.value_or("");
        return {_give_material(amount, resource.value_or("gold")),
                data::i18n::fill(text(texts, "gold"), {{"n", amount}, {"unit", unit}})};
    }
    if (kind == RewardKind::experience) {
        const std::int64_t amount = whole(reward, "amount");
        return {_give_experience(amount), data::i18n::fill(text(texts, "experience"), {{"n", amount}})};
    }
    if (kind == RewardKind::creature) {
        const std::int64_t id = whole(reward, "creature_id");
        const std::int64_t count = whole(reward, "amount");
        std::string name;
        // A creature without a name is still given; its text is then filled with an empty name.
        if (auto it = reward.find("creature_name"); it != reward.end() && core::truthy(*it)) {
            if (!it->is_string()) throw core::ValueError("pandora reward: \"creature_name\" is not a text: " + it->dump());
            name = it->get<std::string>();
        }
        return {_give_creature(id, count), data::i18n::fill(text(texts, "creature"), {{"n", count}, {"name", name}})};
    }
    // Only "creature_war" gets here, because reward_kind has thrown for anything unknown.
    throw core::ValueError("a \"creature_war\" reward is written only once resolved to a creature");
}

Bytes name_tag(std::string_view name) {
    Bytes out("\x3F\x03", 2);
    put::_put_lp_str_strict(out, name);
    return out;
}

// Same encoding as the name in name_tag, so the box's reference and the event's own name match
// byte for byte.
Bytes event_ref(std::string_view name) { return _show_text(name); }

Bytes build_placed_event(std::string_view name, const core::Json& reward, const std::optional<std::string>& message,
                         const core::Json* texts) {
    const core::Json& block =
        texts ? *texts : member(data::i18n::catalog(std::string(data::i18n::DEFAULT_LANGUAGE)), "pandora", "language catalogue");
    // The default text is built even when message replaces it, so the texts need the reward's
    // template either way.
    auto [give, default_msg] = reward_action(reward, block);
    const std::string& shown = message && !message->empty() ? *message : default_msg;
    // _head opens a sequence of three: the shown text, the reward command and the "rem_this" at
    // the start of TAIL. Another order would break the nesting, because the command's first two
    // zero bytes end the text.
    return _head(text(block, "ask")) + _show_text(shown) + give + TAIL + name_tag(name);
}

namespace detail {

std::string literal(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::string: return core::quote(value.get<std::string>());
        case core::Json::value_t::null: return "None";
        case core::Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case core::Json::value_t::number_float: return core::format_double(value.get<double>());
        // Whole numbers, lists and objects are written as JSON.
        default: return value.dump();
    }
}

}  // namespace detail

}  // namespace brimsolt::placement::pandora_events
