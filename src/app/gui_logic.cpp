/*
 * Turns plain values into the window's geometry, settings record, seed, file name and display
 * texts, without calling Tcl. The free functions keep nothing between calls: the window passes in
 * what it read from its widgets and applies what comes back. The one object with state is the
 * message queue, where the worker posts progress and a final result and the window takes them out
 * in the order posted, both under one mutex.
 */
#include "app/gui_logic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

#include "app/cli_generate.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"

namespace brimsolt::app::rmg_gui::detail {

namespace {

int floor_div(std::int64_t a, std::int64_t b) { return static_cast<int>(core::floordiv(a, b)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A stored "pos" item within [lo, hi], as its whole part.
std::optional<int> bounded(const core::Json& v, double lo, double hi) {
    if (!v.is_number() || v.is_boolean()) return std::nullopt;
    const double d = v.get<double>();
    // Written as a negated in-range test so that NaN, which fails both comparisons, is refused
    // too. The test must precede the cast, because converting a double that int can't hold is
    // undefined.
    if (!(d >= lo && d <= hi)) return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

}  // namespace

Geometry initial_geometry(int req_w, int req_h, int screen_w, int screen_h, const core::Json& pos) {
    Geometry g{req_w, req_h + 18, 0, 0};
    if (pos.is_array() && pos.size() == 2) {
        const auto x = bounded(pos[0], -10, screen_w - 100);
        const auto y = bounded(pos[1], -10, screen_h - 100);
        // One bad coordinate discards the pair; a stored x is not combined with a computed y.
        if (x && y) {
            g.x = *x;
            g.y = *y;
            return g;
        }
    }
    // For a requested 600x700 on a 1920x1080 screen, g.h is 718, so x = (1920 - 600) / 2 = 660 and
    // y = (1080 - 718) / 3 = 120. A window taller than the screen starts at y = 0, which keeps its
    // top edge reachable.
    g.x = floor_div(screen_w - g.w, 2);
    g.y = std::max<int>(0, floor_div(screen_h - g.h, 3));
    return g;
}

std::string position_text(int x, int y) { return "+" + std::to_string(x) + "+" + std::to_string(y); }

std::string geometry_text(const Geometry& g) {
    return std::to_string(g.w) + "x" + std::to_string(g.h) + position_text(g.x, g.y);
}

// A 700x400 dialog over a 600x700 window at (100, 100) goes to x = 100 - 50 = 50 and y = 100 + 300
// / 3 = 200. With the window at x = 20, the sum is -30 and becomes 0.
std::pair<int, int> report_position(int px, int py, int pw, int ph, int ww, int wh) {
    return {std::max<int>(0, px + floor_div(pw - ww, 2)),
            std::max<int>(0, py + floor_div(ph - wh, 3))};
}

std::pair<int, int> about_position(int px, int py, int pw, int ph, int ww, int wh) {
    return {px + floor_div(pw - ww, 2), py + floor_div(ph - wh, 2)};
}

Settings _collect_settings(const FormValues& form, std::string_view geometry, const core::Json& start_settings) {
    Settings s{form.name, form.template_, form.red, form.blue, form.language, form.out,
               form.native_soils, form.arena, std::nullopt};
    // The plus signs stay outside the groups because std::from_chars accepts a leading minus but
    // no plus: "600x718+660+-5" gives "660" and "-5".
    static const std::regex trailing_position(R"(\+(-?\d+)\+(-?\d+)$)");
    std::cmatch m;
    // The match results point into this copy, so it has to live until both numbers are read; it
    // also supplies the terminating null that the search relies on.
    const std::string text(geometry);
    if (std::regex_search(text.c_str(), m, trailing_position)) {
        int x = 0, y = 0;
        const auto rx = std::from_chars(m[1].first, m[1].second, x);
        const auto ry = std::from_chars(m[2].first, m[2].second, y);
        // Once the pattern matches, the start-up record is no longer consulted: a number too large
        // for int leaves "pos" unset.
        if (rx.ec == std::errc{} && ry.ec == std::errc{}) s.pos = std::pair{x, y};
        return s;
    }
    if (start_settings.is_object() && start_settings.contains("pos")) {
        const auto& p = start_settings["pos"];
        if (p.is_array() && p.size() == 2 && p[0].is_number_integer() && p[1].is_number_integer())
            s.pos = std::pair{p[0].get<int>(), p[1].get<int>()};
    }
    return s;
}

std::string strip(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string _safe_filename(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    // Stripping comes after the replacement, and "_" is not a blank, so " ? " becomes "_" and
    // doesn't fall back to the default name.
    out = strip(out);
    return out.empty() ? "Brimsolt_Map" : out;
}

std::optional<std::int64_t> parse_seed(std::string_view text) {
    const std::string t = strip(text);
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The sign is put back in front of the checked digits because std::from_chars refuses "+", and
    // parsing it together with the digits lets the lowest 64-bit value through.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    std::int64_t v = 0;
    const auto r = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
    if (r.ec != std::errc{}) return std::nullopt;
    return v;
}

std::string group_digits(std::int64_t n) {
    // Negating as unsigned is defined even for the lowest 64-bit value, whose magnitude has no
    // signed form.
    const std::string digits = std::to_string(n < 0 ? -static_cast<unsigned long long>(n) : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for "1234567", before
        // index 1 (six left) and index 4 (three left).
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (n < 0 ? "-" : "") + out;
}

std::string starting_text(std::int64_t seed) { return "Starting\u2026 (seed " + std::to_string(seed) + ")"; }

std::string progress_text(std::int64_t done, std::int64_t total, std::string_view label) {
    return "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + std::string(label) + "\u2026";
}

std::string saved_status(std::string_view path, std::int64_t size) {
    return "Saved: " + std::string(path) + "  (" + group_digits(size) + " bytes)";
}

std::string saved_message(std::string_view path, std::int64_t size) {
    return "Saved to:\n" + std::string(path) + "\n\n" + group_digits(size) + " bytes";
}

std::string _custom_status(const std::vector<templates::custom::Entry>& report) {
    if (report.empty()) return "";
    const auto loaded = std::count_if(report.begin(), report.end(), [](const auto& e) { return e.ok(); });
    const auto rejected = static_cast<std::int64_t>(report.size()) - loaded;
    std::string text = "Custom templates: " + std::to_string(loaded) + " loaded";
    if (rejected > 0)
        text += ", " + std::to_string(rejected) +
                " rejected \u2014 see Templates \u2192 Custom template report";
    return text;
}

std::string report_body(const std::vector<templates::custom::Entry>& report) {
    if (report.empty())
        return "No template folders here yet.\n"
               "\n"
               "Put a folder holding template.json, zones/ and connections.json\n"
               "into this directory and press Templates \u2192 Reload custom templates.\n"
               "The example folder and the field-by-field guide (GUIDE_EN.md /\n"
               "GUIDE_RU.md) are shipped in it.";
    std::string body;
    for (std::size_t i = 0; i < report.size(); ++i) body += (i ? "\n\n" : "") + report[i].summary();
    return body;
}

int report_height(std::string_view body) {
    // A body has one line more than its newlines, so adding 4 leaves three spare lines: 5 newlines
    // give a height of 9. The cap takes hold from 22 newlines on.
    return static_cast<int>(std::min<std::ptrdiff_t>(26, std::count(body.begin(), body.end(), '\n') + 4));
}

std::string failure_report(std::string_view doing, const std::exception& e) {
    return "Traceback:\n  " + std::string(doing) + "\n" + error_kind(e) + ": " + failure_message(e);
}

void MessageQueue::post(Message m) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(m));
}

std::optional<Message> MessageQueue::take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    Message m = std::move(items_.front());
    items_.pop_front();
    return m;
}

}  // namespace brimsolt::app::rmg_gui::detail
