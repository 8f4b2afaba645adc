#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

using namespace brimsolt::core;

TEST(Json, TruthFollowsTheDynamicLanguageRules) {
    const char* falsy[] = {"false", "null", "0", "0.0", "\"\"", "[]", "{}"};
    const char* truthy_texts[] = {"true", "1", "-1", "0.5", "\" \"", "[0]", "{\"a\":0}"};
    for (const char* t : falsy) EXPECT_FALSE(truthy(Json::parse(t))) << t;
    for (const char* t : truthy_texts) EXPECT_TRUE(truthy(Json::parse(t))) << t;
}

TEST(Json, ParsingRefusesNestingDeeperThanTheLimitBeforeBuildingTheValue) {
    const auto nested = [](std::size_t depth, const char* open, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "0";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_EQ(parse_json(nested(MAX_JSON_DEPTH, "[", "]")).dump().size(), 2 * MAX_JSON_DEPTH + 1);
    EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1, "[", "]")), JsonTooDeep);
    EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1, "{\"a\":", "}")), JsonTooDeep);
    // Deep enough to exhaust the stack if it were built and copied; never closed either.
    EXPECT_THROW(parse_json("{\"a\": " + std::string(90000, '[')), ValueError);
    EXPECT_THROW(parse_json("[1,]"), Json::parse_error);
    EXPECT_EQ(parse_json(R"({"b": 1, "a": [2.0, "x"]})").dump(), R"({"b":1,"a":[2.0,"x"]})");
}

TEST(Paths, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("brimsolt_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "out.bin";
    write_file_atomic(target, std::string("first, longer content"));
    write_file_atomic(target, std::string("x\0y", 3));
    std::ifstream in(target, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), std::string("x\0y", 3));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_THROW(write_file_atomic(dir / "missing" / "f", "a"), IoError);
    fs::remove_all(dir);
    EXPECT_TRUE(fs::exists(program_dir() / "test_core"));
}
