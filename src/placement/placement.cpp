#include "placement/placement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>

#include "core/cell_distance.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/footprint.hpp"
#include "domain/objects.hpp"
#include "grid/cell_set.hpp"
#include "grid/undo_journal.hpp"
#include "layout/region_grid.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement {

using data::catalog::CatalogObject;
using layout::geometry_regions::detail::on_barrier;
using domain::objects::blocks_walking;
using domain::objects::is_guard;
using domain::objects::is_interactable;
using domain::objects::is_pickup;
using domain::objects::is_walk_onto;
using grid::tile_map::Occ;
namespace template_lib = mapfile::template_lib;

namespace {

const std::set<std::string, std::less<>> NO_CATALOG_ = {"random_monster", "decorative",  "filler_obstacle",
                                                        "filler_decor",   "landmark",    "system_object",
                                                        "town",           "random_town"};
const std::set<std::string, std::less<>> KEEP_OWNER_ = {"town", "random_town", "seers_hut", "prison"};
const std::set<std::string, std::less<>> CARVEABLE_CT_ = {"decorative", "filler_decor", "filler_obstacle",
                                                          "landmark",   "landscape",    "system_object"};
const std::set<std::string, std::less<>> NO_VISIT_KINDS_ = {"random_monster", "decorative",   "filler_obstacle",
                                                            "filler_decor",   "landmark",     "system_object"};

bool is_town(std::string_view kind) { return kind == "town" || kind == "random_town"; }

}  // namespace

// What the writer asks of an object's kind, answered once a kind for the context: every
// object placed would otherwise ask the kind sets again.
struct KindFacts {
    bool town = false;
    bool mine = false;
    bool no_catalog = false;  // the writer reads no catalogue object for the kind
    bool keep_owner = false;  // the record keeps its owner
    bool no_visit = false;    // an entry's own visit offsets are not the kind's
    bool guard = false;
    bool pickup = false;
    bool walk_onto = false;
    bool interactable = false;
    bool walk_blocking = false;
    // Whether the decoration table holds any key of the kind, and the offsets of each subtype
    // asked so far (empty for a subtype without a key).
    bool decorated = false;
    std::unordered_map<std::string, std::vector<Cell>, TailHash, std::equal_to<>> decoration;
};

struct WriterKinds {
    std::unordered_map<std::string, KindFacts, TailHash, std::equal_to<>> by_kind;
};

namespace {

KindFacts& kind_facts(const MapState& ctx, std::string_view kind) {
    std::shared_ptr<WriterKinds>& kept = placement::caches(ctx).writer_kinds;
    if (!kept) kept = std::make_shared<WriterKinds>();
    if (const auto it = kept->by_kind.find(kind); it != kept->by_kind.end()) return it->second;
    KindFacts f;
    f.town = is_town(kind);
    f.mine = kind == "mine";
    f.no_catalog = NO_CATALOG_.count(kind) != 0;
    f.keep_owner = KEEP_OWNER_.count(kind) != 0;
    f.no_visit = NO_VISIT_KINDS_.count(kind) != 0;
    f.guard = is_guard(kind);
    f.pickup = is_pickup(kind);
    f.walk_onto = is_walk_onto(kind);
    f.interactable = is_interactable(kind);
    f.walk_blocking = blocks_walking(kind);
    const std::string prefix = data::catalog::catalog_key(kind, "");
    for (const auto& [key, offsets] : data::catalog::DECORATION())
        if (key.starts_with(prefix)) f.decorated = true;
    return kept->by_kind.emplace(std::string(kind), std::move(f)).first->second;
}

// The decoration offsets of (kind, subtype), read once a pair.
const std::vector<Cell>& decoration_offsets(KindFacts& facts, std::string_view kind, std::string_view subtype) {
    static const std::vector<Cell> none;
    if (!facts.decorated) return none;
    if (const auto it = facts.decoration.find(subtype); it != facts.decoration.end()) return it->second;
    std::vector<Cell> offsets;
    const auto& table = data::catalog::DECORATION();
    if (const auto it = table.find(data::catalog::catalog_key(kind, subtype)); it != table.end())
        for (const auto& p : it->second) offsets.push_back(Cell{p.at(0).get<int>(), p.at(1).get<int>()});
    return facts.decoration.emplace(std::string(subtype), std::move(offsets)).first->second;
}

bool in_diamond(const MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

template <class Map, class K>
auto lookup(const Map& m, const K& k) -> std::optional<std::decay_t<decltype(m.find(k)->second)>> {
    const auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// The square of radius fp around (row, col), row by row.
std::vector<Cell> square(int row, int col, int fp) {
    std::vector<Cell> out;
    out.reserve(static_cast<std::size_t>(2 * fp + 1) * (2 * fp + 1));
    for (int dr = -fp; dr <= fp; ++dr)
        for (int dc = -fp; dc <= fp; ++dc) out.push_back(Cell{row + dr, col + dc});
    return out;
}

bool contains(const std::vector<Cell>& v, Cell c) { return std::find(v.begin(), v.end(), c) != v.end(); }

// The shapes of an entry (not null), its body footprint read at the first call.
EntryShapes::Shapes& entry_shapes(const MapState& ctx, const EntryPtr& entry) {
    std::shared_ptr<EntryShapes>& kept = placement::caches(ctx).entry_shapes;
    if (!kept) kept = std::make_shared<EntryShapes>();
    auto it = kept->by_entry.find(entry.get());
    if (it == kept->by_entry.end()) {
        EntryShapes::Shapes s{entry, domain::footprint::Footprint::of("landmark", &entry->json()), std::nullopt,
                              std::nullopt};
        it = kept->by_entry.emplace(entry.get(), std::move(s)).first;
    }
    return it->second;
}

const EntryCatalogue& catalogue_of(EntryShapes::Shapes& shapes) {
    if (!shapes.cat) shapes.cat = EntryCatalogue::of(CatalogObject(shapes.entry->json()));
    return *shapes.cat;
}

// The catalogue of `entry`, or of the empty catalogue view without one (made into `none`).
const EntryCatalogue& catalogue_or_none(const MapState& ctx, const EntryPtr& entry, std::optional<EntryCatalogue>& none) {
    if (entry) return detail::entry_catalogue(ctx, entry);
    return none.emplace(EntryCatalogue::of(CatalogObject()));
}

// The record `blob` with a neutral owner and no player link: an entry's own record is made
// so once and kept with its shapes, any other record into `made`.
std::string_view neutral_record(EntryShapes::Shapes* shapes, const Bytes& blob, Bytes& made) {
    const auto make = [&] { return template_lib::strip_player_link(template_lib::force_neutral_owner(blob)); };
    if (!shapes || shapes->entry->blob != blob) return made = make();
    if (!shapes->neutral) shapes->neutral = make();
    return *shapes->neutral;
}

}  // namespace

EntryCatalogue EntryCatalogue::of(const CatalogObject& cat) {
    return {.visit_offset = cat.visit_offset(),
            .visit_offsets = cat.visit_offsets(),
            .guards = cat.guard_cells(),
            .piles = cat.pile_cells(),
            .sprites = cat.sprite_cells(),
            .coastal = cat.coastal(),
            .water = cat.water()};
}

namespace detail {

std::vector<Cell> body_at(const std::string& kind, const EntryPtr& entry, Cell model_anchor) {
    const auto fp = domain::footprint::Footprint::of(kind, entry ? &entry->json() : nullptr);
    if (!fp) return {};
    return fp->project_render(model_anchor);
}

std::vector<Cell> body_at(const MapState& ctx, const std::string& kind, const EntryPtr& entry, Cell model_anchor) {
    // A town's body is fixed and no entry has another; other kinds take the entry's alone.
    if (!entry || kind_facts(ctx, kind).town) return body_at(kind, entry, model_anchor);
    const auto& fp = entry_shapes(ctx, entry).body;
    return fp ? fp->project_render(model_anchor) : std::vector<Cell>{};
}

CatalogObject catalog_of(const EntryPtr& entry) {
    return entry ? CatalogObject(entry->json()) : CatalogObject();
}

const EntryCatalogue& entry_catalogue(const MapState& ctx, const EntryPtr& entry) {
    return catalogue_of(entry_shapes(ctx, entry));
}

}  // namespace detail

std::pair<Cell, Cell> box_round(const std::vector<Cell>& cells, int radius) {
    Cell lo = cells.front(), hi = cells.front();
    for (const Cell& c : cells) {
        lo = {std::min(lo.r, c.r), std::min(lo.c, c.c)};
        hi = {std::max(hi.r, c.r), std::max(hi.c, c.c)};
    }
    // Twice the middle is lo + hi; the box runs from ceil to floor of (lo + hi) / 2 -/+ radius.
    const auto half = [](std::int64_t twice) { return static_cast<int>(core::floordiv(twice, std::int64_t{2})); };
    const auto from = [&](int a, int b) { return half(std::int64_t{a} + b - 2 * std::int64_t{radius} + 1); };
    const auto to = [&](int a, int b) { return half(std::int64_t{a} + b + 2 * std::int64_t{radius}); };
    return {Cell{from(lo.r, hi.r), from(lo.c, hi.c)}, Cell{to(lo.r, hi.r), to(lo.c, hi.c)}};
}

bool town_near_gate_clear(const CellSet& gate_clear, const std::vector<Cell>& body, int radius) {
    if (body.empty()) return false;
    for (const Cell& c : body)
        if (gate_clear.contains(c)) return true;
    const auto [lo, hi] = box_round(body, radius);
    for (int r = lo.r; r <= hi.r; ++r)
        for (int c = lo.c; c <= hi.c; ++c)
            if (gate_clear.contains(Cell{r, c})) return true;
    return false;
}

// ---------------------------------------------------------------- door and approach rules

bool _doors_are_taken(const MapState& ctx, const EntryCatalogue* cat, int row, int col) {
    if (!cat) return false;
    for (const Cell& o : cat->visit_offsets) {
        const Cell v{row + o.r, col + o.c};
        if (!ctx.cells->in_map(v)) continue;
        const auto own = ctx.cells->owner_of(v);
        if (own && *own != Cell{row, col}) return true;
        // A door under something that blocks (a blocker, a decoration, another body) is no door.
        if (ctx.cells->blocks_foot(v) && !(own && *own == Cell{row, col})) return true;
    }
    return false;
}

namespace {

bool door_seals_a_neighbour(const MapState& ctx, const KindFacts& kind, int row, int col, std::optional<Cell> visit) {
    if (!visit || kind.walk_onto) return false;
    const auto& cells = *ctx.cells;
    const Cell door{row + visit->r, col + visit->c};
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell v = door + d;
        if (!cells.is_visit(v)) continue;
        int open = 0;
        for (const Cell& e : data::rmg_dirs::_4NB) {
            const Cell a = v + e;
            if (a != door && cells.in_map(a) && !cells.blocks_foot(a)) ++open;
        }
        if (open == 0) return true;
    }
    return false;
}

}  // namespace

bool _door_seals_a_neighbour(const MapState& ctx, const std::string& kind, int row, int col,
                             std::optional<Cell> visit) {
    return door_seals_a_neighbour(ctx, kind_facts(ctx, kind), row, col, visit);
}

bool _visit_has_no_way_in(const MapState& ctx, const std::string&, int row, int col, std::optional<Cell> visit,
                          const std::vector<Cell>& body) {
    if (!visit) return false;
    const Cell door{row + visit->r, col + visit->c};
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell a = door + d;
        if (a == Cell{row, col} || contains(body, a) || !ctx.cells->in_map(a)) continue;
        if (!ctx.cells->blocks_foot(a)) return false;
    }
    return true;
}

bool _needs_a_wall_that_cannot_be_built(const MapState& ctx, const EntryCatalogue* cat, int row, int col,
                                        std::optional<Cell> visit) {
    if (!cat || !visit) return false;
    if (!cat->guards || cat->guards->empty()) return false;
    if (cat->visit_offsets.size() < 2) return false;
    const Cell door{row + visit->r, col + visit->c};
    std::vector<Cell> seats;
    for (const Cell& o : _approach_guard_cells(*cat->guards, door, Cell{row - 1, col - 1}))
        seats.push_back(Cell{row - 1 + o.r, col - 1 + o.c});
    for (const Cell& o : cat->visit_offsets) {
        const Cell v{row + o.r, col + o.c};
        const bool covered = std::any_of(seats.begin(), seats.end(), [&](const Cell& g) {
            return core::chebyshev(v, g) <= 1;
        });
        if (covered) continue;
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = v + d;
            if (ctx.cells->in_map(n) && ctx.cells->is_road(n)) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- guard seats

std::vector<Cell> _approach_guard_cells(const std::vector<Cell>& guard_offsets, std::optional<Cell> entrance,
                                        Cell model_origin) {
    if (!entrance) return guard_offsets;
    std::vector<Cell> near;
    near.reserve(guard_offsets.size());
    for (const Cell& o : guard_offsets)
        if (std::max(std::abs(model_origin.r + o.r - entrance->r), std::abs(model_origin.c + o.c - entrance->c)) <= 1)
            near.push_back(o);
    return near.empty() ? guard_offsets : near;
}

std::optional<Cell> _catalog_visit_and_guards(MapState& ctx, const EntryCatalogue* cat, const EntryPtr& entry,
                                              const std::string& kind, int row, int col, std::optional<Cell> visit) {
    if (!cat) return visit;
    if (cat->visit_offset) visit = cat->visit_offset;
    const auto& guards = cat->guards;
    const auto& piles = cat->piles;
    const Cell anchor{row, col};
    if (guards && !guards->empty()) {
        const std::optional<Cell> entrance =
            visit ? std::optional<Cell>(Cell{row + visit->r, col + visit->c}) : std::nullopt;
        auto& kept = ctx.cells->cell_guardcells.insert_or_assign(anchor, _approach_guard_cells(*guards, entrance, Cell{row - 1, col - 1}))
                         .first->second;
        const auto shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
        // The body, read only for an object with pile cells, whose seats are grafted.
        std::optional<std::vector<Cell>> body;
        for (const Cell& o : kept) {
            const Cell seat{row - 1 + o.r, col - 1 + o.c};
            if (!in_diamond(ctx, seat) || on_barrier(ctx, seat)) continue;
            ctx.cells->reserve_guard_seat(seat, anchor);
            if (!piles || piles->empty()) continue;
            if (!body) body = detail::body_at(ctx, kind, entry, Cell{row - shift.r, col - shift.c});
            layout::geometry_regions::graft_visit(ctx, seat, *body);
        }
    }
    if (piles && !piles->empty()) ctx.cells->cell_pilecells.insert_or_assign(anchor, *piles);
    return visit;
}

std::optional<Cell> _reserve_one_approach(MapState& ctx, Cell cell, const CellSet& body) {
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell n = cell + d;
        if (body.contains(n) || !in_diamond(ctx, n) || on_barrier(ctx, n)) continue;
        if (ctx.cells->blocks_foot(n) || ctx.cells->is_occupied(n)) continue;
        ctx.reserve_clear(n);
        return n;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- land and water

namespace {

bool element_ok(const MapState& ctx, const EntryPtr& entry, const KindFacts& kind, std::string_view kind_name,
                const std::vector<Cell>& real, int row, int col, int sr, int sc) {
    const CellSet& water = ctx.water_cells();
    if (water.empty()) return true;
    if (!entry || kind.town || kind_name == "random_monster") return true;
    std::vector<Cell> own = real;
    if (!contains(own, Cell{row, col})) own.push_back(Cell{row, col});
    const EntryCatalogue& cat = detail::entry_catalogue(ctx, entry);
    const auto wet = [&](Cell c) { return water.contains(c); };
    if (cat.coastal) {
        if (std::all_of(own.begin(), own.end(), wet)) return false;
        if (std::none_of(own.begin(), own.end(), wet)) {
            const bool shore = std::any_of(own.begin(), own.end(), [&](Cell c) {
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if (wet(Cell{c.r + dr, c.c + dc})) return true;
                return false;
            });
            if (!shore) return false;
        }
    } else if (cat.water) {
        if (!std::all_of(own.begin(), own.end(), wet)) return false;
    } else if (std::any_of(own.begin(), own.end(), wet)) {
        return false;
    }
    const bool want_water = cat.water && !cat.coastal;
    for (const Cell& o : cat.visit_offsets)
        if (wet(Cell{row + o.r, col + o.c}) != want_water) return false;
    if (!cat.guards || cat.guards->empty()) return true;
    for (const Cell& o : *cat.guards) {
        const Cell g{sr + o.r, sc + o.c};
        if (wet(g) == want_water && in_diamond(ctx, g)) return true;
    }
    return false;
}

}  // namespace

bool _element_ok(const MapState& ctx, const EntryPtr& entry, const std::string& kind,
                 const std::vector<Cell>& real, int row, int col, int sr, int sc) {
    return element_ok(ctx, entry, kind_facts(ctx, kind), kind, real, row, col, sr, sc);
}

// ---------------------------------------------------------------- visit cells and surroundings

namespace {

bool graft_onto_skeleton(MapState& ctx, const KindFacts& kind, int row, int col, std::optional<Cell> visit,
                         const std::vector<Cell>& real, bool no_graft) {
    if (no_graft || !kind.interactable || kind.guard) return true;
    const Cell probe = visit ? Cell{row + visit->r, col + visit->c} : Cell{row, col};
    // A probe on or beside the skeleton is joined already (the graft would write nothing),
    // and so is every probe without a skeleton.
    if (_near_net(ctx, probe)) return true;
    const bool joined = layout::geometry_regions::graft_visit(ctx, probe, real);
    return joined || kind.town;
}

}  // namespace

bool _graft_onto_skeleton(MapState& ctx, const std::string& kind, int row, int col, std::optional<Cell> visit,
                          const std::vector<Cell>& real, bool no_graft) {
    return graft_onto_skeleton(ctx, kind_facts(ctx, kind), row, col, visit, real, no_graft);
}

void _block_bodiless_wall(MapState& ctx, int row, int col, const std::vector<Cell>& real, bool obstacle,
                          bool is_solid, const std::string& kind) {
    if (!real.empty() || !obstacle || !is_solid) return;
    const Cell anchor{row, col};
    ctx.occupy_body(anchor, {.solid = true, .obstacle = true});
    ctx.cell_type().emplace(anchor, kind);
}

void _reserve_catalog_surroundings(MapState& ctx, const EntryCatalogue* cat, const EntryPtr& entry, Cell mo,
                                   const std::vector<Cell>& body, bool obstacle) {
    if (cat && cat->guards) {
        for (const Cell& o : *cat->guards) {
            const Cell c = mo + o;
            if (!in_diamond(ctx, c)) continue;
            if (ctx.cells->blocks_foot(c) && !contains(body, c)) continue;
            ctx.free_body(c);
            ctx.reserve_clear(c);
        }
    }
    // The sprite cells of the entry, for both uses.
    const data::catalog::Offsets* sprites = nullptr;
    if (cat) sprites = &cat->sprites;
    else if (entry && obstacle) sprites = &detail::entry_catalogue(ctx, entry).sprites;
    if (cat)
        for (const Cell& o : *sprites)
            if (!contains(body, mo + o)) ctx.reserve_deco(mo + o);
    if (entry && obstacle)
        for (const Cell& o : *sprites)
            if (!contains(body, mo + o)) ctx.reserve_clear(mo + o);
}

namespace {

void record_visit_cells(MapState& ctx, const EntryCatalogue* cat, int row, int col, std::optional<Cell> visit,
                        bool interactable, const std::vector<Cell>& body, bool walk_onto) {
    const Cell anchor{row, col};
    const auto own = [&] {
        CellSet cells(body.begin(), body.end());
        cells.insert(anchor);
        return cells;
    };
    if (!visit) {
        if (interactable) {
            _mark_safe(ctx, row, col, 1);
            _reserve_one_approach(ctx, anchor, own());
        }
        return;
    }
    const auto mark = [&](Cell c) {
        if (walk_onto)
            ctx.cells->set_walk_onto(anchor, c);
        else
            ctx.cells->set_door(anchor, c);
    };
    const Cell v{row + visit->r, col + visit->c};
    mark(v);
    ctx.anchor_visit().insert_or_assign(anchor, v);
    std::vector<Cell> list{v};
    if (cat) {
        for (const Cell& o : cat->visit_offsets) {
            const Cell c{row + o.r, col + o.c};
            if (contains(list, c)) continue;
            list.push_back(c);
            mark(c);
        }
    }
    const std::vector<Cell>& kept = ctx.anchor_visits().insert_or_assign(anchor, std::move(list)).first->second;
    if (!interactable) return;
    for (const Cell& c : kept) _mark_safe(ctx, c.r, c.c, 1);
    _reserve_one_approach(ctx, v, own());
}

}  // namespace

void _record_visit_cells(MapState& ctx, const EntryCatalogue* cat, int row, int col, std::optional<Cell> visit,
                         bool interactable, const std::vector<Cell>& body, const std::string& kind) {
    record_visit_cells(ctx, cat, row, col, visit, interactable, body, is_walk_onto(kind));
}

// ---------------------------------------------------------------- the object writer

bool _place_blob(MapState& ctx, const Bytes& blob, int row, int col, const PlaceBlobOptions& o) {
    const std::string& kind = o.kind;
    const Cell anchor{row, col};
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    const int sr = row - shift.r;
    const int sc = col - shift.c;
    // A record cannot hold a negative position.
    if (sr < 0 || sc < 0) return false;
    auto& cells = *ctx.cells;
    KindFacts& facts = kind_facts(ctx, kind);

    // Entry and catalogue object.
    EntryPtr resolved;
    if (!o.entry && !facts.town) resolved = _resolve_entry(ctx, blob);
    const EntryPtr& entry = o.entry ? o.entry : resolved;
    EntryShapes::Shapes* shapes = entry ? &entry_shapes(ctx, entry) : nullptr;
    const EntryCatalogue* cat = shapes && !facts.no_catalog ? &catalogue_of(*shapes) : nullptr;

    // Doors taken.
    if (_doors_are_taken(ctx, cat, row, col)) return false;

    // Visit offset and guards. From here to the last refusal the writes of the tests (the
    // guard and pile offsets and the seats in the cell maps, the skeleton cells of the joins)
    // are journaled, so that a refusal takes them back.
    grid::tile_map::UndoJournal trial(ctx.occ(), Occ::FREE_PATHS);
    trial.watch(cells.map_notes);
    const std::optional<Cell> visit = _catalog_visit_and_guards(ctx, cat, entry, kind, row, col, o.visit);
    const auto refuse = [&] {
        trial.take_back();
        return false;
    };

    // Geometry. A town's body is fixed and no entry has another; other kinds take the entry's.
    std::vector<Cell> body;
    if (!shapes || facts.town)
        body = detail::body_at(kind, entry, Cell{sr, sc});
    else if (shapes->body)
        body = shapes->body->project_render(Cell{sr, sc});
    const std::vector<Cell> sq = square(row, col, o.fp);
    const CellSet* gate_clear = ctx._gate_clear && !ctx._gate_clear->empty() ? &*ctx._gate_clear : nullptr;
    const bool walk_blocking = facts.walk_blocking;
    const bool interactable = facts.interactable;
    const std::optional<Cell> door = visit ? std::optional<Cell>(Cell{row + visit->r, col + visit->c}) : std::nullopt;

    // Door and approach rules.
    if (door_seals_a_neighbour(ctx, facts, row, col, visit)) return refuse();
    if (_visit_has_no_way_in(ctx, kind, row, col, visit, body)) return refuse();
    if (_needs_a_wall_that_cannot_be_built(ctx, cat, row, col, visit)) return refuse();
    // Kept-open cells.
    for (const Cell& c : body)
        if (cells.is_kept_open(c)) return refuse();
    if (door && cells.is_kept_open(*door)) return refuse();
    // Land and water.
    if (!element_ok(ctx, entry, facts, kind, body, row, col, sr, sc)) return refuse();
    // Out of the wall.
    if (cat) {
        const auto out_of_wall = [&](Cell c) { return !on_barrier(ctx, c) || (ctx._gate_clear && ctx._gate_clear->contains(c)); };
        for (const Cell& v : cat->visit_offsets)
            if (!out_of_wall(Cell{row + v.r, col + v.c})) return refuse();
        if (cat->guards && !cat->guards->empty()) {
            const bool seated = std::any_of(cat->guards->begin(), cat->guards->end(), [&](const Cell& g) {
                const Cell seat{sr + g.r, sc + g.c};
                return out_of_wall(seat) && in_diamond(ctx, seat);
            });
            if (!seated) return refuse();
        }
    }
    if (walk_blocking) {
        // Roads under a blocking body.
        for (const Cell& c : body)
            if (cells.is_road(c)) return refuse();
        // Net sealing.
        if (!o.obstacle && !facts.town && !facts.mine && render_occupancy::body_seals_net(ctx, body))
            return refuse();
        // Zone passage.
        if (render_occupancy::severs_zone_passage(ctx, body)) return refuse();
    }
    // Free loot away from the edge (the kind is asked only of an anchor near the edge).
    const auto near_edge = [&] {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (!ctx.geo().in_diamond(row + dr, col + dc)) return true;
        return false;
    };
    if (near_edge() && ctx.FREE_LOOT_TYPES().count(kind)) return refuse();
    // Obstacle walls.
    if (o.obstacle && (render_occupancy::fill_walls_reserved(ctx, sq) || render_occupancy::fill_walls_reserved(ctx, body)))
        return refuse();
    // Objects under the body.
    const bool gameplay = interactable && !facts.guard && !facts.town;
    if (o.obstacle)
        for (const Cell& c : body)
            if (cells.is_body(c) || cells.is_visit(c)) return refuse();
    if (gameplay && !o.obstacle) {
        for (const Cell& c : body)
            if (cells.is_occupied(c) || cells.is_body(c)) return refuse();
        if (!facts.pickup)
            for (const Cell& c : body)
                if (cells.is_visit(c)) return refuse();
    }
    // Gate-clear cells.
    if (!facts.guard && gate_clear) {
        if (facts.town && !body.empty()) {
            if (town_near_gate_clear(*gate_clear, body, o.fp)) return refuse();
        } else {
            for (const Cell& c : sq)
                if (gate_clear->contains(c)) return refuse();
            for (const Cell& c : body)
                if (gate_clear->contains(c)) return refuse();
        }
    }
    // Approach on the game's cell frame.
    if (interactable && !facts.guard && !o.no_graft && !facts.town && !facts.mine) {
        if (!render_occupancy::visit_has_render_approach(ctx, door.value_or(anchor))) return refuse();
    }
    if (o.check_only) {
        trial.take_back();
        return true;
    }
    // Owner (the record is made below, at its position).
    // Graft (a graft that fails adds nothing; an object that is not interactable takes none).
    if (interactable && !graft_onto_skeleton(ctx, facts, row, col, visit, body, o.no_graft)) return refuse();

    trial.close();

    // Writing. Every lookup that may fail is made before the first write.
    Bytes neutral;
    Bytes record = template_lib::patch_xy(facts.keep_owner ? std::string_view(blob) : neutral_record(shapes, blob, neutral),
                                          sr, sc);
    const std::vector<Cell>& deco = decoration_offsets(facts, kind, o.subtype);

    // The record, into the map document.
    ctx.map->add_object(record);
    // Anchor type and body.
    ctx.cell_type().insert_or_assign(anchor, kind);
    for (const Cell& c : body) {
        ctx.occupy_body(c, {.solid = walk_blocking, .obstacle = o.obstacle});
        ctx.cell_type().emplace(c, kind);
    }
    // Walls of bodiless objects.
    _block_bodiless_wall(ctx, row, col, body, o.obstacle, walk_blocking, kind);
    // Clearance (cells off the grid are dropped by the store).
    for (const Cell& c : sq) ctx.reserve_clear(c);
    // Ownership.
    if (!o.obstacle && (!facts.no_catalog || facts.town)) cells.record_ownership(anchor, body);
    // Open cells.
    if (o.open_cells) {
        for (const Cell& d : *o.open_cells) {
            const Cell c = anchor + d;
            if (cells.is_body(c) && !contains(body, c)) continue;
            ctx.free_body(c);
            ctx.reserve_visit(c);
        }
    }
    // Surroundings.
    _reserve_catalog_surroundings(ctx, cat, entry, Cell{sr, sc}, body, o.obstacle);
    // Decoration cells.
    for (const Cell& p : deco) {
        const Cell c{sr + p.r, sc + p.c};
        if (!cells.is_visit(c)) ctx.reserve_deco(c);
    }
    // Subtype and faction.
    if (!o.subtype.empty()) ctx.cell_subtype().insert_or_assign(anchor, o.subtype);
    if (!o.faction.empty()) ctx.cell_faction().insert_or_assign(anchor, o.faction);
    // Visit cells.
    record_visit_cells(ctx, cat, row, col, visit, interactable, body, facts.walk_onto);
    // The placed-object record.
    ctx.objects.push_back(domain::objects::make_object(
        kind, anchor,
        {.subtype = o.record_subtype.value_or(o.subtype), .faction = o.faction, .visit = visit,
         .blob = std::move(record)}));
    return true;
}

// ---------------------------------------------------------------- blockers

namespace {

constexpr std::uint32_t EVERY_FLAG = [] {
    std::uint32_t bits = 0;
    for (const Occ bit : grid::tile_map::OCC_BITS) bits |= bit;
    return bits;
}();

}  // namespace

WriteUndo::WriteUndo(MapState& ctx)
    : ctx_(ctx), journal_(ctx.occ(), EVERY_FLAG), records_(ctx.map->objects.size()), objects_(ctx.objects.size()) {
    journal_.watch(ctx.cells->map_notes);
}

void WriteUndo::take_back() {
    journal_.take_back();
    auto& records = ctx_.map->objects;
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(records_), records.end());
    ctx_.objects.erase(ctx_.objects.begin() + static_cast<std::ptrdiff_t>(objects_), ctx_.objects.end());
}

bool place_blocker(MapState& ctx, const Bytes& blob, int row, int col, const BlockerOptions& o) {
    const Cell cell{row, col};
    auto& cells = *ctx.cells;
    if (cells.is_kept_open(cell)) return false;
    if (cells.is_last_guard_seat(cell)) return false;
    if (o.intent == "fill" && cells.would_pinch_walkable_cell(cell)) return false;
    // The writer records the anchor's kind itself.
    if (o.entry || o.kind != "filler_obstacle")
        return _place_blob(ctx, blob, row, col, {.obstacle = true, .kind = o.kind, .entry = o.entry});
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    if (row - shift.r < 0 || col - shift.c < 0) return false;
    ctx.map->add_object(template_lib::patch_xy(blob, row - shift.r, col - shift.c));
    ctx.mark_fill(cell);
    ctx.cell_type().emplace(cell, o.kind);
    return true;
}

// ---------------------------------------------------------------- removal

const std::set<std::string, std::less<>> UNDISPLACEABLE = {
    "town",     "random_town",       "shipyard",      "gateway",           "subterranean_gate",
    "monolith", "monolith_entrance", "monolith_exit", "teleporter_entrance", "teleporter_exit"};

namespace {

const template_lib::TemplateLib& library(const MapState& ctx) {
    if (!ctx.lib) throw core::InternalError("the object record library (TemplateLib) is not set on the context");
    return *ctx.lib;
}

template <class Visit>
void each_entry(const MapState& ctx, Visit&& visit) {
    for (const auto& [type, entries] : library(ctx).by_type)
        for (const EntryPtr& e : entries) visit(e);
}

CarveResolver& carve_resolver(MapState& ctx) {
    std::shared_ptr<CarveResolver>& kept = placement::caches(ctx).carve_resolver;
    if (kept) return *kept;
    auto resolver = std::make_shared<CarveResolver>();
    each_entry(ctx, [&](const EntryPtr& e) {
        const Bytes& raw = e->blob;
        if (raw.size() >= 12) resolver->by_tail.emplace(raw.substr(12), e);
        try {
            const Bytes neutral = template_lib::strip_player_link(template_lib::force_neutral_owner(raw));
            if (neutral.size() >= 12) resolver->by_tail.emplace(neutral.substr(12), e);
        } catch (const core::Error&) {
            // Only the raw tail is a key for this entry.
        }
    });
    kept = resolver;
    return *resolver;
}

// The box of every landmark body offset of the library; the bodies are parsed into the
// resolver's cache on the way.
const CarveResolver::Reach& carve_reach(const MapState& ctx, CarveResolver& resolver) {
    if (resolver.reach) return *resolver.reach;
    CarveResolver::Reach reach;
    bool any = false;
    each_entry(ctx, [&](const EntryPtr& e) {
        if (!reach.bounded) return;
        auto it = resolver.landmark_body.find(e.get());
        if (it == resolver.landmark_body.end()) {
            std::optional<domain::footprint::Footprint> body;
            try {
                body = domain::footprint::Footprint::of("landmark", &e->json());
            } catch (...) {
                // An entry whose body cannot be read: no box is known, every record is tested
                // (and this entry's record fails there as it always did).
                reach.bounded = false;
                return;
            }
            it = resolver.landmark_body.emplace(e.get(), std::move(body)).first;
        }
        if (!it->second) return;
        for (const Cell& o : it->second->render_offsets) {
            if (!any) {
                reach.r0 = reach.r1 = o.r;
                reach.c0 = reach.c1 = o.c;
                any = true;
            }
            reach.r0 = std::min(reach.r0, o.r);
            reach.r1 = std::max(reach.r1, o.r);
            reach.c0 = std::min(reach.c0, o.c);
            reach.c1 = std::max(reach.c1, o.c);
        }
    });
    resolver.reach = reach;
    return *resolver.reach;
}

// Which 8 x 8 blocks of the dense square hold an opened cell, to tell at once that a box of
// cells holds none. With an opened cell outside the square every box may meet one. A few
// opened cells are also kept as they are, so that a box near one but holding none is passed.
class CarveNear {
public:
    explicit CarveNear(const CellSet& open) {
        if (open.size() <= FEW) few_.assign(open.begin(), open.end());
        for (const Cell& c : open) {
            if (!grid::cell_set::in_domain(c)) {
                everywhere_ = true;
                return;
            }
            blocks_[static_cast<std::size_t>(c.r / B) * COLS + c.c / B] = true;
        }
    }
    // False only when no opened cell lies in rows r0..r1, columns c0..c1.
    bool may_meet(int r0, int r1, int c0, int c1) const {
        if (everywhere_) return true;
        r0 = std::max(r0, 0);
        c0 = std::max(c0, 0);
        r1 = std::min(r1, grid::cell_set::DOMAIN_ROWS - 1);
        c1 = std::min(c1, grid::cell_set::DOMAIN_COLS - 1);
        if (r1 < r0 || c1 < c0) return false;
        if (!few_.empty())
            return std::any_of(few_.begin(), few_.end(),
                               [&](Cell c) { return r0 <= c.r && c.r <= r1 && c0 <= c.c && c.c <= c1; });
        for (int br = r0 / B; br <= r1 / B; ++br)
            for (int bc = c0 / B; bc <= c1 / B; ++bc)
                if (blocks_[static_cast<std::size_t>(br) * COLS + bc]) return true;
        return false;
    }

private:
    static constexpr int B = 8;
    static constexpr int ROWS = (grid::cell_set::DOMAIN_ROWS + B - 1) / B;
    static constexpr int COLS = (grid::cell_set::DOMAIN_COLS + B - 1) / B;
    static constexpr std::size_t FEW = 16;
    std::array<bool, static_cast<std::size_t>(ROWS) * COLS> blocks_{};
    std::vector<Cell> few_;
    bool everywhere_ = false;
};

Cell stored_position(const Bytes& rec) {
    const auto head = mapfile::object_scanner::record_header(rec);
    return Cell{static_cast<int>(head.row), static_cast<int>(head.col)};
}

EntryPtr resolve_tail(const CarveResolver& r, const Bytes& rec) {
    const auto it = r.by_tail.find(std::string_view(rec).substr(12));
    return it == r.by_tail.end() ? nullptr : it->second;
}

// Everything a removed object left on the context besides its body flags: its visit
// lists and visit flags (kept where another object still uses the cell), its ownership,
// its guard seats and its guard and pile offsets.
void forget_objects(MapState& ctx, const CellSet& gone) {
    auto& cells = *ctx.cells;
    // Whether another object still uses a visit cell is asked only of the removed objects'
    // visit cells: the others' lists are walked only when there are such cells.
    bool any_visits = false;
    for (const Cell& a : gone) any_visits = any_visits || cells.anchor_visits.contains(a) || cells.anchor_visit.contains(a);
    CellSet in_use;
    if (any_visits) {
        for (const auto& [a, list] : cells.anchor_visits)
            if (!gone.contains(a)) in_use.insert_all(list);
        for (const auto& [a, v] : cells.anchor_visit)
            if (!gone.contains(a)) in_use.insert(v);
    }
    for (const Cell& a : gone) {
        std::vector<Cell> visits = lookup(cells.anchor_visits, a).value_or(std::vector<Cell>{});
        if (const auto v = lookup(cells.anchor_visit, a)) visits.push_back(*v);
        for (const Cell& v : visits) {
            if (in_use.contains(v)) continue;
            ctx.occ().discard_flag(v, Occ::VISIT_CELLS | Occ::WALK_ONTO);
            if (cells.cell_owner.contains(v) && cells.cell_owner.at(v) == a) ctx.occ().discard_flag(v, Occ::OBJ_BODY);
        }
        if (const auto body = lookup(cells.cell_body, a)) {
            for (const Cell& c : *body) {
                const auto own = lookup(cells.cell_owner, c);
                if (own && *own == a) {
                    cells.cell_owner.erase(c);
                    ctx.occ().discard_flag(c, Occ::OBJ_BODY);
                }
            }
            cells.cell_body.erase(a);
        }
        for (const Cell& v : visits) {
            const auto own = lookup(cells.cell_owner, v);
            if (own && *own == a) cells.cell_owner.erase(v);
        }
        if (const auto seats = lookup(cells.guard_seats, a)) {
            for (const Cell& s : *seats) {
                const auto who = lookup(cells.guard_reserved, s);
                if (who && *who == a) cells.guard_reserved.erase(s);
            }
            cells.guard_seats.erase(a);
        }
        cells.cell_guardcells.erase(a);
        cells.cell_pilecells.erase(a);
        cells.anchor_visit.erase(a);
        cells.anchor_visits.erase(a);
        cells.guard_seat.erase(a);
    }
}

void drop_objects(MapState& ctx, const CellSet& gone) {
    std::erase_if(ctx.objects, [&](const domain::objects::MapObject& m) { return gone.contains(m.anchor); });
}

// Takes the marked records off the map (the others keep their order) and everything kept for
// the anchors they leave: their placed-object records, guard targets, types and subtypes, and
// what forget_objects clears.
void take_off(MapState& ctx, const std::vector<bool>& drop, const CellSet& gone) {
    auto& records = ctx.map->objects;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!drop[i]) {
            if (kept != i) records[kept] = std::move(records[i]);
            ++kept;
        }
    records.resize(kept);
    drop_objects(ctx, gone);
    std::erase_if(ctx.guard_targets, [&](const generator::GuardTarget& t) { return gone.contains(t.anchor); });
    forget_objects(ctx, gone);
    for (const Cell& a : gone) {
        ctx.cell_type().erase(a);
        ctx.cell_subtype().erase(a);
    }
}

}  // namespace

EntryPtr _resolve_entry(MapState& ctx, const Bytes& blob) {
    std::shared_ptr<BlobEntryIndex>& kept = placement::caches(ctx).blob2entry;
    if (!kept) {
        auto index = std::make_shared<BlobEntryIndex>();
        each_entry(ctx, [&](const EntryPtr& e) { index->by_blob.emplace(e->blob, e); });
        kept = index;
    }
    const auto it = kept->by_blob.find(blob);
    return it == kept->by_blob.end() ? nullptr : it->second;
}

int carve_open(MapState& ctx, const std::vector<Cell>& opened, CarveSites* sites) {
    const CellSet open(opened.begin(), opened.end());
    if (open.empty()) return 0;
    CarveResolver& resolver = carve_resolver(ctx);
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    // The same cells as detail::body_at("landmark", ...), the footprint parsed once an entry.
    const auto landmark_body = [&](const EntryPtr& entry, Cell pos) {
        auto it = resolver.landmark_body.find(entry.get());
        if (it == resolver.landmark_body.end())
            it = resolver.landmark_body
                     .emplace(entry.get(), domain::footprint::Footprint::of("landmark", entry ? &entry->json() : nullptr))
                     .first;
        return it->second ? it->second->project_render(pos) : std::vector<Cell>{};
    };
    const CarveResolver::Reach& reach = carve_reach(ctx, resolver);
    const CarveNear near(open);
    std::vector<Bytes>& records = ctx.map->objects;
    if (sites && sites->pos.size() != records.size()) {
        sites->pos.clear();
        sites->pos.reserve(records.size());
        for (const Bytes& rec : records)
            sites->pos.push_back(rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE
                                     ? Cell{CarveSites::SHORT, 0}
                                     : stored_position(rec));
    }
    const auto carveable_type = [&](Cell c) {
        const auto t = lookup(ctx.cell_type(), c);
        return !t || CARVEABLE_CT_.count(*t) != 0;
    };
    CellSet removed;
    // The cells the carves free, with the flags they had.
    std::map<Cell, std::uint32_t> freed;
    int count = 0;
    // Kept records (and their kept positions) close up in place, in their order; nothing
    // moves until the first carve.
    std::size_t out = 0;
    const auto keep = [&](std::size_t i) {
        if (out != i) {
            records[out] = std::move(records[i]);
            if (sites) sites->pos[out] = sites->pos[i];
        }
        ++out;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        Bytes& rec = records[i];
        const bool short_record = sites ? sites->pos[i].r == CarveSites::SHORT
                                        : rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE;
        if (short_record) {
            keep(i);
            continue;
        }
        const Cell pos = sites ? sites->pos[i] : stored_position(rec);
        // A body cell must be opened for a carve; most records lie far from every opened cell.
        if (reach.bounded && !near.may_meet(pos.r + reach.r0, pos.r + reach.r1, pos.c + reach.c0, pos.c + reach.c1)) {
            keep(i);
            continue;
        }
        const std::vector<Cell> fc = landmark_body(resolve_tail(resolver, rec), pos);
        std::vector<Cell> inside;
        for (const Cell& c : fc)
            if (in_diamond(ctx, c)) inside.push_back(c);
        const bool pure = std::all_of(inside.begin(), inside.end(), carveable_type);
        const bool carved = !inside.empty() && pure &&
                            std::any_of(fc.begin(), fc.end(), [&](Cell c) { return open.contains(c); }) &&
                            std::all_of(inside.begin(), inside.end(), [&](Cell c) { return ctx.cells->is_obstacle(c); });
        if (!carved) {
            keep(i);
            continue;
        }
        for (const Cell& c : inside) {
            freed.try_emplace(c, ctx.occ()._raw(c) & (Occ::PLACED | Occ::SOLID | Occ::OBSTACLE));
            ctx.free_body(c);
        }
        removed.insert(pos + shift);
        ++count;
    }
    records.resize(out);
    if (sites) sites->pos.resize(out);
    if (!freed.empty()) {
        // Obstacles may overlap: a freed cell that a kept obstacle's body still covers stays
        // shut, for that obstacle still stands on it.
        CellSet freed_cells;
        for (const auto& [c, bits] : freed) freed_cells.insert(c);
        const CarveNear near_freed(freed_cells);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Bytes& rec = records[i];
            if (sites ? sites->pos[i].r == CarveSites::SHORT : rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE)
                continue;
            const Cell pos = sites ? sites->pos[i] : stored_position(rec);
            if (reach.bounded &&
                !near_freed.may_meet(pos.r + reach.r0, pos.r + reach.r1, pos.c + reach.c0, pos.c + reach.c1))
                continue;
            const std::vector<Cell> fc = landmark_body(resolve_tail(resolver, rec), pos);
            if (!std::all_of(fc.begin(), fc.end(), carveable_type)) continue;
            for (const Cell& c : fc)
                if (const auto it = freed.find(c); it != freed.end()) ctx.occ().add_flag(c, it->second);
        }
    }
    if (!removed.empty()) {
        forget_objects(ctx, removed);
        drop_objects(ctx, removed);
    }
    return count;
}

std::vector<Displaced> displace_objects(MapState& ctx, const std::vector<Cell>& cells) {
    const CellSet target(cells.begin(), cells.end());
    if (target.empty()) return {};
    CarveResolver& resolver = carve_resolver(ctx);
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    // The body of a displaceable record is its library entry's (towns stay), so a record whose
    // box of the library's bodies around its position meets no target cell keeps its place
    // without its kind or body being read.
    const CarveResolver::Reach& reach = carve_reach(ctx, resolver);
    const CarveNear near(target);
    std::vector<Displaced> out;
    // The records to drop, by index; the others stay in place (no record is copied).
    std::vector<bool> drop(ctx.map->objects.size(), false);
    for (std::size_t i = 0; i < ctx.map->objects.size(); ++i) {
        const Bytes& rec = ctx.map->objects[i];
        if (rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE) continue;
        const Cell pos = stored_position(rec);
        if (reach.bounded && !near.may_meet(pos.r + reach.r0, pos.r + reach.r1, pos.c + reach.c0, pos.c + reach.c1))
            continue;
        const Cell anchor = pos + shift;
        const std::string kind = lookup(ctx.cell_type(), anchor).value_or("?");
        if (UNDISPLACEABLE.count(kind)) continue;
        // The entry's body from the kept shapes (read once an entry, not once a record).
        const std::vector<Cell> body = detail::body_at(ctx, kind, resolve_tail(resolver, rec), pos);
        if (std::none_of(body.begin(), body.end(), [&](Cell c) { return target.contains(c); })) continue;
        for (const Cell& c : body) ctx.free_body(c);
        out.push_back(Displaced{kind, lookup(ctx.cell_subtype(), anchor).value_or(""), anchor});
        drop[i] = true;
    }
    if (out.empty()) return {};
    CellSet gone;
    for (const Displaced& d : out) gone.insert(d.anchor);
    take_off(ctx, drop, gone);
    return out;
}

std::vector<Displaced> remove_objects(MapState& ctx, const std::vector<Cell>& anchors) {
    const CellSet at(anchors.begin(), anchors.end());
    if (at.empty()) return {};
    CarveResolver& resolver = carve_resolver(ctx);
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Displaced> out;
    std::vector<bool> drop(ctx.map->objects.size(), false);
    for (std::size_t i = 0; i < ctx.map->objects.size(); ++i) {
        const Bytes& rec = ctx.map->objects[i];
        if (rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE) continue;
        const Cell pos = stored_position(rec);
        const Cell anchor = pos + shift;
        if (!at.contains(anchor)) continue;
        const std::string kind = lookup(ctx.cell_type(), anchor).value_or("?");
        for (const Cell& c : detail::body_at(ctx, kind, resolve_tail(resolver, rec), pos)) ctx.free_body(c);
        out.push_back(Displaced{kind, lookup(ctx.cell_subtype(), anchor).value_or(""), anchor});
        drop[i] = true;
    }
    if (out.empty()) return {};
    take_off(ctx, drop, at);
    return out;
}

void remove_guards(MapState& ctx, const CellSet& cells) {
    if (cells.empty()) return;
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::erase_if(ctx.map->objects, [&](const Bytes& rec) {
        if (rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE) return false;
        const auto head = mapfile::object_scanner::record_header(rec);
        return head.flag == 1 && cells.contains(Cell{static_cast<int>(head.row), static_cast<int>(head.col)} + shift);
    });
    std::erase_if(ctx.objects, [&](const domain::objects::MapObject& o) {
        return cells.contains(o.anchor) && is_guard(o.kind);
    });
    for (const Cell& g : cells) {
        ctx.occ().discard_flag(g, Occ::GUARD);
        ctx.free_body(g);
        if (const auto kind = lookup(ctx.cell_type(), g); kind && is_guard(*kind)) {
            ctx.cell_type().erase(g);
            ctx.cell_subtype().erase(g);
        }
    }
    // The objects they guarded are unguarded again.
    std::vector<Cell> guarded;
    for (const auto& [anchor, seat] : ctx.cells->guard_seat)
        if (cells.contains(seat)) guarded.push_back(anchor);
    for (const Cell& a : guarded) ctx.cells->guard_seat.erase(a);
}

// ---------------------------------------------------------------- visit bookkeeping

void record_visit(MapState& ctx, Cell anchor, const EntryPtr& entry, const std::optional<std::string>& kind,
                  const std::optional<std::string>& subtype) {
    std::optional<EntryCatalogue> none;
    const EntryCatalogue& cat = catalogue_or_none(ctx, entry, none);
    if (kind && !kind->empty()) ctx.cell_type().insert_or_assign(anchor, *kind);
    if (subtype && !subtype->empty()) ctx.cell_subtype().insert_or_assign(anchor, *subtype);
    const auto& offsets = cat.visit_offsets;
    if (offsets.empty()) return;
    std::vector<Cell> list;
    for (const Cell& o : offsets) list.push_back(anchor + o);
    ctx.anchor_visit().insert_or_assign(anchor, list.front());
    ctx.anchor_visits().insert_or_assign(anchor, list);
    for (const Cell& c : list) ctx.reserve_visit(c);
}

std::optional<Cell> _entry_visit(const MapState& ctx, const EntryPtr& entry, const std::string& type_name,
                                 const std::string& subtype) {
    if (entry && !kind_facts(ctx, type_name).no_visit) {
        const auto& offsets = detail::entry_catalogue(ctx, entry).visit_offsets;
        if (!offsets.empty()) return offsets.front();
    }
    return ctx._visit_offset(type_name, subtype);
}

Cell _visit_of(const MapState& ctx, Cell anchor) {
    const auto& visits = ctx.anchor_visit();
    if (const auto v = lookup(visits, anchor)) return *v;
    const auto own = ctx.cells->owner_of(anchor);
    if (own && *own != anchor)
        if (const auto v = lookup(visits, *own)) return *v;
    const auto kind = lookup(ctx.cell_type(), anchor);
    if (!kind) return anchor;
    const auto off = ctx._visit_offset(*kind, lookup(ctx.cell_subtype(), anchor).value_or(""), "",
                                       lookup(ctx.cell_faction(), anchor).value_or(""));
    return off ? anchor + *off : anchor;
}

std::vector<Cell> _visits_of(const MapState& ctx, Cell anchor) {
    if (const auto list = lookup(ctx.anchor_visits(), anchor); list && !list->empty()) return *list;
    return {_visit_of(ctx, anchor)};
}

// ---------------------------------------------------------------- reachability

std::optional<Cell> _net_start_near(const MapState&, Cell anchor, const std::function<bool(Cell)>& open_pred, int rad) {
    std::optional<Cell> best;
    long long best_d = 1000000000;
    for (int dr = -rad; dr <= rad; ++dr) {
        for (int dc = -rad; dc <= rad; ++dc) {
            const Cell c{anchor.r + dr, anchor.c + dc};
            if (!open_pred(c)) continue;
            const long long d = static_cast<long long>(dr) * dr + static_cast<long long>(dc) * dc;
            if (d < best_d) {
                best = c;
                best_d = d;
            }
        }
    }
    return best;
}

namespace {

// A best-first walk over the cells `open` admits, with the steps of MapGeometry::flood (8
// directions, a diagonal step shut when both orthogonal cells beside it are closed), taking
// next the reached cell nearest `goal`. Those steps go both ways, so a walk from either end
// answers whether two cells are joined; the order only decides how soon the walk ends.
template <class Open>
class GoalWalk {
public:
    GoalWalk(const Open& open, Cell goal) : open_(open), goal_(goal) {}
    bool seen(Cell c) const { return seen_.contains(c); }
    bool exhausted() const { return heap_.empty(); }
    void add(Cell c) {
        if (seen_.insert(c)) push(c);
    }
    // Expands the nearest waiting cell; true as soon as `found` accepts a newly reached cell.
    template <class Found>
    bool expand(Found&& found) {
        const Cell cur = heap_.top().cell;
        heap_.pop();
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell nb = cur + d;
            if (seen_.contains(nb) || !open_(nb)) continue;
            if (grid::map_geometry::MapGeometry::pinch_blocked(cur.r, cur.c, d.r, d.c, open_)) continue;
            seen_.insert(nb);
            if (found(nb)) return true;
            push(nb);
        }
        return false;
    }

private:
    struct Item {
        int key;
        std::uint64_t seq;
        Cell cell;
        bool operator<(const Item& o) const { return key != o.key ? key > o.key : seq > o.seq; }
    };
    void push(Cell c) { heap_.push({core::chebyshev(c, goal_), seq_++, c}); }
    const Open& open_;
    Cell goal_;
    CellSet seen_;
    std::priority_queue<Item> heap_;
    std::uint64_t seq_ = 0;
};

// Whether the open cells `a` and `b` are joined: two walks, one from each, meet, or one of
// them runs out (its whole part seen without the other's cells).
template <class Open>
bool joined(const Open& open, Cell a, Cell b) {
    if (a == b) return true;
    GoalWalk from_a(open, b);
    GoalWalk from_b(open, a);
    from_a.add(a);
    from_b.add(b);
    while (!from_a.exhausted() && !from_b.exhausted()) {
        if (from_a.expand([&](Cell c) { return from_b.seen(c); })) return true;
        if (from_a.exhausted()) break;
        if (from_b.expand([&](Cell c) { return from_a.seen(c); })) return true;
    }
    return false;
}

// Whether the open cell `a` is joined to a cell `is_start` accepts: a walk from `a` until it
// finds one or runs out.
template <class Open, class IsStart>
bool joined_to_any(const Open& open, Cell a, IsStart&& is_start) {
    if (is_start(a)) return true;
    GoalWalk walk(open, a);
    walk.add(a);
    while (!walk.exhausted())
        if (walk.expand(is_start)) return true;
    return false;
}

// Whether any cell of the dense square satisfies `pred`, asked ring by ring outwards from
// `centre` so that a cell near it ends the search early.
template <class Pred>
bool any_cell_near(Cell centre, Pred&& pred) {
    const int reach = std::max({centre.r, grid::cell_set::DOMAIN_ROWS - 1 - centre.r, centre.c,
                                grid::cell_set::DOMAIN_COLS - 1 - centre.c});
    const auto at = [&](int r, int c) { return grid::cell_set::in_domain(Cell{r, c}) && pred(Cell{r, c}); };
    if (at(centre.r, centre.c)) return true;
    for (int k = 1; k <= reach; ++k) {
        for (int dc = -k; dc <= k; ++dc)
            if (at(centre.r - k, centre.c + dc) || at(centre.r + k, centre.c + dc)) return true;
        for (int dr = -k + 1; dr <= k - 1; ++dr)
            if (at(centre.r + dr, centre.c - k) || at(centre.r + dr, centre.c + k)) return true;
    }
    return false;
}

}  // namespace

bool visit_guard_reachable(MapState& ctx, const EntryPtr& entry, int row, int col, const std::string& kind,
                           bool post_fill) {
    const CellSet& water = ctx.water_cells();
    if (water.empty()) return true;
    std::optional<EntryCatalogue> none;
    const EntryCatalogue& cat = catalogue_or_none(ctx, entry, none);
    std::vector<Cell> visits;
    for (const Cell& o : cat.visit_offsets) visits.push_back(Cell{row + o.r, col + o.c});
    if (visits.empty()) return true;
    const Cell anchor{row, col};
    const auto zone = lookup(ctx.region(), anchor);
    if (!zone || !zone->is_zone()) return true;
    std::optional<Cell> town;
    if (const auto towns = lookup(ctx.town_pos, zone->zone_id()); towns && !towns->empty()) town = towns->front();

    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    const Cell base{row - shift.r, col - shift.c};
    const std::vector<Cell> body_list = detail::body_at(ctx, kind, entry, base);
    const CellSet body(body_list.begin(), body_list.end());
    std::vector<Cell> guards;
    if (const auto& g = cat.guards)
        for (const Cell& o : *g)
            if (!body.contains(base + o)) guards.push_back(base + o);
    CellSet approach(visits.begin(), visits.end());
    approach.insert_all(guards);
    const auto& net = ctx.free_paths();
    const auto& geo = ctx.geo();
    const auto open_pred = [&](Cell c) {
        if (approach.contains(c)) return geo.in_diamond(c.r, c.c);
        if (body.contains(c) || water.contains(c) || !geo.in_diamond(c.r, c.c)) return false;
        return post_fill ? !ctx.cells->blocks_foot(c) : net.contains(c);
    };

    // Each visit cell, and one guard cell if there are any, must be joined to the start: the
    // town's nearest open cell, or any open cell of the zone's own skeleton in a zone without
    // a town. One walk per cell asked about, from both ends where the start is one cell,
    // instead of a flood of the whole land for every candidate.
    const auto all_reached = [&](const std::function<bool(Cell)>& reached) {
        if (!std::all_of(visits.begin(), visits.end(), reached)) return false;
        return guards.empty() || std::any_of(guards.begin(), guards.end(), reached);
    };
    if (town) {
        const auto start = _net_start_near(ctx, *town, open_pred);
        if (!start) return true;
        return all_reached([&, s = *start](Cell c) { return open_pred(c) && joined(open_pred, s, c); });
    }
    const auto is_start = [&](Cell c) {
        if (!net.contains(c)) return false;
        const auto r = lookup(ctx.region(), c);
        return r && *r == *zone;
    };
    if (all_reached([&](Cell c) { return open_pred(c) && joined_to_any(open_pred, c, is_start); })) return true;
    // Nothing to walk from counts as reachable; the zone's skeleton lies around the anchor.
    return !any_cell_near(anchor, [&](Cell c) { return open_pred(c) && is_start(c); });
}

}  // namespace brimsolt::placement
