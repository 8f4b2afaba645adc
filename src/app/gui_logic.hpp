// The window's rules that need no display: the window's size and place, the record collected
// from the form, file names, seed reading, the status texts, the custom-template summary and
// report text, and the queue between the generation worker and the window.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.hpp"
#include "core/json_fwd.hpp"

namespace brimsolt::app::rmg_gui {

// The palette and font every window of the program uses.
inline constexpr const char* BG = "#1b1d27";
inline constexpr const char* CARD = "#252836";
inline constexpr const char* EDGE = "#343849";
inline constexpr const char* FG = "#e7e7ee";
inline constexpr const char* MUTED = "#9aa0b3";
inline constexpr const char* ACCENT = "#e0a54a";
inline constexpr const char* ACCENT_HI = "#f0b860";
inline constexpr const char* RED = "#e0564a";
inline constexpr const char* BLUE = "#4a8fe0";
inline constexpr const char* FONT = "Segoe UI";

namespace detail {

// A window's size and top-left corner in pixels.
struct Geometry {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
};

// The main window's geometry: the requested size (18 px taller), at the stored "pos" when it
// is two numbers within [-10, screen - 100] on each axis (fractions dropped), else centred
// across and a third of the free height down.
Geometry initial_geometry(int req_w, int req_h, int screen_w, int screen_h, const core::Json& pos);

// "WxH+X+Y"; a negative coordinate keeps its minus sign after the plus.
std::string geometry_text(const Geometry& g);
// "+X+Y"
std::string position_text(int x, int y);

// Where a dialog of size (ww, wh) goes over a main window at (px, py) of size (pw, ph): the
// report window is centred across and a third down, never at a negative coordinate; the
// About window is centred both ways, unclamped.
std::pair<int, int> report_position(int px, int py, int pw, int ph, int ww, int wh);
std::pair<int, int> about_position(int px, int py, int pw, int ph, int ww, int wh);

// The form's values as its variables hold them.
struct FormValues {
    std::string name, template_, red, blue, language, out;
    bool native_soils = true;
    bool arena = false;
};

// The record to save: the form as it stands, and "pos" from the trailing "+X+Y" of the
// window's geometry text, or else the start-up record's "pos" when it is a pair of whole
// numbers.
Settings _collect_settings(const FormValues& form, std::string_view geometry,
                           const core::Json& start_settings);

// The map name as a file name: the nine characters Windows refuses become "_", blanks at both
// ends go, and an empty result is "Brimsolt_Map".
std::string _safe_filename(std::string_view name);

// Blanks (ASCII white space) at both ends removed.
std::string strip(std::string_view text);

// A whole decimal number with an optional sign, blanks around it allowed; nothing for any
// other text or a number beyond 64 bits.
std::optional<std::int64_t> parse_seed(std::string_view text);

// 1234567 -> "1,234,567"
std::string group_digits(std::int64_t n);

std::string starting_text(std::int64_t seed);
std::string progress_text(std::int64_t done, std::int64_t total, std::string_view label);
std::string saved_status(std::string_view path, std::int64_t size);
std::string saved_message(std::string_view path, std::int64_t size);

// "Custom templates: N loaded", with ", M rejected - see ..." when any folder was rejected;
// empty for an empty report.
std::string _custom_status(const std::vector<templates::custom::Entry>& report);

// The report window's text and its height in lines (at most 26).
std::string report_body(const std::vector<templates::custom::Entry>& report);
int report_height(std::string_view body);

// The failure report of a run: what was being done, then "<kind>: <message>".
std::string failure_report(std::string_view doing, const std::exception& e);

// One message from the generation worker to the window.
struct Message {
    enum class Tag { progress, done, error };
    Tag tag = Tag::progress;
    std::int64_t done = 0;   // progress: steps done; done: bytes written
    std::int64_t total = 0;  // progress: steps in all
    std::string text;        // progress: step label; done: file path; error: failure report
};

// Unbounded first-in first-out queue; posting never blocks on the reader.
class MessageQueue {
public:
    void post(Message m);
    // The oldest message, or nothing when the queue is empty; never waits.
    std::optional<Message> take();

private:
    std::mutex mutex_;
    std::deque<Message> items_;
};

}  // namespace detail

}  // namespace brimsolt::app::rmg_gui
