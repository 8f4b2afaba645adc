// Context entry points of the generation steps whose stages live in the terrain module, and
// the roads step, which does nothing: the road network is reserved and painted by steps of
// its own. The other stages define their entry points beside themselves.
#include "generator/map_generator.hpp"
#include "stages/terrain.hpp"

namespace brimsolt::generator {

void MapState::stage_roads() {}

void MapState::paint_soil() { run_fresh<stages::terrain::TerrainStage>(*this); }

void MapState::blend_terrain() { run_fresh<stages::terrain::BlendStage>(*this); }

}  // namespace brimsolt::generator
