// The mirror mode: a mirror template is generated once, on the surface, and after the last
// step its underground level becomes a copy of the surface. The towns stage records the owned
// towns and starting heroes, the Pandora's box placer its boxes, the centre portals step its
// down gates; the mirror stage copies terrain, relief and objects to level 1, gives the copied
// towns and heroes to owner 1, gives each copied box an event of its own, and puts an up gate
// under every down gate.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"

#include "generator/map_state.hpp"
#include "generator/object_ref.hpp"
#include "generator/stage.hpp"

namespace brimsolt::stages::mirror {

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using Bytes = std::string;

inline constexpr std::string_view PORTAL_TYPE = "subterranean_gate";
// Byte offset of the owner in a hero record.
inline constexpr std::size_t HERO_OWNER_BYTE = 15;

// What the mirror keeps during one generation: the owned towns and starting heroes,
// (kind, record) in recording order, and the down gates of the portals step, whose records
// the copy leaves out and puts an up gate under. The context holds it through an opaque
// pointer.
struct MirrorState {
    std::vector<std::pair<std::string, generator::ObjectRef>> owned;
    std::vector<generator::ObjectRef> gates;
};

// The context's mirror state, made at the first call.
MirrorState& records(MapState& ctx);

// Remembers `blob`, the record just added at the end of the map's object list, as an owned
// object of `kind` ("town" or "hero").
void _record_owned(MapState& ctx, const std::string& kind, const Bytes& blob);

// A copy of a hero record with its owner byte set to the low 8 bits of `owner`;
// core::ValueError for a record too short to hold the owner byte.
Bytes _set_hero_owner(const Bytes& blob, int owner);

// The step "Placing portals" of a mirror template: up to `mirror_portal_pairs` down gates in
// the centre zone, optionally guarded, their records listed in the mirror state's `gates` and
// their cells in the context's `_mirror_gate_spots`.
void place_portals(MapState& ctx);
// The step as a stage: place_portals for a mirror template, nothing for any other.
class MirrorPortalStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing portals";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "mirror_portals"; }
    void run(MapState& ctx) override;
};
// Free centre cells spread away from `placed`, farthest separations first (at most 100).
std::vector<Cell> _spread_candidates(MapState& ctx, const std::vector<Cell>& placed);
// A free centre cell at Manhattan distance at least `min_sep` from every placed cell.
std::optional<Cell> _free_center_spot(MapState& ctx, const std::vector<Cell>& placed, int min_sep, int tries = 80);
// Every centre cell, on or beside the free-path net first, then nearest to the north zone's
// passage gate; empty without such a gate.
std::vector<Cell> _gate_side_spots(MapState& ctx);
// Seats one guard monster beside the gate at `spot`.
void _guard_portal(MapState& ctx, Cell spot);

// The underground twin of every gateway record of the surface's channels, by the record
// without its position: the placed record of the gateway whose channel is
// links::MIRROR_CHANNEL_SHIFT higher, so that each level keeps its own pairs. Empty without
// gateways in the library.
std::map<Bytes, Bytes> _gateway_twins(const MapState& ctx);

class MirrorStage : public generator::Stage {
public:
    std::string_view name() const override { return "mirror"; }
    void run(MapState& ctx) override;
};

}  // namespace brimsolt::stages::mirror
