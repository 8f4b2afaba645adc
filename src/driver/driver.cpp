// The generation driver: the preparation of the context, the fixed table of generation steps
// run under the active gates with progress reports, and the finish of the map document.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/relief.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/pandora.hpp"
#include "stages/grail/grail.hpp"
#include "stages/decor/decor.hpp"
#include "stages/fill/fill.hpp"
#include "stages/links/connections.hpp"
#include "stages/mines/mines.hpp"
#include "stages/towns/towns.hpp"
#include "stages/treasure/loose_resources.hpp"
#include "stages/treasure/rewards.hpp"
#include "stages/treasure/treasure.hpp"
#include "stages/guards/guards.hpp"
#include "stages/links/entrances.hpp"
#include "stages/links/portals.hpp"
#include "stages/mirror/mirror.hpp"
#include "stages/fill/repair_stage.hpp"
#include "stages/roads/gates.hpp"
#include "stages/roads/road_paint.hpp"
#include "stages/roads/road_stages.hpp"
#include "stages/seals/seal_visits.hpp"
#include "stages/seals/seals.hpp"
#include "stages/water/shipyard.hpp"
#include "stages/terrain/terrain.hpp"
#include "stages/water/water.hpp"
#include "stages/water/water_content.hpp"
#include "driver/two_level.hpp"
#include "stages/underground/portals.hpp"

namespace brimsolt::driver {

using generator::After;
using generator::StepTable;
using generator::FlattenElevationStage;
using generator::LandReliefStage;
using generator::MapState;
using generator::MapStateOptions;
using generator::run_fresh;
using generator::is_mirror;
using generator::is_two_level;
using generator::empty_map_document;
using domain::template_::Template;
using mapfile::h4c_map::H4CMap;
using generator::pipeline::Step;

namespace {

std::string quoted_name(const Template& t) { return "'" + t.name + "'"; }

// Every zone of the layout owns cells of the map after the partition: one without any lies
// off the map, and the generation fails naming it.
void check_zones_on_map(const MapState& ctx) {
    // The first pass collects the zones that own at least one cell, and the second looks up each
    // layout zone in that set. The first zone missing, in the order of all_zones, ends the
    // generation.
    std::unordered_set<domain::ZoneId> owning;
    for (const auto& [cell, value] : ctx.region())
        if (value.is_zone()) owning.insert(value.zone_id());
    for (const domain::ZoneId& z : ctx.all_zones) {
        if (owning.contains(z)) continue;
        const auto it = ctx.zc.find(z);
        // The position is an optional part of the message: with an entry at row 12, column 40 the
        // text gains " around (12, 40)", without one it is left out, so the lookup cannot hide the
        // real error.
        const std::string at = it == ctx.zc.end() ? std::string()
                                                  : " around (" + std::to_string(it->second.r) + ", " +
                                                        std::to_string(it->second.c) + ")";
        throw core::ValueError("zone " + z.repr() + " got no cells of the map" + at +
                               ": the other zones take all its room (base_size, weight or layout)");
    }
}

// A generation whose steps left parts of the map unbuilt fails naming each of them, so no
// broken map is handed on as a finished one.
void check_no_faults(const MapState& ctx) {
    if (ctx.faults.empty()) return;
    const auto& role = ctx.template_.level.ug_role;
    // An absent or empty role names the whole map, "under" names the underground level, and any
    // other text counts as the surface.
    const std::string what = !role || role->empty() ? "the map"
                             : *role == "under"     ? "the underground level"
                                                    : "the surface level";
    std::string text = what + " could not be built in full (" + std::to_string(ctx.faults.size()) + " part(s)): ";
    // The separator goes before every fault but the first, so faults "a" and "b" read "(2
    // part(s)): a; b".
    for (std::size_t i = 0; i < ctx.faults.size(); ++i) text += (i ? "; " : "") + ctx.faults[i];
    throw core::ValueError(text);
}

}  // namespace

// Rows are added in the order they are to run, and each After list names rows that already stand
// above it. When moving or adding a stage, keep both the position and the lists right: the
// position gives the order, the lists let generate check it with pipeline::validate.
std::vector<Step> generation_steps(MapState& ctx) {
    using stages::roads::CorridorStage, stages::roads::RoadReserveStage, stages::roads::RoadRoutingStage, stages::roads::RoadPaintStage;
    using stages::decor::DecorStage;
    using stages::fill::FillStage;
    using stages::grail::GrailStage;
    using stages::guards::GuardStage;
    using stages::links::ConnectionsStage, stages::links::GraphPortalStage, stages::links::PortalStage,
        stages::links::EntranceStage;
    using stages::treasure::loose_resources::LooseResourcesWhenAskedStage;
    using stages::mines::MinesStage;
    using stages::mirror::MirrorPortalStage;
    using stages::fill::repair::RepairStage;
    using stages::treasure::rewards::RewardsStage;
    using stages::seals::seal_visits::SealVisitsStage;
    using stages::seals::SealGateBypassStage, stages::seals::SealDiagonalGapsStage, stages::seals::SealFrameStage;
    using stages::terrain::TerrainStage, stages::terrain::BlendStage;
    using stages::towns::TownsStage;
    using stages::treasure::TreasureStage;
    using stages::water::ShipyardStage, stages::water::WaterContentStage;
    using stages::underground::portals::UndergroundGateStage;

    // Each stage names its step and gate; the row names the stages it must follow.
    StepTable t(ctx);
    t.add<TownsStage>();
    t.add<UndergroundGateStage, After<TownsStage>>();
    t.add<CorridorStage, After<TownsStage>>();
    t.add<ShipyardStage, After<TownsStage, UndergroundGateStage, CorridorStage>>();
    t.add<ConnectionsStage, After<TownsStage>>();
    t.add<GraphPortalStage, After<ConnectionsStage>>();
    t.add<MirrorPortalStage, After<ConnectionsStage>>();
    t.add<PortalStage, After<ConnectionsStage>>();
    // Waits for the towns, connections, shipyards and both kinds of portal named here, so the
    // reserve is made once these have run. Mines, and through them the grail, rewards and
    // treasure, come after the reserve.
    t.add<RoadReserveStage, After<TownsStage, ConnectionsStage, ShipyardStage, MirrorPortalStage, PortalStage>>();
    t.add<MinesStage, After<RoadReserveStage>>();
    t.add<GrailStage, After<MinesStage>>();
    t.add<RewardsStage, After<MinesStage, GrailStage>>();
    t.add<TreasureStage, After<RewardsStage>>();
    // The other four predecessors already follow from the chain behind TreasureStage. Naming them
    // keeps the requirement stated here even if a list in the middle of that chain changes.
    t.add<GuardStage, After<TreasureStage, RewardsStage, MinesStage, GrailStage, ConnectionsStage>>();
    t.add<SealVisitsStage, After<GuardStage>>();
    t.add<LooseResourcesWhenAskedStage, After<GuardStage>>();
    // Depends on the reserve alone, yet must stay above FillStage, which names it as a
    // predecessor.
    t.add<RoadRoutingStage, After<RoadReserveStage>>();
    t.add<FillStage, After<TreasureStage, RewardsStage, GuardStage, LooseResourcesWhenAskedStage,
                           RoadRoutingStage, PortalStage, MirrorPortalStage>>();
    t.add<SealGateBypassStage, After<FillStage>>();
    t.add<SealDiagonalGapsStage, After<FillStage>>();
    // Both gap and bypass stages come first; terrain, entrances and repair then wait for the
    // frame.
    t.add<SealFrameStage, After<SealGateBypassStage, SealDiagonalGapsStage>>();
    t.add<TerrainStage, After<FillStage, SealFrameStage>>();
    t.add<RoadPaintStage, After<TerrainStage>>();
    // Painting the roads and blending both need the terrain but do not name each other, so their
    // mutual order rests on the row positions alone.
    t.add<BlendStage, After<TerrainStage>>();
    t.add<EntranceStage, After<FillStage, SealFrameStage>>();
    t.add<RepairStage, After<FillStage, SealFrameStage, EntranceStage>>();
    t.add<DecorStage, After<RepairStage>>();
    t.add<WaterContentStage, After<DecorStage>>();
    t.add<FlattenElevationStage, After<DecorStage>>();
    t.add<LandReliefStage, After<FlattenElevationStage>>();
    // The table is a local that ends with this call, so its steps are moved out instead of copied.
    return std::move(t.steps);
}

H4CMap& MapGenerator::generate(const std::optional<std::set<std::string>>& stages,
                               const generator::pipeline::Progress& progress) {
    MapState& ctx = *state;
    // The mirror copy writes level-1 tiles: a document of one level cannot take them.
    if (is_mirror(ctx.template_) && !ctx.template_.has_underground)
        throw core::ValueError("the mirror template " + quoted_name(ctx.template_) +
                               " has no underground level to copy the surface to");
    // These checks stand before prepare_level, so a failure ends the run before the map document
    // is emptied and the regions are assigned.
    data::catalog::verify_fresh();
    stages::grail::GrailStage::check_template(ctx.template_);
    stages::roads::checked_road_kind(ctx.template_.road_type, ctx.template_.name);
    // An absent set means every gate, but a set that is given and empty is taken as it is and
    // opens none. This must be settled before the steps are built and run, since the run reads it.
    ctx._st = stages ? *stages : MapState::ALL_STAGES();

    prepare_level(ctx);
    // Placed between the level's preparation, which supplies the regions and skeleton, and the
    // first step of the table.
    stages::underground::portals::_reserve_up_gates(ctx);

    const std::vector<Step> steps = generation_steps(ctx);
    // Checks the declared order before any step runs, so a misplaced row cannot leave a half-built
    // map.
    generator::pipeline::validate(steps);
    // The returned total also numbers the two closing reports: with a total of 30, "Finalizing" is
    // 29 of 30 and "Done" is 30 of 30. The callback may be empty, hence the test before each call.
    const std::int64_t total = generator::pipeline::run(steps, *ctx._st, progress, 1, &ctx);
    if (progress) progress(total - 1, total, "Finalizing");

    // Runs after the whole table, so the copy takes the surface with its terrain, roads and
    // decoration already in place.
    if (is_mirror(ctx.template_)) run_fresh<stages::mirror::MirrorStage>(ctx);
    ctx._reorder_guard_objects();
    // The constructors of MapGenerator install this manager; a context from make_context alone
    // lacks it. Its absence is thus a programming error and not a template error.
    if (!ctx.pandora) throw core::InternalError("the context has no Pandora's box manager");
    ctx.pandora->apply(*ctx.map);
    // Checked last, so faults noted during the closing work count too. When it throws, "Done" is
    // not reported and the caller gets no map.
    check_no_faults(ctx);
    if (progress) progress(total, total, "Done");
    return *ctx.map;
}

// The order is fixed by what each call needs: regions before links, both before the check that
// each zone owns cells, and that check before passages and skeleton, so a zone without room fails
// early with a clear message.
void prepare_level(MapState& ctx, std::optional<int> skeleton_span) {
    ctx._filter_disabled_objects();
    ctx._apply_map_settings();
    empty_map_document(*ctx.map);
    ctx._check_zone_centres();
    layout::geometry_regions::assign_regions(ctx);
    layout::geometry_regions::resolve_unrealizable_links(ctx);
    check_zones_on_map(ctx);
    layout::geometry_regions::_build_passages(ctx);
    // Tests whether a span was given, not its value, so a span of 0 still picks the fractal
    // skeleton.
    if (skeleton_span)
        layout::geometry_regions::fractalize(ctx, *skeleton_span);
    else
        layout::geometry_regions::build_walkable(ctx, ctx.FP_SPAN(), ctx.FP_DILATE());
    run_fresh<stages::water::WaterAdopterStage>(ctx);
    // Must come after the water stage, or the native copy would miss the seas it adds.
    ctx.occ().sync_aux(ctx);
}

H4CMap generate_map(Template& tmpl, const MapStateOptions& options) {
    // Writes into the caller's template, where the change stays after the call. An absent or empty
    // option keeps the template's own language.
    if (options.language && !options.language->empty()) tmpl.language = *options.language;
    if (is_two_level(tmpl)) return std::move(driver::two_level::generate_two_level(tmpl, options).map);
    MapGenerator generator(tmpl, options);
    // The empty first argument is an absent set of stages, so all gates are active.
    generator.generate({}, options.progress);
    // The generator ends with this function, so the document is moved out of its context and not
    // returned by reference.
    return std::move(*generator.state->map);
}

}  // namespace brimsolt::driver
