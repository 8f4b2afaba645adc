// Tests that need a roster of their own install it for their scope; the shipped roster comes
// back afterwards.
#pragma once

#include <optional>
#include <string>

#include "core/paths.hpp"
#include "placement/creature_data.hpp"

namespace brimsolt::testing {

// Brace lists fill these members in this order, so a new member belongs at the end with a default.
// A row that stops after the growth gets no id and no name.
struct RosterRowSpec {
    const char* key;
    long long value;
    long long tier;
    const char* faction;  // nullptr: no faction
    long long growth;
    std::optional<long long> id = std::nullopt;
    const char* name = nullptr;
};

// A null faction or name leaves the record's own default in place. Two rows with one key leave a
// single record, the later one.
inline placement::creature_data::Roster roster_of(std::initializer_list<RosterRowSpec> rows) {
    placement::creature_data::Roster roster;
    for (const auto& r : rows) {
        placement::creature_data::CreatureRecord rec;
        rec.value = r.value;
        rec.tier = r.tier;
        if (r.faction) rec.faction = r.faction;
        rec.id = r.id;
        rec.growth = r.growth;
        if (r.name) rec.name_ru = r.name;
        roster.insert_or_assign(r.key, rec);
    }
    return roster;
}

class RosterScope {
public:
    explicit RosterScope(placement::creature_data::Roster roster) {
        placement::creature_data::detail::install(std::move(roster));
    }
    ~RosterScope() {
        // The roster is read from disk again, not put back from a saved copy, so the end of an
        // inner scope also drops an outer scope's roster.
        placement::creature_data::detail::install(
            placement::creature_data::_load_creature_db(core::program_dir() / "db" / "creatures.json"));
    }
    RosterScope(const RosterScope&) = delete;
    RosterScope& operator=(const RosterScope&) = delete;
};

}  // namespace brimsolt::testing
