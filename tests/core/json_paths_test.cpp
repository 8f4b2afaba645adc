/*
 * Tests JSON truthiness and the nesting limit of parse_json, then the file functions: whole-file
 * writes with write_file_atomic and bounded reads with read_regular_file. The file tests work in a
 * Scratch folder that is removed when the test ends, and the write tests count directory entries
 * to show that no temporary file stays behind. write_error() turns a failed write into its
 * message, so exact texts can be compared. The tests need a POSIX system with device files such as
 * /dev/full.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

using namespace brimsolt::core;

TEST(Json, TruthFollowsTheDynamicLanguageRules) {
    const char* falsy[] = {"false", "null", "0", "0.0", "\"\"", "[]", "{}"};
    // The content of a container does not matter, only whether there is any: [0] is truthy
    // although 0 is not, and so is a text of one space.
    const char* truthy_texts[] = {"true", "1", "-1", "0.5", "\" \"", "[0]", "{\"a\":0}"};
    for (const char* t : falsy) EXPECT_FALSE(truthy(Json::parse(t))) << t;
    for (const char* t : truthy_texts) EXPECT_TRUE(truthy(Json::parse(t))) << t;
}

TEST(Json, ParsingRefusesNestingDeeperThanTheLimitBeforeBuildingTheValue) {
    // Wraps a single 0 in depth levels: a depth of 2 with square brackets gives [[0]].
    const auto nested = [](std::size_t depth, const char* open, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "0";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Each level adds two brackets and the inner 0 one character, so a text exactly at the limit
    // dumps to 2 * MAX_JSON_DEPTH + 1 characters. One level more is refused, for objects as well
    // as lists.
    EXPECT_EQ(parse_json(nested(MAX_JSON_DEPTH, "[", "]")).dump().size(), 2 * MAX_JSON_DEPTH + 1);
    EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1, "[", "]")), JsonTooDeep);
    EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1, "{\"a\":", "}")), JsonTooDeep);
    // Deep enough to exhaust the stack if it were built and copied; never closed either.
    EXPECT_THROW(parse_json("{\"a\": " + std::string(90000, '[')), ValueError);
    // Ordinary syntax errors keep the library's own exception type.
    EXPECT_THROW(parse_json("[1,]"), Json::parse_error);
    // Members keep the order of the text, b before a, and 2.0 stays a floating-point number.
    EXPECT_EQ(parse_json(R"({"b": 1, "a": [2.0, "x"]})").dump(), R"({"b":1,"a":[2.0,"x"]})");
}

namespace fs = std::filesystem;

// Reads in binary mode up to the end of the file. It also serves the named pipe, where opening
// waits for a writer and the end comes once the writer has closed it.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    return got.str();
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A scratch folder of the test, removed afterwards.
struct Scratch {
    // The process id separates test programs that run at the same time. Tests within one process
    // get the same path, so only one Scratch may be alive at a time.
    fs::path dir = fs::temp_directory_path() / ("brimsolt_paths_" + std::to_string(::getpid()));
    Scratch() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        // Emptying the folder needs owner rights on it. Both calls report through an error code,
        // because an exception leaving a destructor would end the program.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
};

// The message of the IoError that writing `bytes` to `target` raises, or "" when it succeeds.
std::string write_error(const fs::path& target, const std::string& bytes = "map") {
    try {
        write_file_atomic(target, bytes);
    } catch (const IoError& e) {
        return e.what();
    }
    return "";
}

TEST(Paths, AtomicWriteReplacesWholeFileKeepsItsModeAndLeavesNoTemporary) {
    Scratch s;
    const fs::path target = s.dir / "out.bin";
    write_file_atomic(target, std::string("first, longer content"));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The second text is shorter, so leftovers of the first would show at its end. The explicit
    // length of 3 keeps the zero byte, where a plain literal would stop at it.
    write_file_atomic(target, std::string("x\0y", 3));
    EXPECT_EQ(read_all(target), std::string("x\0y", 3));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(s.dir), 1u);
    // A name of 250 bytes leaves no room for the temporary name's additions: they are cut
    // from the name, not from the limit.
    const fs::path long_name = s.dir / std::string(250, 'n');
    EXPECT_EQ(write_error(long_name, "long"), "");
    EXPECT_EQ(read_all(long_name), "long");
    std::string wide;  // 125 two-byte characters
    // The name is again 250 bytes long. A cut at an odd number of bytes would split a character,
    // and some file systems refuse names that are not valid UTF-8.
    for (int i = 0; i < 125; ++i) wide += "\u0436";
    EXPECT_EQ(write_error(s.dir / wide, "wide"), "");
    EXPECT_EQ(read_all(s.dir / wide), "wide");
    EXPECT_EQ(entries(s.dir), 3u);
    EXPECT_TRUE(fs::exists(program_dir() / "test_core"));
}

TEST(Paths, AtomicWriteFollowsLinksToTheirFile) {
    Scratch s;
    fs::create_directories(s.dir / "real");
    const fs::path file = s.dir / "real" / "map.h4c";
    write_file_atomic(file, "old");
    fs::create_symlink("real/map.h4c", s.dir / "link");   // relative, to a file
    fs::create_symlink(s.dir / "link", s.dir / "chain");  // absolute, to a link
    // The file behind this link does not exist yet, so the write has to create it and leave the
    // link in place.
    fs::create_symlink("real/new.h4c", s.dir / "dangling");
    struct Case {
        const char* name;
        fs::path written, lands_in;
    };
    const Case cases[] = {
        {"a link to a file", s.dir / "link", file},
        {"a link to a link", s.dir / "chain", file},
        {"a link to nothing yet", s.dir / "dangling", s.dir / "real" / "new.h4c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the content. The first two cases land in the same file, and the
        // differing text keeps the second from passing on what the first one wrote.
        write_file_atomic(c.written, c.name);
        EXPECT_TRUE(fs::is_symlink(c.written));
        EXPECT_EQ(read_all(c.lands_in), c.name);
    }
    EXPECT_EQ(entries(s.dir / "real"), 2u);  // the two files, no temporary beside them
    EXPECT_EQ(entries(s.dir), 4u);
}

TEST(Paths, AtomicWriteWritesPipesAndDevicesInPlaceAndRefusesTheRest) {
    Scratch s;
    const fs::path fifo = s.dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string through_pipe;
    // Opening a pipe for writing waits for a reader, so the reader needs a thread of its own. The
    // join must come before through_pipe is looked at, since the thread is still filling it until
    // then.
    std::thread reader([&] { through_pipe = read_all(fifo); });
    write_file_atomic(fifo, "streamed");
    reader.join();
    EXPECT_EQ(through_pipe, "streamed");
    // Renaming a temporary file over the target would have turned the pipe into a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));

    write_file_atomic("/dev/null", "nothing");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    fs::create_directories(s.dir / "folder");
    fs::create_symlink("folder", s.dir / "to_folder");
    struct Case {
        fs::path target;
        std::string message;
    };
    // Each message holds the path as the caller gave it and the system's reason, so to_folder is
    // named by its link and not by the folder behind it. The name of 256 bytes is one above the
    // usual limit of 255.
    std::vector<Case> cases = {
        {"/dev/full", "cannot write /dev/full: No space left on device"},
        {s.dir / "folder", "cannot write " + (s.dir / "folder").string() + ": Is a directory"},
        {s.dir / "to_folder", "cannot write " + (s.dir / "to_folder").string() + ": Is a directory"},
        {s.dir / "missing" / "f", "cannot write " + (s.dir / "missing" / "f").string() + ": No such file or directory"},
        {s.dir / "folder" / "", "cannot write " + (s.dir / "folder" / "").string() + ": Is a directory"},
        {s.dir / std::string(256, 'n'), "cannot write " + (s.dir / std::string(256, 'n')).string() + ": File name too long"},
    };
    if (::geteuid() != 0) {  // the superuser writes anywhere
        fs::create_directories(s.dir / "locked");
        // Read and execute without write: the folder can be entered, but no file can be created in
        // it.
        fs::permissions(s.dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({s.dir / "locked" / "f", "cannot write " + (s.dir / "locked" / "f").string() + ": Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        EXPECT_EQ(write_error(c.target), c.message);
    }
    // Nothing was replaced or left behind.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_directory(s.dir / "folder"));
    EXPECT_EQ(entries(s.dir / "folder"), 0u);
}

TEST(Paths, ReadRegularFileReadsOnlyRegularFilesWithinTheLimit) {
    Scratch s;
    const fs::path file = s.dir / "settings.json";
    write_file_atomic(file, std::string(100, 'x'));
    fs::create_symlink(file, s.dir / "link");
    ASSERT_EQ(::mkfifo((s.dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking read would hang
    // The limit is inclusive: 100 bytes pass with a limit of 100, while 99 gives nullopt and not a
    // shortened text.
    EXPECT_EQ(read_regular_file(file, 100), std::string(100, 'x'));
    EXPECT_EQ(read_regular_file(s.dir / "link", 100), std::string(100, 'x'));
    EXPECT_EQ(read_regular_file(file, 99), std::nullopt);
    EXPECT_EQ(read_regular_file(s.dir / "pipe", 100), std::nullopt);
    EXPECT_EQ(read_regular_file(s.dir, 100), std::nullopt);
    EXPECT_EQ(read_regular_file(s.dir / "missing", 100), std::nullopt);
    // /dev/zero never ends, so it has to be refused for its kind and not by reading it to the end.
    EXPECT_EQ(read_regular_file("/dev/zero", 100), std::nullopt);
}
