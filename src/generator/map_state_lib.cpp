// The context's link to the process-wide object record library: the library is built once
// for the process, and each generation makes the same edits to its index by type (the edits
// are described in lib_edits.hpp).
#include <memory>
#include <mutex>

#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "generator/lib_edits.hpp"
#include "generator/shared.hpp"
#include "generator/map_state.hpp"
#include "mapfile/template_lib.hpp"

namespace brimsolt::generator {

namespace {

using mapfile::template_lib::EntryPtr;
using mapfile::template_lib::LibEntry;

std::string subtype_of(const EntryPtr& e) { return e->subtype; }

// A copy of a library entry under another subtype (its record keys follow).
EntryPtr with_subtype(const EntryPtr& e, const std::string& subtype) {
    auto copy = std::make_shared<LibEntry>(*e);
    copy->subtype = subtype;
    core::Json fields = e->json();
    fields["subtype"] = subtype;
    copy->fields = std::make_shared<const core::Json>(std::move(fields));
    return copy;
}

}  // namespace

mapfile::template_lib::TemplateLib& _shared_lib() {
    static std::mutex guard;
    static std::unique_ptr<mapfile::template_lib::TemplateLib> lib;
    std::lock_guard<std::mutex> lock(guard);
    // A failed build stores nothing, so the next generation tries again.
    if (!lib) lib = std::make_unique<mapfile::template_lib::TemplateLib>();
    return *lib;
}

void MapState::_prepare_lib() {
    lib = &_shared_lib();
    lib_edits::drop_synthesised(lib->by_type, [](const EntryPtr& e) { return e->path; });
    lib_edits::add_box_subtypes(lib->by_type, data::catalog::SELECTION(), subtype_of, with_subtype);
}

void MapState::_prepare_lib_quests() {
    lib_edits::add_hut_quests(lib->by_type, data::catalog::SELECTION(), subtype_of, with_subtype);
}

std::int64_t MapState::_filter_disabled_objects() {
    return lib_edits::filter_disabled(lib->by_type, data::catalog::SELECTION(), subtype_of);
}

void MapState::each_library_record(
    const std::function<void(const std::string& blob, const core::Json& fields)>& visit) const {
    if (!lib) throw core::InternalError("the context has no record library");
    for (const auto& [type, entries] : lib->by_type) {
        for (const auto& e : entries) visit(e->blob, e->json());
    }
}

std::string MapState::neutral_record(const std::string& blob) const {
    namespace tl = mapfile::template_lib;
    return tl::strip_player_link(tl::force_neutral_owner(blob));
}

}  // namespace brimsolt::generator
