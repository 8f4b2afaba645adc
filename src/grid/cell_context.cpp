/*
 * Makes a missing operation fail with an InternalError rather than return a made-up result. A
 * forwarded call can fail in two places: services() throws when nothing is installed, and the
 * CellServices bodies throw when the installed object does not override the operation. The record
 * functions do not go through the services; they throw unless the context overrides them.
 */
#include "grid/cell_context.hpp"

#include <string>

#include "core/errors.hpp"

namespace brimsolt::grid::cell_context {

bool CellServices::graft_visit(Cell, const std::vector<Cell>&) {
    throw core::InternalError(
        "visit grafting (graft_visit of the layout) is not among the installed cell services");
}

bool CellServices::free_at(Cell, const FreeOptions&) const {
    throw core::InternalError(
        "the free-space test (_free of the placement) is not among the installed cell services");
}

std::optional<Cell> CellServices::nearest_free(Cell, const NearestOptions&) const {
    throw core::InternalError(
        "the nearest free spot search (_nearest_free of the placement) is not among the "
        "installed cell services");
}

// install_services() destroys the previous object, so a returned reference must not be kept across
// it.
CellServices& CellContext::services(const char* what) const {
    if (!services_)
        throw core::InternalError(std::string(what) +
                                  " needs cell services, and none are installed on the context");
    return *services_;
}

void CellContext::each_library_record(
    const std::function<void(const std::string&, const core::Json&)>&) const {
    throw core::InternalError(
        "the record library's by_type is not wired to the generation context yet");
}

std::string CellContext::neutral_record(const std::string&) const {
    throw core::InternalError(
        "the record patchers force_neutral_owner and strip_player_link are not wired to the "
        "generation context yet");
}

}  // namespace brimsolt::grid::cell_context
