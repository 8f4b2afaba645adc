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

void MapState::stage_fill() { stage_missing("FillStage"); }

void MapState::paint_soil() { run_fresh<stages::terrain::TerrainStage>(*this); }

void MapState::blend_terrain() { run_fresh<stages::terrain::BlendStage>(*this); }

}  // namespace brimsolt::generator
