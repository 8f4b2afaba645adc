#include "generator/pending_steps.hpp"

#include <string>

#include "core/errors.hpp"

namespace brimsolt::generator::pending {

namespace {

[[noreturn]] void missing(const char* stage) {
    throw core::InternalError(std::string("the stage ") + stage + " is not built yet");
}

}  // namespace

void seal_visits(MapState&) { missing("SealVisitsStage"); }
void seal_gate_bypass(MapState&) { missing("_seal_gate_bypass"); }
void seal_diagonal_gaps(MapState&) { missing("_seal_diagonal_gaps"); }
void seal_solid_game_frame(MapState&) { missing("_seal_solid_game_frame"); }
void repair(MapState&) { missing("RepairStage"); }

}  // namespace brimsolt::generator::pending
