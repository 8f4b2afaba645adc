// The window for real, on the display in $DISPLAY (scripts/test.sh runs the tests under a
// virtual display when there is none); without a display they are skipped, which CI counts
// as a failure.
#include "app/rmg_gui.hpp"

#include <gtest/gtest.h>
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/env_var.hpp"
#include "app/screenshot.hpp"
#include "app/version.hpp"
#include "app/window_libraries.hpp"
#include "core/paths.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app::rmg_gui {
namespace {

namespace fs = std::filesystem;

// One message the window wanted to show. The fields stand in the order of on_message's arguments,
// because open() fills them by position.
struct Box {
    std::string icon, title, text;
};

// Gives each test its own folder and interpreter. The window itself is built only by open(), so a
// test that needs stored settings must call write_settings() first.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run the tests under xvfb-run";
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders; what an earlier process with the same id left there is removed next.
        dir = fs::temp_directory_path() / ("rmg_window_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        interp = window_libraries::open_interp(nullptr, error);
        ASSERT_NE(interp, nullptr) << error;
    }
    // Runs after a skipped or failed SetUp too, hence the null check. The window object goes
    // first, since it was built on the interpreter deleted after it.
    void TearDown() override {
        gui.reset();
        if (interp) Tcl_DeleteInterp(interp);
        fs::remove_all(dir);
    }
    void write_settings(const std::string& text) { std::ofstream(dir / "rmg_gui.json") << text; }
    RmgGui& open() {
        // The handler is set after construction, so a message sent by the constructor itself would
        // not reach boxes. From here on messages are recorded and can be counted.
        gui = std::make_unique<RmgGui>(interp, dir);
        gui->on_message = [this](const std::string& i, const std::string& t, const std::string& m) {
            boxes.push_back({i, t, m});
        };
        return *gui;
    }
    // Runs the event loop until `done` holds or the time is up.
    template <class F>
    bool pump_until(F done, int seconds = 240) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Handles at most one event and returns at once when none is waiting. Without
            // TCL_DONT_WAIT the call could block with no event due, and the deadline above would
            // never be looked at.
            Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    fs::path dir;
    // Owned by the fixture: null until SetUp opens it, deleted in TearDown even when the test has
    // already destroyed the main window.
    Tcl_Interp* interp = nullptr;
    std::unique_ptr<RmgGui> gui;
    std::vector<Box> boxes;
};

// Mixes values the form keeps with values it must replace: "life" is an id where a label is
// expected, "xx" is no language it offers, null stands for a check box, and "extra" is a key that
// is not written back.
constexpr const char* STORED =
    R"js({"name": "", "template": "Clash (S)", "red": "Life (Haven)", "blue": "life", "language": "xx",
        "out": "/nowhere/maps", "native_soils": null, "arena": true, "pos": [30, 40], "extra": 1})js";

TEST_F(Window, BuildsFromSettingsShowsItsFormAndSavesOnClose) {
    write_settings(STORED);
    RmgGui& g = open();
    EXPECT_EQ(g.call({"wm", "title", "."}), "Brimsolt \u2014 Random Map Generator v" + version::APP_VERSION());
    // A stored empty name stays empty; the default name appears only when there is no settings
    // file, as the bad seed test shows. Likewise the null for native soils reads as off, though
    // the box is ticked without a file.
    EXPECT_EQ(g.var("rmg_name"), "");
    EXPECT_EQ(g.var("rmg_template"), "Clash (S)");
    EXPECT_EQ(g.var("rmg_red"), "Life (Haven)");
    EXPECT_EQ(g.var("rmg_blue"), "Random");  // an id is no label
    EXPECT_EQ(g.var("rmg_lang"), "en");
    EXPECT_EQ(g.var("rmg_out"), "/nowhere/maps");
    EXPECT_EQ(g.var("rmg_native_soils"), "0");
    EXPECT_EQ(g.var("rmg_arena"), "1");
    EXPECT_EQ(g.var("rmg_seed"), "");
    EXPECT_EQ(g.call({"wm", "resizable", "."}), "0 0");
    EXPECT_EQ(g.call({".outer.blue", "instate", "disabled"}), "0");
    // Menus in order, and the styles as the theme answers them.
    EXPECT_EQ(g.call({".menubar", "entrycget", "0", "-label"}), "File");
    EXPECT_EQ(g.call({".menubar", "entrycget", "2", "-label"}), "Help");
    EXPECT_EQ(g.call({".menubar.file", "entrycget", "2", "-label"}), "Exit");
    EXPECT_EQ(g.call({".menubar.templates", "entrycget", "3", "-label"}), "Custom template report\u2026");
    EXPECT_EQ(g.call({"ttk::style", "theme", "use"}), "clam");
    EXPECT_EQ(g.call({"ttk::style", "lookup", "Accent.TButton", "-background"}), ACCENT);
    EXPECT_EQ(g.call({"ttk::style", "lookup", "Accent.TButton", "-background", "disabled"}), EDGE);
    EXPECT_EQ(g.call({"ttk::style", "lookup", "Red.TLabel", "-foreground"}), RED);
    EXPECT_EQ(g.call({".footer", "cget", "-text"}), "v" + version::APP_VERSION() + "  \u00b7  Help \u2192 About");

    // Tk computes sizes and places windows in idle work, so the geometry read below means nothing
    // until an update has run it.
    g.call({"update"});
    const std::string geometry = g.call({"wm", "geometry", "."});
    EXPECT_NE(geometry.find("+30+40"), std::string::npos) << geometry;
    const int reqh = std::stoi(g.call({"winfo", "reqheight", "."}));
    // The window is 18 pixels taller than its content asks for, and the status text wraps 44
    // pixels short of the requested width: a request of 500 by 600 gives a height of 618 and a
    // wrap length of 456.
    EXPECT_EQ(std::stoi(g.call({"winfo", "height", "."})), reqh + 18);
    EXPECT_EQ(std::stoi(g.call({".outer.status", "cget", "-wraplength"})),
              std::stoi(g.call({"winfo", "reqwidth", "."})) - 44);

    // A mirror template copies Red into Blue and locks Blue.
    g.set_var("rmg_template", "Nexus Mirror (S)");
    // Setting the variable does not tell the combobox's binding anything; Tk sends this event only
    // when a user picks from the list, so the test has to send it itself.
    g.call({"event", "generate", ".outer.template", "<<ComboboxSelected>>"});
    EXPECT_EQ(g.var("rmg_blue"), "Life (Haven)");
    EXPECT_EQ(g.call({".outer.blue", "instate", "disabled"}), "1");
    g.set_var("rmg_template", "Clash (S)");
    g.call({"event", "generate", ".outer.template", "<<ComboboxSelected>>"});
    EXPECT_EQ(g.call({".outer.blue", "instate", "disabled"}), "0");
    // Unlocking does not bring back the earlier "Random": Blue keeps the label copied from Red,
    // and that label is what the saved file must hold below.
    EXPECT_EQ(g.var("rmg_blue"), "Life (Haven)");

    // A blank or undrawn window would show very few colours; more than eight means that the form
    // was really painted.
    EXPECT_GT(testing::screenshot_colours(interp, core::program_dir() / "window_screenshot.ppm"), 8u);

    // The window manager's close request saves the form and destroys the window.
    const std::string close = g.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    // Evaluates the script registered for the close request, which is what Tk does when the
    // request arrives, so no window manager has to be running. The interpreter outlives the main
    // window and is still there for TearDown.
    ASSERT_EQ(Tcl_EvalEx(interp, close.c_str(), -1, TCL_EVAL_GLOBAL), TCL_OK) << Tcl_GetStringResult(interp);
    EXPECT_EQ(Tk_GetNumMainWindows(), 0);
    std::ifstream in(dir / "rmg_gui.json");
    std::stringstream text;
    text << in.rdbuf();
    // The stored values after the form has corrected them: Blue as the mirror template left it,
    // "en" for "xx", false for null, and no "extra". The position comes back unchanged as 30, 40.
    Settings expected{"", "Clash (S)", "Life (Haven)", "Life (Haven)", "en", "/nowhere/maps", false, true,
                      std::pair{30, 40}};
    EXPECT_EQ(text.str(), detail::settings_text(expected));
}

// The check boxes and a disabled box take the style table's colours, as the rest of the form
// does: a ticked box is ACCENT, an unticked one CARD (EDGE under the pointer), never the
// theme's own white; the Blue box of a mirror template sinks into the background.
TEST_F(Window, CheckBoxesAndADisabledBoxTakeTheStyleTablesColours) {
    RmgGui& g = open();
    const struct {
        const char *style, *option, *state, *want;
    } lookups[] = {
        {"TCheckbutton", "-indicatorbackground", "", CARD},
        {"TCheckbutton", "-indicatorbackground", "selected", ACCENT},
        {"TCheckbutton", "-indicatorbackground", "active", EDGE},
        {"TCheckbutton", "-indicatorbackground", "active selected", ACCENT},
        {"TCheckbutton", "-indicatorbackground", "disabled", BG},
        {"TCheckbutton", "-indicatorforeground", "selected", BG},
        {"TCheckbutton", "-indicatorforeground", "disabled selected", MUTED},
        {"TCheckbutton", "-foreground", "disabled", MUTED},
        {"TCombobox", "-fieldbackground", "readonly", CARD},
        {"TCombobox", "-fieldbackground", "disabled readonly", BG},
        {"TCombobox", "-foreground", "readonly", FG},
        {"TCombobox", "-foreground", "disabled readonly", MUTED},
    };
    // The state is a list of flags that are set together. A ttk style map takes the first entry
    // that matches, so "active selected" also checks the order of the map: ACCENT must win over
    // EDGE for a ticked box under the pointer.
    for (const auto& l : lookups)
        EXPECT_EQ(g.call({"ttk::style", "lookup", l.style, l.option, l.state}), l.want)
            << l.style << " " << l.option << " " << l.state;

    // Skips the leading "#" and reads the rest as hexadecimal, so "#ff8000" becomes 0xff8000, the
    // form in which the pixels are compared.
    const auto rgb = [](const char* colour) { return static_cast<std::uint32_t>(std::stoul(colour + 1, nullptr, 16)); };
    const auto has = [](const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
        return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
    };
    // Needs at least one pixel, since the end of an empty map cannot be read; callers therefore
    // rule out an empty capture first. On a tie the lowest colour number wins.
    const auto most_common = [](const std::vector<std::uint32_t>& pixels) {
        std::map<std::uint32_t, std::size_t> count;
        for (std::uint32_t p : pixels) ++count[p];
        return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    };
    // The X server draws what Tk asked for in its idle work; on a busy machine a capture can come
    // before a widget's last redraw, so capture again (for at most ten seconds) until it shows.
    const auto drawn = [&](const char* path_name, const auto& shows) {
        std::vector<std::uint32_t> pixels;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Captures at least once and leaves early when the wanted colour shows. After the deadline
        // it returns the last capture as it is, so the caller's own checks decide and fail on real
        // pixels.
        do {
            g.call({"update"});
            pixels = testing::widget_pixels(interp, path_name);
            if (!pixels.empty() && shows(pixels)) break;
            g.call({"after", "20"});
        } while (std::chrono::steady_clock::now() < end);
        return pixels;
    };
    // The returned test runs after this call has ended, so the colour is copied into it; has is a
    // local of the whole test body and can be held by reference.
    const auto with = [&](std::uint32_t colour) { return [&has, colour](const auto& p) { return has(p, colour); }; };
    const auto mostly = [&](std::uint32_t colour) {
        return [&most_common, colour](const auto& p) { return most_common(p) == colour; };
    };
    g.set_var("rmg_native_soils", "1");
    g.set_var("rmg_arena", "0");
    g.call({"update"});
    const auto ticked = drawn(".outer.soils", with(rgb(ACCENT)));
    const auto unticked = drawn(".outer.arena", with(rgb(CARD)));
    ASSERT_FALSE(ticked.empty());
    ASSERT_FALSE(unticked.empty());
    EXPECT_TRUE(has(ticked, rgb(ACCENT)));
    // The first capture has just shown that ACCENT is visible in a ticked box, so its absence here
    // does tell the two states apart.
    EXPECT_FALSE(has(unticked, rgb(ACCENT)));
    EXPECT_TRUE(has(unticked, rgb(CARD)));
    for (const auto* pixels : {&ticked, &unticked}) EXPECT_FALSE(has(*pixels, 0xffffff)) << "the theme's white box";

    // The text and the border add colours of their own, so finding CARD somewhere would prove
    // little. The field covers most of the widget, and its colour must be the most frequent one.
    const auto enabled_blue = drawn(".outer.blue", mostly(rgb(CARD)));
    ASSERT_FALSE(enabled_blue.empty());
    EXPECT_EQ(most_common(enabled_blue), rgb(CARD));
    g.set_var("rmg_template", "Nexus Mirror (S)");
    g.call({"event", "generate", ".outer.template", "<<ComboboxSelected>>"});
    g.call({"update"});
    ASSERT_EQ(g.call({".outer.blue", "instate", "disabled"}), "1");
    // The first capture after the switch may still show the enabled box; waiting for BG to
    // dominate keeps that old picture out of the check.
    const auto disabled_blue = drawn(".outer.blue", mostly(rgb(BG)));
    ASSERT_FALSE(disabled_blue.empty());
    EXPECT_EQ(most_common(disabled_blue), rgb(BG));
}

TEST_F(Window, GenerateRefusesABadSeedAndReportsAFailedRun) {
    RmgGui& g = open();
    EXPECT_EQ(g.var("rmg_name"), std::string(DEFAULT_MAP_NAME));
    EXPECT_EQ(g.var("rmg_red"), "Random");
    EXPECT_EQ(g.var("rmg_native_soils"), "1");
    g.set_var("rmg_seed", "4.5");
    g.call({".outer.generate", "invoke"});
    // Asserted, not just expected, because the next lines read boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Bad seed");
    EXPECT_EQ(boxes[0].text, "Seed must be a whole number.");
    // A refused seed stops the request before the settings are written; the accepted one below
    // writes them at the start, although its run fails later.
    EXPECT_FALSE(fs::exists(dir / "rmg_gui.json"));
    EXPECT_FALSE(g.running());

    // An output folder below a plain file cannot be made: the run ends in its error path.
    std::ofstream(dir / "file") << "x";
    // The blanks around the number are dropped: the status below says seed 42.
    g.set_var("rmg_seed", " 42 ");
    g.set_var("rmg_out", (dir / "file" / "maps").string());
    g.call({".outer.generate", "invoke"});
    EXPECT_TRUE(fs::exists(dir / "rmg_gui.json"));
    EXPECT_EQ(g.call({".outer.generate", "instate", "disabled"}), "1");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // test has pumped no events since the click, so the starting text is still on show.
    EXPECT_EQ(g.var("rmg_status").rfind("Starting\u2026 (seed 42)", 0), 0u);
    g.call({".menubar.file", "invoke", "0"});  // a second request during the run does nothing
    // Two boxes are the bad seed from above and this run's failure. The event loop has to turn
    // here for the run's outcome to reach the form.
    ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].icon, "error");
    EXPECT_EQ(boxes[1].title, "Generation failed");
    EXPECT_NE(boxes[1].text.rfind(": "), std::string::npos);
    EXPECT_EQ(g.var("rmg_status"), "Generation failed.");
    EXPECT_EQ(g.call({".outer.generate", "instate", "disabled"}), "0");
}

TEST_F(Window, PollShowsProgressAndTheSavedMap) {
    RmgGui& g = open();
    // The messages are posted by hand and polled directly, so no generation is needed. In a
    // progress message the numbers are the step and the total; in the done message below, the
    // first is the file's size in bytes.
    g.queue()->post({detail::Message::Tag::progress, 5, 31, "Placing mines"});
    g._poll_queue();
    EXPECT_EQ(g.var("rmg_status"), "[5/31] Placing mines\u2026");
    EXPECT_EQ(g.call({".outer.progress", "cget", "-maximum"}), "31");
    EXPECT_EQ(g.call({".outer.progress", "cget", "-value"}), "5");
    // Puts the button into the state it has during a run, so that its release by the done message
    // can be seen.
    g.call({".outer.generate", "state", "disabled"});
    g.queue()->post({detail::Message::Tag::done, 1234567, 0, "/m/a.h4c"});
    g._poll_queue();
    EXPECT_EQ(g.var("rmg_status"), "Saved: /m/a.h4c  (1,234,567 bytes)");
    // The done message carries no total, so the full bar shows that the 31 from the earlier
    // progress message is still its maximum.
    EXPECT_EQ(g.call({".outer.progress", "cget", "-value"}), "31");
    EXPECT_EQ(g.call({".outer.generate", "instate", "disabled"}), "0");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Map generated");
    EXPECT_EQ(boxes[0].text, "Saved to:\n/m/a.h4c\n\n1,234,567 bytes");
}

TEST_F(Window, AboutAndReportWindows) {
    RmgGui& g = open();
    const std::string about = g._show_about();
    EXPECT_EQ(g.call({"wm", "title", about}), "About \u2014 Brimsolt RMG");
    EXPECT_EQ(g.call({"wm", "resizable", about}), "0 0");
    EXPECT_EQ(g.call({"wm", "transient", about}), ".");
    EXPECT_EQ(g.call({about + ".frame.version", "cget", "-text"}),
              "v" + version::APP_VERSION() + "  \u00b7  Random map generator for .h4c scenario maps");
    // The heading and its line break are exactly 11 characters: ten for "HOW TO USE" and one for
    // the newline.
    EXPECT_EQ(g.call({about + ".frame.guide", "cget", "-text"}).substr(0, 11), "HOW TO USE\n");
    // The grab makes the dialog modal: the main window takes no clicks until OK destroys it.
    EXPECT_EQ(g.call({"grab", "current"}), about);
    g.call({about + ".frame.ok", "invoke"});
    EXPECT_EQ(g.call({"winfo", "exists", about}), "0");

    const std::string report = g._show_custom_report();
    EXPECT_EQ(g.call({"wm", "title", report}), "Custom templates \u2014 Brimsolt RMG");
    const std::string body = detail::report_body(templates::registry::custom_report());
    // A Tk text widget ends its content with a newline of its own; "end-1c" leaves that one out,
    // so the comparison is exact.
    EXPECT_EQ(g.call({report + ".frame.body", "get", "1.0", "end-1c"}), body);
    EXPECT_EQ(g.call({report + ".frame.body", "cget", "-height"}), std::to_string(detail::report_height(body)));
    EXPECT_EQ(g.call({report + ".frame.body", "cget", "-state"}), "disabled");
    g.call({report + ".frame.buttons.close", "invoke"});
    EXPECT_EQ(g.call({"winfo", "exists", report}), "0");
}

TEST_F(Window, ReloadKeepsTheChosenTemplateAndReportsTheLoad) {
    RmgGui& g = open();
    g.set_var("rmg_template", "Islands (L)");
    g.call({".menubar.templates", "invoke", "1"});
    EXPECT_EQ(g.var("rmg_template"), "Islands (L)");
    const std::string status = detail::_custom_status(templates::registry::custom_report());
    EXPECT_EQ(g.var("rmg_status"), status.empty() ? "No custom templates found." : status);
    std::vector<std::string> labels;
    for (const auto& [name, label] : g.choices()) labels.push_back(label);
    // The values form a Tcl list in which labels with spaces, such as "Islands (L)", are quoted,
    // so only Tcl's own parser counts them rightly. A new object has no reference; the one taken
    // here keeps it alive for the count and the matching release frees it.
    Tcl_Obj* values = Tcl_NewStringObj(g.call({".outer.template", "cget", "-values"}).c_str(), -1);
    Tcl_IncrRefCount(values);
    int n = 0;
    Tcl_ListObjLength(nullptr, values, &n);
    EXPECT_EQ(static_cast<std::size_t>(n), labels.size());
    Tcl_DecrRefCount(values);
}

TEST_F(Window, OpenFolderWithoutAFileBrowserTellsWhereTheFolderIs) {
    RmgGui& g = open();
    {
        // Must be in place before the menu entry is invoked, as the program is looked up through
        // PATH. The block ends the override's life before the checks.
        testing::EnvVar no_browser("PATH", dir.c_str());  // a folder without xdg-open
        g.call({".menubar.templates", "invoke", "0"});
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Custom Templates");
    EXPECT_NE(boxes[0].text.find("xdg-open"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("\n" + templates::registry::custom_dir()), std::string::npos) << boxes[0].text;
}

// A library that cannot be loaded ends the window's start with the loader's reason, naming it;
// no display is needed to see it.
TEST(WindowLibraries, AMissingLibraryIsReportedByName) {
    // Each case spoils one name. The second gets as far as Tk only where libtcl8.6.so loads;
    // otherwise the error would name Tcl and the check would fail.
    const struct {
        window_libraries::Names names;
        const char* missing;
    } cases[] = {
        {{"libbrimsolt_no_tcl.so", "libtk8.6.so"}, "libbrimsolt_no_tcl.so"},
        {{"libtcl8.6.so", "libbrimsolt_no_tk.so"}, "libbrimsolt_no_tk.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        std::string error;
        EXPECT_EQ(window_libraries::open_interp(nullptr, error, c.names), nullptr);
        EXPECT_NE(error.find(c.missing), std::string::npos) << error;
    }
}

// Tk finds no font for characters beyond the Basic Multilingual Plane on most machines: no
// widget text may hold one (in UTF-8, a lead byte of F0 or above).
TEST_F(Window, EveryWidgetTextHasAGlyphToDraw) {
    open();
    // Walks the widget tree from w and collects the texts. The catch passes over widgets that have
    // no -text option, such as menus, and {*} merges a child's list into its parent's instead of
    // nesting it.
    ASSERT_EQ(Tcl_EvalEx(interp,
                         "proc texts {w} {set out {}; if {![catch {$w cget -text} t]} {lappend out $t};"
                         " foreach c [winfo children $w] {lappend out {*}[texts $c]}; return $out}",
                         -1, TCL_EVAL_GLOBAL),
              TCL_OK);
    const std::string texts = gui->call({"texts", "."});
    // Guards against an empty walk, which would satisfy the next check without looking at any
    // text.
    EXPECT_NE(texts.find("Save folder"), std::string::npos) << texts;
    // Where char is signed, a byte of F0 is negative and would never compare as F0 or above, hence
    // the cast. The ellipsis checked below starts with the byte E2 and so passes.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }), 0)
        << texts;
    EXPECT_EQ(gui->call({".outer.browse", "cget", "-text"}), "\u2026");
}

}  // namespace
}  // namespace brimsolt::app::rmg_gui
