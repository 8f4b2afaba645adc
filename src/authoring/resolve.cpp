/*
 * Works out which settings take effect once policies and object rules are laid over the base
 * values. Availability is plain set arithmetic on bits. Object rules are handled in two forms:
 * record rules become sparse override tables keyed by target, while rules given as JSON maps are
 * laid over the catalogue defaults to give the full settings of one type. Both forms take the
 * template's rules before the zone's, so the zone has the last word on a setting, and neither lets
 * a later rule lift a block.
 */
#include "authoring/resolve.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/rmg_values.hpp"
#include "reference/base.hpp"

namespace brimsolt::authoring::resolve {
namespace {

using core::Json;

// The reference points into `rule`, so it holds only as long as that map lives unchanged.
const Json& member(const Json& rule, const char* key) {
    auto it = rule.find(key);
    if (it == rule.end()) throw core::LookupError(core::quote(key));
    return *it;
}

// Copies the rule's non-null settings over the effective ones.
void apply_values(const Json& rule, Json& settings) {
    // Null and absent both mean "not set", so a rule cannot clear an earlier setting. If the
    // template caps max_on_map at 3 and the zone rule has null there, 3 stays.
    for (const char* key : {"value", "freq", "max_in_zone", "max_on_map", "factions"}) {
        auto it = rule.find(key);
        if (it != rule.end() && !it->is_null()) settings[key] = *it;
    }
}

}  // namespace

std::vector<std::int64_t> resolve_availability(const reference::base::ReferenceCatalog& catalog,
                                               const domain::rules::AvailabilityPolicy* policy,
                                               const std::vector<std::int64_t>& base_banned_bits) {
    std::set<std::int64_t> banned(base_banned_bits.begin(), base_banned_bits.end());
    if (policy && !policy->is_empty()) {
        // Forbidding must come before allowing for the allowed names to win. From base bits 1 and
        // 4, with 7 forbidden and 4 and 7 allowed, the set grows to 1, 4, 7 and ends as 1.
        for (auto bit : catalog.bits(policy->forbid)) banned.insert(bit);
        for (auto bit : catalog.bits(policy->allow)) banned.erase(bit);
    }
    return {banned.begin(), banned.end()};
}

std::string rule_key(const std::optional<std::string>& obj) {
    const std::string text = obj.value_or("");
    return text.find('|') != std::string::npos ? text : text + "|*";
}

OverrideTables object_rule_overrides(const domain::template_::Template& t, const domain::Zone& zone) {
    OverrideTables out;
    for (const auto* rules : {&t.object_rules, &zone.object_rules}) {
        for (const domain::rules::ObjectRule& rule : *rules) {
            std::vector<std::string> targets;
            // A non-empty category makes the rule's obj irrelevant. A category that no catalogued
            // type has yields no targets, and the rule then does nothing.
            if (rule.category && !rule.category->empty()) {
                for (const auto& [type, category] : data::rmg_values::OBJECT_CATEGORY)
                    if (category == *rule.category) targets.push_back(type + "|*");
            } else {
                targets.push_back(rule_key(rule.obj));
            }
            for (const auto& key : targets) {
                // A block rule adds only its key; values it carries are not recorded. Overrides
                // from other rules for that key stay in their tables, so a reader has to consult
                // `blocked` as well.
                if (rule.rule_type == "block") {
                    out.blocked.insert(key);
                    continue;
                }
                // Each setting is replaced on its own: a zone rule with only a frequency leaves
                // the template's value in place. "type|*" and "type|subtype" stay separate keys
                // and are not merged here.
                if (rule.value) out.value.insert_or_assign(key, *rule.value);
                if (rule.freq) out.freq.insert_or_assign(key, *rule.freq);
                if (rule.max_in_zone) out.max_in_zone.insert_or_assign(key, *rule.max_in_zone);
                if (rule.max_on_map) out.max_on_map.insert_or_assign(key, *rule.max_on_map);
            }
        }
    }
    return out;
}

ObjectSettingsResolver::ObjectSettingsResolver(bool has_water_, std::vector<Json> template_rules_,
                                               core::OrderedMap<std::string, std::vector<Json>> zone_rules_)
    : has_water(has_water_), template_rules(std::move(template_rules_)), zone_rules(std::move(zone_rules_)) {}

Json ObjectSettingsResolver::resolve(const std::string& zone_name, const std::string& obj_type) const {
    Json settings = Json::object();
    settings["value"] = data::rmg_values::OBJECT_VALUE.get(obj_type, data::rmg_values::DEFAULT_VALUE);
    settings["freq"] = data::rmg_values::OBJECT_FREQ.get(obj_type, data::rmg_values::DEFAULT_FREQ);
    settings["max_in_zone"] = nullptr;
    settings["max_on_map"] = nullptr;
    settings["factions"] = nullptr;
    settings["blocked"] = false;
    settings["category"] = data::rmg_values::object_category(obj_type);
    settings["placement"] = data::rmg_values::object_placement(obj_type);
    // Returns before any rule is looked at, so on a map without water no rule changes the settings
    // of a water type.
    if (settings["category"] == std::string(data::rmg_values::TAB_WATER) && !has_water) {
        settings["blocked"] = true;
        return settings;
    }
    // Compares the whole text: a rule for "type|subtype" does not match the bare type.
    const auto matches = [&](const Json& rule) { return member(rule, "obj") == obj_type; };
    for (const Json& rule : template_rules) {
        if (!matches(rule)) continue;
        // A template block does not end the walk: the settings of this rule and of later ones are
        // still applied, but the flag stays set.
        if (member(rule, "type") == "block") settings["blocked"] = true;
        apply_values(rule, settings);
    }
    if (zone_rules.contains(zone_name)) {
        for (const Json& rule : zone_rules.at(zone_name)) {
            if (!matches(rule)) continue;
            // A zone block ends the walk at once. Its own settings and later zone rules are not
            // applied; what earlier rules set remains in the result.
            if (member(rule, "type") == "block") {
                settings["blocked"] = true;
                return settings;
            }
            apply_values(rule, settings);
        }
    }
    return settings;
}

std::vector<std::pair<std::string, Json>> ObjectSettingsResolver::pickable(const std::string& zone_name) const {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& [type, category] : data::rmg_values::OBJECT_CATEGORY) {
        Json settings = resolve(zone_name, type);
        if (!settings["blocked"].get<bool>() && settings["freq"] > 0) out.emplace_back(type, std::move(settings));
    }
    // The sort has to be stable, since types equal in category and frequency keep the table order
    // in which they were added.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const auto& ca = a.second["category"].template get_ref<const std::string&>();
        const auto& cb = b.second["category"].template get_ref<const std::string&>();
        if (ca != cb) return ca < cb;
        return a.second["freq"] > b.second["freq"];
    });
    return out;
}

}  // namespace brimsolt::authoring::resolve
