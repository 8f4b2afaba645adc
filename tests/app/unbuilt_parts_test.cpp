// Templates whose maps cannot be built in full: the lint refuses them, naming the field, or,
// where it passes them, the generation does not hand on the broken map but fails with a
// ValueError naming each zone or link it could not build (the command line prints it after
// "generation failed: " and exits 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/folder_fixture.hpp"
#include "authoring/lint/lint.hpp"
#include "authoring/loader.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::app::unbuilt_parts {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A copy of a built-in template folder, one JSON file of it changed.
class Copy {
public:
    explicit Copy(const std::string& base) {
        fs::copy(core::program_dir() / "templates" / base, dir_.path() / "t", fs::copy_options::recursive);
    }
    std::string path() const { return (dir_.path() / "t").string(); }
    void edit(const std::string& rel, const std::function<void(Json&)>& change) const {
        Json doc;
        {
            std::ifstream in(dir_.path() / "t" / rel);
            doc = Json::parse(in);
        }
        change(doc);
        std::ofstream(dir_.path() / "t" / rel) << doc.dump(2);
    }
    // Every zone file.
    void each_zone(const std::function<void(Json&)>& change) const {
        for (const auto& entry : fs::directory_iterator(dir_.path() / "t" / "zones"))
            edit("zones/" + entry.path().filename().string(), change);
    }

private:
    brimsolt::testing::TempDir dir_;
};

struct Case {
    std::string name;
    std::string base;
    std::int64_t seed;
    std::function<void(const Copy&)> change;
    std::vector<std::string> parts;  // each must stand in the failure's message (none: the map is made)
    std::string lint_error;          // a part of the lint's error, where the lint refuses it
};

const auto every_link = [](const char* type) {
    return [type](const Copy& c) {
        c.edit("connections.json", [type](Json& links) {
            for (Json& l : links) l["type"] = type;
        });
    };
};

TEST(UnbuiltParts, TheLintRefusesOrTheGenerationFailsNamingEachPart) {
    const std::vector<Case> cases{
        {"every link fictive", "clash", 1, every_link("fictive"),
         {},
         "are not connected to the rest of the map"},
        {"every link a portal", "mt_nexus_m", 1, every_link("portal"),
         {"zone 5: 3 object(s) no walk and no boat reaches"},
         ""},
        // A link that leaves its road off asks for no road at the doors of its zone.
        {"a link without a road", "clash", 1,
         [](const Copy& c) { c.edit("connections.json", [](Json& links) { links[0]["road"] = false; }); }, {}, ""},
        {"the first link listed twice", "nexus_arena", 2,
         [](const Copy& c) {
             c.edit("connections.json", [](Json& links) { links.insert(links.begin() + 1, links[0]); });
         },
         {},
         "zones 1 and 2 are already linked by connections.json #0"},
        {"four mines of each kind in every zone", "clash", 1,
         [](const Copy& c) {
             c.each_zone([](Json& z) {
                 z["mines"] = Json::object();
                 for (const char* kind : {"gold_mine", "wood_mine", "ore_mine", "alchemists_lab", "crystal_mine",
                                          "gem_mine", "sulfur_mine"})
                     z["mines"][kind] = 4;
             });
         },
         {},
         "the mines number 28 in all"},
    };
    std::ostringstream sink;
    core::ConsoleRedirect quiet(sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy(c.base);
        c.change(copy);
        const auto lint = authoring::lint::lint_folder(copy.path());
        if (!c.lint_error.empty()) {
            std::string errors;
            for (const auto& e : lint.errors) errors += e + "\n";
            EXPECT_NE(errors.find(c.lint_error), std::string::npos) << errors;
            continue;
        }
        EXPECT_TRUE(lint.errors.empty());
        domain::template_::Template t = authoring::loader::load(copy.path());
        generator::MapStateOptions o;
        o.seed = c.seed;
        if (c.parts.empty()) {
            EXPECT_NO_THROW(driver::generate_map(t, o));
            continue;
        }
        try {
            driver::generate_map(t, o);
            ADD_FAILURE() << "a map was made";
        } catch (const core::ValueError& e) {
            for (const std::string& part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace brimsolt::app::unbuilt_parts
