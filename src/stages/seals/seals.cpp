#include "stages/seals/seals.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>

#include "core/cell_bounds.hpp"
#include "core/cell_distance.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/footprint.hpp"
#include "domain/template.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "grid/write_log.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/doorsteps.hpp"
#include "placement/monster_army.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/selection.hpp"
#include "placement/reachability.hpp"
#include "stages/water/water.hpp"

namespace brimsolt::stages::seals {

using grid::map_geometry::MapGeometry;
using grid::tile_map::Occ;

namespace {

bool in_diamond(const MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

using core::manhattan;

bool region_is(const MapState& ctx, Cell c, const ZoneId& zone) {
    const auto it = ctx.region().find(c);
    return it != ctx.region().end() && it->second == zone;
}

// Room for the answers of the memos below that one gate makes in turn: each memo takes the
// next round, which forgets the answers of the rounds before by its number alone.
struct MemoRoom {
    std::vector<std::uint32_t> round;  // by square index: the round that answered, 0 = none
    std::vector<std::uint8_t> value;
    std::uint32_t now = 0;
    void next() {
        if (round.empty()) {
            const std::size_t square = static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS;
            round.assign(square, 0);
            value.assign(square, 0);
        }
        if (++now == 0) {
            std::fill(round.begin(), round.end(), 0);
            now = 1;
        }
    }
};

// A cell test asked again and again by one walk or flood over a grid that does not change
// meanwhile: each cell of the square is tested once and its answer kept (in `room` when
// given, else in sets of its own).
template <class Test>
class Memo {
public:
    explicit Memo(Test test, MemoRoom* room = nullptr) : test_(std::move(test)), room_(room) {
        if (room_) {
            room_->next();
            return;
        }
        known_.reserve_square();
        value_.reserve_square();
    }
    bool operator()(Cell c) {
        if (!grid::cell_set::in_domain(c)) return test_(c);
        const std::size_t i = CellSet::square_index(c);
        if (room_) {
            if (room_->round[i] == room_->now) return room_->value[i] != 0;
            room_->round[i] = room_->now;
            const bool v = test_(c);
            room_->value[i] = v ? 1 : 0;
            return v;
        }
        if (known_.contains_index(i)) return value_.contains_index(i);
        known_.insert_new_index(i);
        const bool v = test_(c);
        if (v) value_.insert_new_index(i);
        return v;
    }

private:
    Test test_;
    MemoRoom* room_;
    CellSet known_;
    CellSet value_;
};

// The predecessor array of walk(), flat over the cell square, all unseen between walks, so
// that the walks of one gate share it instead of each clearing a fresh one.
struct WalkScratch {
    static constexpr std::int32_t UNSEEN = -2;
    std::vector<std::int32_t> prev =
        std::vector<std::int32_t>(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, UNSEEN);
    std::size_t visited = 0;  // cells the last walk put in its queue
};

// The walk of _walk_path over a wall test. Predecessors live in a flat array over the cell
// square, indexed like the cell sets; every diamond cell lies inside it.
template <class Wall>
std::optional<std::vector<Cell>> walk(const MapState& ctx, Cell start, const CellSet& goals, Wall&& is_wall,
                                      bool pinch, WalkScratch* scratch = nullptr) {
    const MapGeometry& geo = ctx.geo();
    if (is_wall(start) || !geo.in_diamond(start.r, start.c)) return std::nullopt;
    constexpr std::int32_t UNSEEN = WalkScratch::UNSEEN;
    constexpr std::int32_t ROOT = -1;
    std::optional<WalkScratch> own;
    if (!scratch) scratch = &own.emplace();
    std::vector<std::int32_t>& prev = scratch->prev;
    const auto index = [](Cell c) { return static_cast<std::size_t>(CellSet::square_index(c)); };
    const auto cell_at = [](std::int32_t i) { return Cell{i / grid::cell_set::DOMAIN_COLS, i % grid::cell_set::DOMAIN_COLS}; };
    std::vector<Cell> queue{start};
    prev[index(start)] = ROOT;
    // Every cell with a predecessor is in the queue: putting them back leaves the array clean.
    struct Reset {
        std::vector<Cell>& queue;
        std::vector<std::int32_t>& prev;
        std::size_t& visited;
        ~Reset() {
            for (const Cell& c : queue) prev[static_cast<std::size_t>(CellSet::square_index(c))] = UNSEEN;
            visited = queue.size();
        }
    } reset{queue, prev, scratch->visited};
    const auto open = [&](Cell c) { return !is_wall(c); };
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Cell cur = queue[head];
        if (goals.contains(cur)) {
            std::vector<Cell> path;
            for (std::int32_t i = static_cast<std::int32_t>(index(cur)); i != ROOT; i = prev[static_cast<std::size_t>(i)])
                path.push_back(cell_at(i));
            std::reverse(path.begin(), path.end());
            return path;
        }
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const Cell n{cur.r + dr, cur.c + dc};
                if (!geo.in_diamond(n.r, n.c)) continue;
                const std::size_t ni = index(n);
                if (prev[ni] != UNSEEN || is_wall(n)) continue;
                if (pinch && MapGeometry::pinch_blocked(cur.r, cur.c, dr, dc, open)) continue;
                prev[ni] = static_cast<std::int32_t>(index(cur));
                queue.push_back(n);
            }
        }
    }
    return std::nullopt;
}

// Whether a walk with `extra` walled still gets from the first cell of `way` to its last:
// true when `way` (a walk over `wall` without `extra`) keeps away from `extra`, or when the
// cells close round `extra` join the last cell of `way` two steps off it before it to the
// first such cell after it (the steps beyond them have neither `extra` nor a shoulder on it,
// so they stand). False when that is not known here: a longer way round may still exist.
template <class Wall>
bool way_round(const MapState& ctx, const std::vector<Cell>& way, Cell extra, Wall&& wall) {
    const auto near = [&](Cell x) { return std::abs(x.r - extra.r) <= 1 && std::abs(x.c - extra.c) <= 1; };
    std::size_t first = way.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k < way.size(); ++k)
        if (near(way[k])) {
            if (first == way.size()) first = k;
            last = k;
        }
    if (first == way.size()) return true;
    if (first == 0 || last + 1 >= way.size()) return false;
    const Cell from = way[first - 1];
    const Cell to = way[last + 1];
    constexpr int RAD = 5;
    constexpr int SIDE = 2 * RAD + 1;
    const auto inside = [&](Cell x) { return std::abs(x.r - extra.r) <= RAD && std::abs(x.c - extra.c) <= RAD; };
    const auto slot = [&](Cell x) {
        return static_cast<std::size_t>((x.r - extra.r + RAD) * SIDE + (x.c - extra.c + RAD));
    };
    const auto open = [&](Cell x) { return x != extra && !wall(x); };
    const MapGeometry& geo = ctx.geo();
    std::array<bool, SIDE * SIDE> seen{};
    std::array<Cell, SIDE * SIDE> queue;
    std::size_t tail = 0;
    seen[slot(from)] = true;
    queue[tail++] = from;
    for (std::size_t head = 0; head < tail; ++head) {
        const Cell cur = queue[head];
        if (cur == to) return true;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const Cell n{cur.r + dr, cur.c + dc};
                if (!inside(n) || seen[slot(n)] || !geo.in_diamond(n.r, n.c) || !open(n)) continue;
                if (MapGeometry::pinch_blocked(cur.r, cur.c, dr, dc, open)) continue;
                seen[slot(n)] = true;
                queue[tail++] = n;
            }
    }
    return false;
}

// The cells of the region `far` that carry a road, else its cells that are no obstacle.
CellSet goals_of(const MapState& ctx, const domain::RegionValue& far) {
    CellSet roads;
    CellSet open;
    for (const auto& [cell, region] : ctx.region()) {
        if (!(region == far)) continue;
        if (ctx.cells->is_road(cell)) roads.insert(cell);
        if (!ctx.cells->is_obstacle(cell)) open.insert(cell);
    }
    return roads.empty() ? open : roads;
}

constexpr int FAR = std::numeric_limits<int>::max();
std::size_t index(Cell c) { return CellSet::square_index(c); }

// Whether the open cells round a wall fall apart into two or more pieces that each hold a
// town. Every piece left by the wall holds a neighbour that a walker steps to from the wall's
// cell (`nbrs`): the walks from
// the neighbours go on by turns, a walk that meets another joins it, and a piece is known
// whole once its walks run out. The answer is known when two whole pieces hold towns, or
// when all pieces but one are whole: then it rests on the last one holding a town too. So
// the walk costs about the smaller pieces instead of the whole map. `open` is the open test
// with the wall; `marks` (piece numbers over the cell square) is 0 everywhere before and after.
// None when the walks take more than `budget` cells before the answer is known. The cells
// taken are added to `taken`.
template <class Open>
std::optional<bool> pieces_part_towns(const std::vector<Cell>& nbrs, const CellSet& towns, Open&& open,
                                      std::vector<std::uint8_t>& marks, std::size_t budget, std::size_t& taken) {
    constexpr std::size_t MAX_PIECES = 8;
    constexpr std::size_t TURN = 32;  // cells a walk takes in one turn
    if (marks.empty()) marks.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
    const std::size_t k = std::min(nbrs.size(), MAX_PIECES);
    std::array<std::vector<Cell>, MAX_PIECES> queue;
    std::array<std::size_t, MAX_PIECES> head{};
    std::array<std::size_t, MAX_PIECES> root{};
    std::array<bool, MAX_PIECES> town{};
    std::array<bool, MAX_PIECES> whole{};
    std::vector<std::size_t> marked;
    struct Reset {
        std::vector<std::size_t>& marked;
        std::vector<std::uint8_t>& marks;
        std::size_t& taken;
        ~Reset() {
            for (const std::size_t i : marked) marks[i] = 0;
            taken += marked.size();
        }
    } reset{marked, marks, taken};
    const auto find = [&](std::size_t a) {
        while (root[a] != a) a = root[a];
        return a;
    };
    for (std::size_t i = 0; i < k; ++i) {
        root[i] = i;
        const std::size_t at = index(nbrs[i]);
        if (marks[at] != 0) continue;
        marks[at] = static_cast<std::uint8_t>(i + 1);
        marked.push_back(at);
        queue[i].push_back(nbrs[i]);
        town[i] = towns.contains(nbrs[i]);
    }
    // Takes up to `n` cells off walk i's queue.
    const auto walk_on = [&](std::size_t i, std::size_t n) {
        for (; n > 0 && head[i] < queue[i].size(); --n) {
            const Cell cur = queue[i][head[i]++];
            for (const Cell& d : data::rmg_dirs::_8NB) {
                const Cell nb = cur + d;
                if (!open(nb)) continue;
                if (MapGeometry::pinch_blocked(cur.r, cur.c, d.r, d.c, open)) continue;
                const std::size_t at = index(nb);
                const std::uint8_t mark = marks[at];
                if (mark == 0) {
                    marks[at] = static_cast<std::uint8_t>(i + 1);
                    marked.push_back(at);
                    queue[i].push_back(nb);
                    if (towns.contains(nb)) town[find(i)] = true;
                    continue;
                }
                const std::size_t a = find(static_cast<std::size_t>(mark - 1));
                const std::size_t b = find(i);
                if (a != b) {
                    root[a] = b;
                    town[b] = town[b] || town[a];
                }
            }
        }
    };
    const auto running = [&](std::size_t r) {
        for (std::size_t j = 0; j < k; ++j)
            if (find(j) == r && head[j] < queue[j].size()) return true;
        return false;
    };
    std::size_t town_pieces = 0;
    for (;;) {
        for (std::size_t i = 0; i < k; ++i) walk_on(i, TURN);
        if (marked.size() > budget) return std::nullopt;
        std::size_t live = 0;
        std::size_t last = 0;
        for (std::size_t r = 0; r < k; ++r) {
            if (find(r) != r || whole[r]) continue;
            if (running(r)) {
                ++live;
                last = r;
                continue;
            }
            whole[r] = true;
            if (town[r] && ++town_pieces >= 2) return true;
        }
        if (live > 1) continue;
        if (live == 0 || town_pieces == 0) return false;
        // One piece left and one whole piece holds a town: the towns part if the last holds one.
        while (!town[last] && running(last)) {
            for (std::size_t j = 0; j < k; ++j)
                if (find(j) == last) walk_on(j, TURN);
            if (marked.size() > budget) return std::nullopt;
        }
        return town[last];
    }
}

// The cells whose wall parts two of the `starts` that walk to each other, by square index
// (1 = parts): the starts themselves and the cut cells of the open ground between them.
// Walls decide a diagonal step only through its shoulders, and a diagonal step with one open
// shoulder is also the two orthogonal steps round it; so walling a cell parts the ground
// exactly as in the graph of orthogonal steps and of the diagonal steps with both shoulders
// open, whose cut cells one depth-first pass finds: a cell parts towns when a subtree below
// it that holds a start has no step back above it.
template <class Open>
std::vector<std::uint8_t> town_cut_cells(const std::vector<Cell>& starts, Open& open) {
    const std::size_t square = static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS;
    std::vector<std::uint8_t> cuts(square, 0);
    std::vector<std::int32_t> order(square, 0);  // 0 = not reached
    std::vector<std::int32_t> low(square, 0);
    std::vector<std::int32_t> towns_below(square, 0);
    const auto is_open = [&](Cell x) { return grid::cell_set::in_domain(x) && open(x); };
    const auto steps_to = [&](Cell from, const Cell& d) {
        const Cell to = from + d;
        if (!is_open(to)) return false;
        return d.r == 0 || d.c == 0 || (is_open(Cell{from.r + d.r, from.c}) && is_open(Cell{from.r, from.c + d.c}));
    };
    for (const Cell& s : starts)
        if (is_open(s)) {
            towns_below[CellSet::square_index(s)] = 1;
            cuts[CellSet::square_index(s)] = 1;
        }
    struct Frame {
        Cell cell;
        std::size_t next;
    };
    std::vector<Frame> stack;
    std::int32_t clock = 0;
    for (const Cell& s : starts) {
        if (!is_open(s) || order[CellSet::square_index(s)] != 0) continue;
        const std::size_t root = CellSet::square_index(s);
        order[root] = low[root] = ++clock;
        stack.push_back({s, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::size_t at = CellSet::square_index(top.cell);
            if (top.next < data::rmg_dirs::_8NB.size()) {
                const Cell d = data::rmg_dirs::_8NB[top.next++];
                if (!steps_to(top.cell, d)) continue;
                const Cell to = top.cell + d;
                const std::size_t ti = CellSet::square_index(to);
                if (order[ti] == 0) {
                    order[ti] = low[ti] = ++clock;
                    stack.push_back({to, 0});
                } else {
                    low[at] = std::min(low[at], order[ti]);
                }
                continue;
            }
            stack.pop_back();
            if (stack.empty()) break;
            const std::size_t up = CellSet::square_index(stack.back().cell);
            low[up] = std::min(low[up], low[at]);
            towns_below[up] += towns_below[at];
            if (low[at] >= order[up] && towns_below[at] > 0) cuts[up] = 1;
        }
    }
    return cuts;
}

// The open test of the town-split question with nothing walled: in the diamond, not blocking
// foot, not water, and a barrier cell only where the map frame pass leaves it open (a gate
// line, a guard, a visit cell or the last shoulder of a road's diagonal step). It reads the
// flags of the cell and of its eight neighbours.
struct GroundTest {
    const MapState& ctx;
    const CellSet& water;
    const CellSet* barrier;  // the region map's barrier cells, else read from the region map

    bool barrier_at(Cell x) const { return barrier ? barrier->contains(x) : ctx.cells->is_barrier(x); }
    bool on_line(Cell x) const { return ctx._gate_lines && ctx._gate_lines->contains(x); }
    bool road_shoulder(Cell x) const {
        for (int dr : {-1, 1})
            for (int dc : {-1, 1}) {
                const Cell other{x.r + dr, x.c + dc};
                if (ctx.cells->is_road({x.r + dr, x.c}) && ctx.cells->is_road({x.r, x.c + dc}) &&
                    (ctx.cells->blocks_foot(other) || (barrier_at(other) && !on_line(other))))
                    return true;
            }
        return false;
    }
    bool operator()(Cell x) const {
        return ctx.geo().in_diamond(x.r, x.c) && !ctx.cells->blocks_foot(x) && !water.contains(x) &&
               (!barrier_at(x) || on_line(x) || ctx.cells->is_guard(x) || ctx.cells->is_visit(x) ||
                road_shoulder(x));
    }
};

// Reads the open test of every cell of the square into the reach, from the grid as it stands.
void keep_ground(const MapState& ctx, TownReach& reach, const std::vector<Cell>& towns) {
    const CellSet& water = ctx.water_cells();
    const GroundTest open{ctx, water, &*reach.barrier};
    reach.ground.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
    const MapGeometry& geo = ctx.geo();
    for (int r = 0; r < grid::cell_set::DOMAIN_ROWS; ++r)
        for (int c = 0; c < grid::cell_set::DOMAIN_COLS; ++c)
            if (geo.in_diamond(r, c) && open(Cell{r, c})) reach.ground[index(Cell{r, c})] = 1;
    reach.ground_towns = towns;
    reach.ground_store = ctx.cells->occ.get();
    reach.logged = reach.log ? reach.log->cells.size() : 0;
    reach.ground_water = water;
    reach.known.clear();
    reach.open.clear();
}

}  // namespace

void TownReach::refresh(const MapState& ctx) {
    if (ground.empty() || !log || log->everywhere || log->cells.size() < logged ||
        ground_store != ctx.cells->occ.get() || !(ctx.water_cells() == ground_water)) {
        forget();
        return;
    }
    // A cell's open test reads its own flags and its neighbours': those of the written cells
    // and of their neighbours are read again.
    const GroundTest test{ctx, ground_water, &*barrier};
    std::vector<Cell> closed;
    bool opened = false;
    for (std::size_t k = logged; k < log->cells.size(); ++k) {
        const Cell w = log->cells[k];
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const Cell x{w.r + dr, w.c + dc};
                if (!grid::cell_set::in_domain(x)) continue;
                std::uint8_t& was = ground[index(x)];
                const std::uint8_t now = test(x) ? 1 : 0;
                if (now == was) continue;
                was = now;
                if (now) {
                    opened = true;
                } else {
                    closed.push_back(x);
                }
            }
    }
    logged = log->cells.size();
    if (!opened && closed.empty()) return;
    const bool kept_splits = !opened && closed.size() == 1 && asked.contains(closed.front()) &&
                             !splits.contains(closed.front()) &&
                             std::find(ground_towns.begin(), ground_towns.end(), closed.front()) == ground_towns.end();
    if (!kept_splits) {
        cuts.clear();
        asked.clear();
        splits.clear();
        return;
    }
    cuts_stale = !cuts.empty();
    // A town's own cell answers by its neighbours, which the wall may have changed.
    for (const Cell& t : ground_towns) splits.erase(t);
    asked = splits;
}

namespace detail {

namespace {
// The eight neighbours' offsets over the cell square, in the walk's neighbour order. The
// neighbours of a diamond cell all lie in the square (it has a ring of one cell round the
// largest map), so a kept cell's neighbours need no bounds test.
constexpr std::array<std::ptrdiff_t, 8> NB_OFFSET = [] {
    std::array<std::ptrdiff_t, 8> o{};
    for (std::size_t k = 0; k < 8; ++k) o[k] = std::ptrdiff_t{data::rmg_dirs::_8NB[k].r} * grid::cell_set::DOMAIN_COLS + data::rmg_dirs::_8NB[k].c;
    return o;
}();
}  // namespace

inline bool GoalSteps::open(Cell c) const { return grid::cell_set::in_domain(c) && shut_[index(c)] == 0; }

GoalSteps::GoalSteps(const MapState& ctx, const CellSet& goals, std::uint32_t wall_flags, bool pinch,
                     const WriteLog* log)
    : ctx_(ctx), goals_(goals), wall_flags_(wall_flags), pinch_(pinch), log_(log), store_(ctx.cells->occ.get()),
      steps_(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, FAR),
      mark_(steps_.size(), 0), shut_(steps_.size(), 1) {
    const MapGeometry& geo = ctx.geo();
    for (int r = 0; r < grid::cell_set::DOMAIN_ROWS; ++r)
        for (int c = 0; c < grid::cell_set::DOMAIN_COLS; ++c)
            if (geo.in_diamond(r, c)) {
                if (r == 0 || c == 0 || r + 1 == grid::cell_set::DOMAIN_ROWS || c + 1 == grid::cell_set::DOMAIN_COLS)
                    throw core::InternalError("goal steps: the diamond reaches the edge of the cell square");
                shut_[index(Cell{r, c})] = 0;
            }
}

void GoalSteps::update() {
    const CellSet& water = ctx_.water_cells();
    std::vector<Cell> opened, added;
    if (!ready_ || !log_ || log_->everywhere || ctx_.cells->occ.get() != store_) {
        CellSet now = ctx_.cells->cells_with(wall_flags_);
        now |= water;
        if (log_) {
            logged_ = log_->cells.size();
            water_ = water;
        }
        if (!ready_) {
            walls_ = std::move(now);
            for (const Cell& c : walls_) shut(c, true);
            measure_all();
            ready_ = true;
            return;
        }
        const CellSet gone = walls_ - now;
        const CellSet come = now - walls_;
        opened.assign(gone.begin(), gone.end());
        added.assign(come.begin(), come.end());
        walls_ = std::move(now);
    } else {
        // Only the cells written since the last update, or whose water changed, can differ.
        CellSet touched;
        for (std::size_t i = logged_; i < log_->cells.size(); ++i) touched.insert(log_->cells[i]);
        logged_ = log_->cells.size();
        if (!(water == water_)) {
            touched |= water - water_;
            touched |= water_ - water;
            water_ = water;
        }
        for (const Cell& c : touched) {
            const bool wall = ctx_.cells->has_any(c, wall_flags_) || water.contains(c);
            if (wall == walls_.contains(c)) continue;
            if (wall) {
                walls_.insert(c);
                added.push_back(c);
            } else {
                walls_.erase(c);
                opened.push_back(c);
            }
        }
    }
    for (const Cell& c : opened) shut(c, false);
    for (const Cell& c : added) shut(c, true);
    if (!opened.empty()) {
        measure_all();
    } else if (!added.empty()) {
        remeasure(added);
    }
}

std::optional<std::vector<Cell>> GoalSteps::path(Cell start) {
    if (!open(start)) return std::nullopt;
    if (steps_[index(start)] == FAR) measure_out_to(start);
    int left = steps_[index(start)];
    if (left == FAR) return std::nullopt;
    std::vector<Cell> way{start};
    Cell cur = start;
    while (left > 0) {
        bool stepped = false;
        for (int dr = -1; dr <= 1 && !stepped; ++dr)
            for (int dc = -1; dc <= 1 && !stepped; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const Cell n{cur.r + dr, cur.c + dc};
                if (!open(n) || steps_[index(n)] != left - 1 || !steps_to(cur, Cell{dr, dc})) continue;
                cur = n;
                stepped = true;
            }
        if (!stepped) throw core::InternalError("goal steps lost their way");
        way.push_back(cur);
        --left;
    }
    return way;
}

void GoalSteps::narrow_to(Cell start) {
    if (!open(start)) return;
    const int keep = steps_[index(start)];
    if (keep >= reach_) return;
    edge_.clear();
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        int& s = steps_[i];
        if (s == FAR || s < keep) continue;
        if (s == keep) {
            edge_.push_back(static_cast<std::uint32_t>(i));
        } else {
            s = FAR;
        }
    }
    reach_ = keep;
}

bool GoalSteps::steps_to(Cell c, Cell d) const {
    return !pinch_ || d.r == 0 || d.c == 0 || open(Cell{c.r + d.r, c.c}) || open(Cell{c.r, c.c + d.c});
}
void GoalSteps::shut(Cell c, bool wall) {
    if (!ctx_.geo().in_diamond(c.r, c.c)) return;
    shut_[index(c)] = wall ? 1 : 0;
}

template <class Visit>
inline void GoalSteps::for_open_neighbours(std::uint32_t i, Visit&& visit) const {
    // The eight open tests once: the shoulders of a diagonal step are two of the orthogonal
    // neighbours, which come first in the neighbour order (up, down, left, right).
    static_assert(data::rmg_dirs::_8NB[0].r == -1 && data::rmg_dirs::_8NB[1].r == 1 && data::rmg_dirs::_8NB[2].c == -1 &&
                  data::rmg_dirs::_8NB[3].c == 1 && data::rmg_dirs::_8NB[4].r != 0 && data::rmg_dirs::_8NB[4].c != 0);
    const std::uint8_t* at = shut_.data() + i;
    std::array<bool, 8> o;
    for (std::size_t k = 0; k < 8; ++k) o[k] = at[NB_OFFSET[k]] == 0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (!o[k]) continue;
        const Cell d = data::rmg_dirs::_8NB[k];
        if (pinch_ && k >= 4 && !o[d.r < 0 ? 0 : 1] && !o[d.c < 0 ? 2 : 3]) continue;
        visit(static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(i) + NB_OFFSET[k]));
    }
}

template <class Test>
inline bool GoalSteps::any_open_neighbour(std::uint32_t i, Test&& test) const {
    const std::uint8_t* at = shut_.data() + i;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::ptrdiff_t off = NB_OFFSET[k];
        if (at[off] != 0) continue;
        if (pinch_ && k >= 4) {
            const Cell d = data::rmg_dirs::_8NB[k];
            if (at[NB_OFFSET[d.r < 0 ? 0 : 1]] != 0 && at[NB_OFFSET[d.c < 0 ? 2 : 3]] != 0) continue;
        }
        if (test(static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(i) + off))) return true;
    }
    return false;
}

void GoalSteps::measure_all() {
    std::fill(steps_.begin(), steps_.end(), FAR);
    reach_ = 0;
    edge_.clear();
    for (const Cell& g : goals_) {
        if (!open(g)) continue;
        steps_[index(g)] = 0;
        edge_.push_back(static_cast<std::uint32_t>(index(g)));
    }
}

// Level by level past the measured ones, from the cells at the last measured level, until
// the level that holds `start` is complete or no cell is left to reach.
void GoalSteps::measure_out_to(Cell start) {
    // The two levels take turns in `next_` and `edge_`.
    std::vector<std::uint32_t>& level = next_;
    level.clear();
    for (const std::uint32_t c : edge_)
        if (steps_[c] == reach_) level.push_back(c);
    std::vector<std::uint32_t>& next = edge_;
    const std::size_t si = index(start);
    while (!level.empty() && steps_[si] == FAR) {
        next.clear();
        const int s = reach_ + 1;
        if (pinch_) {
            for (const std::uint32_t cur : level)
                for_open_neighbours(cur, [&](std::uint32_t ni) {
                    if (steps_[ni] != FAR) return;
                    steps_[ni] = s;
                    next.push_back(ni);
                });
        } else {
            // Without the pinch rule every open neighbour is a step.
            for (const std::uint32_t cur : level)
                for (const std::ptrdiff_t off : NB_OFFSET) {
                    const std::uint32_t ni = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(cur) + off);
                    if (shut_[ni] != 0 || steps_[ni] != FAR) continue;
                    steps_[ni] = s;
                    next.push_back(ni);
                }
        }
        if (next.empty()) break;
        ++reach_;
        level.swap(next);
    }
    // `level` holds the cells at `reach_` steps: they are the edge from now on.
    edge_.swap(level);
}

// Level by level from the new walls outward: a cell loses its count when no neighbour
// one step nearer keeps its own. The lost cells then count again from those that kept
// theirs, nearest first.
void GoalSteps::remeasure(const std::vector<Cell>& added) {
    // The lists keep their room from wall to wall.
    std::vector<std::vector<std::uint32_t>>& level = level_;
    std::vector<std::vector<std::uint32_t>>& by_steps = by_steps_;
    std::vector<std::uint32_t>& touched = touched_;
    std::vector<std::uint32_t>& lost = lost_;
    for (auto* lists : {&level, &by_steps})
        for (std::vector<std::uint32_t>& l : *lists) l.clear();
    touched.clear();
    lost.clear();
    const auto push = [&](int at, std::uint32_t c) {
        if (static_cast<std::size_t>(at) >= level.size()) level.resize(static_cast<std::size_t>(at) + 1);
        level[static_cast<std::size_t>(at)].push_back(c);
    };
    for (const Cell& w : added) {
        if (!grid::cell_set::in_domain(w)) continue;
        const std::uint32_t wi = static_cast<std::uint32_t>(index(w));
        int& s = steps_[wi];
        const int was = s;
        s = FAR;
        if (was == FAR) continue;
        // Every neighbour the wall's cell stepped to, pinched now or not (a measured cell
        // is a diamond cell: its neighbours lie in the square).
        for (const std::ptrdiff_t off : NB_OFFSET) {
            const std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(wi) + off);
            if (shut_[n] == 0 && steps_[n] == was + 1) push(was + 1, n);
        }
    }
    // Under the pinch rule a wall also closes the diagonal steps between two of its side
    // neighbours whose other shoulder is a wall: the farther end may have counted on it.
    if (pinch_) {
        for (const Cell& w : added)
            for (int dv : {-1, 1})
                for (int dh : {-1, 1}) {
                    const Cell a{w.r + dv, w.c}, b{w.r, w.c + dh};
                    if (!open(a) || !open(b) || open(Cell{w.r + dv, w.c + dh})) continue;
                    const std::uint32_t ai = static_cast<std::uint32_t>(index(a));
                    const std::uint32_t bi = static_cast<std::uint32_t>(index(b));
                    const int sa = steps_[ai], sb = steps_[bi];
                    if (sa != FAR && sb == sa + 1) push(sb, bi);
                    if (sb != FAR && sa == sb + 1) push(sa, ai);
                }
    }
    constexpr std::uint8_t CHECKED = 1, LOST = 2;
    for (std::size_t at = 1; at < level.size(); ++at) {
        const int below = static_cast<int>(at) - 1;
        const int above = static_cast<int>(at) + 1;
        for (std::size_t k = 0; k < level[at].size(); ++k) {
            const std::uint32_t v = level[at][k];
            if (mark_[v] != 0) continue;
            mark_[v] = CHECKED;
            touched.push_back(v);
            if (any_open_neighbour(v, [&](std::uint32_t u) { return mark_[u] != LOST && steps_[u] == below; }))
                continue;
            mark_[v] = LOST;
            lost.push_back(v);
            for_open_neighbours(v, [&](std::uint32_t n) {
                if (mark_[n] != LOST && steps_[n] == above) push(above, n);
            });
        }
    }
    for (const std::uint32_t v : touched) mark_[v] = 0;
    for (const std::uint32_t v : lost) steps_[v] = FAR;
    // Nearest first over the lost cells, from the counts of their kept neighbours.
    const auto offer = [&](int at, std::uint32_t c) {
        if (static_cast<std::size_t>(at) >= by_steps.size()) by_steps.resize(static_cast<std::size_t>(at) + 1);
        by_steps[static_cast<std::size_t>(at)].push_back(c);
    };
    for (const std::uint32_t v : lost) {
        int best = FAR;
        for_open_neighbours(v, [&](std::uint32_t u) {
            if (steps_[u] != FAR) best = std::min(best, steps_[u] + 1);
        });
        if (best <= reach_) offer(best, v);
    }
    // Only the measured levels: a cell that falls beyond them waits until a start needs it.
    for (std::size_t at = 0; at < by_steps.size(); ++at) {
        const int here = static_cast<int>(at);
        for (std::size_t k = 0; k < by_steps[at].size(); ++k) {
            const std::uint32_t v = by_steps[at][k];
            int& s = steps_[v];
            if (s <= here) continue;
            s = here;
            if (s == reach_) {
                edge_.push_back(v);
                continue;
            }
            for_open_neighbours(v, [&](std::uint32_t n) {
                if (steps_[n] > here + 1) offer(here + 1, n);
            });
        }
    }
}

// The walk predecessors (all unseen between walks), the rooms of the wall tests' memos
// (each memo takes the next round) and the marks of the walks' cells (by round number): what
// one gate leaves serves the next as it stands.
struct GateScratch {
    WalkScratch walk;
    MemoRoom wall_room;
    MemoRoom base_room;
    std::vector<std::uint32_t> on_paths;
    std::uint32_t paths_round = 0;
};

GateSteps::Kept& GateSteps::of(const CellSet& goals) {
    for (const auto& k : kept)
        if (k->goals == goals) return *k;
    return *kept.emplace_back(std::make_unique<Kept>(goals));
}

}  // namespace detail

// ---------------------------------------------------------------- the neighbours

std::optional<Bytes> SealSteps::pick_walk_blocker(MapState& ctx, int soil) {
    return placement::selection::_pick_walk_blocker(ctx, soil);
}

std::optional<Bytes> SealSteps::pick_1x1_mountain(MapState& ctx, int soil) {
    return placement::selection::_pick_1x1_mountain(ctx, soil);
}

bool SealSteps::is_last_doorstep(MapState& ctx, Cell cell, std::optional<Cell> skip_anchor) {
    return placement::is_last_doorstep(ctx, cell, skip_anchor);
}

GuardStacks SealSteps::guard_stacks(MapState& ctx, double value, const ZoneId& zone) {
    auto [stacks, level] = placement::guard_calc::stacks(ctx, value, zone);
    return GuardStacks{std::move(stacks), level};
}

bool SealSteps::place_guard(MapState& ctx, Cell cell, const std::string& subtype, const GuardStacks& guard,
                            bool gate_guard) {
    placement::PlaceOptions o;
    for (const auto& st : guard.first) o.army.push_back({st.creature, st.count});
    o.gate_guard = gate_guard;
    o.filter.subtype = subtype;
    return placement::_place(ctx, "random_monster", cell.r, cell.c, o);
}

std::optional<Bytes> SealSteps::blocker_or_grass_mountain(MapState& ctx, int soil) {
    if (auto blob = pick_walk_blocker(ctx, soil)) return blob;
    return pick_1x1_mountain(ctx, 1);
}

bool SealSteps::guard_cell(MapState& ctx, Cell cell, double value, const ZoneId& zone, bool gate_guard) {
    const GuardStacks guard = guard_stacks(ctx, value, zone);
    return place_guard(ctx, cell, "level_" + std::to_string(guard.second), guard, gate_guard);
}

// ---------------------------------------------------------------- toolkit

bool _buries_gameplay(const MapState& ctx, Cell cell) {
    const auto& cells = *ctx.cells;
    return cells.is_body(cell) || cells.is_visit(cell) || cells.is_guard(cell);
}

bool Sealing::_add_filler_obj(MapState& ctx, const Bytes& blob, int row, int col) {
    const Cell cell{row, col};
    if (is_last_doorstep(ctx, cell, std::nullopt)) return false;
    const bool ok = placement::place_blocker(ctx, blob, row, col, {.intent = "seal"});
    if (ok) ctx.cells->seal_stones.insert(cell);
    return ok;
}

std::optional<std::vector<Cell>> _walk_path(const MapState& ctx, Cell start, const CellSet& goals,
                                            const CellSet& walls, bool pinch) {
    return walk(ctx, start, goals, [&](Cell c) { return walls.contains(c); }, pinch);
}

std::optional<std::vector<Cell>> _walk_path(const MapState& ctx, Cell start, Cell goal, const CellSet& walls,
                                            bool pinch) {
    return _walk_path(ctx, start, CellSet{goal}, walls, pinch);
}

namespace {
// _blocks_bypass on a cell's flag word.
bool blocks_bypass_bits(std::uint32_t f) { return grid::tile_map::detail::blocks_foot_bits(f) || (f & Occ::GUARD); }
}  // namespace

bool _blocks_bypass(const MapState& ctx, Cell cell) { return blocks_bypass_bits(ctx.cells->occ->_raw(cell)); }

bool _holds_road_step(const MapState& ctx, Cell cell) {
    const auto& cells = *ctx.cells;
    if (cells.blocks_foot(cell)) return false;
    // The other shoulder is shut to a walker by a blocker or by the sea.
    const auto shut = [&](Cell c) { return cells.blocks_foot(c) || ctx.water_cells().contains(c); };
    for (int dr : {-1, 1})
        for (int dc : {-1, 1}) {
            const Cell a{cell.r + dr, cell.c}, b{cell.r, cell.c + dc};
            if (cells.is_road(a) && cells.is_road(b) && shut({cell.r + dr, cell.c + dc})) return true;
        }
    return false;
}

// ---------------------------------------------------------------- the map frame

std::int64_t Sealing::_seal_solid_game_frame(MapState& ctx) {
    auto& cells = *ctx.cells;
    // Cells under the bodies of the objects on the map.
    CellSet blocked;
    for (const Bytes& rec : ctx.map->objects) {
        if (rec.size() < 8) continue;
        const auto word = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(rec[at + static_cast<std::size_t>(i)]);
            return static_cast<std::int32_t>(v);
        };
        const Cell anchor{word(0), word(4)};
        const auto entry = placement::_resolve_entry(ctx, rec);
        // The entry's footprint, read once an entry by the placement's shape cache.
        const std::vector<Cell> body = entry ? placement::detail::body_at(ctx, "_", entry, anchor) : std::vector<Cell>{};
        if (!body.empty()) {
            for (const Cell& c : body) blocked.insert(c);
        } else {
            blocked.insert(anchor + MapGeometry::WORK_SHIFT);
        }
    }
    // What stays open.
    CellSet gameplay = *ctx.road();
    gameplay |= cells.cells_with(Occ::VISIT_CELLS);
    gameplay |= cells.cells_with(Occ::GUARD);
    gameplay |= cells.cells_with(Occ::FREE_PATHS);
    const CellSet gate_lines = ctx._gate_lines ? *ctx._gate_lines : CellSet{};
    CellSet barrier_spare = gate_lines;
    barrier_spare |= cells.cells_with(Occ::GUARD);
    barrier_spare |= cells.cells_with(Occ::VISIT_CELLS);
    // Cells on the diamond's edge are closed too, but for what stays open.
    const MapGeometry& geo = ctx.geo();
    // The barrier cells of the region map, taken in one walk (nothing below changes it).
    CellSet barrier;
    for (const auto& [cell, region] : ctx.region())
        if (region.is_barrier()) barrier.insert(cell);
    std::int64_t sealed = 0;
    // The scan.
    for (const auto& t : ctx.geo().iter_cells(0)) {
        const Cell y{static_cast<int>(t.row), static_cast<int>(t.col)};
        if (blocked.contains(y) || ctx.water_cells().contains(y) || _buries_gameplay(ctx, y) ||
            _holds_road_step(ctx, y))
            continue;
        if (barrier.contains(y)) {
            if (barrier_spare.contains(y)) continue;
        } else if (!geo.on_frame(y) || gameplay.contains(y) || cells.would_pinch_walkable_cell(y)) {
            continue;
        }
        // The blocker of the cell's soil.
        const int soil = ctx._cell_soil(y.r, y.c);
        auto blob = pick_1x1_mountain(ctx, soil);
        if (!blob) blob = pick_walk_blocker(ctx, soil);
        if (!blob) continue;
        // The blocker, unless the cell is the last doorstep of an object.
        if (is_last_doorstep(ctx, y, std::nullopt)) continue;
        if (!placement::place_blocker(ctx, *blob, y.r, y.c, {.intent = "seal"})) continue;
        ctx.discard_free_path(y);
        // Frame and barrier blockers are seal stones like every other sealing blocker, so
        // that the repair stage guards what it carves through them.
        cells.seal_stones.insert(y);
        ++sealed;
    }
    core::console() << "    game-seal: +" << sealed << " blockers (barrier/edge holes)\n";
    return sealed;
}

// ---------------------------------------------------------------- sea crossings

std::int64_t Sealing::_wall_sea_crossings(MapState& ctx) {
    const CellSet crossings = water::_boat_crossings(ctx);
    if (crossings.empty()) return 0;
    using domain::rules::ConnectionType;
    using domain::rules::ZoneType;
    const auto& tmpl = ctx.template_;
    const auto type_of = [&](const ZoneId& z) {
        const auto it = tmpl.zones.find(z);
        return it == tmpl.zones.end() ? ZoneType::NEUTRAL : it->second.type;
    };
    // The zones that links without a guard join to `home` over land zones alone.
    const auto overland = [&](const ZoneId& home) {
        std::set<ZoneId> seen{home};
        std::vector<ZoneId> queue{home};
        for (std::size_t h = 0; h < queue.size(); ++h) {
            const ZoneId z = queue[h];  // a copy: the queue grows below
            for (const auto& link : tmpl.connections) {
                if (link.type == ConnectionType::FICTIVE || link.type == ConnectionType::PORTAL || link.has_guard())
                    continue;
                const auto other = link.zone_a == z   ? std::optional{link.zone_b}
                                   : link.zone_b == z ? std::optional{link.zone_a}
                                                      : std::nullopt;
                if (other && type_of(*other) != ZoneType::WATER && seen.insert(*other).second) queue.push_back(*other);
            }
        }
        return seen;
    };
    struct Home {
        ZoneId zone;
        int owner;
        Cell door;
    };
    std::vector<Home> homes;
    for (const ZoneId& z : tmpl.player_zones()) {
        const auto towns = ctx.town_pos.find(z);
        const auto& zone = tmpl.zones.at(z);
        if (towns == ctx.town_pos.end() || towns->second.empty() || !zone.owner) continue;
        homes.push_back({z, *zone.owner, placement::_visit_of(ctx, towns->second.front())});
    }
    // A hero who walks beside a guard meets it.
    const auto& cells = *ctx.cells;
    const CellSet& water = ctx.water_cells();
    const auto open = [&](Cell c) {
        if (!ctx.geo().in_diamond(c.r, c.c) || water.contains(c) || cells.blocks_foot(c)) return false;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (cells.is_guard({c.r + dr, c.c + dc})) return false;
        return true;
    };
    // From beside a town's door (a hero may stand on it) to beside another's.
    const auto beside = [](Cell door) {
        std::vector<Cell> out;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) out.push_back({door.r + dr, door.c + dc});
        return out;
    };
    bool walks = false;
    for (std::size_t i = 0; i < homes.size() && !walks; ++i) {
        const std::set<ZoneId> joined = overland(homes[i].zone);
        std::vector<Cell> starts = beside(homes[i].door);
        std::erase_if(starts, [&](Cell c) { return !open(c); });
        const CellSet reach = MapGeometry::flood(starts, open);
        for (std::size_t j = 0; j < homes.size() && !walks; ++j) {
            if (homes[j].owner == homes[i].owner || joined.contains(homes[j].zone)) continue;
            const std::vector<Cell> at = beside(homes[j].door);
            walks = std::any_of(at.begin(), at.end(), [&](Cell c) { return reach.contains(c); });
        }
    }
    if (!walks) return 0;
    std::int64_t walled = 0;
    crossings.for_each([&](Cell y) {
        if (water.contains(y) || cells.blocks_foot(y) || cells.is_guard(y) || cells.is_visit(y)) return;
        const int soil = ctx._cell_soil(y.r, y.c);
        auto blob = pick_1x1_mountain(ctx, soil);
        if (!blob) blob = pick_walk_blocker(ctx, soil);
        if (!blob || !_add_filler_obj(ctx, *blob, y.r, y.c)) return;
        ctx.discard_free_path(y);
        ++walled;
    });
    core::console() << "    sea crossings: +" << walled
                    << " blockers (the players walked to each other over a sea zone's land past no guard)\n";
    return walled;
}

// ---------------------------------------------------------------- diagonal gaps

std::int64_t Sealing::_seal_diagonal_gaps(MapState& ctx) {
    // What never takes a filler here. Without a road halo (no roads reserved), it is empty.
    CellSet protect = *ctx.road();
    if (ctx._road_halo) protect |= *ctx._road_halo;
    if (ctx._gate_clear) protect |= *ctx._gate_clear;
    protect |= ctx.cells->cells_with(Occ::SAFE_ZONE);
    protect |= ctx.water_cells();
    if (ctx.region().empty()) return 0;
    core::CellBounds box;
    for (const auto& [cell, region] : ctx.region()) box.add(cell);
    // Each cell of the box is asked once; a filler written below changes the flags of its
    // own cell only, which is asked again then.
    const auto& occ = *ctx.cells->occ;
    const std::size_t cols = static_cast<std::size_t>(box.c1 - box.c0 + 1);
    std::vector<std::uint8_t> bypass(static_cast<std::size_t>(box.r1 - box.r0 + 1) * cols);
    const auto slot = [&](Cell c) -> std::uint8_t& {
        return bypass[static_cast<std::size_t>(c.r - box.r0) * cols + static_cast<std::size_t>(c.c - box.c0)];
    };
    for (int r = box.r0; r <= box.r1; ++r)
        for (int c = box.c0; c <= box.c1; ++c) slot({r, c}) = blocks_bypass_bits(occ._raw({r, c}));
    std::int64_t sealed = 0;
    // Every 2x2 square of the box, by its top-left cell.
    for (int r = box.r0; r < box.r1; ++r) {
        for (int c = box.c0; c < box.c1; ++c) {
            const bool p00 = slot({r, c});
            const bool p01 = slot({r, c + 1});
            const bool p10 = slot({r + 1, c});
            const bool p11 = slot({r + 1, c + 1});
            std::array<Cell, 2> gap;
            if (p00 && p11 && !p01 && !p10) {
                gap = {Cell{r, c + 1}, Cell{r + 1, c}};
            } else if (p01 && p10 && !p00 && !p11) {
                gap = {Cell{r, c}, Cell{r + 1, c + 1}};
            } else {
                continue;
            }
            for (const Cell& g : gap) {
                if (protect.contains(g) || _buries_gameplay(ctx, g) || !in_diamond(ctx, g)) continue;
                const auto blob = blocker_or_grass_mountain(ctx, ctx._cell_soil(g.r, g.c));
                if (!blob) continue;
                if (_add_filler_obj(ctx, *blob, g.r, g.c)) ++sealed;
                slot(g) = blocks_bypass_bits(occ._raw(g));
                break;
            }
        }
    }
    if (sealed > 0) core::console() << "  sealed " << sealed << " diagonal-split gaps\n";
    return sealed;
}

// ---------------------------------------------------------------- gate bypasses

namespace {

// The link of the gate record of `zone` at `gate`; none when no record holds it.
const domain::connection::Connection* gate_link(const MapState& ctx, const ZoneId& zone, Cell gate) {
    for (const generator::GateRecord& rec : ctx.gate_list)
        if (rec.near == zone && rec.cell == gate) return &rec.conn;
    return nullptr;
}

}  // namespace

std::int64_t Sealing::_seal_gate_bypass(MapState& ctx, int max_iter) {
    std::int64_t total = 0;
    // Only a way round a link's guard is a bypass: round the gate of a wide link, say, it is
    // just more open ground.
    // One watch over every gate: the kept steps of one gate read what the gates before wrote.
    detail::GateSteps shared;
    std::optional<grid::tile_map::WriteWatch> watch;
    if (ctx.cells && ctx.cells->occ) watch.emplace(*ctx.cells->occ, shared.log);
    if (ctx.center) {
        const CellSet goals = goals_of(ctx, *ctx.center);
        for (const ZoneId& z : ctx.template_.outer_zones()) {
            const auto g = ctx.passage_gate.find(z);
            if (g == ctx.passage_gate.end()) continue;
            if (const auto* conn = gate_link(ctx, z, g->second); conn && !conn->has_guard()) continue;
            const auto d = ctx.gate_dir.find(z);
            const Cell gd = d == ctx.gate_dir.end() ? Cell{0, 0} : d->second;
            total += _seal_one_gate(ctx, g->second, gd, goals, z, max_iter, &shared);
        }
    } else {
        for (std::size_t i = 0; i < ctx.gate_list.size(); ++i) {
            // Copied: sealing may seat guards, and nothing here may hold into the list.
            const generator::GateRecord rec = ctx.gate_list[i];
            if (!rec.conn.has_guard()) continue;
            const CellSet goals = goals_of(ctx, rec.far);
            total += _seal_one_gate(ctx, rec.cell, rec.dir, goals, rec.near, max_iter, &shared);
        }
    }
    if (total != 0) core::console() << "  sealed " << total << " \u0413\u041e-bypass cells\n";
    return total;
}

std::optional<Cell> _outer_approach(const MapState& ctx, Cell g, Cell gd, const ZoneId& near_region) {
    if (gd.r == 0 && gd.c == 0) return std::nullopt;
    for (int k = 1; k <= _APPROACH_SCAN; ++k) {
        const Cell c{g.r - k * gd.r, g.c - k * gd.c};
        if (!in_diamond(ctx, c)) return std::nullopt;
        if (region_is(ctx, c, near_region) && !ctx.cells->blocks_foot(c)) return c;
    }
    return std::nullopt;
}

std::int64_t Sealing::_seal_one_gate(MapState& ctx, Cell g, Cell gd, const CellSet& goals, const ZoneId& spare_region,
                                     int max_iter, detail::GateSteps* shared) {
    auto& cells = *ctx.cells;
    const Cell pre = _outer_approach(ctx, g, gd, spare_region).value_or(Cell{g.r - gd.r, g.c - gd.c});
    std::int64_t sealed = 0;
    // A wall never parts towns that walk to each other (under the walker's step rule): a
    // bypass the town's own way out runs through stays open for the repair to guard.
    const std::vector<Cell> towns = placement::reachability::flood_starts(ctx);
    TownReach reach;
    const auto keeps_way_out = [&](Cell c) {
        if (!reach.asked.contains(c)) {
            reach.asked.insert(c);
            if (_splits_towns(ctx, c, towns, &reach)) reach.splits.insert(c);
        }
        return !reach.splits.contains(c);
    };
    // The flag store notes the cells the passes write, so that the kept steps below and the
    // town-split question's kept ground re-read only those.
    std::optional<detail::GateSteps> own;
    std::optional<grid::tile_map::WriteWatch> watch;
    if (!shared) {
        shared = &own.emplace();
        watch.emplace(*ctx.cells->occ, shared->log);
    }
    if (!shared->scratch) shared->scratch = std::make_shared<detail::GateScratch>();
    detail::GateScratch& room = *shared->scratch;
    WalkScratch& scratch = room.walk;
    const grid::tile_map::WriteLog& log = shared->log;
    reach.log = &log;
    // A fresh walk to the first goal costs less than measuring the whole map once, until the
    // walks grow long: from then on the steps to the goals are kept, for the walk from the
    // approach (guards are walls, no pinch rule) and for the one from the gate. Both answer as
    // the walks do, so steps an earlier gate kept serve from the first pass on.
    constexpr std::size_t LONG_WALK = 3000;
    std::size_t last_walk = 0;
    std::size_t last_gate_walk = 0;
    detail::GateSteps::Kept& kept_steps = shared->of(goals);
    std::optional<detail::GoalSteps>& to_goals_steps = kept_steps.approach;
    std::optional<detail::GoalSteps>& gate_to_goals_steps = kept_steps.gate;
    // The last walks from the approach to the gate and from the gate to the goals. They only
    // tell that a way exists and which cells a wall may be tested on cheaply (a wall off a
    // way keeps it), so any way that still stands serves as well as a fresh walk's.
    std::optional<std::vector<Cell>> kept_to_gate;
    std::optional<std::vector<Cell>> kept_to_goals;
    // Room the passes take in turn: the wall tests' answers and the marks of the walks' cells.
    MemoRoom& wall_room = room.wall_room;
    MemoRoom& base_room = room.base_room;
    std::vector<std::uint32_t>& on_paths = room.on_paths;
    std::uint32_t& paths_round = room.paths_round;
    for (int it = 0; it < max_iter; ++it) {
        // Each wall or guard of the last pass changed the grid: the towns' floods are stale.
        reach.refresh(ctx);
        // The walls are read from the grid as it stands: obstacles, guards and water.
        const CellSet& water = ctx.water_cells();
        std::optional<std::vector<Cell>> path;
        if (!to_goals_steps && last_walk < LONG_WALK) {
            Memo is_wall([&](Cell c) { return cells.has_any(c, Occ::OBSTACLE | Occ::GUARD) || water.contains(c); },
                         &wall_room);
            path = walk(ctx, pre, goals, [&](Cell c) { return is_wall(c); }, false, &scratch);
            last_walk = scratch.visited;
        } else {
            if (!to_goals_steps) to_goals_steps.emplace(ctx, kept_steps.goals, Occ::OBSTACLE | Occ::GUARD, false, &log);
            to_goals_steps->update();
            to_goals_steps->narrow_to(pre);
            path = to_goals_steps->path(pre);
        }
        if (!path) break;
        // Walls go only beyond the near zone, never on the gate, a road, the clearance or a
        // barrier cell that the fill opened to bridge a part of a zone to its ground (walled,
        // the part is cut off again).
        struct Candidate {
            Cell cell;
            bool pinch;
            int dist;
        };
        std::vector<Candidate> cands;
        for (const Cell& c : *path) {
            // The region map's lookup last: the flag tests are cheaper.
            if (c == g || cells.is_road(c) || (ctx._gate_clear && ctx._gate_clear->contains(c)) ||
                ctx._fill_bridges.contains(c) || _buries_gameplay(ctx, c) || _holds_road_step(ctx, c) ||
                region_is(ctx, c, spare_region))
                continue;
            cands.push_back({c, cells.would_pinch_walkable_cell(c), manhattan(c, g)});
        }
        std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
            return std::pair(a.pinch, a.dist) < std::pair(b.pinch, b.dist);
        });
        bool placed = false;
        for (const Candidate& cand : cands) {
            const auto blob = blocker_or_grass_mountain(ctx, ctx._cell_soil(cand.cell.r, cand.cell.c));
            if (!blob) continue;
            if (!keeps_way_out(cand.cell)) continue;
            if (_add_filler_obj(ctx, *blob, cand.cell.r, cand.cell.c)) {
                placed = true;
                break;
            }
            // A refused wall may still have marked cells: flood afresh.
            reach.refresh(ctx);
        }
        if (!placed) {
            // The two walks of _keeps_gate_open with nothing extra walled, once: a wall off both
            // paths and off the shoulders of their diagonal steps leaves them open, and without
            // them no wall keeps the gate open. Only the cells on them are walked again.
            // Nothing changes the grid until a shoulder is chosen: every walk shares one test.
            Memo base_wall([&](Cell c) { return cells.is_obstacle(c) || water.contains(c); }, &base_room);
            const CellSet gate_goal{g};
            // A kept way stands while none of its cells is a wall and every diagonal step of it
            // keeps an open shoulder.
            const auto stands = [&](const std::optional<std::vector<Cell>>& way) {
                if (!way) return false;
                const auto open = [&](Cell c) { return !base_wall(c); };
                const std::vector<Cell>& steps = *way;
                for (std::size_t k = 0; k < steps.size(); ++k) {
                    if (!in_diamond(ctx, steps[k]) || !open(steps[k])) return false;
                    if (k == 0) continue;
                    const Cell x = steps[k - 1];
                    if (MapGeometry::pinch_blocked(x.r, x.c, steps[k].r - x.r, steps[k].c - x.c, open)) return false;
                }
                return true;
            };
            if (!stands(kept_to_gate))
                kept_to_gate = walk(ctx, pre, gate_goal, [&](Cell c) { return base_wall(c); }, true, &scratch);
            const std::optional<std::vector<Cell>>& to_gate = kept_to_gate;
            kept_to_goals = [&]() -> std::optional<std::vector<Cell>> {
                if (!to_gate) return std::nullopt;
                if (stands(kept_to_goals)) return kept_to_goals;
                if (!gate_to_goals_steps && last_gate_walk < LONG_WALK) {
                    auto way = walk(ctx, g, goals, [&](Cell c) { return base_wall(c); }, true, &scratch);
                    last_gate_walk = scratch.visited;
                    return way;
                }
                if (!gate_to_goals_steps) gate_to_goals_steps.emplace(ctx, kept_steps.goals, Occ::OBSTACLE, true, &log);
                gate_to_goals_steps->update();
                gate_to_goals_steps->narrow_to(g);
                return gate_to_goals_steps->path(g);
            }();
            const std::optional<std::vector<Cell>>& to_goals = kept_to_goals;
            // The test of _keeps_gate_open on the shared wall test. A walk known to go round the
            // extra wall close by is not walked again.
            const auto gate_kept = [&](Cell extra) {
                const auto wall = [&](Cell c) { return c == extra || base_wall(c); };
                const auto kept = [&](const std::optional<std::vector<Cell>>& way, Cell from, const CellSet& to) {
                    if (way && way_round(ctx, *way, extra, [&](Cell c) { return base_wall(c); })) return true;
                    return walk(ctx, from, to, wall, true, &scratch).has_value();
                };
                return kept(to_gate, pre, gate_goal) && kept(to_goals, g, goals);
            };
            // The cells on both walks and the shoulders of their diagonal steps, marked with
            // this round's number (walk cells and their neighbours lie in the square).
            if (on_paths.empty())
                on_paths.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
            if (++paths_round == 0) {
                std::fill(on_paths.begin(), on_paths.end(), 0);
                paths_round = 1;
            }
            const auto mark = [&](Cell c) { on_paths[index(c)] = paths_round; };
            for (const auto* p : {&to_gate, &to_goals}) {
                if (!*p) continue;
                const std::vector<Cell>& steps = **p;
                for (std::size_t k = 0; k < steps.size(); ++k) {
                    mark(steps[k]);
                    if (k + 1 == steps.size()) continue;
                    const Cell x = steps[k];
                    const Cell y = steps[k + 1];
                    if (x.r != y.r && x.c != y.c) {
                        mark(Cell{y.r, x.c});
                        mark(Cell{x.r, y.c});
                    }
                }
            }
            const auto on_a_path = [&](Cell c) { return grid::cell_set::in_domain(c) && on_paths[index(c)] == paths_round; };
            const auto keeps = [&](Cell c) {
                const bool gate_open =
                    to_goals && (!on_a_path(c) || gate_kept(c));
                return gate_open && keeps_way_out(c);
            };
            if (const auto shoulder = _corridor_shoulder(ctx, *path, g, goals, pre, keeps)) {
                const auto blob = blocker_or_grass_mountain(ctx, ctx._cell_soil(shoulder->r, shoulder->c));
                if (blob) placed = _add_filler_obj(ctx, *blob, shoulder->r, shoulder->c);
            }
        }
        if (!placed && !_guard_the_leak(ctx, *path, g, spare_region)) break;
        ++sealed;
    }
    return sealed;
}

bool _keeps_gate_open(const MapState& ctx, Cell g, Cell extra, const CellSet& goals, Cell pre) {
    const CellSet& water = ctx.water_cells();
    const auto wall = [&](Cell c) { return c == extra || ctx.cells->is_obstacle(c) || water.contains(c); };
    return walk(ctx, pre, CellSet{g}, wall, true) && walk(ctx, g, goals, wall, true);
}

bool _splits_towns(const MapState& ctx, Cell cell, const std::vector<Cell>& starts, TownReach* reach) {
    const CellSet& water = ctx.water_cells();
    // The barrier test of every flood cell, from one pass over the region map when cached.
    if (reach && !reach->barrier) {
        CellSet barrier;
        for (const auto& [c, v] : ctx.region())
            if (v.is_barrier()) barrier.insert(c);
        reach->barrier = std::move(barrier);
    }
    const GroundTest ground_open{ctx, water, reach ? &*reach->barrier : nullptr};
    const auto open_with = [&](Cell x, bool walled) { return !(walled && x == cell) && ground_open(x); };
    const auto open = [&](Cell x) { return open_with(x, true); };
    std::vector<Cell> nbrs;
    for (const Cell& d : data::rmg_dirs::_8NB)
        if (open(cell + d)) nbrs.push_back(cell + d);
    if (nbrs.size() < 2) return false;
    // Joined round the cell within a small window: the wall splits nothing. The walker's
    // steps reach the 4-connected part of the first neighbour among the window's open cells,
    // walked here over the window alone (each cell's open test asked once).
    {
        constexpr int rad = 5;
        constexpr int side = 2 * rad + 1;
        enum : std::uint8_t { UNKNOWN, SHUT, REACHED };
        std::array<std::uint8_t, side * side> state{};
        std::array<Cell, side * side> queue;
        std::size_t tail = 0;
        const auto slot = [&](Cell x) {
            return static_cast<std::size_t>((x.r - cell.r + rad) * side + (x.c - cell.c + rad));
        };
        state[slot(nbrs.front())] = REACHED;
        queue[tail++] = nbrs.front();
        for (std::size_t head = 0; head < tail; ++head) {
            const Cell cur = queue[head];
            for (const Cell& d : data::rmg_dirs::_4NB) {
                const Cell x = cur + d;
                if (std::abs(x.r - cell.r) > rad || std::abs(x.c - cell.c) > rad) continue;
                std::uint8_t& st = state[slot(x)];
                if (st != UNKNOWN) continue;
                st = open(x) ? REACHED : SHUT;
                if (st == REACHED) queue[tail++] = x;
            }
        }
        if (std::all_of(nbrs.begin(), nbrs.end(), [&](Cell n) { return state[slot(n)] == REACHED; })) return false;
    }
    // With the cache: the pieces round the wall.
    if (reach) {
        const auto open_before = [&](Cell x) {
            if (!grid::cell_set::in_domain(x)) return open_with(x, false);
            if (!reach->ground.empty()) return reach->ground[CellSet::square_index(x)] != 0;
            if (reach->known.empty()) {
                reach->known.reserve_square();
                reach->open.reserve_square();
            }
            const std::size_t i = CellSet::square_index(x);
            if (reach->known.contains_index(i)) return reach->open.contains_index(i);
            reach->known.insert_new_index(i);
            const bool v = open_with(x, false);
            if (v) reach->open.insert_new_index(i);
            return v;
        };
        if (!open_before(cell)) return false;
        // A town on the cell is walled in itself.
        if (std::find(starts.begin(), starts.end(), cell) != starts.end()) return true;
        // The pieces start from the neighbours a walker steps to from the cell.
        std::vector<Cell> steps_to;
        for (const Cell& n : nbrs)
            if (!MapGeometry::pinch_blocked(cell.r, cell.c, n.r - cell.r, n.c - cell.c, open_before))
                steps_to.push_back(n);
        // The walks answer cheaply where a piece is small; where they grow long, the cut
        // cells of the whole ground, found once, answer every question until the next change
        // (after a wall that parts none, only their cells that part towns still answer).
        const std::size_t at = CellSet::square_index(cell);
        if (reach->cuts_stale && reach->cuts[at] != 0) return true;
        if (reach->cuts.empty() || reach->cuts_stale) {
            const CellSet towns(starts.begin(), starts.end());
            // Once a gate's walks have taken many cells, the kept ground (whose answers
            // outlast a wall) answers instead.
            if (reach->walked <= reach->walk_total)
                if (const auto parts = pieces_part_towns(
                        steps_to, towns, [&](Cell x) { return x != cell && open_before(x); }, reach->piece,
                        reach->walk_budget, reach->walked))
                    return *parts;
            if (reach->ground.empty()) keep_ground(ctx, *reach, starts);
            reach->cuts = town_cut_cells(starts, open_before);
            reach->cuts_stale = false;
        }
        return reach->cuts[at] != 0;
    }
    // Else the towns that walk to each other now must still do so with the wall.
    std::vector<bool> grouped(starts.size(), false);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (grouped[i] || !open_with(starts[i], false)) continue;
        Memo open_before([&](Cell x) { return open_with(x, false); });
        const CellSet before =
            MapGeometry::flood(std::array<Cell, 1>{starts[i]}, [&](Cell x) { return open_before(x); });
        if (!before.contains(cell)) {
            for (std::size_t j = i; j < starts.size(); ++j) grouped[j] = grouped[j] || before.contains(starts[j]);
            continue;
        }
        // The wall only closes: what the flood reaches with it lies in `before`, and an open
        // cell beside a cell of `before` (every shoulder of a step) is in `before` too, so
        // `before` without the wall answers the open test of this flood exactly.
        const CellSet after = MapGeometry::flood(std::array<Cell, 1>{starts[i]},
                                                 [&](Cell x) { return x != cell && before.contains(x); });
        for (std::size_t j = i; j < starts.size(); ++j) {
            if (!before.contains(starts[j])) continue;
            grouped[j] = true;
            if (!after.contains(starts[j])) return true;
        }
    }
    return false;
}

std::optional<Cell> _corridor_shoulder(const MapState& ctx, const std::vector<Cell>& path, Cell g,
                                       const CellSet& goals, Cell pre, const std::function<bool(Cell)>& keeps) {
    const auto& cells = *ctx.cells;
    // Nearest the gate first (walk order among equals); a cell is told whether it may hold a
    // wall only when its turn comes, so the cells behind the answer are never asked.
    // A stable sort by distance, made by counting (the distances are small numbers).
    std::vector<int> dist(path.size());
    int far = 0;
    for (std::size_t k = 0; k < path.size(); ++k) far = std::max(far, dist[k] = manhattan(path[k], g));
    std::vector<std::size_t> at(static_cast<std::size_t>(far) + 2, 0);
    for (const int d : dist) ++at[static_cast<std::size_t>(d) + 1];
    for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
    std::vector<Cell> cands(path.size());
    for (std::size_t k = 0; k < path.size(); ++k) cands[at[static_cast<std::size_t>(dist[k])]++] = path[k];
    for (const Cell& c : cands) {
        if (c == g || cells.is_road(c) || cells.is_guard(c) || cells.blocks_foot(c) || _buries_gameplay(ctx, c) ||
            _holds_road_step(ctx, c))
            continue;
        if (keeps ? keeps(c) : _keeps_gate_open(ctx, g, c, goals, pre)) return c;
    }
    return std::nullopt;
}

bool Sealing::_guard_the_leak(MapState& ctx, const std::vector<Cell>& path, Cell gate, const ZoneId& zone) {
    std::int64_t value = 0;
    for (const auto& rec : ctx.gate_list) {
        if (rec.cell != gate) continue;
        value = rec.conn.guard_value.value_or(0);
        break;
    }
    if (value == 0) return false;
    const auto& cells = *ctx.cells;
    std::optional<Cell> seat;
    for (const Cell& c : path) {
        if (c == gate || !in_diamond(ctx, c) || cells.blocks_foot(c) || cells.is_guard(c) || _buries_gameplay(ctx, c))
            continue;
        if (!seat || manhattan(c, gate) < manhattan(*seat, gate)) seat = c;
    }
    if (!seat) return false;
    return guard_cell(ctx, *seat, static_cast<double>(value), zone, true);
}

void SealGateBypassStage::run(MapState& ctx) { Sealing()._seal_gate_bypass(ctx); }
void SealDiagonalGapsStage::run(MapState& ctx) { Sealing()._seal_diagonal_gaps(ctx); }
void SealFrameStage::run(MapState& ctx) {
    Sealing sealing;
    sealing._seal_solid_game_frame(ctx);
    sealing._wall_sea_crossings(ctx);
}

}  // namespace brimsolt::stages::seals
