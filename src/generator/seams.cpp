// Calls of the context into subsystems that are built elsewhere. Each fails plainly with an
// InternalError naming what is missing until its subsystem supplies it; the subsystem that
// builds it removes its block here and defines the function beside its own code.
#include "core/errors.hpp"
#include "generator/map_generator.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::generator {

[[noreturn]] static void missing(const std::string& what) {
    throw core::InternalError(what + " is not built yet");
}

// The object record library (the record pack and its synthesiser).
mapfile::template_lib::TemplateLib& _shared_lib() {
    missing("the object record library (TemplateLib)");
}

// The record library's edits of construction, on the process-wide library (see lib_edits.hpp
// for the algorithms, to be called on the library's by_type).
void MapState::_prepare_lib() { lib = &_shared_lib(); }

void MapState::_prepare_lib_quests() {
    missing("the seer's hut quests of the object record library (TemplateLib)");
}

// The disabled-object filter of the shared library (lib_edits::filter_disabled over its
// by_type with the selection table).
std::int64_t MapState::_filter_disabled_objects() {
    missing("the object record library (TemplateLib)");
}

// The Pandora's box manager.
void MapState::_make_pandora() { missing("the Pandora's box manager (PandoraManager)"); }

}  // namespace brimsolt::generator
