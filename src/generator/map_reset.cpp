// Framing the steps: the map settings, the emptied map document, the object filter, the order of guard
// records and the lists of placed objects by class.
#include <algorithm>

#include "authoring/resolve.hpp"
#include "domain/template.hpp"
#include "generator/shared.hpp"
#include "generator/map_state.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/map_settings.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::generator {

using domain::objects::MapObject;
using domain::objects::ObjectClass;

// The bytes with which every compact monster record goes on after its position.
static const Bytes ARMY_SIG("\x01\x09\x00\x06\x00\x00\x00", 7);

// Reads zone_faction and zone_owner, which finish_construction fills, so it has to run after that
// phase.
void MapState::_apply_map_settings() {
    mapfile::map_settings::SettingsOptions o;
    o.name_override = name_override;
    o.seed = seed;
    o.zone_faction = zone_faction;
    // A player zone whose owner is absent gets no entry in the options, rather than an empty one.
    for (const auto& [z, owner] : zone_owner)
        if (owner) o.zone_owner[z] = *owner;
    o.arena_settings = ARENA_SETTINGS;
    const mapfile::map_settings::AvailabilityResolver resolve =
        [](const reference::base::ReferenceCatalog& catalog,
           const std::optional<domain::rules::AvailabilityPolicy>& policy,
           const std::vector<std::int64_t>& base) {
            // An absent policy is passed on as a null pointer.
            return authoring::resolve::resolve_availability(catalog, policy ? &*policy : nullptr,
                                                            base);
        };
    auto result = mapfile::map_settings::apply(*map, template_, o, resolve);
    banned_spell_bits = std::move(result.banned_spell_bits);
    banned_artifact_subtypes = std::move(result.banned_artifact_subtypes);
}

void empty_map_document(mapfile::h4c_map::H4CMap& map) {
    map.fill_terrain(mapfile::terrain_unpacker::TERRAIN_GRASS, 0);
    map.clear_objects();
    // The document may hold no events block; where it does, the block stays and only its four
    // lists are emptied.
    if (map.events) {
        map.events->timed.clear();
        map.events->triggered.clear();
        map.events->continuous.clear();
        map.events->placed.clear();
    }
}

void MapState::_reorder_guard_objects() {
    auto is_compact = [](const Bytes& rec) {
        // The signature fills bytes 12 to 18, hence the minimum of 19. The size test must come
        // first, since compare throws when the record is shorter than 12 bytes.
        return rec.size() >= 19 && rec.compare(12, 7, ARMY_SIG) == 0;
    };
    auto& recs = map->objects;
    // With no compact record there is nothing to move, and the document is not marked dirty.
    if (std::none_of(recs.begin(), recs.end(), is_compact)) return;
    // Compact records go to the end, both groups keeping their own order: A, m1, B, m2 becomes A,
    // B, m1, m2.
    std::stable_partition(recs.begin(), recs.end(), [&](const Bytes& r) { return !is_compact(r); });
    map->_objects_dirty = true;
}

// An empty class list means no filter. The result holds copies in placement order, so changing
// them leaves the context's objects untouched.
std::vector<MapObject> MapState::objects_of(const std::vector<ObjectClass>& classes) const {
    if (classes.empty()) return objects;
    std::vector<MapObject> out;
    for (const MapObject& o : objects)
        if (std::find(classes.begin(), classes.end(), o.object_class) != classes.end())
            out.push_back(o);
    return out;
}

std::vector<MapObject> MapState::interactive_objects() const {
    return objects_of({ObjectClass::VISITABLE, ObjectClass::PICKUP});
}

}  // namespace brimsolt::generator
