// The context's edits of the shared object record library's index by type, written over any
// insertion-ordered map from type name to a sequence of entries. `subtype_of` gives an
// entry's subtype (the empty text when absent), `path_of` its path (empty when absent), and
// `with_subtype` a copy of an entry with another subtype. The selection table maps
// "type|subtype" keys to entries with `enabled` and `reward`.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::generator::lib_edits {

// Whether a selection entry's `enabled` is exactly the boolean false.
inline bool disabled(const core::Json& enabled) {
    return enabled.is_boolean() && !enabled.get<bool>();
}

// Whether a value counts as absent or empty (null, "", [] or {}).
inline bool absent_or_empty(const core::Json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    return v.is_null() || ((v.is_array() || v.is_object()) && v.empty());
}

// Replaces each type's sequence by the entries `keep` accepts, removing types left empty;
// returns the number of entries dropped. Walks a snapshot of the type names.
template <class ByType, class Keep>
std::int64_t keep_entries(ByType& by_type, Keep keep) {
    std::vector<std::string> names;
    for (const auto& kv : by_type) names.push_back(kv.first);
    std::int64_t removed = 0;
    for (const std::string& t : names) {
        auto& seq = by_type.at(t);
        typename std::decay_t<decltype(seq)> kept;
        for (const auto& e : seq) {
            if (keep(t, e)) {
                kept.push_back(e);
            } else {
                ++removed;
            }
        }
        if (kept.empty()) {
            by_type.erase(t);
        } else {
            seq = std::move(kept);
        }
    }
    return removed;
}

// Drops the records the synthesiser made: those whose path, lower-cased, holds "synth".
template <class ByType, class PathOf>
void drop_synthesised(ByType& by_type, PathOf path_of) {
    keep_entries(by_type, [&](const std::string&, const auto& e) {
        std::string p = path_of(e);
        std::transform(p.begin(), p.end(), p.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        return p.find("synth") == std::string::npos;
    });
}

// Appends to the sequence of `type` a copy of its base entry for every selection key
// "<type>|<subtype>" that `wanted` accepts and whose subtype is not yet known.
template <class ByType, class Selection, class SubtypeOf, class WithSubtype, class IsBase,
          class Wanted>
void add_subtypes(ByType& by_type, const std::string& type, const std::string& key_prefix,
                  const Selection& selection, SubtypeOf subtype_of, WithSubtype with_subtype,
                  IsBase is_base, Wanted wanted) {
    auto it = by_type.find(type);
    if (it == by_type.end()) return;
    auto& seq = it->second;
    auto base = std::find_if(seq.begin(), seq.end(), is_base);
    if (base == seq.end()) return;
    const auto base_entry = *base;
    std::set<std::string> known;
    for (const auto& e : seq) known.insert(subtype_of(e));
    for (const auto& [key, entry] : selection) {
        if (key.rfind(key_prefix, 0) != 0) continue;
        const std::string subtype = key.substr(key.find('|') + 1);
        if (known.count(subtype) || !wanted(subtype, entry)) continue;
        seq.push_back(with_subtype(base_entry, subtype));
        known.insert(subtype);
    }
}

// Pandora's box subtypes: base entry the first without a subtype; keys "pandoras_box|..."
// with a subtype, enabled, and a reward.
template <class ByType, class Selection, class SubtypeOf, class WithSubtype>
void add_box_subtypes(ByType& by_type, const Selection& selection, SubtypeOf subtype_of,
                      WithSubtype with_subtype) {
    add_subtypes(
        by_type, "pandoras_box", "pandoras_box|", selection, subtype_of, with_subtype,
        [&](const auto& e) { return subtype_of(e).empty(); },
        [](const std::string& subtype, const auto& entry) {
            return !subtype.empty() && !disabled(entry.enabled) && !absent_or_empty(entry.reward);
        });
}

// Seer's hut quests: base entry the first with a subtype; keys "seers_hut|quest_..." that
// are enabled.
template <class ByType, class Selection, class SubtypeOf, class WithSubtype>
void add_hut_quests(ByType& by_type, const Selection& selection, SubtypeOf subtype_of,
                    WithSubtype with_subtype) {
    add_subtypes(
        by_type, "seers_hut", "seers_hut|quest_", selection, subtype_of, with_subtype,
        [&](const auto& e) { return !subtype_of(e).empty(); },
        [](const std::string&, const auto& entry) { return !disabled(entry.enabled); });
}

// Drops the entries whose "type|subtype" key the selection table disables (enabled exactly
// false); returns the number dropped.
template <class ByType, class Selection, class SubtypeOf>
std::int64_t filter_disabled(ByType& by_type, const Selection& selection, SubtypeOf subtype_of) {
    return keep_entries(by_type, [&](const std::string& t, const auto& e) {
        auto it = selection.find(t + "|" + subtype_of(e));
        return it == selection.end() || !disabled(it->second.enabled);
    });
}

}  // namespace brimsolt::generator::lib_edits
