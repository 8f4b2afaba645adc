#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "authoring/lint/lint.hpp"
#include "core/paths.hpp"

namespace brimsolt::authoring::lint {
namespace {

namespace fs = std::filesystem;

// The built-in templates are the program's own: each must pass the friendly check without
// a single line, so that what it asks of user folders holds for ours too.
TEST(LintBuiltinTemplates, EveryBuiltInTemplateLintsClean) {
    const fs::path root = core::program_dir() / "templates";
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    if (folders.empty()) GTEST_SKIP() << "no built-in templates in " << root;
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        const LintResult r = lint_folder(folder.string());
        EXPECT_EQ(r.errors, std::vector<std::string>{}) << folder.filename();
        EXPECT_EQ(r.warnings, std::vector<std::string>{}) << folder.filename();
    }
}

}  // namespace
}  // namespace brimsolt::authoring::lint
