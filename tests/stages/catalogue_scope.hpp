// The placement tests' small catalogue for one test suite; the program's own catalogue comes
// back when the suite ends, so later suites of the executable see the shipped data.
#pragma once

#include "core/paths.hpp"
#include "placement/catalog_fixture.hpp"

namespace brimsolt::stages::testing {

struct WithSmallCatalogue : placement::testing::WithCatalogue {
    static void TearDownTestSuite() {
        const auto program_catalogue = core::program_dir() / "catalog_db.json";
        data::footprint_data::detail::use_catalog_file(program_catalogue);
        data::catalog::detail::install(data::catalog::Store::load(program_catalogue));
    }
};

}  // namespace brimsolt::stages::testing
