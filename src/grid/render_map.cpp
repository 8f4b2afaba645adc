/*
 * Rebuilds which cells of a finished map can be walked on and answers questions about the result.
 * Construction works in two steps: library records are indexed by the bytes after their header,
 * then object records are looked up there, and their body cells go into cell sets along with
 * water, town gates and guards. Later queries read these sets, ask the context for regions and
 * gates, and change nothing. walkable rests on the diamond, the blocked cells and the water;
 * flood, describe and audit build on it. The sets are in the render frame, while town spots and
 * region lookups use the model frame.
 */
#include "grid/render_map.hpp"

#include <array>
#include <cstdio>
#include <set>

#include "core/errors.hpp"
#include "domain/footprint.hpp"
#include "grid/map_cells.hpp"

namespace brimsolt::grid::render_map {

using domain::coords::FrameTranslator;

namespace {

// The row sits at byte 0 and the column at byte 4; only the bytes from 12 on serve as the lookup
// key, so the same object matches wherever it stands.
constexpr std::size_t HEADER = 12;

std::string tail_of(const std::string& blob) {
    return blob.size() > HEADER ? blob.substr(HEADER) : std::string();
}

// Little-endian: the loop starts at the highest byte, so 2C 01 00 00 gives 300. The cast to
// unsigned char stops a byte of 80 hex or more from being sign-extended over the others. The
// caller must make sure that four bytes are there.
std::int32_t read_i32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

// Orthogonal steps only, so a leak walk cannot slip between two walls that touch at a corner.
constexpr std::array<Cell, 4> LEAK_STEPS{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

const ZoneId& CENTER() {
    static const ZoneId id("center");
    return id;
}

const std::vector<ZoneId>& OUTER() {
    static const std::vector<ZoneId> ids{ZoneId("north"), ZoneId("south"), ZoneId("east"),
                                         ZoneId("west")};
    return ids;
}

bool is_center(const std::optional<RegionValue>& v) { return v && *v == CENTER(); }

}  // namespace

std::pair<std::optional<std::vector<RenderCell>>, bool> render_footprint(
    const std::string& kind, const core::Json* entry, int sr, int sc) {
    const auto fp = domain::footprint::Footprint::of(kind, entry);
    if (!fp) return {std::nullopt, false};
    return {fp->project_render({sr, sc}), fp->blocks_fly};
}

RenderMap::RenderMap(const CellContext& jc_in) : jc(jc_in), geo(jc_in.geo()) {
    _build_resolver();
    _build();
}

void RenderMap::_build_resolver() {
    jc.each_library_record([this](const std::string& raw, const core::Json& fields) {
        // The map stores pointers to the fields, not copies, so they must outlive this object.
        // Registering the raw tail before the neutral one keeps it usable when the neutral form
        // cannot be made.
        _resolver.emplace(tail_of(raw), &fields);
        std::string neutral;
        try {
            neutral = jc.neutral_record(raw);
        } catch (const core::InternalError&) {
            throw;  // the patchers are missing: not a fault of this record
        } catch (const std::exception&) {
            return;  // this record has no neutral form: only its raw tail resolves
        }
        _resolver.emplace(tail_of(neutral), &fields);
    });
}

const core::Json* RenderMap::_entry(const std::string& blob) const {
    auto it = _resolver.find(tail_of(blob));
    return it == _resolver.end() ? nullptr : it->second;
}

void RenderMap::_build() {
    const grid::map_cells::MapCells& cells = jc.cell_facade();
    for (const auto& t : geo.iter_cells()) {
        if (jc.base_terrain(t.index) == 0) water.insert({t.row, t.col});
    }
    for (const std::string& record : jc.object_records()) {
        if (record.size() < HEADER) continue;
        const int sr = read_i32(record, 0);
        const int sc = read_i32(record, 4);
        const Cell key{sr + grid::map_geometry::MapGeometry::WORK_SHIFT.r,
                       sc + grid::map_geometry::MapGeometry::WORK_SHIFT.c};
        auto type = cells.cell_type.find(key);
        const std::string kind = type == cells.cell_type.end() ? "?" : type->second;
        const auto [body, fly] = render_footprint(kind, _entry(record), sr, sc);
        if (!body) {
            ++unresolved;
            kind_at.insert(FrameTranslator::to_render({sr, sc}), kind);
            continue;
        }
        for (const RenderCell& c : *body) {
            blocked.insert(c);
            if (fly) fly_blocked.insert(c);
            kind_at.insert(c, kind);
        }
    }
    // This has to follow the object loop: a gate lies open even where a body covers it, and a body
    // added later would close it again. fly_blocked keeps such cells.
    for (const auto& [zone, spots] : jc.town_pos_map()) {
        for (const Cell& spot : spots) {
            auto av = cells.anchor_visit.find(spot);
            if (av == cells.anchor_visit.end()) continue;
            visit.insert(av->second);
            blocked.erase(av->second);
        }
    }
    guard = *jc.guard();
}

// Guards do not stop a walk here; only the leak search in audit treats them as walls.
bool RenderMap::walkable(int er, int ec) const {
    const Cell c{er, ec};
    return in_diamond(er, ec) && !blocked.contains(c) && !water.contains(c);
}

// Tags can pile up: an open gate on a guard cell reads "VISIT, GUARD, walkable".
std::string RenderMap::describe(int er, int ec) const {
    const Cell c{er, ec};
    std::vector<std::string> tags;
    if (!in_diamond(er, ec)) tags.push_back("OFF-MAP");
    if (water.contains(c)) tags.push_back("water");
    if (visit.contains(c)) tags.push_back("VISIT");
    if (guard.contains(c)) tags.push_back("GUARD");
    if (blocked.contains(c)) tags.push_back("blocked(" + kind_at.get(c, "?") + ")");
    if (walkable(er, ec)) tags.push_back("walkable");
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) out += (i ? ", " : "") + tags[i];
    return out;
}

CellSet RenderMap::flood(const std::vector<Cell>& starts, bool diagonal_rule) const {
    return grid::map_geometry::MapGeometry::flood(
        starts, [this](Cell c) { return walkable(c); }, diagonal_rule);
}

std::optional<RegionValue> RenderMap::_zone_at(int er, int ec) const {
    return jc.cell_facade().region_of(FrameTranslator::to_model({er, ec}));
}

// The fallback gives towns without a recorded visit cell a place too, so audit can still judge
// them.
RenderCell RenderMap::town_gate(Cell spot) const {
    const auto& av = jc.cell_facade().anchor_visit;
    auto it = av.find(spot);
    return it != av.end() ? it->second : FrameTranslator::to_render(spot);
}

// The first hit is not the nearest: with rad 2 around (10, 10) the search begins at (8, 8) and
// reaches the cell itself as the 13th of 25.
std::optional<Cell> RenderMap::_walkable_near(Cell cell, int rad) const {
    for (int dr = -rad; dr <= rad; ++dr)
        for (int dc = -rad; dc <= rad; ++dc)
            if (walkable(cell.r + dr, cell.c + dc)) return Cell{cell.r + dr, cell.c + dc};
    return std::nullopt;
}

Audit RenderMap::audit() const {
    Audit out;
    const auto& town_pos = jc.town_pos_map();

    // Towns cut off from the walk around their zone's first town gate.
    for (const auto& [z, spots] : town_pos) {
        if (z == CENTER() || spots.empty()) continue;
        const auto start = _walkable_near(town_gate(spots[0]), 2);
        // With no walkable cell near the first gate the walk is empty, and every town of the zone
        // is reported, the first included.
        const CellSet comp = start ? flood({*start}) : CellSet();
        for (std::size_t i = 0; i < spots.size(); ++i) {
            const RenderCell g = town_gate(spots[i]);
            // A gate counts as reached when the walk touches it or one of its eight neighbours, so
            // a gate that is not walkable itself can still pass.
            bool near = false;
            for (int dr = -1; dr <= 1 && !near; ++dr)
                for (int dc = -1; dc <= 1 && !near; ++dc) near = comp.contains({g.r + dr, g.c + dc});
            if (!near) out.walled_towns.push_back({z, static_cast<std::int64_t>(i), g});
        }
    }

    // Body and gate cells off the map.
    for (const CellSet* s : {&blocked, &visit})
        s->for_each([&](Cell c) { out.off_map_objects += !in_diamond(c.r, c.c); });

    // Guard-free four-neighbour walks from an outer zone's first town into other outer zones.
    const CellSet walls = blocked | guard;
    for (const ZoneId& src : OUTER()) {
        auto it = town_pos.find(src);
        if (it == town_pos.end() || it->second.empty()) continue;
        const auto start = _walkable_near(town_gate(it->second[0]), 2);
        if (!start) continue;
        CellSet seen{*start};
        std::vector<Cell> stack{*start};
        while (!stack.empty()) {
            const Cell cur = stack.back();
            stack.pop_back();
            // Cells are marked when pushed, so each goes on the stack once. Cells without a region
            // stay passable, because is_center is false for an absent value.
            for (const Cell& d : LEAK_STEPS) {
                const Cell n = cur + d;
                if (seen.contains(n) || !in_diamond(n.r, n.c) || walls.contains(n) ||
                    water.contains(n) || is_center(_zone_at(n.r, n.c)))
                    continue;
                seen.insert(n);
                stack.push_back(n);
            }
        }
        std::set<ZoneId> others;
        seen.for_each([&](Cell c) {
            const auto z = _zone_at(c.r, c.c);
            if (!z || !z->is_zone()) return;
            const ZoneId& id = z->zone_id();
            if (id == src) return;
            for (const ZoneId& o : OUTER())
                if (id == o) others.insert(id);
        });
        if (!others.empty()) out.interzone_leaks.push_back({src, {others.begin(), others.end()}});
    }
    return out;
}

std::string RenderMap::ascii(int r0, int c0, int r1, int c1,
                             const std::map<Cell, std::string>& marks) const {
    std::string out;
    for (int r = r0; r < r1; ++r) {
        char head[16];
        std::snprintf(head, sizeof head, "%4d ", r);
        if (r > r0) out += '\n';
        out += head;
        for (int c = c0; c < c1; ++c) {
            const Cell cell{r, c};
            // Marks win over all else, even off the map, and a mark longer than one character
            // shifts the rest of its row. After them a gate hides a guard, a guard hides water,
            // and water hides a body.
            if (auto m = marks.find(cell); m != marks.end())
                out += m->second;
            else if (!in_diamond(r, c))
                out += ' ';
            else if (visit.contains(cell))
                out += 'G';
            else if (guard.contains(cell))
                out += 'M';
            else if (water.contains(cell))
                out += '~';
            else if (blocked.contains(cell))
                out += '#';
            else
                out += '.';
        }
    }
    return out;
}

}  // namespace brimsolt::grid::render_map
