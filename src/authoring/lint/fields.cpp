// The field-check primitives and the checks of object rules, treasure bands and portal pairs.
#include <algorithm>
#include <cmath>

#include "authoring/lint/checks.hpp"
#include "core/text.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

// "(1..4)", "(0 or more)" or "(up to 4)".
std::string range_text(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) {
    // A caller must give at least one bound: with neither, the last return would dereference an
    // empty `hi`. _int keeps to this, since it only asks for the text after a bound has failed.
    if (lo && hi) return "(" + std::to_string(*lo) + ".." + std::to_string(*hi) + ")";
    if (lo) return "(" + std::to_string(*lo) + " or more)";
    return "(up to " + std::to_string(*hi) + ")";
}

// A whole number, true or false, as an integer (true and false as 1 and 0); a whole number
// written with a fraction or an exponent by its value, held within +-1e30.
std::optional<__int128> count_value(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_float()) {
        // The clamp comes before the cast because converting a double outside the range of
        // __int128 is undefined. 1e30 fits, and it is still beyond every 64-bit bound, so a
        // clamped 1e300 compares as too large just the same.
        const double d = std::clamp(v.get<double>(), -1e30, 1e30);
        // NaN passes through the clamp unchanged and is stopped here. 4.0 goes on as 4, while 2.5
        // gives nullopt.
        if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
        return static_cast<__int128>(d);
    }
    // This test must stay ahead of the next one: is_number_integer is also true for unsigned
    // values, and reading one above the int64 maximum as signed would turn it negative.
    if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<__int128>(v.get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

// Unknown keys bring warnings, not errors, so they do not fail a template by themselves. Keys that
// start with an underscore pass silently, so "_note" can hold a remark.
void _check_keys(Report_& rep, const std::string& where, const Json& d, const KeySet& allowed,
                 std::string_view what) {
    for (auto it = d.begin(); it != d.end(); ++it) {
        const std::string& key = it.key();
        if (key.starts_with("_") || allowed.contains(key)) continue;
        rep.warn(where, "unknown " + std::string(what) + " " + quoted(Json(key)) + " \u2014 it is IGNORED (typo?)");
    }
}

// An absent or null field passes, so a required field needs a test of its own. `label` only
// replaces the list of choices in the message; the test uses `allowed` either way.
void _in(Report_& rep, const std::string& where, const Json& d, std::string_view key,
         const ValueTable& allowed, std::string_view label) {
    const Json* v = member(d, key);
    if (!v || v->is_null() || one_of(*v, allowed)) return;
    const std::string choices = label.empty() ? list_text(sorted_by_text(allowed)) : std::string(label);
    rep.error(where, std::string(key) + "=" + quoted(*v) + " is not one of " + choices);
}

// Both bounds are inclusive and an empty one is not tested. Absent and null pass, and a value gets
// one error at most: the range is looked at only once the value is known to be whole.
void _int(Report_& rep, const std::string& where, const Json& d, std::string_view key,
          std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) {
    const Json* v = member(d, key);
    if (!v || v->is_null()) return;
    if (!is_whole(*v)) {
        rep.error(where, std::string(key) + "=" + quoted(*v) + " must be a whole number");
        return;
    }
    // The dereference relies on is_whole accepting only values that count_value can convert. In
    // 128 bits, 18446744073709551615 stays positive when compared with a lower bound of 0.
    const __int128 n = *count_value(*v);
    if ((lo && n < *lo) || (hi && n > *hi)) {
        rep.error(where, std::string(key) + "=" + display(*v) + " is out of range " + range_text(lo, hi));
    }
}

void _obj_target(Report_& rep, const std::string& where, const Json* obj, const std::string& place) {
    if (!is_set(obj)) return;
    const std::string text = display(*obj);
    // Without a '|', find gives npos and substr keeps the whole text; "a|3" is cut to "a", so the
    // subtype is not checked here.
    const std::string type = text.substr(0, text.find('|'));
    const auto known = known_object_type(type);
    // An empty `known` means the lookup gave no answer, and then nothing is reported; only a
    // definite false goes on to the error.
    if (!known || *known) return;
    const std::vector<std::string> near = nearest_object_types(type, 3);
    std::string names;
    for (const std::string& n : near) names += (names.empty() ? "" : ", ") + quoted(Json(n));
    rep.error(where, "obj=" + quoted(*obj) + ": " + quoted(Json(type)) +
                         " is not an object type \u2014 the rule would match nothing" +
                         (names.empty() ? std::string("; no type name is near it")
                                        : "; the nearest type names are " + names) +
                         place);
}

namespace {

// Walks a list of objects: one error when `list` is no list, one for every element that is
// no object, and `check` for every object element with its own where text.
template <class Check>
void each_object(Report_& rep, const std::string& where, const Json& list, std::string_view not_list,
                 std::string_view element, std::string_view not_object, Check check) {
    if (!list.is_array()) {
        rep.error(where, not_list);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Elements are numbered from 0, so the first rule of a list is "object_rule #0".
        const std::string ew = where + " " + std::string(element) + " #" + std::to_string(i);
        if (list[i].is_object()) {
            check(ew, i, list[i]);
        } else {
            // A bad element does not end the walk, so one pass reports the faults of all the
            // elements.
            rep.error(ew, not_object);
        }
    }
}

}  // namespace

void _rules(Report_& rep, const std::string& where, const Json& rules) {
    each_object(rep, where, rules, "object_rules must be a list", "object_rule",
                "each rule must be an object {obj, rule_type, \u2026}",
                [&](const std::string& rw, std::size_t i, const Json& rule) {
                    _check_keys(rep, rw, rule, RULE_KEYS(), "field");
                    // Either key is enough. A rule with only a category also gets through
                    // _obj_target below, which returns at once on an unset `obj`.
                    if (!is_set(member(rule, "obj")) && !is_set(member(rule, "category"))) {
                        rep.error(rw, "needs an `obj` (object type name, or \"type|subtype\" for one single object)");
                    }
                    _obj_target(rep, rw, member(rule, "obj"),
                                rep.place(where, {std::string("object_rules"), i, std::string("obj")}));
                    _in(rep, rw, rule, "rule_type", RULE_TYPES());
                    // Only the lower bound is tested here. _check_rule_bounds then looks at upper
                    // bounds alone, so a negative number is not reported twice.
                    for (const char* key : {"value", "freq", "max_in_zone", "max_on_map"}) _int(rep, rw, rule, key, 0);
                    _check_rule_bounds(rep, rw, rule);
                });
}

void _bands(Report_& rep, const std::string& where, const Json& bands) {
    each_object(rep, where, bands, "treasure_bands must be a list", "treasure_band",
                "each band must be an object {min_value, max_value, density}", [&](const std::string& bw, std::size_t, const Json& band) {
                    _check_keys(rep, bw, band, BAND_KEYS(), "field");
                    for (const char* key : {"min_value", "max_value", "density"}) {
                        if (!member(band, key)) rep.error(bw, std::string("missing ") + key);
                    }
                    // The lower bounds differ: the two values may be 0, but a density starts at 1.
                    // The upper bounds are left to _check_band_bounds.
                    _int(rep, bw, band, "min_value", 0);
                    _int(rep, bw, band, "max_value", 0);
                    _int(rep, bw, band, "density", 1);
                    _check_band_bounds(rep, bw, band);
                    const Json& lo = value_or_null(band, "min_value");
                    const Json& hi = value_or_null(band, "max_value");
                    const auto lo_v = count_value(lo);
                    const auto hi_v = count_value(hi);
                    // The order is judged only when both ends convert to whole numbers, so a
                    // missing or fractional end brings no second error here. Equal ends pass; 500
                    // with 200 is refused, and 1e3 with 999 too, since both are compared by value.
                    if (lo_v && hi_v && *lo_v > *hi_v) {
                        rep.error(bw, "min_value " + display(lo) + " > max_value " + display(hi));
                    }
                });
}

// No setting, null and a plain true or false are all accepted without further checks; only the
// object form has fields to look at.
void _portal_pair(Report_& rep, const std::string& where, const Json* pp) {
    if (!pp || pp->is_null() || pp->is_boolean()) return;
    if (!pp->is_object()) {
        rep.error(where, "portal_pair must be an object {enabled, roads} (or the old plain true/false)");
        return;
    }
    _check_keys(rep, where + " portal_pair", *pp, PORTAL_PAIR_KEYS(), "field");
    for (const char* key : {"enabled", "roads"}) {
        const Json* v = member(*pp, key);
        // Unlike in _in and _int, a null value is an error here: the key may be left out, but if
        // given it must hold a boolean.
        if (v && !v->is_boolean()) {
            rep.error(where, std::string("portal_pair.") + key + "=" + quoted(*v) + " must be true or false");
        }
    }
    // An absent `enabled` counts as off here, so {"roads": true} alone brings the warning.
    if (is_set(member(*pp, "roads")) && !is_set(member(*pp, "enabled"))) {
        rep.warn(where, "portal_pair.roads is IGNORED while enabled is false \u2014 the zone has no portals for a road to reach");
    }
}

}  // namespace brimsolt::authoring::lint::detail
