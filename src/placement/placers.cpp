#include "placement/placers.hpp"

#include <cmath>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "domain/objects.hpp"
#include "domain/template.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/pandora.hpp"
#include "placement/quests/bank.hpp"
#include "placement/quests/quest_manager.hpp"
#include "placement/scroll_spells.hpp"
#include "placement/quests/quest.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement {

namespace template_lib = mapfile::template_lib;

// The bank and quest logs, one record a placed bank or quest.
struct PlacementLog {
    std::vector<core::Json> records;
};

const core::OrderedMap<std::string, std::string>& _BANK_KIND_BY_SUBTYPE() {
    static const core::OrderedMap<std::string, std::string> table{{"sub_bone", "hive"}, {"sun_temple", "conservatory"}};
    return table;
}

namespace {

const Cell WORK_SHIFT = grid::map_geometry::MapGeometry::WORK_SHIFT;

// The name of a failure's kind, as the fallback line shows it.
std::string failure_kind(const std::exception& e) {
    if (dynamic_cast<const core::ValueError*>(&e)) return "ValueError";
    if (dynamic_cast<const core::LookupError*>(&e)) return "LookupError";
    if (dynamic_cast<const core::FormatError*>(&e)) return "FormatError";
    if (dynamic_cast<const core::InternalError*>(&e)) return "InternalError";
    if (dynamic_cast<const core::IoError*>(&e)) return "IoError";
    return "Error";
}

std::optional<domain::RegionValue> region_at(const MapState& ctx, int row, int col) {
    const auto it = ctx.region().find(Cell{row, col});
    if (it == ctx.region().end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> zone_faction(const MapState& ctx, const ZoneId& z) {
    const auto it = ctx.zone_faction.find(z);
    if (it == ctx.zone_faction.end()) return std::nullopt;
    return it->second;
}

std::string template_language(const MapState& ctx) {
    return ctx.template_.language.empty() ? std::string("en") : ctx.template_.language;
}

// The visit offset of a seer's hut of the subtype, (0, 1) when it has none.
Cell hut_visit(const MapState& ctx, const std::string& sub) {
    return ctx._visit_offset("seers_hut", sub).value_or(Cell{0, 1});
}

// The catalogue's library entry of a named object, or null.
EntryPtr catalog_entry(const std::string& type_name, std::string_view name) {
    auto found = data::catalog::entry_by_name(type_name, std::string(name));
    if (!found) return nullptr;
    auto e = std::make_shared<template_lib::LibEntry>();
    e->type = type_name;
    if (const auto it = found->find("subtype"); it != found->end() && it->is_string()) e->subtype = it->get<std::string>();
    if (const auto it = found->find("path"); it != found->end() && it->is_string()) e->path = it->get<std::string>();
    e->fields = std::make_shared<const core::Json>(*found);
    return e;
}

core::Json cell_json(Cell c) { return core::Json::array({c.r, c.c}); }

void append_log(std::shared_ptr<PlacementLog>& log, core::Json record) {
    if (!log) log = std::make_shared<PlacementLog>();
    log->records.push_back(std::move(record));
}

// The quest's guard value: the selection value of its hut, else the number after the last
// "_" of the subtype; absent when neither gives one.
std::optional<std::int64_t> quest_guard_value(const std::string& sub) {
    if (const data::catalog::SelectionEntry* sel = data::catalog::selection("seers_hut", sub);
        sel && sel->value.is_number() && sel->value.get<double>() != 0)
        return sel->value.get<std::int64_t>();
    const std::string tail = sub.substr(sub.rfind('_') + 1);
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(tail);
}

}  // namespace

// ---------------------------------------------------------------- the typed placer

bool _place(MapState& ctx, const std::string& type_name, int row, int col, const PlaceOptions& o) {
    const Cell cell{row, col};
    // Where a guard may not stand.
    if (domain::objects::is_guard(type_name)) {
        if (!o.gate_guard && ctx.no_guard_cells && ctx.no_guard_cells->contains(cell)) return false;
        if (ctx.water_cells().contains(cell) && !o.water_guard) return false;
    }
    // The entry.
    EntryPtr entry = o.entry;
    if (!entry) {
        template_lib::Filter filter = o.filter;
        if (!filter.soil && !o.any_soil) filter.soil = ctx._cell_soil(row, col);
        if (!ctx.lib) throw core::InternalError("the object record library (TemplateLib) is not set on the context");
        entry = ctx.lib->get(type_name, ctx.rng, filter);
    }
    if (!entry) return false;
    // The entry's subtype.
    const std::string sub = entry->subtype;
    // The writer's options for the entry as it stands.
    const auto writer = [&](bool check_only) -> PlaceBlobOptions {
        return {.fp = data::catalog::footprint_radius(type_name, sub),
                .kind = type_name,
                .visit = _entry_visit(ctx, entry, type_name, sub),
                .subtype = sub,
                .entry = entry,
                .no_graft = o.no_graft,
                .corridor = o.corridor,
                .check_only = check_only};
    };
    // Coastal objects must be reachable. The walk is dear and the writer refuses most shore
    // cells on cheap local tests, so those are asked first where they leave nothing behind (no
    // pile cells to graft) and nothing between them and the writer draws (no scroll spell, no
    // special placer).
    if (const data::catalog::CatalogObject cat(entry->json()); cat.coastal()) {
        const bool plain = !cat.pile_cells() && !scroll_spells::is_scroll(entry->blob) &&
                           type_name != "pandoras_box" && type_name != "seers_hut";
        if (plain && !_place_blob(ctx, entry->blob, row, col, writer(true))) return false;
        if (!visit_guard_reachable(ctx, entry, row, col, type_name, true)) return false;
    }
    // A scroll gets a random spell on a copy of its entry.
    if (scroll_spells::is_scroll(entry->blob)) {
        static const scroll_spells::Banned NONE;
        auto spelled = scroll_spells::randomize(entry->blob, sub, ctx.rng,
                                                ctx.banned_spell_bits ? *ctx.banned_spell_bits : NONE);
        // A scroll whose every spell is banned must not be placed.
        if (!spelled) return false;
        auto copy = std::make_shared<template_lib::LibEntry>(*entry);
        copy->blob = std::move(*spelled);
        entry = std::move(copy);
    }
    // Special placers.
    if (type_name == "pandoras_box") return _place_pandora(ctx, entry, row, col, sub, o.no_graft, o.corridor);
    if (type_name == "seers_hut" && sub.starts_with("quest_"))
        return _place_quest(ctx, entry, row, col, sub, o.no_graft, o.corridor);
    if (type_name == "seers_hut" && _BANK_KIND_BY_SUBTYPE().contains(sub))
        return _place_bank(ctx, entry, row, col, sub, o.no_graft, o.corridor);
    // The writer.
    if (!_place_blob(ctx, entry->blob, row, col, writer(false))) return false;
    // A guard's seat and record.
    if (domain::objects::is_guard(type_name)) {
        ctx.seat_guard(cell);
        const int gr = row - WORK_SHIFT.r;
        const int gc = col - WORK_SHIFT.c;
        std::optional<Bytes> record;
        if (!o.army.empty() && MapState::SPECIFIC_GUARDS) {
            try {
                record = monster_army::build_compact_monster(gr, gc, o.army);
            } catch (const std::exception& e) {
                core::console() << "    !! guard at (" << gr << ", " << gc << "): specific army failed ("
                                << failure_kind(e) << ": " << e.what() << ") \u2014 placing a level-rolled monster\n";
            }
        }
        if (!record) record = template_lib::patch_xy(entry->blob, gr, gc);
        ctx.map->objects.back() = *record;
        // The placed-object record holds what went into the map.
        ctx.objects.back().blob = *record;
    }
    // Unique-once objects.
    if (MapState::UNIQUE_ONCE_TYPES().count(type_name)) ctx.placed_unique.insert({type_name, sub});
    return true;
}

// ---------------------------------------------------------------- special placers

bool _place_pandora(MapState& ctx, const EntryPtr& e, int row, int col, const std::string& sub, bool no_graft,
                    const CellSet* corridor) {
    // Reward and value.
    const data::catalog::SelectionEntry* sel = data::catalog::selection("pandoras_box", sub);
    if (!sel || sel->reward.is_null()) return false;
    const double value = sel->value.is_number() ? sel->value.get<double>() : 0.0;
    // Zone and faction.
    const auto region = region_at(ctx, row, col);
    const std::optional<ZoneId> z = region ? region->zone() : std::nullopt;
    const domain::zone::Zone* zdef = nullptr;
    if (z)
        if (const auto it = ctx.template_.zones.find(*z); it != ctx.template_.zones.end()) zdef = &it->second;
    std::optional<std::string> faction;
    if (zdef && zdef->neutral_zone)
        faction = ctx.rng.choice(generator::FACTIONS());
    else if (z)
        faction = zone_faction(ctx, *z);
    // The event and the box record.
    if (!ctx.pandora) throw core::InternalError("the Pandora's box manager (PandoraManager) is not set on the context");
    const auto box = ctx.pandora->make_box(sel->reward, value, row, col, faction);
    if (!box) return false;
    // The box; a refused box takes its event back.
    if (!_place_blob(ctx, *box, row, col,
                     {.fp = data::catalog::footprint_radius("pandoras_box", sub),
                      .kind = "pandoras_box",
                      .visit = Cell{0, 0},
                      .subtype = sub,
                      .entry = e,
                      .no_graft = no_graft,
                      .corridor = corridor})) {
        ctx.pandora->events.pop_back();
        return false;
    }
    // A mirror map copies the box's event: remember the record and its event.
    if (ctx.template_.kind == "mirror")
        ctx._mirror_pandora.push_back({generator::ObjectRef::last_of(ctx.map->objects), ctx.pandora->events.back().first});
    return true;
}

bool _place_bank(MapState& ctx, const EntryPtr&, int row, int col, const std::string& sub, bool, const CellSet*) {
    // Kind, zone and faction.
    const auto kind_it = _BANK_KIND_BY_SUBTYPE().find(sub);
    const auto region = region_at(ctx, row, col);
    if (kind_it == _BANK_KIND_BY_SUBTYPE().end() || !region || !region->is_zone()) return false;
    const std::string& kind = kind_it->second;
    const ZoneId z = region->zone_id();
    const auto faction = zone_faction(ctx, z);
    if (!faction || faction->empty()) return false;
    // The manager and the hut entry.
    if (!caches(ctx).bank_mgr) caches(ctx).bank_mgr = std::make_shared<placement::quests::bank::BankManager>(ctx.rng, template_language(ctx));
    const EntryPtr hut = catalog_entry("seers_hut", placement::quests::quest::detail::_bank_catalog_name(kind));
    // The spot.
    const auto spot = _spot_guarded(ctx, z, "seers_hut",
                                    {.pad = placement::quests::quest::PLACE_PAD, .near = Cell{row, col}, .subtype = sub, .entry = hut});
    if (!spot) return false;
    // The bank.
    const auto bank = caches(ctx).bank_mgr->make_bank(kind, spot->r, spot->c, *faction);
    if (!bank) return false;
    // The hut.
    if (!_place_blob(ctx, bank->blob, spot->r, spot->c,
                     {.kind = "seers_hut", .visit = hut_visit(ctx, sub), .subtype = sub, .entry = hut}))
        return false;
    // Clearance, guard target and log.
    _mark_clear(ctx, spot->r, spot->c, placement::quests::quest::REWARD_CLEAR_RADIUS);
    placement::guard_calc::register_(ctx, *spot, static_cast<double>(bank->value), z);
    core::Json rec = core::Json::object();
    rec["zone"] = z.to_json();
    rec["kind"] = kind;
    rec["faction"] = *faction;
    rec["cell"] = cell_json(*spot);
    rec["level"] = bank->level;
    rec["value"] = bank->value;
    rec["reward"] = bank->reward_text;
    append_log(placement::caches(ctx).bank_log, std::move(rec));
    return true;
}

bool _place_quest(MapState& ctx, const EntryPtr&, int row, int col, const std::string& sub, bool, const CellSet*) {
    // The manager, made at the first quest hut.
    if (!ctx.quest_mgr) {
        auto pool = placement::quests::quest::artifact_pool(ctx);
        core::OrderedMap<int, Bytes> huts;
        for (const auto& [soil, blob] : placement::quests::quest::detail::_load_hut_blobs()) huts.insert_or_assign(soil, blob);
        caches(ctx).quest_huts = huts;
        if (pool.empty() || huts.empty())
            ctx.quest_mgr = std::shared_ptr<placement::quests::quest::QuestManager>();
        else
            ctx.quest_mgr = std::make_shared<placement::quests::quest::QuestManager>(std::move(pool), ctx.rng, template_language(ctx));
    }
    placement::quests::quest::QuestManager* mgr = ctx.quest_mgr->get();
    if (!mgr) return false;
    // Zone and faction.
    const auto region = region_at(ctx, row, col);
    if (!region || !region->is_zone()) return false;
    const ZoneId z = region->zone_id();
    const auto faction = zone_faction(ctx, z);
    // Guard value; a subtype that gives none is skipped.
    const auto guard = quest_guard_value(sub);
    if (!guard) {
        core::console() << "    !! quest hut " << sub
                        << ": no guard value (no selection value, no number after the last '_') \u2014 skipped\n";
        return false;
    }
    // Hut record, its subtype and catalogue entry.
    const int soil = ctx._zone_soil(z);
    const auto& huts = *caches(ctx).quest_huts;
    const Bytes& hut_blob = huts.contains(soil) ? huts.at(soil) : huts.begin()->second;
    const std::string hut_sub = placement::quests::quest::detail::_subtype_of(hut_blob);
    const EntryPtr hut = catalog_entry("seers_hut", placement::quests::quest::detail::_soil_folder(soil));
    // The hut's spot.
    const auto spot = _spot_guarded(
        ctx, z, "seers_hut", {.pad = placement::quests::quest::PLACE_PAD, .near = Cell{row, col}, .subtype = hut_sub, .entry = hut});
    if (!spot) return false;
    // Reward and quest.
    const placement::quests::quest::Reward reward = placement::quests::quest::roll_reward(ctx.rng, faction, *guard);
    std::set<std::string> exclude;
    for (const auto& [type, subtype] : ctx.placed_unique)
        if (type == "artifact") exclude.insert(subtype);
    const auto q = mgr->make_quest(hut_blob, spot->r, spot->c, reward, faction, 0, exclude);
    if (!q) return false;
    // The hut; a refused hut releases its artifact.
    if (!_place_blob(ctx, q->hut_blob, spot->r, spot->c,
                     {.kind = "seers_hut",
                      .visit = hut_visit(ctx, hut_sub),
                      .subtype = hut_sub,
                      .entry = hut,
                      .record_subtype = sub})) {
        mgr->used_artifacts.erase(q->artifact.subtype);
        return false;
    }
    // Clearance and the hut's guard cells.
    _mark_clear(ctx, spot->r, spot->c, placement::quests::quest::REWARD_CLEAR_RADIUS);
    const auto& offsets = data::catalog::guard_offsets_for("seers_hut", hut_sub);
    if (!offsets.empty()) {
        ctx.cell_guardcells().insert_or_assign(*spot, offsets);
        for (const Cell& g : offsets) {
            const Cell c{spot->r - 1 + g.r, spot->c - 1 + g.c};
            if (ctx.geo().in_diamond(c.r, c.c)) layout::geometry_regions::graft_visit(ctx, c);
        }
    }
    // The wanted artifact, guarded, at least 10 cells away when it can be.
    if (!ctx.banned_artifact_subtypes) ctx.banned_artifact_subtypes.emplace();
    const std::string& art = q->artifact.subtype;
    auto art_spot = _spot_guarded(ctx, z, "artifact",
                                  {.pad = placement::quests::quest::PLACE_PAD, .subtype = art, .min_from = std::pair{Cell{row, col}, 10.0}});
    if (!art_spot) art_spot = _spot_guarded(ctx, z, "artifact", {.pad = placement::quests::quest::PLACE_PAD, .subtype = art});
    core::Json art_cell = nullptr;
    PlaceOptions art_options;
    art_options.filter.subtype = art;
    if (art_spot && _place(ctx, "artifact", art_spot->r, art_spot->c, art_options)) {
        _mark_clear(ctx, art_spot->r, art_spot->c, placement::quests::quest::REWARD_CLEAR_RADIUS);
        const auto [stacks, level] = placement::guard_calc::stacks(ctx, static_cast<double>(q->guard_value), z);
        (void)level;
        ctx.seat_guard(*art_spot);
        ctx.map->add_object(monster_army::build_compact_monster(art_spot->r - 1, art_spot->c - 1, stacks));
        ctx.banned_artifact_subtypes->insert(art);
        art_cell = cell_json(*art_spot);
    }
    // Log.
    core::Json rec = core::Json::object();
    rec["zone"] = z.to_json();
    rec["seer"] = q->seer;
    rec["hut"] = cell_json(Cell{row, col});
    rec["guard"] = q->guard_value;
    rec["artifact"] = q->artifact_name;
    rec["artifact_cell"] = art_cell;
    rec["reward"] = q->reward_text;
    append_log(placement::caches(ctx).quest_log, std::move(rec));
    return true;
}

}  // namespace brimsolt::placement
