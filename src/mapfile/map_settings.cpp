/*
 * Turns a scaffold map document into one that carries a template's map-wide settings, edited in
 * place through apply. The scaffold's own player colours are the key to the middle section: the
 * player-info block is found by them, the head before it is cut, and then the block is rewritten
 * for the template's colours. After that the scenario gets its slots, alignments, teams and texts,
 * and the merged bans are written last. No step is rolled back when a later one throws, so a
 * half-edited document is no valid input for another run. The only changeable state kept between
 * calls is the folder override of the seed switch.
 */
#include "mapfile/map_settings.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <unordered_map>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/map_restrictions.hpp"
#include "reference/reference.hpp"

namespace brimsolt::mapfile::map_settings {

namespace mr = map_restrictions;
using h4c_scenario::PlayerSlot;
using h4c_scenario::ScenarioMap;
using h4c_scenario::TeamInfo;
using h4c_scenario::TextBlock;

namespace {

// Faction word -> alignment bit of a player slot.
int align_bit(const std::string& faction) {
    static const std::unordered_map<std::string, int> ALIGN_BIT_ = {
        {"life", 1}, {"order", 2}, {"death", 4}, {"chaos", 8}, {"nature", 16}, {"might", 32},
    };
    auto it = ALIGN_BIT_.find(faction);
    // 0 stands for a word without a bit; apply then leaves the slot's alignment fields as they
    // are.
    return it == ALIGN_BIT_.end() ? 0 : it->second;
}

// Guards switch_folder_override, which the test setter writes and _stamp_seed_enabled reads.
std::mutex switch_mutex;
std::filesystem::path switch_folder_override;

ScenarioMap& scenario_of(H4CMap& map) {
    if (!map.scenario) throw core::ValueError("map document has no scenario");
    return *map.scenario;
}

// The block read at `start`, with n entries, or none.
std::optional<detail::PlayerInfoBlock> block_at(std::string_view mid, std::size_t start,
                                                std::size_t n) {
    const std::size_t len = mid.size();
    // Bytes are read as unsigned: where char is signed, 0xFF would become -1 and slip through the
    // upper-bound checks below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(mid[i]); };
    detail::PlayerInfoBlock b;
    b.start = start;
    std::size_t p = start;
    for (std::size_t i = 0; i < n; ++i) {
        // An entry is a colour, a 0/1 flag, two more bytes if the flag is 1, and the AI strength
        // from 0 to 2. So 03 00 02 takes 3 bytes, while an entry with flag 1 takes 5. This check
        // covers the short form, the test of q the long one.
        if (p + 3 > len) return std::nullopt;
        const int has_max = byte(p + 1);
        if (has_max != 0 && has_max != 1) return std::nullopt;
        const std::size_t q = p + 2 + (has_max == 1 ? 2 : 0);
        if (q >= len || byte(q) > 2) return std::nullopt;
        b.entries.push_back({byte(p), Bytes(mid.substr(p, q + 1 - p))});
        p = q + 1;
    }
    // The byte behind the last entry must be 0 or 1. It belongs to no entry, so replacing the
    // bytes from start up to end leaves it in place.
    if (p < len && byte(p) <= 1) {
        b.end = p;
        return b;
    }
    return std::nullopt;
}

// Bits of a JSON-free bit set as the list the block writer takes.
mr::Bits as_list(const std::set<int>& bits) { return mr::Bits(bits.begin(), bits.end()); }

// The resolver's answer replaces the base set instead of being added to it, which is how a policy
// can lift a ban. A tab without an entry in `avail` still goes through the resolver, with an
// absent policy.
std::set<int> resolved(const AvailabilityResolver& resolve, const ReferenceCatalog& catalog,
                       const core::OrderedMap<std::string, AvailabilityPolicy>& avail,
                       const std::string& tab, const std::set<int>& base) {
    std::optional<AvailabilityPolicy> policy;
    if (auto it = avail.find(tab); it != avail.end()) policy = it->second;
    const std::vector<std::int64_t> got =
        resolve(catalog, policy, std::vector<std::int64_t>(base.begin(), base.end()));
    std::set<int> out;
    for (std::int64_t b : got) out.insert(static_cast<int>(b));
    return out;
}

// The template's preset setting as a list of names: a text gives itself, an absent or
// false value nothing, a list its elements.
core::Json preset_list(const core::Json& cfg) {
    core::Json out = core::Json::array();
    auto it = cfg.find("preset");
    if (it == cfg.end()) return out;
    if (it->is_string()) {
        out.push_back(*it);
    } else if (it->is_array()) {
        out = *it;
    } else if (core::truthy(*it)) {
        throw core::ValueError("restriction preset must be a name or a list of names");
    }
    return out;
}

// Skips a name already listed, so a template that names "no_water" itself does not get it twice.
void add_preset(core::Json& presets, const char* name) {
    if (std::find(presets.begin(), presets.end(), core::Json(name)) == presets.end()) {
        presets.push_back(name);
    }
}

// A victory-settings text: absent or null gives the empty text.
std::string victory_text(const core::Json& vic, const char* key) {
    auto it = vic.find(key);
    if (it == vic.end() || it->is_null()) return {};
    if (!it->is_string()) throw core::ValueError(std::string("victory setting \"") + key + "\" must be a text");
    return it->get<std::string>();
}

}  // namespace

namespace detail {

// Tries one offset after another, since the block is known only by its shape and the order of its
// colours. The scan goes on after a hit because the callers cut and overwrite bytes at the place
// found, and a second match would make that place a guess.
std::optional<PlayerInfoBlock> _find_player_info_block(std::string_view mid,
                                                       const std::vector<int>& colors) {
    const std::size_t n = colors.size();
    const std::size_t len = mid.size();
    std::optional<PlayerInfoBlock> found;
    // The shortest block has 3 bytes per entry plus the closing byte, so three colours need at
    // least 10 bytes.
    if (len <= 3 * n) return std::nullopt;
    for (std::size_t start = 0; start + 3 * n + 1 <= len; ++start) {
        auto b = block_at(mid, start, n);
        if (!b) continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) same = b->entries[i].color == colors[i];
        if (!same) continue;
        if (found) return std::nullopt;  // ambiguous: counts as not found
        found = std::move(b);
    }
    return found;
}

// Steps back from the block one oracle unit at a time to find where the run starts, and keeps the
// run and everything behind it. With the block at 40 and units at 35 and 30, p ends at 30 and the
// block moves to 18: 8 zero bytes plus the 10 bytes of the run.
void _strip_middle_events(H4CMap& map, const std::vector<int>& header_colors) {
    const Bytes& mid = map.middle;
    const auto block = _find_player_info_block(mid, header_colors);
    if (!block) throw core::FormatError("events strip: player_info block not found");
    std::size_t p = block->start;
    // The size test has to come first: p is unsigned, and the subtraction would wrap around near
    // the start.
    while (p >= ORACLE_UNIT.size() &&
           std::string_view(mid).substr(p - ORACLE_UNIT.size(), ORACLE_UNIT.size()) == ORACLE_UNIT) {
        p -= ORACLE_UNIT.size();
    }
    if (p == block->start) throw core::FormatError("events strip: oracle run not found");
    // The run opens the section, so there is no head to replace.
    if (p == 0) return;
    map.middle = Bytes(8, '\0') + mid.substr(p);
}

// Matches entries by colour, not by position: the new block follows the order of `want_colors`,
// and scaffold entries for other colours are dropped. `original_colors` must be the colours the
// block holds now, or it is not found.
void _fit_middle_player_info(H4CMap& map, const std::vector<int>& original_colors,
                             const std::vector<int>& want_colors) {
    const Bytes& mid = map.middle;
    const auto block = _find_player_info_block(mid, original_colors);
    if (!block) {
        const std::string name = map.scenario ? map.scenario->name : std::string();
        throw core::FormatError("additional_player_info block not found (template '" + name +
                                "' layout changed?)");
    }
    std::map<int, Bytes> have;
    for (const auto& e : block->entries) have[e.color] = e.bytes;
    Bytes entries;
    for (int c : want_colors) {
        auto it = have.find(c);
        if (it != have.end()) {
            Bytes e = it->second;
            // Only the last byte, the AI strength, changes; the flag and its optional two bytes
            // carry over.
            e.back() = static_cast<char>(AI_STRENGTH_MAX);
            entries += e;
        } else {
            // A colour the scaffold lacks gets the short form, for example 05 00 02 for colour 5.
            entries.push_back(static_cast<char>(c));
            entries.push_back('\0');
            entries.push_back(static_cast<char>(AI_STRENGTH_MAX));
        }
    }
    map.middle = mid.substr(0, block->start) + entries + mid.substr(block->end);
}

// Tiles and elevation are cut at the length of one level, which keeps the level stored first.
// Objects carry their own level, so they are filtered one by one and those on level 0 keep their
// order.
void _drop_underground(H4CMap& map) {
    ScenarioMap& sm = scenario_of(map);
    // A copy, because map.geo is replaced at the end with a value built from g.map_size.
    const grid::map_geometry::MapGeometry g =
        map.geo ? *map.geo
                : grid::map_geometry::MapGeometry(static_cast<int>(sm.map_size),
                                            static_cast<int>(sm.num_levels));
    if (static_cast<std::int64_t>(map.tiles.size()) > g.tiles_per_level) {
        map.tiles.resize(static_cast<std::size_t>(g.tiles_per_level));
    }
    const auto per_level = static_cast<std::size_t>(*grid::map_geometry::elevation_by_size(g.map_size));
    if (map.elevation.size() > per_level) map.elevation.resize(per_level);
    std::vector<Bytes> kept;
    for (auto& rec : map.objects) {
        if (H4CMap::object_xy(rec).level == 0) kept.push_back(std::move(rec));
    }
    map.objects = std::move(kept);
    map.num_objects = static_cast<std::int64_t>(map.objects.size());
    map._objects_dirty = true;
    sm.num_levels = 1;
    map.geo.emplace(g.map_size, 1);
}

// The order of the three stages matters: reference bans and template bans are joined first, and
// the policies run on the union. Run earlier, a policy's renewed permission could be undone by a
// preset that bans the same bit.
SettingsResult _apply_restrictions(H4CMap& map, const Template& t, bool arena_settings,
                                   const AvailabilityResolver& resolve_availability) {
    // Reference bans first.
    const mr::Bans etalon = mr::load_etalon();
    std::set<int> ban_a(etalon.artifacts.begin(), etalon.artifacts.end());
    std::set<int> ban_s(etalon.skills.begin(), etalon.skills.end());
    std::set<int> ban_p(etalon.spells.begin(), etalon.spells.end());

    // The template's presets and ban lists, with the water and arena presets added.
    core::Json cfg = t.restrictions.is_object() ? t.restrictions : core::Json::object();
    core::Json presets = preset_list(cfg);
    if (!t.has_water) add_preset(presets, "no_water");
    if (arena_settings) add_preset(presets, "arena");
    // Stored back as a list even if the template gave a single name, so that the added presets are
    // resolved together with it.
    if (!presets.empty()) cfg["preset"] = presets;
    if (!cfg.empty()) {
        const mr::Bans bans = mr::resolve_bans(cfg);
        ban_a.insert(bans.artifacts.begin(), bans.artifacts.end());
        ban_s.insert(bans.skills.begin(), bans.skills.end());
        ban_p.insert(bans.spells.begin(), bans.spells.end());
    }

    // Availability policies forbid more or allow again.
    if (!t.availability.empty()) {
        // Needed only when the template has policies; without them an empty resolver is accepted.
        if (!resolve_availability) throw core::InternalError("no availability resolution given");
        ban_a = resolved(resolve_availability, reference::ARTIFACTS(), t.availability, "artifacts", ban_a);
        ban_s = resolved(resolve_availability, reference::SKILLS(), t.availability, "skills", ban_s);
        ban_p = resolved(resolve_availability, reference::SPELLS(), t.availability, "spells", ban_p);
    }

    SettingsResult out;
    out.banned_spell_bits = ban_p;
    // An artifact bit with no keyword is left out of the returned subtypes, but it stays in ban_a
    // and is still passed on for the restriction block.
    const auto bit2kw = mr::artifact_keywords(mr::kept_tables().artifacts);
    for (int b : ban_a) {
        auto it = bit2kw->find(b);
        if (it != bit2kw->end() && !it->second.empty()) out.banned_artifact_subtypes.insert(it->second);
    }

    // A missing block is only reported here, not thrown, so the later steps can still get the ban
    // sets.
    if (!mr::detail::find_carryover_in(map.middle)) {
        core::console() << "restrictions not written: the map has no restriction block\n";
    }
    map.middle = mr::apply_restrictions_to_middle(map.middle, as_list(ban_a), as_list(ban_s),
                                                  as_list(ban_p), etalon.placeable_artifacts);
    return out;
}

bool _stamp_seed_enabled() {
    std::filesystem::path folder;
    {
        // The folder is copied under the lock, and the file lookup runs after it is released.
        std::lock_guard lock(switch_mutex);
        folder = switch_folder_override.empty() ? core::program_dir() : switch_folder_override;
    }
    // With an error code, exists() returns false on a failed lookup instead of throwing, so
    // stamping then stays on.
    std::error_code ec;
    return !std::filesystem::exists(folder / "seed_stamp_off", ec);
}

void set_seed_switch_folder_for_tests(const std::filesystem::path& folder) {
    std::lock_guard lock(switch_mutex);
    switch_folder_override = folder;
}

}  // namespace detail

// Asks for the scenario first, so a document without one fails before any edit.
SettingsResult apply(H4CMap& map, const Template& t, const SettingsOptions& options,
                     const AvailabilityResolver& resolve_availability) {
    ScenarioMap& sm0 = scenario_of(map);
    std::vector<int> scaffold_colors;
    for (const auto& slot : sm0.players) scaffold_colors.push_back(static_cast<int>(slot.color));

    // Fit the levels and the middle section first, while they still describe the scaffold.
    if (!t.has_underground && sm0.num_levels > 1) detail::_drop_underground(map);
    // Must run before the fit: both calls find the block by the scaffold's colours, which the fit
    // replaces with the template's.
    detail::_strip_middle_events(map, scaffold_colors);
    detail::_fit_middle_player_info(map, scaffold_colors, t.players);
    ScenarioMap& sm = scenario_of(map);

    // Player slots in the template's order; a reused slot keeps its other fields.
    std::map<std::int64_t, PlayerSlot> by_color;
    // If two scaffold slots share a colour, the later one wins.
    for (const auto& slot : sm.players) by_color[slot.color] = slot;
    std::vector<PlayerSlot> slots;
    for (int c : t.players) {
        auto it = by_color.find(c);
        PlayerSlot slot = it != by_color.end() ? it->second : PlayerSlot{c, true, false, 0, 0};
        slot.human_capable = true;
        slots.push_back(slot);
    }
    sm.players = std::move(slots);

    // Alignments from the factions of the player zones.
    const auto& factions = options.zone_faction;
    auto faction_bit = [&](const ZoneId& z) {
        auto it = factions.find(z);
        return it == factions.end() ? 0 : align_bit(it->second);
    };
    const std::vector<ZoneId> player_zones = t.player_zones();
    // In a mirror template every slot gets the faction bit of the first player zone; otherwise
    // each slot takes the bit of the zone its colour owns.
    if (t.kind == "mirror") {
        const int bit = player_zones.empty() ? 0 : faction_bit(player_zones.front());
        if (bit != 0) {
            for (auto& slot : sm.players) {
                slot.custom_alignments = true;
                slot.alignments_mask = bit;
            }
        }
    } else {
        // Turns zone -> owner around to look zones up by colour. For a colour that owns several
        // player zones, the last in player_zones order counts.
        std::map<int, ZoneId> zone_of_owner;
        for (const auto& z : player_zones) {
            auto it = options.zone_owner.find(z);
            if (it != options.zone_owner.end()) zone_of_owner.insert_or_assign(it->second, z);
        }
        for (auto& slot : sm.players) {
            auto it = zone_of_owner.find(static_cast<int>(slot.color));
            if (it == zone_of_owner.end()) continue;
            if (const int bit = faction_bit(it->second); bit != 0) {
                slot.custom_alignments = true;
                slot.alignments_mask = bit;
            }
        }
    }

    // Teams: bit i for the player in slot position i.
    std::vector<TeamInfo> teams;
    for (const auto& team : t.teams) {
        // Bits follow the position in t.players, not the colour: with players {0, 3, 5}, team {3,
        // 5} has positions 1 and 2 and gives 2 | 4 = 6.
        std::int64_t mask = 0;
        for (int c : team) {
            auto pos = std::find(t.players.begin(), t.players.end(), c);
            if (pos == t.players.end()) {
                throw core::ValueError("team colour " + std::to_string(c) +
                                       " is not among the template's players");
            }
            mask |= std::int64_t{1} << (pos - t.players.begin());
        }
        teams.push_back(TeamInfo{mask});
    }
    sm.teams = std::move(teams);

    sm.name = (options.name_override && !options.name_override->empty()) ? *options.name_override
                                                                          : t.name;
    sm.description = t.description;
    // The description was just reset to the template's text, so seed lines do not pile up when
    // settings are applied again.
    if (detail::_stamp_seed_enabled() && options.seed) {
        sm.description += "\n\n[seed: " + core::to_string(*options.seed) + "]";
    }

    const core::Json vic = t.victory.is_object() ? t.victory : core::Json::object();
    auto standard = vic.find("standard");
    // Standard victory stays on unless the template turns it off with a false value.
    sm.standard_victory_enabled = (standard == vic.end() || core::truthy(*standard)) ? 1 : 0;
    const std::string vt = victory_text(vic, "victory_text");
    const std::string lt = victory_text(vic, "loss_text");
    // An empty text clears the field, so a condition text of the scaffold does not survive.
    sm.victory_condition = vt.empty() ? std::nullopt : std::optional(TextBlock{vt});
    sm.loss_condition = lt.empty() ? std::nullopt : std::optional(TextBlock{lt});

    // The multiplayer byte exists from scenario version 29 on.
    if (t.multiplayer) {
        // Raises an older version to 29 and keeps a newer one: 27 becomes 29, 31 stays 31.
        sm.scenario_version = std::max<std::int64_t>(sm.scenario_version, 29);
        sm.intended_for_multiplayer = 1;
    }

    return detail::_apply_restrictions(map, t, options.arena_settings, resolve_availability);
}

}  // namespace brimsolt::mapfile::map_settings
