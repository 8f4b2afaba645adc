// A small world for the pickers: a record library and an object catalogue written into a
// scratch folder from a list of objects, installed as the process's catalogue (selection
// table, footprints and the palette's document) for the life of the world, and a generation
// context that uses the library. The program's own catalogue comes back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/catalog.hpp"
#include "data/footprint_data.hpp"
#include "data/scratch_dir.hpp"
#include "generator/context_fixture.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/decor_palette.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::placement::testing {

using core::Json;
namespace tl = mapfile::template_lib;

// One object of the world. The library record's file is "objects/<core>_<subtype>.bin"
// (without "_<subtype>" for an empty subtype), so its core name is `core`.
struct Obj {
    Obj(std::string core, std::string subtype, std::string biome, std::optional<Json> rec = std::nullopt,
        std::string type = "decorative", bool in_lib = true, bool in_by_core = true) :
        core(std::move(core)), subtype(std::move(subtype)), biome(std::move(biome)), rec(std::move(rec)),
        type(std::move(type)), in_lib(in_lib), in_by_core(in_by_core) {}

    std::string core;
    std::string subtype;
    std::string biome;
    // The catalogue record filed under `core` in by_core; "type" and "subtype" are filled
    // in unless it sets them itself. None: the catalogue has no record for the object.
    std::optional<Json> rec;
    std::string type = "decorative";
    bool in_lib = true;              // false: a catalogue record only
    bool in_by_core = true;          // false: the record is not reachable by core name
    std::string blob;                // record bytes; "rec:<core>" when empty
    std::string path;                // library path; the default above when empty
    std::int64_t size = 50;
};

inline Json offsets(std::initializer_list<std::pair<int, int>> cells) {
    Json out = Json::array();
    for (auto [r, c] : cells) out.push_back({r, c});
    return out;
}

class World {
    // First, so that they outlive the context that refers to them.
    generator::testing::Template tmpl_;
    brimsolt::testing::ScratchDir dir_;
    std::filesystem::path db_path_;

public:
    explicit World(const std::vector<Obj>& objects, generator::testing::Template tmpl = generator::testing::cross()) :
        tmpl_(std::move(tmpl)) {
        Json catalogue{{"objects", Json::array()}, {"by_core", Json::object()}};
        Json records = Json::array();
        for (const Obj& o : objects) {
            if (o.rec) {
                Json rec = *o.rec;
                if (!rec.contains("type")) rec["type"] = o.type;
                if (!rec.contains("subtype")) rec["subtype"] = o.subtype;
                if (o.in_by_core) catalogue["by_core"][o.core] = catalogue["objects"].size();
                catalogue["objects"].push_back(rec);
            }
            if (!o.in_lib) continue;
            records.push_back(Json{{"type", o.type},
                                   {"subtype", o.subtype},
                                   {"biome", o.biome},
                                   {"name", o.core},
                                   {"path", path_of(o)},
                                   {"size", o.size},
                                   {"blob_b64", tl::detail::b64encode(blob_of(o))}});
        }
        db_path_ = dir_.write("catalog_db.json", catalogue.dump());
        data::footprint_data::detail::use_catalog_file(db_path_);
        data::catalog::detail::install(data::catalog::Store(catalogue));
        decor_palette::detail::use_db_file(db_path_);
        lib = std::make_unique<tl::TemplateLib>(dir_.path(), dir_.write("object_lib.pack", tl::detail::make_pack(records)),
                                                tl::Synthesis{});
        db = std::move(catalogue);
        ctx = brimsolt::placement::testing::serviced(generator::testing::make_state(tmpl_));
        ctx->lib = lib.get();
    }
    ~World() {
        const auto program_catalogue = core::program_dir() / "catalog_db.json";
        data::footprint_data::detail::use_catalog_file(program_catalogue);
        data::catalog::detail::install(data::catalog::Store::load(program_catalogue));
        decor_palette::detail::use_db_file(std::nullopt);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static std::string path_of(const Obj& o) {
        if (!o.path.empty()) return o.path;
        return "objects/" + o.core + (o.subtype.empty() ? "" : "_" + o.subtype) + ".bin";
    }
    static std::string blob_of(const Obj& o) { return o.blob.empty() ? "rec:" + o.core : o.blob; }

    // The library entry named `name` (the object's core).
    tl::EntryPtr entry(const std::string& name) const { return lib->by_name.at(name); }
    const std::filesystem::path& db_path() const { return db_path_; }
    generator::testing::Template& tmpl() { return tmpl_; }

    Json db;
    std::unique_ptr<tl::TemplateLib> lib;
    std::unique_ptr<generator::MapState> ctx;
};

// The names of a list of entries.
inline std::vector<std::string> names(const std::vector<tl::EntryPtr>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e->name);
    return out;
}

}  // namespace brimsolt::placement::testing
