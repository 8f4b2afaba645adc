/*
 * Checks the registry that puts built-in and custom templates behind one lookup by name. A Fixture
 * lays out a built-in folder and a custom root on disk, and make() builds a Registry over both.
 * Built-in names come first and win a clash, custom ones follow, and reload_custom() reads the
 * custom folders again while the built-in instances stay as they are. Templates are handed out as
 * shared pointers, so the tests compare pointers to prove identity and dereference them to compare
 * content. The last test runs lookups in one thread against reloads in another.
 */
#include "templates/registry.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "authoring/folder_fixture.hpp"
#include "authoring/schema.hpp"

namespace brimsolt::templates::registry {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path CLEAN = fs::path(BRIMSOLT_SOURCE_DIR) / "data/templates/clash";

// Copies the clean template to `to`, which must not hold those files yet. With `scrambled` set,
// only encrypted twins are written and no plain file is left beside them.
void copy_template(const fs::path& to, bool scrambled = false) {
    fs::create_directories(to.parent_path());
    if (!scrambled) {
        fs::copy(CLEAN, to, fs::copy_options::recursive);
        return;
    }
    for (const auto& e : fs::recursive_directory_iterator(CLEAN)) {
        if (!e.is_regular_file()) continue;
        // The path relative to the source keeps subfolders, so zones/1.json ends up below zones in
        // the target too. The twin's extension is then added to the whole file name, after
        // ".json".
        const fs::path target = to / fs::relative(e.path(), CLEAN);
        fs::create_directories(target.parent_path());
        // Binary mode on both sides keeps the bytes exact; newline translation would alter the
        // encrypted data.
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream(target.string() + std::string(data::rmg_data::ENC_EXT), std::ios::binary) << data::rmg_data::encrypt(text);
    }
}

// A templates folder with aliased, plain, scrambled-only and ignored entries, and a custom root.
struct Fixture {
    TempDir builtin, root;
    Fixture() {
        copy_template(builtin.path() / "nexus_m");
        copy_template(builtin.path() / "nexus_cross");
        copy_template(builtin.path() / "zeta");
        copy_template(builtin.path() / "sealed", true);
        builtin.write("readme.txt", "not a template");
        fs::create_directories(builtin.path() / "empty");
    }
    fs::path custom(const std::string& name) const { return root.path() / custom::CUSTOM_DIR_NAME / name; }
    Registry make() const { return Registry(builtin.str(), {root.str()}); }
};

TEST(Registry, BuiltinNamesAliasesAndSharedInstances) {
    Fixture fx;
    Registry reg = fx.make();
    // Four folders give five names. The alias "nexus-M" stands right after the folder it points
    // to, not where byte order would put it.
    EXPECT_EQ(reg.names(), (std::vector<std::string>{"nexus_cross", "nexus_m", "nexus-M", "sealed", "zeta"}));
    EXPECT_TRUE(reg.custom_names().empty());
    EXPECT_TRUE(reg.custom_report().empty());
    // Equal pointers: the alias shares the instance and does not load the folder twice.
    EXPECT_EQ(reg.get("nexus-M"), reg.get("nexus_m"));
    EXPECT_NE(reg.get("nexus_m"), reg.get("nexus_cross"));
    EXPECT_EQ(*reg.get("sealed"), *reg.get("zeta"));  // the scrambled-only copy reads the same
    EXPECT_EQ(reg.builtin().size(), 5u);
    // Names match exactly: other case, a leading space and ignored entries are all refused, and
    // the error has to quote the name asked for.
    for (const char* missing : {"nexus-arena", "nexus_arena", "Nexus_m", " nexus_m", "readme.txt", "empty"}) {
        try {
            reg.get(missing);
            ADD_FAILURE() << missing;
        } catch (const core::LookupError& e) {
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
        }
    }
    EXPECT_EQ(reg.folder_of("nexus-M"), (fx.builtin.path() / "nexus_m").string());
    // The custom folder is created on the first load.
    EXPECT_TRUE(fs::is_directory(reg.custom_dir()));
    EXPECT_EQ(reg.custom_dir(), (fx.root.path() / "Custom Templates").string());
}

TEST(Registry, BadBuiltinFolderStopsStartUpNamingTheFolder) {
    // The failure keeps its kind, and its message begins with the folder it came from.
    const auto refusal = [](const Fixture& fx, auto kind) -> std::string {
        // Only the type of `kind` matters: decltype puts it in the first handler. A failure of
        // another type falls through to the general handler, whose text cannot pass the prefix
        // checks below.
        try {
            fx.make();
        } catch (const decltype(kind)& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("another kind: ") + e.what();
        }
        return "loaded";
    };
    {
        Fixture fx;
        fx.builtin.write("zeta/zones/1.json", R"({"id": 1, "type": "bogus"})");
        const std::string message = refusal(fx, authoring::schema::ValidationError(""));
        // rfind with position 0 can match only at the very start, so this is a starts-with test.
        EXPECT_EQ(message.rfind("built-in template folder '" + (fx.builtin.path() / "zeta").string() + "': ", 0), 0u)
            << message;
    }
    {
        Fixture fx;  // a value of the wrong kind
        fx.builtin.write("nexus_cross/template.json", R"({"id": "nexus_cross", "map_size": "big"})");
        const std::string message = refusal(fx, core::ValueError(""));
        EXPECT_EQ(message.rfind("built-in template folder '" + (fx.builtin.path() / "nexus_cross").string() + "': ", 0),
                  0u)
            << message;
        EXPECT_NE(message.find("map_size"), std::string::npos) << message;
    }
    Fixture fx;
    EXPECT_THROW(Registry((fx.builtin.path() / "nowhere").string(), {fx.root.str()}), std::exception);
}

TEST(Registry, CustomTemplatesReloadClashesAndRemoval) {
    Fixture fx;
    copy_template(fx.custom("mine"));
    // Takes the name of a built-in alias rather than of a folder, which has to count as a clash
    // too.
    copy_template(fx.custom("nexus-M"));
    copy_template(fx.custom("abc"));
    Registry reg = fx.make();
    EXPECT_EQ(reg.names(), (std::vector<std::string>{"nexus_cross", "nexus_m", "nexus-M", "sealed", "zeta", "abc", "mine"}));
    EXPECT_EQ(reg.custom_names(), (std::vector<std::string>{"abc", "mine"}));
    const auto report = reg.custom_report();
    ASSERT_EQ(report.size(), 3u);
    // The report is sorted by name, and the refused folder comes third, after "abc" and "mine".
    EXPECT_EQ(report[2].name, "nexus-M");
    EXPECT_FALSE(report[2].ok());
    EXPECT_EQ(reg.get("nexus-M"), reg.get("nexus_m"));  // the built-in keeps the name

    const auto builtin_before = reg.get("nexus_m");
    const auto mine_before = reg.get("mine");
    reg.reload_custom();
    EXPECT_EQ(reg.names(), (std::vector<std::string>{"nexus_cross", "nexus_m", "nexus-M", "sealed", "zeta", "abc", "mine"}));
    EXPECT_EQ(reg.get("nexus_m"), builtin_before);
    // The reload made a new object with equal content. Since mine_before still holds the old one,
    // the new object cannot have reused its address, which makes this comparison reliable.
    EXPECT_NE(reg.get("mine"), mine_before);
    EXPECT_EQ(*reg.get("mine"), *mine_before);

    fs::remove_all(fx.custom("mine"));
    const auto returned = reg.reload_custom();
    // Entries for "abc" and the refused "nexus-M" remain.
    EXPECT_EQ(returned.size(), 2u);
    EXPECT_THROW(reg.get("mine"), core::LookupError);
    EXPECT_EQ(reg.names().back(), "abc");
    EXPECT_EQ(mine_before->name, "Clash");  // still usable after its name went away
    EXPECT_EQ(mine_before->zones.size(), 3u);
}

// Lookups from one thread while another reloads: every lookup sees a whole registry, and
// templates it handed out stay valid. Run it under ThreadSanitizer as well.
TEST(Registry, LookupsDuringReloads) {
    Fixture fx;
    copy_template(fx.custom("mine"));
    Registry reg = fx.make();
    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::thread reader([&] {
        while (!done) {
            const auto names = reg.names();
            // A failed ASSERT returns from the lambda only, which ends the reader thread. Five is
            // the number of built-in names, which must be there at every moment, even in the
            // middle of a reload.
            ASSERT_GE(names.size(), 5u);
            EXPECT_EQ(names[1], "nexus_m");
            const auto builtin = reg.get("nexus-M");
            EXPECT_EQ(builtin->zones.size(), 3u);
            // "mine" comes and goes while this runs, so not finding it is a valid outcome.
            try {
                const auto custom = reg.get("mine");
                EXPECT_EQ(custom->name, "Clash");
            } catch (const core::LookupError&) {
            }
            for (const auto& entry : reg.custom_report()) EXPECT_FALSE(entry.summary().empty());
            ++lookups;
        }
    });
    // Even rounds remove the folder and odd rounds copy it back. It exists before round 0, so each
    // copy meets an absent target.
    for (int i = 0; i < 12; ++i) {
        if (i % 2)
            copy_template(fx.custom("mine"));
        else
            fs::remove_all(fx.custom("mine"));
        reg.reload_custom();
    }
    // Must come before join(), because the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_GT(lookups.load(), 0);
}

}  // namespace
}  // namespace brimsolt::templates::registry
