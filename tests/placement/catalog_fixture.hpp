// A small synthetic catalogue and record library for the placement tests: a hut with a
// door below its two-cell body, a guarded mine, a campfire, a rock, a coastal shipyard, two
// artifacts, a monster and two Pandora's boxes. Installed for the life of the test suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/paths.hpp"
#include "data/catalog.hpp"
#include "data/footprint_data.hpp"
#include "mapfile/template_lib.hpp"

namespace brimsolt::placement::testing {

namespace fs = std::filesystem;
using mapfile::template_lib::EntryPtr;
using mapfile::template_lib::LibEntry;
using mapfile::template_lib::TemplateLib;

inline const fs::path CATALOG = fs::path(BRIMSOLT_FIXTURES) / "placement" / "catalog_db.json";

// A record: a zero position header and a tail naming the object.
inline std::string record(const std::string& tail) { return std::string(12, '\0') + tail; }

struct WithCatalogue : ::testing::Test {
    static void SetUpTestSuite() {
        data::footprint_data::detail::use_catalog_file(CATALOG);
        data::catalog::detail::install(data::catalog::Store::load(CATALOG));
    }
    // The program's own catalogue comes back for the suites that follow.
    static void TearDownTestSuite() {
        const fs::path program_catalogue = core::program_dir() / "catalog_db.json";
        data::footprint_data::detail::use_catalog_file(program_catalogue);
        data::catalog::detail::install(data::catalog::Store::load(program_catalogue));
    }

    // A library entry of the catalogue's object.
    static EntryPtr entry(const std::string& type, const std::string& subtype = "", const std::string& tail = "") {
        auto e = std::make_shared<LibEntry>();
        e->type = type;
        e->subtype = subtype;
        e->name = type + subtype;
        e->path = "objects/" + type + (subtype.empty() ? "" : "_" + subtype) + ".bin";
        e->blob = record(tail.empty() ? type + "|" + subtype : tail);
        core::Json fields = core::Json::object();
        fields["type"] = type;
        fields["subtype"] = subtype;
        fields["name"] = e->name;
        fields["path"] = e->path;
        e->fields = std::make_shared<const core::Json>(std::move(fields));
        return e;
    }

    // A library of the given entries, read from a pack written for it.
    static std::unique_ptr<TemplateLib> library(const std::vector<EntryPtr>& entries) {
        core::Json records = core::Json::array();
        for (const EntryPtr& e : entries) {
            core::Json r = e->json();
            r["blob_b64"] = mapfile::template_lib::detail::b64encode(e->blob);
            records.push_back(r);
        }
        const fs::path dir = fs::temp_directory_path() / ("brimsolt_placement_lib_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path pack = dir / "object_lib.pack";
        std::ofstream(pack, std::ios::binary) << mapfile::template_lib::detail::make_pack(records);
        auto lib = std::make_unique<TemplateLib>(dir, pack, mapfile::template_lib::Synthesis{});
        fs::remove_all(dir);
        return lib;
    }
};

}  // namespace brimsolt::placement::testing
