// The context's entry points of the stages of the generation steps: each makes a new stage
// and runs it on the context. A wrapper whose stage is not built yet fails plainly; the
// subsystem that builds the stage removes the wrapper's block here and defines it beside
// the stage, as run_fresh<TheStage>(*this).
#include "core/errors.hpp"
#include "domain/template.hpp"
#include "generator/map_generator.hpp"
#include "stages/terrain.hpp"

namespace brimsolt::generator {

namespace {

[[noreturn]] void stage_missing(const char* stage) {
    throw core::InternalError(std::string("the stage ") + stage + " is not built yet");
}

}  // namespace

void MapState::stage_roads() {}

void MapState::stage_loose_resources() {
    bool wanted = false;
    for (const ZoneId& z : all_zones) {
        if (template_.zone(z).loose_resources > 0) {
            wanted = true;
            break;
        }
    }
    if (!wanted) return;
    stage_missing("LooseResourcesStage");
}

void MapState::stage_towns() { stage_missing("TownsStage"); }

void MapState::stage_mines() { stage_missing("MinesStage"); }

void MapState::stage_grail() { stage_missing("GrailStage"); }

void MapState::stage_rewards() { stage_missing("RewardsStage"); }

void MapState::stage_treasure() { stage_missing("TreasureStage"); }

void MapState::paint_soil() { run_fresh<stages::terrain::TerrainStage>(*this); }

void MapState::blend_terrain() { run_fresh<stages::terrain::BlendStage>(*this); }

}  // namespace brimsolt::generator
