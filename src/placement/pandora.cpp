/*
 * Collects the box rewards of one generation and writes them out as placed events. make_box
 * resolves a reward, encodes the box record and stores the event under the next name; clone_event
 * stores a reward directly; apply, called once the boxes are made, encodes the stored events into
 * the map document. A box and its event are tied by name alone, so the events list must keep the
 * names already written into records.
 */
#include "placement/pandora.hpp"

#include <set>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/h4c_stream.hpp"
#include "placement/creature_data.hpp"
#include "placement/pandora_events.hpp"
#include "data/i18n.hpp"
#include "placement/quests/quest.hpp"

namespace brimsolt::placement::pandora {

namespace put = mapfile::h4c_stream::detail;

// The length bytes precede the texts: 0x16 = 22 for "Resources.Pandoras Box" and 0x0C = 12 for
// "pandoras_box". Changing either text means changing its length.
const Bytes BOX_CONST = Bytes("\x00\x16\x00", 3) + "Resources.Pandoras Box" + Bytes("\x00\x00\x34\x00\x0C\x00", 6) +
                        "pandoras_box" + Bytes("\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00", 10);

namespace {

// Most creatures one event can give (its count field is 16 bits wide).
constexpr std::int64_t MAX_EVENT_CREATURES = 0xFFFF;

}  // namespace

Bytes box_object(std::int64_t row, std::int64_t col, std::string_view event_name, std::int64_t level) {
    Bytes out;
    put::_put_u32(out, row);
    put::_put_u32(out, col);
    put::_put_u32(out, level);
    return out + BOX_CONST + pandora_events::event_ref(event_name);
}

PandoraManager::PandoraManager(core::Random* rng, const std::optional<std::string>& lang)
    : rng(rng), lang(lang && !lang->empty() ? *lang : std::string(data::i18n::DEFAULT_LANGUAGE)) {}

// The number comes from the list size: with 3 events the next is p4. Names stay unique only while
// removals are from the end; removing p1 of p1 to p3 would give out p3 again.
std::string PandoraManager::next_name() const { return "p" + std::to_string(events.size() + 1); }

std::optional<Bytes> PandoraManager::make_box(const core::Json& reward_spec, double value, std::int64_t row,
                                              std::int64_t col, const std::optional<std::string>& faction,
                                              std::int64_t level) {
    std::optional<core::Json> reward = _resolve(reward_spec, value, faction);
    if (!reward) return std::nullopt;
    // The record first: a position that does not fit adds no event.
    const std::string name = next_name();
    Bytes record = box_object(row, col, name, level);
    events.emplace_back(name, std::move(*reward));
    return record;
}

// The reward is not resolved here, so a "creature_war" one would be accepted and then make apply
// throw.
std::string PandoraManager::clone_event(const core::Json& reward) {
    std::string name = next_name();
    events.emplace_back(name, reward);
    return name;
}

std::optional<core::Json> PandoraManager::_resolve(const core::Json& spec, double value,
                                                   const std::optional<std::string>& faction) {
    if (pandora_events::reward_kind(spec) != pandora_events::RewardKind::creature_war) return spec;
    auto tier = spec.find("tier");
    if (tier == spec.end()) throw core::LookupError("pandora reward has no 'tier'");
    if (!tier->is_number_integer()) throw core::ValueError("pandora reward: 'tier' is not a whole number: " + tier->dump());
    // Checked after the tier, so a malformed specification is reported even without a faction.
    if (!faction) return std::nullopt;
    auto pick = creature_data::war_creature(*faction, tier->get<std::int64_t>(), value, rng);
    if (!pick) return std::nullopt;
    // A count of 65535 still fits; 65536 skips the box with a console message.
    if (pick->count > MAX_EVENT_CREATURES) {
        core::console() << "    !! pandora: " << pick->count << " creatures of id " << pick->id
                        << " do not fit one box (at most " << MAX_EVENT_CREATURES << "); box skipped\n";
        return std::nullopt;
    }
    // These are the keys that pandora_events::reward_action reads for a creature; the pick's count
    // becomes "amount".
    core::Json reward = core::Json::object();
    reward["kind"] = "creature";
    reward["creature_id"] = pick->id;
    reward["amount"] = pick->count;
    reward["creature_name"] = placement::quests::quest::creature_display(pick->id, pick->count, lang);
    return reward;
}

std::int64_t PandoraManager::apply(mapfile::h4c_map::H4CMap& h4cmap) const {
    const core::Json& catalogue = data::i18n::catalog(lang);
    auto block = catalogue.find("pandora");
    if (block == catalogue.end()) {
        throw core::LookupError("language catalogue " + core::quote(lang) + " has no 'pandora'");
    }
    std::set<std::string, std::less<>> held;
    if (h4cmap.events) {
        for (const auto& e : h4cmap.events->placed) held.insert(e.name);
    }
    std::vector<Bytes> raw;
    raw.reserve(events.size());
    for (const auto& [name, reward] : events) {
        if (held.count(name)) {
            throw core::ValueError("the map already holds a placed event named " + core::quote(name));
        }
        raw.push_back(pandora_events::build_placed_event(name, reward, std::nullopt, &*block));
    }
    // Handed over only after every event has been encoded, so a throw above leaves the document as
    // it was. The assignment replaces the earlier list, so a second call does not double the
    // events.
    h4cmap.placed_events_raw = std::move(raw);
    return static_cast<std::int64_t>(events.size());
}

}  // namespace brimsolt::placement::pandora
