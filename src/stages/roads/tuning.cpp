/*
 * Turns the text of environment variables into the road tuning's numbers and keeps the result for
 * the life of the process. A number's text is trimmed of blanks, checked against a hand-written
 * grammar and only then converted by the C library; a refusal at either step throws a ValueError.
 * An absent variable leaves the struct's default in place. Two function-local statics hold the
 * tuning and the shadow switch, and load_tuning fills both early.
 */
#include "stages/roads/tuning.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/errors.hpp"

namespace brimsolt::stages::roads {

namespace detail {

namespace {

bool is_blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Length of the run of digits at s[i].
std::size_t digits_at(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && is_digit(s[i + n])) ++n;
    return n;
}

// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
bool real_grammar(std::string_view s) {
    // The grammar is stricter than strtod, which would also take "inf", "nan" and hexadecimal. For
    // "1.5e-3" i goes 1, 3, 4, 5, 6 and meets the size, so it passes.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t whole = digits_at(s, i);
    i += whole;
    std::size_t frac = 0;
    if (i < s.size() && s[i] == '.') {
        frac = digits_at(s, i + 1);
        i += 1 + frac;
    }
    // Either side of the point may be empty, so "5." and ".5" pass, but "." or a lone sign fails.
    if (whole == 0 && frac == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exp = digits_at(s, i);
        if (exp == 0) return false;
        i += exp;
    }
    return i == s.size();
}

bool whole_grammar(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t n = digits_at(s, i);
    return n > 0 && i + n == s.size();
}

[[noreturn]] void refuse(const char* name, const std::string& text, const char* kind) {
    throw core::ValueError(std::string(name) + ": cannot convert '" + text + "' to " + kind);
}

class Reader {
public:
    explicit Reader(const EnvReader& env) : env_(env) {}

    void real(const char* name, double& out) {
        const std::optional<std::string> text = env_(name);
        if (!text) return;
        // The copy gives strtod the terminating zero that a string_view lacks.
        const std::string s(trimmed(*text));
        if (!real_grammar(s)) refuse(name, *text, "a real number");
        errno = 0;
        const double v = std::strtod(s.c_str(), nullptr);
        // ERANGE can also report underflow, so only an infinite result is refused: "1e999" throws,
        // while "1e-999" is taken as zero or a tiny number.
        if (errno == ERANGE && !std::isfinite(v)) refuse(name, *text, "a real number");
        out = v;
    }

    void whole(const char* name, std::int64_t& out) {
        const std::optional<std::string> text = env_(name);
        if (!text) return;
        const std::string s(trimmed(*text));
        if (!whole_grammar(s)) refuse(name, *text, "a whole number");
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        // strtoll clamps an overflowing number to the nearest limit, so ERANGE is what tells it
        // from a limit really written.
        if (errno == ERANGE) refuse(name, *text, "a whole number");
        out = v;
    }

private:
    const EnvReader& env_;
};

// A variable set to nothing comes back as an empty string, not as absent: the number readers
// refuse it, and the shadow switch counts it as off.
std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

RoadTuning read_tuning_(const EnvReader& env) {
    RoadTuning t;
    Reader in(env);
    in.real("RMG_ROAD_AMP", t.ROAD_NOISE_AMP_);
    in.real("RMG_ROAD_F1", t.ROAD_FREQ1_);
    in.real("RMG_ROAD_F2", t.ROAD_FREQ2_);
    in.real("RMG_ROAD_TURN", t.ROAD_TURN_COST_);
    in.whole("RMG_ROAD_MAXTURN", t.ROAD_MAX_TURN_);
    in.real("RMG_ROAD_TURNSTEP", t.ROAD_TURN_STEP_);
    in.real("RMG_ROAD_DIAG", t.ROAD_DIAG_COST_);
    in.real("RMG_ROAD_BEZIER", t.ROAD_BEZIER_W_);
    in.real("RMG_ROAD_SWING", t.ROAD_BEZIER_SWING_);
    in.real("RMG_ROAD_REPEL", t.ROAD_BORDER_REPEL_);
    in.real("RMG_ROAD_WPMIN", t.ROAD_WP_SPACING_.first);
    in.real("RMG_ROAD_WPMAX", t.ROAD_WP_SPACING_.second);
    in.whole("RMG_ROAD_WPMAX_N", t.ROAD_WP_MAX_);
    in.real("RMG_ROAD_WPCONE", t.ROAD_WP_CONE_);
    in.real("RMG_ROAD_WPARRIVE", t.ROAD_WP_ARRIVE_);
    in.real("RMG_ROAD_WPMINSPAN", t.ROAD_WP_MIN_SPAN_);
    in.whole("RMG_ROAD_WPWALL", t.ROAD_WP_WALL_MARGIN_);
    in.real("RMG_ROAD_BESIDE", t.ROAD_BESIDE_);
    in.real("RMG_ROAD_OFFSKEL", t.ROAD_OFF_SKELETON_);
    in.whole("RMG_ROAD_WPRETRY", t.WP_RETRIES_);
    in.whole("RMG_ROAD_WPTRIES", t.WP_ANGLE_TRIES_);
    in.real("RMG_ROAD_WPDEPTH", t.ROAD_WP_DEPTH_BIAS_);
    // Must follow the reads above, since the table uses the cost and step just read. A cost of 1
    // and a step of 2 give 0, 1, 2, 4 and 1e9; the reversal entry depends on neither.
    const double step_sq = t.ROAD_TURN_STEP_ * t.ROAD_TURN_STEP_;
    t.ROAD_TURN_BY_ANGLE_ = {0.0, t.ROAD_TURN_COST_, t.ROAD_TURN_COST_ * t.ROAD_TURN_STEP_,
                             t.ROAD_TURN_COST_ * step_sq, 1e9};
    return t;
}

const RoadTuning& tuning_() {
    // Should the read throw, the static stays unset and the next call reads the environment again.
    static const RoadTuning t = read_tuning_(process_env);
    return t;
}

bool shadow_switch_(const std::optional<std::string>& text) { return text && !text->empty(); }

bool ROUTE_SHADOW_() {
    static const bool on = shadow_switch_(process_env("BRIMSOLT_ROUTE_SHADOW"));
    return on;
}

RouteShadowStats& _route_shadow_stats() {
    static RouteShadowStats stats;
    return stats;
}

}  // namespace detail

void load_tuning() {
    detail::tuning_();
    detail::ROUTE_SHADOW_();
}

}  // namespace brimsolt::stages::roads
