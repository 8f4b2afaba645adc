/*
 * Checks the window's logic without opening one: placement, the settings record, status and report
 * texts, the message queue and failure reports. Each test passes plain values to the functions and
 * compares exact results, so wording, rounding and limits are all pinned here. The tests share no
 * state, and only the queue test starts a thread.
 */
#include "app/gui_logic.hpp"

#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace brimsolt::app::rmg_gui::detail {
namespace {

using core::Json;

// Both edges of x are tried: -10 and 1820 are kept, while -11 and 1821 centre both coordinates,
// not just the bad one. Fractions are cut towards zero, so -9.5 becomes -9.
TEST(GuiGeometry, StoredPositionIsTakenWithinBoundsElseCentred) {
    struct Case {
        const char* pos;
        int x, y;
    };
    // A 600 x 700 window on a 1920 x 1080 screen; centred it sits at 660, 120.
    const Case cases[] = {
        {"null", 660, 120},          {"[-10, -10]", -10, -10},  {"[-11, 0]", 660, 120},
        {"[1820, 980]", 1820, 980},  {"[1821, 0]", 660, 120},   {"[12.7, 40]", 12, 40},
        {"[-9.5, 3]", -9, 3},        {"[1, 2, 3]", 660, 120},   {"\"10,10\"", 660, 120},
        {"[\"1\", 2]", 660, 120},    {"[true, 2]", 660, 120},   {"[5]", 660, 120},
    };
    for (const auto& c : cases) {
        // The expected height is 18 more than the one passed in. That leaves 1320 across, halved
        // to 660, and 1080 - 718 = 362 down, of which a third, rounded down, is 120.
        const Geometry g = initial_geometry(600, 700, 1920, 1080, Json::parse(c.pos));
        EXPECT_EQ(g.w, 600) << c.pos;
        EXPECT_EQ(g.h, 718) << c.pos;
        EXPECT_EQ(g.x, c.x) << c.pos;
        EXPECT_EQ(g.y, c.y) << c.pos;
    }
}

TEST(GuiGeometry, WideWindowGetsFlooredNegativeXAndNonNegativeY) {
    // Half of 1920 - 1925 is -2.5, which must floor to -3; plain integer division would give -2.
    const Geometry g = initial_geometry(1925, 1200, 1920, 1080, Json());
    EXPECT_EQ(g.x, -3);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(geometry_text(g), "1925x1218+-3+0");
}

TEST(GuiGeometry, DialogsAreCentredOverTheMainWindow) {
    // The report window goes a third down and never off the top-left; the About window is
    // centred both ways, negative coordinates included.
    EXPECT_EQ(report_position(100, 50, 600, 700, 400, 100), (std::pair{200, 250}));
    EXPECT_EQ(report_position(0, 0, 300, 200, 705, 500), (std::pair{0, 0}));
    EXPECT_EQ(about_position(100, 50, 600, 700, 400, 100), (std::pair{200, 350}));
    // Halves round down here as well: (300 - 705) / 2 = -202.5 gives -203, and (200 - 501) / 2 =
    // -150.5 gives -151.
    EXPECT_EQ(about_position(0, 0, 300, 200, 705, 501), (std::pair{-203, -151}));
    EXPECT_EQ(position_text(-203, -151), "+-203+-151");
}

TEST(GuiCollect, FormAndPositionMakeTheRecord) {
    const FormValues form{" My map ", "Clash (S)", "Life (Haven)", "Random", "ru", "/maps", false, true};
    const Json start = Json::parse(R"({"pos": [7, 9]})");
    Settings s = _collect_settings(form, "620x718+-12+40", start);
    EXPECT_EQ(s.name, " My map ");
    EXPECT_EQ(s.template_, "Clash (S)");
    EXPECT_EQ(s.red, "Life (Haven)");
    EXPECT_EQ(s.language, "ru");
    EXPECT_EQ(s.out, "/maps");
    EXPECT_FALSE(s.native_soils);
    EXPECT_TRUE(s.arena);
    // In "+-12" the plus only separates and the minus belongs to the number. The live position
    // wins over the stored 7, 9.
    EXPECT_EQ(s.pos, (std::pair{-12, 40}));

    // Without a position part the start-up pair stands; a stored value that is no pair drops.
    EXPECT_EQ(_collect_settings(form, "620x718", start).pos, (std::pair{7, 9}));
    EXPECT_FALSE(_collect_settings(form, "620x718", Json::parse(R"({"pos": "x"})")).pos);
    EXPECT_FALSE(_collect_settings(form, "620x718", Json::object()).pos);
}

TEST(GuiText, SafeFilenameAndStrip) {
    const std::pair<const char*, const char*> cases[] = {
        {"a:b/c?", "a_b_c_"},        {"???", "___"},          {"", "Brimsolt_Map"},
        {"   ", "Brimsolt_Map"},     {"<>\"\\|*", "______"},  {"  My.map  ", "My.map"},
        {"Nexus \u2605", "Nexus \u2605"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_safe_filename(in), out) << in;
    EXPECT_EQ(strip("\t a b \n"), "a b");
}

TEST(GuiText, SeedReadsWholeDecimalNumbersOnly) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {" 42 ", 42},   {"-7", -7},       {"+5", 5},          {"0", 0},
        {"4.5", {}},    {"abc", {}},      {"1e3", {}},        {"", {}},
        {"-", {}},      {"4 2", {}},      {"0x10", {}},       {"99999999999999999999", {}},
        {"9223372036854775807", INT64_MAX},
    };
    // Space around the number is ignored, space inside it is not. A number past the 64-bit range
    // gives no seed rather than a clamped one.
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_seed(in), out) << in;
}

TEST(GuiText, StatusTexts) {
    EXPECT_EQ(group_digits(1234567), "1,234,567");
    EXPECT_EQ(group_digits(999), "999");
    EXPECT_EQ(group_digits(1000), "1,000");
    EXPECT_EQ(group_digits(0), "0");
    EXPECT_EQ(starting_text(-7), "Starting\u2026 (seed -7)");
    EXPECT_EQ(progress_text(5, 31, "Placing mines"), "[5/31] Placing mines\u2026");
    EXPECT_EQ(saved_status("/m/a.h4c", 1234567), "Saved: /m/a.h4c  (1,234,567 bytes)");
    EXPECT_EQ(saved_message("/m/a.h4c", 1234567), "Saved to:\n/m/a.h4c\n\n1,234,567 bytes");
}

// Builds an entry in memory, with no template folder to read. A default-constructed template is
// enough to mark it loaded, and it stays null when `ok` is false.
templates::custom::Entry entry(const char* name, bool ok, std::vector<std::string> errors = {},
                               std::vector<std::string> warnings = {}) {
    templates::custom::Entry e;
    e.name = name;
    if (ok) e.template_ = std::make_shared<const domain::template_::Template>();
    e.errors = std::move(errors);
    e.warnings = std::move(warnings);
    return e;
}

TEST(GuiCustom, StatusCountsLoadedAndRejected) {
    EXPECT_EQ(_custom_status({}), "");
    // The entry with a warning still counts as loaded, and the pointer to the report is absent
    // because nothing was rejected.
    EXPECT_EQ(_custom_status({entry("a", true), entry("b", true, {}, {"w"}), entry("c", true)}),
              "Custom templates: 3 loaded");
    EXPECT_EQ(_custom_status({entry("a", false, {"e"})}),
              "Custom templates: 0 loaded, 1 rejected \u2014 see Templates \u2192 Custom template report");
}

TEST(GuiCustom, ReportBodyAndHeight) {
    const std::string empty = report_body({});
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 5);
    EXPECT_EQ(empty.substr(0, 30), "No template folders here yet.\n");
    EXPECT_EQ(report_height(empty), 9);

    const std::string body = report_body({entry("a", true, {}, {"x: w"}), entry("b", false, {"y: e"})});
    EXPECT_EQ(body, "a  -  OK\n    note   x: w\n\nb  -  NOT LOADED\n    ERROR  y: e");
    EXPECT_EQ(report_height(body), 8);
    // The height grows with the line breaks, 4 giving 8 and 5 giving 9, up to a cap: 40 breaks
    // would give 44 but stop at 26.
    EXPECT_EQ(report_height(std::string(40, '\n')), 26);
}

TEST(GuiQueue, MessagesComeOutInOrderAcrossThreads) {
    MessageQueue q;
    EXPECT_FALSE(q.take());
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) q.post({Message::Tag::progress, i, 100, "step"});
        q.post({Message::Tag::done, 1234, 0, "/m/a.h4c"});
    });
    // Nothing is taken until the worker has ended, so the queue must hold all 101 messages without
    // making post() wait for a reader.
    worker.join();
    for (int i = 0; i < 100; ++i) {
        auto m = q.take();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->tag, Message::Tag::progress);
        EXPECT_EQ(m->done, i);
    }
    auto last = q.take();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->tag, Message::Tag::done);
    EXPECT_EQ(last->text, "/m/a.h4c");
    EXPECT_FALSE(q.take());
}

// The error box's last line: the failure's kind as a user reads it, and its message.
TEST(GuiFailure, ReportEndsWithKindAndMessage) {
    const std::string r = failure_report("generating 'x'", core::ValueError("boom"));
    // Only the text after the last line break is compared, which leaves the lines before it free
    // to change.
    EXPECT_EQ(r.substr(r.rfind('\n') + 1), "ValueError: boom");
    const std::string memory = failure_report("generating 'x'", std::bad_alloc());
    EXPECT_EQ(memory.substr(memory.rfind('\n') + 1), "MemoryError: out of memory");
}

}  // namespace
}  // namespace brimsolt::app::rmg_gui::detail
