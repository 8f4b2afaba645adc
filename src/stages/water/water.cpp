#include "stages/water/water.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <set>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/region_grid.hpp"
#include "placement/reachability.hpp"

namespace brimsolt::stages::water {

using layout::geometry_regions::detail::RegionGrid;

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Whether the cell is on the region map: read from the snapshot in force where it covers the
// cell (it holds every cell of the map in its square), else from the map.
bool in_region(const MapState& ctx, const RegionGrid* snapshot, Cell c) {
    return snapshot && snapshot->in_square(c) ? snapshot->has(c) : ctx.region().contains(c);
}

// The region grid of the snapshot in force (the adoption stage takes one for its whole run,
// the region map standing still), else one of its own.
class Grid {
public:
    explicit Grid(const MapState& ctx) : grid_(layout::geometry_regions::detail::region_snapshot(ctx)) {
        if (!grid_) grid_ = &own_.emplace(ctx);
    }
    const RegionGrid& operator*() const { return *grid_; }

private:
    std::optional<RegionGrid> own_;
    const RegionGrid* grid_;
};

// A box of cells with a ring of one cell round the cells it is made for, laid out row by row
// in whole 64-bit words: ascending slot order is ascending (row, col) order, a step from any
// cell of the box proper lands on a slot, and slot i is bit i % 64 of word i / 64 of a set of
// slots as words.
class Frame {
public:
    // The cells from `lo` to `hi` (both corners included) and their ring.
    Frame(Cell lo, Cell hi)
        : r0_(lo.r - 1), c0_(lo.c - 1), rows_(hi.r - lo.r + 3), cols_((hi.c - lo.c + 3 + 63) / 64 * 64) {}
    int size() const { return rows_ * cols_; }
    std::size_t words_per_row() const { return static_cast<std::size_t>(cols_) / 64; }
    bool holds(Cell c) const {
        return static_cast<unsigned>(c.r - r0_) < static_cast<unsigned>(rows_) &&
               static_cast<unsigned>(c.c - c0_) < static_cast<unsigned>(cols_);
    }
    int at(Cell c) const { return (c.r - r0_) * cols_ + (c.c - c0_); }
    Cell cell(int i) const { return {r0_ + i / cols_, c0_ + i % cols_}; }
    // The slot offset of a step.
    int step(Cell d) const { return d.r * cols_ + d.c; }
    template <std::size_t N>
    std::array<int, N> steps(const std::array<Cell, N>& table) const {
        std::array<int, N> out{};
        for (std::size_t k = 0; k < N; ++k) out[k] = step(table[k]);
        return out;
    }
    // The cells of the slots that `marked(slot)` picks, as a set.
    template <class Marked>
    CellSet cells(Marked&& marked) const {
        CellSet out;
        for (int r = 0; r < rows_; ++r)
            for (int c = 0, i = r * cols_; c < cols_; ++c, ++i)
                if (marked(i)) out.insert(Cell{r0_ + r, c0_ + c});
        return out;
    }
    // The cells of a set of slots given as words.
    CellSet cells_in(const detail::Words& slots) const {
        CellSet out;
        for (std::size_t k = 0; k < slots.size(); ++k)
            for (std::uint64_t bits = slots[k]; bits != 0; bits &= bits - 1)
                out.insert(cell(static_cast<int>(k * 64 + static_cast<std::size_t>(std::countr_zero(bits)))));
        return out;
    }
    // The slots whose mark is 1 (every mark 0 or 1, one a slot), as words.
    detail::Words pack(const std::vector<std::uint8_t>& marks) const {
        detail::Words out(marks.size() / 64, 0);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint8_t* m = marks.data() + k * 64;
            std::uint64_t bits = 0;
            for (unsigned b = 0; b < 64; ++b) bits |= static_cast<std::uint64_t>(m[b]) << b;
            out[k] = bits;
        }
        return out;
    }
    // The slots of the cells in rows and columns 0 .. side - 1, as words.
    detail::Words square_words(int side) const {
        detail::Words out(static_cast<std::size_t>(size()) / 64, 0);
        const int c_from = std::max(0, c0_) - c0_, c_to = std::min(side, c0_ + cols_) - c0_;
        for (int r = std::max(0, r0_); r < std::min(side, r0_ + rows_); ++r)
            for (int c = c_from, i = (r - r0_) * cols_ + c_from; c < c_to; ++c, ++i)
                out[static_cast<std::size_t>(i) >> 6] |= std::uint64_t{1} << (i & 63);
        return out;
    }

private:
    int r0_, c0_, rows_, cols_;
};

// The least and greatest row and column of the cells added.
struct Box {
    Cell lo{0, 0}, hi{-1, -1};
    void add(Cell c) {
        if (hi.r < lo.r) {
            lo = hi = c;
            return;
        }
        lo = {std::min(lo.r, c.r), std::min(lo.c, c.c)};
        hi = {std::max(hi.r, c.r), std::max(hi.c, c.c)};
    }
};

// The region grid and a set of sea cells over one frame (the grid's square and every sea
// cell): each slot's region code (ABSENT off the grid) and a sea mark.
struct Ground {
    Frame frame;
    std::vector<int> code;
    std::vector<std::uint8_t> water;
    detail::Words on_grid;  // the slots with a code

    bool has(int i) const { return code[i] != RegionGrid::ABSENT; }
    bool barrier(int i) const { return code[i] == RegionGrid::BARRIER; }
    // On the grid and not the barrier: a zone or a passage.
    bool open(int i) const { return code[i] >= 0; }
    CellSet sea() const {
        return frame.cells([&](int i) { return water[static_cast<std::size_t>(i)] != 0; });
    }
};

Frame frame_of(const RegionGrid& grid, const CellSet& cells) {
    Box box;
    box.add({0, 0});
    box.add({grid.dim() - 1, grid.dim() - 1});
    cells.for_each([&](Cell c) { box.add(c); });
    return Frame(box.lo, box.hi);
}

Ground ground_of(const RegionGrid& grid, const CellSet& water) {
    Ground g{frame_of(grid, water), {}, {}, {}};
    const auto n = static_cast<std::size_t>(g.frame.size());
    g.code.assign(n, RegionGrid::ABSENT);
    g.water.assign(n, 0);
    g.on_grid.assign(n / 64, 0);
    for (int r = 0; r < grid.dim(); ++r)
        for (int c = 0, i = g.frame.at({r, 0}); c < grid.dim(); ++c, ++i) {
            const int code = grid.code({r, c});
            g.code[static_cast<std::size_t>(i)] = code;
            if (code != RegionGrid::ABSENT) g.on_grid[static_cast<std::size_t>(i) >> 6] |= std::uint64_t{1} << (i & 63);
        }
    water.for_each([&](Cell c) { g.water[static_cast<std::size_t>(g.frame.at(c))] = 1; });
    return g;
}

// The slots of the region map's cells on the grid, in the map's order.
std::vector<int> region_order(const MapState& ctx, const RegionGrid& grid, const Frame& frame) {
    std::vector<int> out;
    out.reserve(ctx.region().size());
    for (const auto& [cell, reg] : ctx.region())
        if (grid.in_square(cell)) out.push_back(frame.at(cell));
    return out;
}

bool diagonal(Cell d) { return d.r != 0 && d.c != 0; }

// A zone's angular profile at direction theta: the normalised sum of its harmonics.
double profile_at(const std::pair<std::vector<AngularCoast::Harmonic>, double>& zone, double theta) {
    double t = 0.0;
    for (const AngularCoast::Harmonic& h : zone.first) t += h.a * std::sin(h.k * theta + h.p);
    return t / zone.second;
}

// Bounds of the two coast noise fields of the warp at the slots of a frame, kept for the
// cells met so far. A field is a mean of plane sine waves, so from one cell to another it
// changes by at most the mean of the waves' wave numbers times their distance, and it never
// leaves [-1, 1]; a cell's bounds start from its neighbours' widened by that (with a margin
// far above rounding).
class WarpBounds {
public:
    // Lower and upper bounds of the row field, then of the column field.
    using Bounds = std::array<double, 4>;

    WarpBounds(const CoastNoise& row_field, const CoastNoise& col_field, const Frame& frame)
        : kept_(static_cast<std::size_t>(frame.size()), Bounds{-1.0, 1.0, -1.0, 1.0}), step_(frame.steps(_8NB)) {
        const auto slope = [](const CoastNoise& field) {
            double sum = 0.0;
            for (const CoastNoise::Wave& w : field.waves) sum += std::hypot(w.a, w.b);
            return sum / static_cast<double>(field.waves.size()) * (1.0 + 1e-9) + 1e-9;
        };
        const double rows = slope(row_field);
        const double cols = slope(col_field);
        for (std::size_t d = 0; d < _8NB.size(); ++d) {
            const auto far = [&](double s) { return diagonal(_8NB[d]) ? s * std::numbers::sqrt2 * (1.0 + 1e-9) + 1e-9 : s; };
            widen_[d] = {far(rows), far(cols)};
        }
    }
    // The bounds at a slot off the frame's ring, from its neighbours'.
    Bounds near(int i) const {
        Bounds out{-1.0, 1.0, -1.0, 1.0};
        for (std::size_t d = 0; d < _8NB.size(); ++d) {
            const Bounds& n = kept_[static_cast<std::size_t>(i + step_[d])];
            const auto [wr, wc] = widen_[d];
            out[0] = std::max(out[0], n[0] - wr);
            out[1] = std::min(out[1], n[1] + wr);
            out[2] = std::max(out[2], n[2] - wc);
            out[3] = std::min(out[3], n[3] + wc);
        }
        return out;
    }
    void keep(int i, const Bounds& b) { kept_[static_cast<std::size_t>(i)] = b; }

private:
    std::vector<Bounds> kept_;
    std::array<int, 8> step_;
    std::array<std::pair<double, double>, 8> widen_{};
};

// Bounds of a zone's angular profile: its values at evenly spaced directions, each worked
// out when first needed, and its slope (the sum of |amplitude * harmonic| over |norm|, with a
// margin far above rounding): the profile moves by at most the slope times the angle.
class ProfileBounds {
public:
    using Zone = std::pair<std::vector<AngularCoast::Harmonic>, double>;
    static constexpr int STEPS = 256;

    explicit ProfileBounds(const Zone& zone) : zone_(&zone), at_(STEPS + 1) {
        double slope = 0.0;
        for (const AngularCoast::Harmonic& h : zone.first) slope += std::abs(h.a * h.k);
        slope_ = slope / std::abs(zone.second) * (1.0 + 1e-9) + 1e-9;
    }
    const Zone* zone() const { return zone_; }
    // Lower and upper bounds of the profile at direction theta (in [-pi, pi]), from the two
    // directions of the table round it.
    std::pair<double, double> around(double theta) {
        const double step = TWO_PI / STEPS;
        const int i = std::clamp(static_cast<int>(std::floor((theta + std::numbers::pi) / step)), 0, STEPS - 1);
        double lo = -HUGE_VAL, hi = HUGE_VAL;
        for (const int k : {i, i + 1}) {
            const double t = -std::numbers::pi + step * k;
            const double reach = slope_ * std::abs(theta - t) + 1e-12;
            if (!at_[static_cast<std::size_t>(k)]) at_[static_cast<std::size_t>(k)] = profile_at(*zone_, t);
            lo = std::max(lo, *at_[static_cast<std::size_t>(k)] - reach);
            hi = std::min(hi, *at_[static_cast<std::size_t>(k)] + reach);
        }
        return {lo, hi};
    }

private:
    const Zone* zone_;
    std::vector<std::optional<double>> at_;
    double slope_;
};

constexpr int UNLABELLED = -2;

// Numbers the 8-connected pieces of the slots that `label` marks UNLABELLED (all of them
// listed in `cells`, none on the frame's ring), in the order their first slots come in
// `cells`, under the walker's step rule: a corner step whose two shoulders are both closed
// joins nothing. Gives each piece's slots; `label` holds each slot's piece.
template <class Closed>
std::vector<std::vector<int>> label_pieces(const Frame& frame, const std::vector<int>& cells, std::vector<int>& label,
                                           Closed&& closed) {
    const auto step = frame.steps(_8NB);
    std::vector<std::vector<int>> pieces;
    for (const int start : cells) {
        if (label[static_cast<std::size_t>(start)] != UNLABELLED) continue;
        const int k = static_cast<int>(pieces.size());
        std::vector<int> piece{start};
        label[static_cast<std::size_t>(start)] = k;
        for (std::size_t head = 0; head < piece.size(); ++head) {
            const int x = piece[head];
            for (std::size_t d = 0; d < _8NB.size(); ++d) {
                const int n = x + step[d];
                if (label[static_cast<std::size_t>(n)] != UNLABELLED) continue;
                if (diagonal(_8NB[d]) && closed(x + frame.step({_8NB[d].r, 0})) && closed(x + frame.step({0, _8NB[d].c})))
                    continue;
                label[static_cast<std::size_t>(n)] = k;
                piece.push_back(n);
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// The skeleton reconnection over a ground (see _reconnect_skeleton): the drained cells leave
// its sea.
void drain_corridors(Ground& g, const MapState& ctx, const RegionGrid& grid, const CellSet& pre, const CellSet& bridges) {
    const Frame& f = g.frame;
    const auto n = static_cast<std::size_t>(f.size());
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    Landmasses find(ctx);
    // The landmass root of each region code that is a zone of the zone-centre map.
    std::vector<int> root_of_code(grid.num_codes(), -1);
    for (const auto& [z, centre] : ctx.zc) {
        const int code = grid.code_of(z);
        if (code >= 0) root_of_code[static_cast<std::size_t>(code)] = *find.root_index(z);
    }
    const auto landmass = [&](int i) {
        const int code = g.code[at(i)];
        return code >= 0 ? root_of_code[static_cast<std::size_t>(code)] : -1;
    };

    // What stays of a slot for the whole reconnection: a skeleton cell, drained.
    enum : std::uint8_t { PRE = 1, DRAINED = 2 };
    std::vector<std::uint8_t> mark(n, 0);
    std::vector<int> pre_slots;
    pre.for_each([&](Cell c) {
        if (!f.holds(c)) return;
        pre_slots.push_back(f.at(c));
        mark[at(pre_slots.back())] |= PRE;
    });
    detail::Words dry_slots(n / 64, 0);
    for (const CellSet* part : {&pre, &bridges})
        part->for_each([&](Cell c) {
            if (!f.holds(c)) return;
            const auto i = at(f.at(c));
            if (!g.water[i] && landmass(f.at(c)) >= 0) dry_slots[i >> 6] |= std::uint64_t{1} << (i & 63);
        });
    // The dry cells of each landmass, the landmasses in the order of their first dry cell.
    std::vector<int> roots;
    std::vector<std::vector<int>> dry;
    std::vector<int> slot_of_root(ctx.zc.size(), -1);
    for (std::size_t w = 0; w < dry_slots.size(); ++w)
        for (std::uint64_t bits = dry_slots[w]; bits != 0; bits &= bits - 1) {
            const int i = static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            int& slot = slot_of_root[static_cast<std::size_t>(landmass(i))];
            if (slot < 0) {
                slot = static_cast<int>(roots.size());
                roots.push_back(landmass(i));
                dry.emplace_back();
            }
            dry[static_cast<std::size_t>(slot)].push_back(i);
        }
    // A shoulder the walk may step past: open now, or one a drain keeps open (zone ground or
    // the skeleton's own barrier cells).
    const auto passable = [&](int s) {
        const int code = g.code[at(s)];
        return code >= 0 || (code == RegionGrid::BARRIER && (mark[at(s)] & PRE));
    };
    // A shoulder closed to the pieces: sea, off the grid, or barrier ground that the skeleton
    // does not keep (it is walled later). A drained cell is sea, so draining opens none.
    const auto closed = [&](int s) {
        const int code = g.code[at(s)];
        return g.water[at(s)] || code == RegionGrid::ABSENT || (code == RegionGrid::BARRIER && !(mark[at(s)] & PRE));
    };

    std::vector<int> drained;
    const auto drain = [&](int i) {
        if (!(mark[at(i)] & DRAINED)) drained.push_back(i);
        mark[at(i)] |= DRAINED;
    };
    // What a slot is to the joins of one landmass: one of its dry cells (a target), a cell a
    // walk may enter (a skeleton cell of the barrier or of the landmass), merged, entered by
    // the walk under way, and reached: a cell to enter that some walk from the merged cells
    // reaches now.
    enum : std::uint8_t { TARGET = 1, TRAVEL = 2, MERGED = 4, SEEN = 8, REACHED = 16 };
    std::vector<std::uint8_t> kind(n, 0);
    const auto step = f.steps(_8NB);
    // The walker's step rule from x by step d, with shoulders a drain may keep open.
    const auto step_ok = [&](int x, std::size_t d) {
        return !diagonal(_8NB[d]) || passable(x + f.step({_8NB[d].r, 0})) || passable(x + f.step({0, _8NB[d].c}));
    };
    std::vector<int> label(n, -1);
    std::vector<int> prev(n, -1);
    detail::Words edge((n + 63) / 64, 0);
    std::vector<int> queue;
    std::vector<int> path;
    std::vector<int> joined;
    for (std::size_t slot = 0; slot < roots.size(); ++slot) {
        const int root = roots[slot];
        const std::vector<int>& cells = dry[slot];
        for (const int c : cells) label[at(c)] = UNLABELLED;
        const std::vector<std::vector<int>> pieces = label_pieces(f, cells, label, closed);
        if (pieces.size() > 1) {
            std::vector<int> order(pieces.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return pieces[static_cast<std::size_t>(a)].size() > pieces[static_cast<std::size_t>(b)].size();
            });
            for (const int c : cells) kind[at(c)] |= TARGET;
            for (const int c : pre_slots)
                if (g.barrier(c) || landmass(c) == root) kind[at(c)] |= TRAVEL;
            // A cell the walk may still visit: a target or a cell to enter, neither merged nor
            // entered (1, 2 or 3 in the four low bits).
            const auto open = [&](int i) { return ((0xEu >> (kind[at(i)] & 15u)) & 1u) != 0; };
            // Merges a cell: it joins the walks' starts and the edge.
            const auto merge = [&](int i) {
                kind[at(i)] |= MERGED;
                edge[at(i) >> 6] |= std::uint64_t{1} << (at(i) & 63);
                joined.push_back(i);
            };
            // The reach: the cells to enter that a walk from the merged cells reaches. Every
            // walk starts from the merged cells and enters such cells only, so a walk visits
            // a cell only a step from the merged cells or the reach. A walk that finds nothing
            // has entered the whole reach; from then on it is kept, growing from the cells
            // each join merges (it never shrinks: the merged cells only grow).
            bool reach_kept = false;
            const auto grow_reach = [&] {
                for (std::size_t head = 0; reach_kept && head < joined.size(); ++head) {
                    const int x = joined[head];
                    for (std::size_t d = 0; d < step.size(); ++d) {
                        const int nb = x + step[d];
                        if ((kind[at(nb)] & (TRAVEL | MERGED | REACHED)) != TRAVEL || !step_ok(x, d)) continue;
                        kind[at(nb)] |= REACHED;
                        joined.push_back(nb);
                    }
                }
                joined.clear();
            };
            // Whether a walk would meet the piece: one of its unmerged cells is a step from a
            // merged or reached cell.
            const auto touched = [&](const std::vector<int>& piece) {
                for (const int c : piece) {
                    if (kind[at(c)] & MERGED) continue;
                    for (std::size_t d = 0; d < step.size(); ++d)
                        if ((kind[at(c + step[d])] & (MERGED | REACHED)) && step_ok(c, d)) return true;
                }
                return false;
            };
            for (const int c : pieces[static_cast<std::size_t>(order[0])]) merge(c);
            joined.clear();
            // The walk from the merged cells starts from those with an open neighbour: any
            // other cell steps nowhere. `edge` holds every merged cell that may still have
            // one (the merged cells only grow and the reachable ones stay, so a cell once
            // without one stays so); walked in ascending order, the starts keep the order of
            // the walk from every merged cell. A piece that no walk meets is passed over
            // without one: it would find nothing and change nothing.
            for (std::size_t t = 1; t < order.size(); ++t) {
                const int target = order[t];
                if (reach_kept && !touched(pieces[static_cast<std::size_t>(target)])) continue;
                queue.clear();
                for (std::size_t w = 0; w < edge.size(); ++w)
                    for (std::uint64_t bits = edge[w]; bits != 0; bits &= bits - 1) {
                        const int c = static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                        bool outward = false;
                        for (const int d : step) outward = outward || open(c + d);
                        if (outward)
                            queue.push_back(c);
                        else
                            edge[w] &= ~(std::uint64_t{1} << (at(c) & 63));
                    }
                const std::size_t starts = queue.size();
                for (const int c : queue) prev[at(c)] = -1;
                int hit = -1;
                for (std::size_t head = 0; head < queue.size() && hit < 0; ++head) {
                    const int x = queue[head];
                    for (std::size_t d = 0; d < step.size(); ++d) {
                        const int nb = x + step[d];
                        if (!open(nb) || !step_ok(x, d)) continue;
                        if (label[at(nb)] == target) {
                            prev[at(nb)] = x;
                            hit = nb;
                            break;
                        }
                        if (!(kind[at(nb)] & TRAVEL)) continue;
                        kind[at(nb)] |= SEEN;
                        prev[at(nb)] = x;
                        queue.push_back(nb);
                    }
                }
                for (std::size_t k = starts; k < queue.size(); ++k) {
                    std::uint8_t& m = kind[at(queue[k])];
                    m = static_cast<std::uint8_t>((m & ~SEEN) | (hit < 0 ? REACHED : 0));
                }
                if (hit < 0) {
                    reach_kept = true;
                    continue;
                }
                path.clear();
                for (int c = hit; c != -1; c = prev[at(c)]) path.push_back(c);
                for (const int c : path) {
                    if (g.water[at(c)]) drain(c);
                    merge(c);
                }
                for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                    const Cell a = f.cell(path[k]);
                    const Cell b = f.cell(path[k + 1]);
                    if (a.r == b.r || a.c == b.c) continue;
                    const int shoulders[2] = {f.at({a.r, b.c}), f.at({b.r, a.c})};
                    const auto dry_land = [&](int s) {
                        return passable(s) && ((mark[at(s)] & DRAINED) || !g.water[at(s)]);
                    };
                    if (dry_land(shoulders[0]) || dry_land(shoulders[1])) continue;
                    // Zone ground first; else the skeleton's barrier cell, which stays a free path.
                    int pick = -1;
                    for (const int s : shoulders)
                        if (pick < 0 && g.open(s)) pick = s;
                    for (const int s : shoulders)
                        if (pick < 0 && passable(s)) pick = s;
                    if (pick >= 0) {
                        drain(pick);
                        merge(pick);
                    }
                }
                for (const int c : pieces[static_cast<std::size_t>(target)]) merge(c);
                grow_reach();
            }
            // Every slot marked for this landmass is a target, a skeleton cell or merged by
            // a path (a target, a skeleton cell or a shoulder).
            for (const int c : cells) kind[at(c)] = 0;
            for (const int c : pre_slots) kind[at(c)] = 0;
            for (const int c : drained) kind[at(c)] = 0;
            std::fill(edge.begin(), edge.end(), 0);
        }
        for (const int c : cells) label[at(c)] = -1;
    }
    for (const int c : drained) g.water[at(c)] = 0;
}

// The coast clean-up over a ground (see _clean_coast); `order` lists the slots of the region
// map's cells on the grid in the map's order.
void clean_ground(Ground& g, const std::vector<int>& order) {
    const Frame& f = g.frame;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    // Small water bodies become land (each body is walked once, whatever the order).
    {
        const auto step = f.steps(_8NB);
        std::vector<std::uint8_t> seen(at(f.size()), 0);
        std::vector<int> body;
        for (int i = 0; i < f.size(); ++i) {
            if (!g.water[at(i)] || seen[at(i)]) continue;
            body.assign(1, i);
            seen[at(i)] = 1;
            for (std::size_t head = 0; head < body.size(); ++head)
                for (const int d : step) {
                    const int nb = body[head] + d;
                    if (g.water[at(nb)] && !seen[at(nb)]) {
                        seen[at(nb)] = 1;
                        body.push_back(nb);
                    }
                }
            if (body.size() < static_cast<std::size_t>(_MIN_SEA))
                for (const int c : body) g.water[at(c)] = 0;
        }
    }
    // Single land cells that meet the land only across a corner.
    const auto land = [&](int i) { return g.open(i) && !g.water[at(i)]; };
    const auto drainable = [&](int i) { return g.open(i) && g.water[at(i)]; };
    static constexpr std::array<Cell, 4> DIAGONALS{{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
    const auto side = f.steps(_4NB);
    bool changed = true;
    for (int guard = 0; changed && guard < 4; ++guard) {
        changed = false;
        for (const int c : order) {
            if (!land(c)) continue;
            bool cut_off = true;
            for (const int d : side)
                if (!g.has(c + d) || !g.water[at(c + d)]) {
                    cut_off = false;
                    break;
                }
            if (!cut_off) continue;
            for (const Cell& d : DIAGONALS) {
                if (!land(c + f.step(d))) continue;
                for (const int shoulder : {c + f.step({d.r, 0}), c + f.step({0, d.c})}) {
                    if (drainable(shoulder)) {
                        g.water[at(shoulder)] = 0;
                        changed = true;
                        break;
                    }
                }
                break;
            }
        }
    }
}

// The deep sea of a ground (see _depth_deep), as words. Cells beyond the square of
// `map_size` cells and its margin are never measured, so they count as deep. The shallow sea
// grows from the shore one step at a time through the measured sea; what it does not reach in
// SHALLOW_BAND steps is deep.
detail::Words deep_words(const Ground& g, int map_size) {
    const Frame& f = g.frame;
    const std::size_t per_row = f.words_per_row();
    const detail::Words sea = f.pack(g.water);
    detail::Words land = g.on_grid;
    for (std::size_t k = 0; k < land.size(); ++k) land[k] &= ~sea[k];
    detail::Words measured = f.square_words(map_size + 2);
    for (std::size_t k = 0; k < measured.size(); ++k) measured[k] &= sea[k];
    detail::Words shallow = detail::beside_words(land, per_row);
    for (std::size_t k = 0; k < shallow.size(); ++k) shallow[k] &= measured[k];
    detail::Words front = shallow;
    for (int step = 0; step < SHALLOW_BAND; ++step) {
        front = detail::beside_words(front, per_row);
        bool grew = false;
        for (std::size_t k = 0; k < front.size(); ++k) {
            front[k] &= measured[k] & ~shallow[k];
            shallow[k] |= front[k];
            grew = grew || front[k] != 0;
        }
        if (!grew) break;
    }
    detail::Words deep = sea;
    for (std::size_t k = 0; k < deep.size(); ++k) deep[k] &= ~shallow[k];
    return deep;
}

}  // namespace

// ------------------------------------------------------------------ coast shape fields

double CoastNoise::operator()(double r, double c) const {
    double s = 0.0;
    for (const Wave& w : waves) s += std::sin((w.a * r + w.b * c) + w.p);
    return s / static_cast<double>(waves.size());
}

CoastNoise _coast_noise(core::Random& rng, int n, double lo, double hi) {
    CoastNoise field;
    for (int i = 0; i < n; ++i) {
        const double ang = rng.uniform(0, TWO_PI);
        const double k = TWO_PI / rng.uniform(lo, hi);
        const double p = rng.uniform(0, TWO_PI);
        field.waves.push_back({k * std::cos(ang), k * std::sin(ang), p});
    }
    return field;
}

double AngularCoast::operator()(const ZoneId& z, double theta) const {
    const auto it = prof.find(z);
    if (it == prof.end()) throw core::LookupError("the coast profile has no zone " + z.repr());
    return profile_at(it->second, theta);
}

AngularCoast _angular_coast(core::Random& rng, const std::vector<ZoneId>& zones, int n) {
    AngularCoast field;
    for (const ZoneId& z : zones) {
        std::vector<AngularCoast::Harmonic> harmonics;
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(rng.randint(1, 6));
            const double p = rng.uniform(0, TWO_PI);
            const double a = rng.uniform(0.5, 1.0) / k;
            harmonics.push_back({k, p, a});
        }
        double norm = 0.0;
        for (const auto& h : harmonics) norm += h.a;
        if (norm == 0.0) norm = 1.0;
        field.prof.insert_or_assign(z, {std::move(harmonics), norm});
    }
    return field;
}

core::OrderedMap<ZoneId, double> _zone_radii(const MapState& ctx) {
    // The greatest squared distance of each zone, rooted once at the end: the root of a whole
    // number grows with it, by far more than its rounding, so the greatest root is the root
    // of the greatest.
    core::OrderedMap<ZoneId, std::int64_t> far;
    const ZoneId* last = nullptr;
    Cell centre{};
    std::int64_t* entry = nullptr;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!reg.is_zone()) continue;
        const ZoneId& z = reg.zone_id();
        if (!last || !(*last == z)) {
            centre = ctx.zc.at(z);
            entry = &far.emplace(z, 0).first->second;
            last = &z;
        }
        const std::int64_t dr = cell.r - centre.r;
        const std::int64_t dc = cell.c - centre.c;
        *entry = std::max(*entry, dr * dr + dc * dc);
    }
    core::OrderedMap<ZoneId, double> rad;
    for (const auto& [z, d2] : far) rad.insert_or_assign(z, std::pow(static_cast<double>(d2), 0.5));
    return rad;
}

CellSet _raw_sea(const MapState& ctx, const CoastShape& shape) {
    const auto& [acoast, warpx, warpy, min_land, a_ang, warp] = shape;
    // Each noise field is a mean of sines, so the warp moves a cell by at most `warp` along
    // each axis, and its distance from the centre by at most warp * sqrt(2); the profile term
    // stays within a_ang times the zone's sum of |amplitude| over its norm. A cell that these
    // bounds (with a margin far above rounding) put on one side of the coast for certain is
    // decided without the fields. In the band between, each field is first bounded from the
    // cells met before (WarpBounds), then worked out, one after the other, until the warped
    // distance decides the cell; only a cell that it leaves open needs the profile.
    const bool bounded = !warpx.waves.empty() && !warpy.waves.empty();
    const double shift = warp * std::numbers::sqrt2 * (1.0 + 1e-9) + 1e-9;
    constexpr double MARGIN = 1e-9;
    struct ZoneCoast {
        Cell centre;
        double radius = 1.0, lo = 0.0, hi = 0.0;
        ProfileBounds* profile = nullptr;
    };
    std::vector<ProfileBounds> profiles;
    profiles.reserve(acoast.prof.size());
    std::optional<ZoneId> last_zone;
    ZoneCoast coast;
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    const auto radii = _zone_radii(ctx);
    const Frame square = frame_of(grid, {});
    std::optional<WarpBounds> bounds;
    if (bounded) bounds.emplace(warpx, warpy, square);
    enum class Side { land, sea, open };
    // Where the warped distance puts a cell whose fields lie within `b`: the ends of each
    // warped offset are worked out as the formula works the offset out, so the offset lies
    // between them.
    const auto side_of = [&, warp = warp](double r, double c, const WarpBounds::Bounds& b) {
        const auto span = [&](double at, double lo, double hi, double centre_at) {
            const double a = (at + warp * lo) - centre_at;
            const double b = (at + warp * hi) - centre_at;
            const double far = std::max(std::abs(a), std::abs(b));
            return std::pair{a <= 0.0 && b >= 0.0 ? 0.0 : std::min(std::abs(a), std::abs(b)), far};
        };
        const auto [near_r, far_r] = span(r, b[0], b[1], coast.centre.r);
        const auto [near_c, far_c] = span(c, b[2], b[3], coast.centre.c);
        const double d_min = std::sqrt(near_r * near_r + near_c * near_c) * (1.0 - 1e-9);
        const double d_max = std::sqrt(far_r * far_r + far_c * far_c) * (1.0 + 1e-9);
        if (d_max / coast.radius < coast.lo) return Side::land;
        if (d_min / coast.radius > coast.hi) return Side::sea;
        return Side::open;
    };
    CellSet water;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!reg.is_zone()) {
            water.insert(cell);
            continue;
        }
        const ZoneId& z = reg.zone_id();
        if (!last_zone || !(*last_zone == z)) {
            coast.centre = ctx.zc.at(z);
            coast.radius = std::max(1.0, radii.get(z, 1.0));
            double spread = 0.0, norm = 0.0;
            coast.profile = nullptr;
            if (const auto it = acoast.prof.find(z); it != acoast.prof.end()) {
                for (const auto& h : it->second.first) spread += std::abs(h.a);
                norm = std::abs(it->second.second);
                const auto known = std::find_if(profiles.begin(), profiles.end(),
                                                [&](const ProfileBounds& p) { return p.zone() == &it->second; });
                coast.profile = known != profiles.end() ? &*known : &profiles.emplace_back(it->second);
            }
            const double reach = a_ang * spread / norm;
            coast.lo = min_land - reach - MARGIN;
            coast.hi = min_land + reach + MARGIN;
            last_zone = z;
        }
        const Cell centre = coast.centre;
        const double r = cell.r;
        const double c = cell.c;
        std::optional<double> nx, ny;
        if (bounded) {
            const double d0 = std::sqrt((r - centre.r) * (r - centre.r) + (c - centre.c) * (c - centre.c));
            if ((d0 + shift) / coast.radius < coast.lo) continue;
            if ((d0 - shift) / coast.radius > coast.hi) {
                water.insert(cell);
                continue;
            }
            if (grid.in_square(cell)) {
                const int i = square.at(cell);
                WarpBounds::Bounds b = bounds->near(i);
                Side side = side_of(r, c, b);
                if (side == Side::open) {
                    b[0] = b[1] = *(nx = warpx(r, c));
                    side = side_of(r, c, b);
                }
                if (side == Side::open) b[2] = b[3] = *(ny = warpy(r, c));
                bounds->keep(i, b);
                if (side == Side::land) continue;
                if (side == Side::sea) {
                    water.insert(cell);
                    continue;
                }
            }
        }
        const double wr = r + warp * (nx ? *nx : warpx(r, c));
        const double wc = c + warp * (ny ? *ny : warpy(r, c));
        const double d = std::pow((wr - centre.r) * (wr - centre.r) + (wc - centre.c) * (wc - centre.c), 0.5);
        const double frac = d / coast.radius;
        if (frac < coast.lo) continue;
        if (frac > coast.hi) {
            water.insert(cell);
            continue;
        }
        const double theta = std::atan2(wr - centre.r, wc - centre.c);
        if (!coast.profile) {
            if (frac > min_land + a_ang * acoast(z, theta)) water.insert(cell);
            continue;
        }
        // The coast's bounds in this direction decide the cell unless it lies between them
        // (the threshold grows or falls with the profile, as a_ang's sign says).
        const auto [p_lo, p_hi] = coast.profile->around(theta);
        const double t_a = min_land + a_ang * p_lo;
        const double t_b = min_land + a_ang * p_hi;
        if (frac > std::max(t_a, t_b)) {
            water.insert(cell);
            continue;
        }
        if (frac <= std::min(t_a, t_b)) continue;
        if (frac > min_land + a_ang * profile_at(*coast.profile->zone(), theta)) water.insert(cell);
    }
    return water;
}

// ------------------------------------------------------------ coast smoothing, clean-up

CellSet _smooth_coast(const MapState& ctx, const CellSet& water, int iters) {
    CellSet out = water;
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    for (int pass = 0; pass < iters; ++pass) {
        std::vector<Cell> add;
        std::vector<Cell> rem;
        for (const auto& [cell, reg] : ctx.region()) {
            int wn = 0;
            int ln = 0;
            for (const Cell& d : _8NB) {
                const Cell n = cell + d;
                if (out.contains(n))
                    ++wn;
                else if (grid.has(n))
                    ++ln;
            }
            if (out.contains(cell)) {
                if (!reg.is_barrier() && ln >= 5) rem.push_back(cell);
            } else if (wn >= 5) {
                add.push_back(cell);
            }
        }
        for (const Cell& c : add) out.insert(c);
        for (const Cell& c : rem) out.erase(c);
    }
    return out;
}

CellSet& _clean_coast(const MapState& ctx, CellSet& water) {
    const Grid view(ctx);
    Ground g = ground_of(*view, water);
    clean_ground(g, region_order(ctx, *view, g.frame));
    water = g.sea();
    return water;
}

// -------------------------------------------------- land bridges, skeleton reconnection

CellSet _line_band(const MapState& ctx, Cell a, Cell b, int hw) {
    const RegionGrid* snapshot = layout::geometry_regions::detail::region_snapshot(ctx);
    const std::int64_t dr = b.r - a.r;
    const std::int64_t dc = b.c - a.c;
    const std::int64_t L =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::pow(static_cast<double>(dr * dr + dc * dc), 0.5)));
    const double ur = static_cast<double>(dr) / static_cast<double>(L);
    const double uc = static_cast<double>(dc) / static_cast<double>(L);
    const double pr = -uc;
    const double pc = ur;
    CellSet out;
    for (std::int64_t i = 0; i <= L; ++i) {
        const double rr = a.r + ur * static_cast<double>(i);
        const double cc = a.c + uc * static_cast<double>(i);
        for (int w = -hw; w <= hw; ++w) {
            const Cell cell{static_cast<int>(core::round_half_even(rr + pr * w)),
                            static_cast<int>(core::round_half_even(cc + pc * w))};
            if (in_region(ctx, snapshot, cell)) out.insert(cell);
        }
    }
    return out;
}

CellSet _bridge_cells(const MapState& ctx, const ZoneId& z, int hw) {
    const Cell cen = ctx.center_pos;
    const Cell centre = ctx.zc.at(z);
    const auto gate = ctx.passage_gate.find(z);
    if (gate == ctx.passage_gate.end()) return _line_band(ctx, centre, cen, hw);
    CellSet out = _line_band(ctx, centre, gate->second, hw);
    out.insert_all(_line_band(ctx, gate->second, cen, hw));
    return out;
}

CellSet _boat_crossings(const MapState& ctx) {
    using domain::rules::ConnectionType;
    using domain::rules::ZoneType;
    const auto& zones = ctx.template_.zones;
    const auto owner = [&](const ZoneId& z) -> std::optional<int> {
        const auto it = zones.find(z);
        if (it == zones.end() || it->second.type != ZoneType::PLAYER) return std::nullopt;
        return it->second.owner;
    };
    CellSet out;
    for (const auto& [w, zone] : zones) {
        if (zone.type != ZoneType::WATER) continue;
        // The links without a guard from the water zone to a player's zone, and the players.
        std::vector<const domain::connection::Connection*> open;
        std::set<int> players;
        for (const auto& link : ctx.template_.connections) {
            if (link.type == ConnectionType::FICTIVE || link.type == ConnectionType::PORTAL || link.has_guard()) continue;
            const std::optional<ZoneId> other = link.zone_a == w   ? std::optional{link.zone_b}
                                                : link.zone_b == w ? std::optional{link.zone_a}
                                                                   : std::nullopt;
            if (!other) continue;
            if (const auto p = owner(*other); p) {
                open.push_back(&link);
                players.insert(*p);
            }
        }
        if (players.size() < 2) continue;
        for (const auto& rec : ctx.gate_list) {
            if (!rec.line) continue;
            const bool crossing = std::any_of(open.begin(), open.end(), [&](const auto* link) {
                const std::optional<ZoneId> far = rec.far.zone();
                return far && ((rec.near == link->zone_a && *far == link->zone_b) ||
                               (rec.near == link->zone_b && *far == link->zone_a));
            });
            if (!crossing) continue;
            for (const Cell& c : *rec.line) {
                const auto reg = ctx.region().find(c);
                if (reg != ctx.region().end() && reg->second.is_barrier()) out.insert(c);
            }
        }
    }
    return out;
}

Landmasses::Landmasses(const MapState& ctx) {
    for (const auto& [z, centre] : ctx.zc) {
        index_.insert_or_assign(z, static_cast<int>(ids_.size()));
        parent_.push_back(static_cast<int>(ids_.size()));
        ids_.push_back(z);
    }
    using domain::rules::ConnectionType;
    // Where the seas make islands a water zone is open sea: a hero crosses a link to one by
    // boat, so it joins no land.
    const bool islands = ctx.template_.water_content == "islands";
    const auto sea_zone = [&](const ZoneId& z) {
        const auto it = ctx.template_.zones.find(z);
        return islands && it != ctx.template_.zones.end() && it->second.type == domain::rules::ZoneType::WATER;
    };
    for (const auto& link : ctx.template_.connections) {
        if (link.type == ConnectionType::FICTIVE || link.type == ConnectionType::PORTAL) continue;
        if (sea_zone(link.zone_a) || sea_zone(link.zone_b)) continue;
        const auto a = index_.find(link.zone_a);
        const auto b = index_.find(link.zone_b);
        if (a == index_.end() || b == index_.end()) continue;
        const int ra = find(a->second);
        const int rb = find(b->second);
        if (ra != rb) parent_[static_cast<std::size_t>(ra)] = rb;
    }
}

int Landmasses::find(int i) {
    int r = i;
    while (parent_[static_cast<std::size_t>(r)] != r) r = parent_[static_cast<std::size_t>(r)];
    while (parent_[static_cast<std::size_t>(i)] != r) {
        const int next = parent_[static_cast<std::size_t>(i)];
        parent_[static_cast<std::size_t>(i)] = r;
        i = next;
    }
    return r;
}

std::optional<int> Landmasses::root_index(const ZoneId& z) {
    const auto it = index_.find(z);
    if (it == index_.end()) return std::nullopt;
    return find(it->second);
}

ZoneId Landmasses::operator()(const ZoneId& z) {
    const auto root = root_index(z);
    if (!root) throw core::LookupError("no landmass for zone " + z.repr());
    return ids_[static_cast<std::size_t>(*root)];
}

Landmasses _land_landmass(const MapState& ctx) { return Landmasses(ctx); }

std::vector<CellSet> _dry_components(const CellSet& cells, const CellSet& water, const std::function<bool(Cell)>& shut) {
    if (cells.empty()) return {};
    Box box;
    cells.for_each([&](Cell c) { box.add(c); });
    const Frame frame(box.lo, box.hi);
    std::vector<int> label(static_cast<std::size_t>(frame.size()), -1);
    std::vector<int> order;
    order.reserve(cells.size());
    cells.for_each([&](Cell c) {
        order.push_back(frame.at(c));
        label[static_cast<std::size_t>(order.back())] = UNLABELLED;
    });
    const auto closed = [&](int i) {
        const Cell s = frame.cell(i);
        return water.contains(s) || (shut && shut(s));
    };
    std::vector<CellSet> out;
    for (const std::vector<int>& piece : label_pieces(frame, order, label, closed)) {
        CellSet& comp = out.emplace_back();
        for (const int i : piece) comp.insert(frame.cell(i));
    }
    return out;
}

CellSet _reconnect_skeleton(const MapState& ctx, const CellSet& pre, const CellSet& water, const CellSet& bridges) {
    const Grid view(ctx);
    Ground g = ground_of(*view, water);
    drain_corridors(g, ctx, *view, pre, bridges);
    return g.sea();
}

// ----------------------------------------------------- depth, basins and shore tests

CellSet _depth_deep(const MapState& ctx, const CellSet& water) {
    const Grid view(ctx);
    const Ground g = ground_of(*view, water);
    return g.frame.cells_in(deep_words(g, ctx.geo().map_size));
}

const std::vector<CellSet>& _sea_basins(MapState& ctx) {
    std::optional<std::vector<CellSet>>& kept = caches(ctx).basins;
    if (kept) return *kept;
    const CellSet& water = ctx.water_cells();
    CellSet seen;
    std::vector<CellSet> comps;
    for (const Cell& start : water) {
        if (seen.contains(start)) continue;
        CellSet comp = grid::map_geometry::MapGeometry::flood(std::array<Cell, 1>{start},
                                                        [&](Cell c) { return water.contains(c); });
        seen.insert_all(comp);
        comps.push_back(std::move(comp));
    }
    std::size_t biggest = 0;
    for (const CellSet& c : comps) biggest = std::max(biggest, c.size());
    const double cutoff = static_cast<double>(biggest) * SEA_FRAC;
    std::vector<CellSet> basins;
    for (CellSet& c : comps)
        if (static_cast<double>(c.size()) >= cutoff) basins.push_back(std::move(c));
    std::stable_sort(basins.begin(), basins.end(),
                     [](const CellSet& a, const CellSet& b) { return a.size() > b.size(); });
    kept = std::move(basins);
    return *kept;
}

std::vector<CellSet> _sailed_basins(MapState& ctx) {
    std::vector<CellSet> pieces;
    for (const CellSet& basin : _sea_basins(ctx)) {
        CellSet left;
        for (const Cell& c : basin)
            if (!ctx.cells->is_road(c)) left.insert(c);
        CellSet seen;
        for (const Cell& start : left) {
            if (seen.contains(start)) continue;
            CellSet piece = grid::map_geometry::MapGeometry::flood(std::array<Cell, 1>{start},
                                                             [&](Cell c) { return left.contains(c); });
            seen.insert_all(piece);
            pieces.push_back(std::move(piece));
        }
    }
    std::size_t biggest = 0;
    for (const CellSet& p : pieces) biggest = std::max(biggest, p.size());
    const double cutoff = static_cast<double>(biggest) * SEA_FRAC;
    std::vector<CellSet> kept;
    for (CellSet& p : pieces)
        if (static_cast<double>(p.size()) >= cutoff) kept.push_back(std::move(p));
    std::stable_sort(kept.begin(), kept.end(), [](const CellSet& a, const CellSet& b) { return a.size() > b.size(); });
    return kept;
}

const CellSet& _main_sea(MapState& ctx) {
    std::optional<CellSet>& kept = caches(ctx).main_sea;
    if (kept) return *kept;
    CellSet cells;
    for (const CellSet& basin : _sea_basins(ctx)) cells.insert_all(basin);
    kept = std::move(cells);
    return *kept;
}

bool _interior(const MapState& ctx, int r, int c) {
    const auto& geo = ctx.geo();
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (!geo.in_diamond(r + dr, c + dc)) return false;
    return true;
}

bool _landing_ok(const MapState& ctx, Cell boat, Cell board) {
    const auto zone = [&](Cell c) {
        const auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second.is_zone();
    };
    const CellSet& water = ctx.water_cells();
    return water.contains(boat) && !water.contains(board) && zone(boat) && zone(board) && _interior(ctx, boat.r, boat.c) &&
           ctx.geo().in_diamond(board.r, board.c) && !ctx.cells->is_occupied(boat) && !ctx.cells->is_occupied(board);
}

bool _shore_ok(const MapState& ctx, Cell spot, const data::catalog::CatalogObject& cat) {
    const Cell mo = spot - grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> cells = cat.guard_candidates(mo);
    if (const auto visit = cat.visit_cell_at(mo)) cells.push_back(*visit);
    if (cells.empty()) return false;
    for (const Cell& c : cells)
        if (!ctx.geo().in_diamond(c.r, c.c) || ctx.water_cells().contains(c) || ctx.cells->is_occupied(c))
            return false;
    return true;
}

CellSet _zone_connectors(const MapState& ctx, const ZoneId& z, Cell town, int hw) {
    CellSet conn;
    for (const auto& rec : ctx.gate_list) {
        if (!rec.conn.road) continue;
        if (!(rec.near == z) && !(rec.far == z)) continue;
        conn.insert_all(_line_band(ctx, rec.cell, town, hw));
    }
    return conn;
}

// ------------------------------------------------------------------- the adoption stage

void WaterAdopterStage::run(MapState& ctx) {
    const auto& tmpl = ctx.template_;
    if (!tmpl.has_water) return;
    const double min_land = tmpl.water_min_land_frac;
    const bool islands = tmpl.water_content == "islands";
    const double a_ang = islands ? 0.14 : 0.09;
    const double warp = islands ? 10.0 : 7.0;

    const layout::geometry_regions::detail::RegionSnapshot snapshot(ctx);
    std::vector<ZoneId> zones;
    for (const auto& [z, centre] : ctx.zc) zones.push_back(z);
    const AngularCoast acoast = _angular_coast(ctx.rng, zones);
    const CoastNoise warpx = _coast_noise(ctx.rng, 4, 18, 42);
    const CoastNoise warpy = _coast_noise(ctx.rng, 4, 18, 42);
    CellSet water = _raw_sea(ctx, {acoast, warpx, warpy, min_land, a_ang, warp});

    CellSet bridges;
    if (!islands) {
        for (const ZoneId& z : tmpl.outer_zones()) bridges.insert_all(_bridge_cells(ctx, z, 2));
        for (const Cell& c : bridges) water.erase(c);
    }
    const CellSet skeleton = ctx.free_paths()._as_set();
    // The reconnection, the clean-up and the depth on one ground.
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    Ground ground = ground_of(grid, water);
    drain_corridors(ground, ctx, grid, skeleton, bridges);
    clean_ground(ground, region_order(ctx, grid, ground.frame));
    water = ground.sea();

    CellSet paths;
    for (const Cell& c : skeleton)
        if (!water.contains(c)) paths.insert(c);
    paths.insert_all(bridges);
    ctx.set_free_paths(std::move(paths));
    ctx.water_deep = ground.frame.cells_in(deep_words(ground, ctx.geo().map_size));
    ctx.water_cells() = std::move(water);
}

SeaState& caches(const MapState& ctx) {
    if (!ctx._sea) ctx._sea = std::make_shared<SeaState>();
    return *ctx._sea;
}

namespace detail {

Words beside_words(const Words& cells) { return beside_words(cells, grid::cell_set::WORDS_PER_ROW); }

Words beside_words(const Words& cells, std::size_t words_per_row) {
    const std::size_t W = words_per_row;
    const std::size_t ROWS = cells.size() / words_per_row;
    // The cells whose left or right neighbour is in word k of row r, and with `self` the
    // row's own cells.
    const auto row_near = [&](std::size_t r, std::size_t k, bool self) {
        const std::uint64_t x = cells[r * W + k];
        std::uint64_t near = (x << 1) | (x >> 1) | (self ? x : 0);
        if (k > 0) near |= cells[r * W + k - 1] >> 63;
        if (k + 1 < W) near |= cells[r * W + k + 1] << 63;
        return near;
    };
    Words out(cells.size(), 0);
    for (std::size_t r = 0; r < ROWS; ++r)
        for (std::size_t k = 0; k < W; ++k) {
            std::uint64_t near = row_near(r, k, false);
            if (r > 0) near |= row_near(r - 1, k, true);
            if (r + 1 < ROWS) near |= row_near(r + 1, k, true);
            out[r * W + k] = near;
        }
    return out;
}

CellSet side_walk(const Words& open, const std::vector<Cell>& starts) {
    Words reached(open.size(), 0);
    for (const Cell& s : starts) {
        if (!grid::cell_set::in_domain(s)) continue;
        const std::size_t i = CellSet::square_index(s);
        reached[i >> 6] |= open[i >> 6] & (std::uint64_t{1} << (i & 63));
    }
    placement::reachability::flat::fill_rows(open, reached);
    CellSet out;
    out.assign_square([&](std::uint64_t* words) { std::copy(reached.begin(), reached.end(), words); });
    return out;
}

}  // namespace detail

}  // namespace brimsolt::stages::water
