/*
 * Computes the overlays of map tiles from their neighbours, and separately gathers, stores and
 * samples statistics of the overlays found in existing maps. The paint overloads differ in where
 * soil and table come from, but all run paint_with, which asks the edge table through a
 * SpriteMemo. Painting rewrites only the overlays, never the soil it reads, so the order of the
 * tiles does not affect the result. The statistics go from build_table through Statistics::text to
 * a JSON file that TransitionTable loads and pick samples; paint does not consult them.
 */
#include "stages/terrain/terrain_transitions.hpp"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string_view>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "stages/terrain/member_json.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::stages::terrain::terrain_transitions {

namespace fs = std::filesystem;
using core::Json;
using stages::terrain::terrain_edges::NB8;
using stages::terrain::terrain_edges::Neighbours;
using stages::terrain::terrain_edges::SoilClass;

// ---------------------------------------------------------------- painting

namespace {

// The table's answers for the soil classes of the map file, remembered: a map asks the same
// few questions many thousand times. The 256 masks of a pair of classes get
// their slots when the pair is first asked about; a map meets few of the pairs, and slots for
// all of them would be a large block to clear on every pass.
class SpriteMemo {
public:
    // The table is held by reference, so it must outlive the memo. Every pair of classes starts as
    // NONE, which means that it has no slots yet.
    explicit SpriteMemo(const EdgeTable& table) : table_(table), block_(static_cast<std::size_t>(CLASSES) * CLASSES, NONE) {}

    // Two-step lookup: block_ gives the start of the pair's 256 slots, and the mask picks one of
    // them. Classes or masks outside the arrays' range go straight to the table and are not
    // remembered, since their index would fall outside block_ or into another pair's slots.
    std::optional<stages::terrain::terrain_edges::SpritePair> operator()(int base, int ov, int dt, int dv, int mask) {
        if (!in_range(base, ov) || !in_range(dt, dv) || mask < 0 || mask > 255) return table_.sprite(base, ov, dt, dv, mask);
        // Each class becomes one number, terrain * 2 + variant. Receiving class (1, 0) and
        // neighbour class (3, 1) give 2 and 7, hence the entry 2 * CLASSES + 7.
        std::int32_t& block = block_[static_cast<std::size_t>((base * 2 + ov) * CLASSES + dt * 2 + dv)];
        if (block == NONE) {
            block = static_cast<std::int32_t>(slot_.size());
            slot_.resize(slot_.size() + 256, UNKNOWN);
        }
        // Taken only after the resize above, which may move the slots. The reference stays valid
        // while the answer is stored, because that grows pairs_ and not slot_.
        std::int32_t& slot = slot_[static_cast<std::size_t>(block + mask)];
        if (slot == UNKNOWN) {
            const auto answer = table_.sprite(base, ov, dt, dv, mask);
            // The index is read before the push, so it is the place the new pair is about to take.
            // A table answer of nothing is remembered as well, as NONE, so it is not asked for
            // again.
            slot = answer ? static_cast<std::int32_t>(pairs_.size()) : NONE;
            if (answer) pairs_.push_back(*answer);
        }
        if (slot == NONE) return std::nullopt;
        return pairs_[static_cast<std::size_t>(slot)];
    }

private:
    static constexpr int CLASSES = mapfile::terrain_unpacker::NUM_TERRAINS * 2;
    // Both are negative so that they cannot be mistaken for an index. UNKNOWN marks a question not
    // yet asked, NONE an answer of no overlay; in block_, NONE marks a pair without slots.
    static constexpr std::int32_t UNKNOWN = -2, NONE = -1;
    static bool in_range(int terrain, int variant) {
        return terrain >= 0 && terrain < mapfile::terrain_unpacker::NUM_TERRAINS && variant >= 0 && variant < 2;
    }
    const EdgeTable& table_;
    std::vector<std::int32_t> block_;  // a pair's first slot, or NONE before it is asked about
    std::vector<std::int32_t> slot_;
    std::vector<stages::terrain::terrain_edges::SpritePair> pairs_;
};

}  // namespace

namespace {

// The columns [lo, hi) of tile row `tr` whose eight neighbours all lie in the diamond.
std::pair<std::int64_t, std::int64_t> inner_columns(const std::vector<grid::map_geometry::RowRecord>& recs, std::size_t tr) {
    // The first and last rows lack a row above or below, so they get an empty range. This also
    // keeps recs[tr - 1] and recs[tr + 1] within bounds here and in the caller.
    if (tr == 0 || tr + 1 >= recs.size()) return {0, 0};
    const auto& [up, row, down] = std::tie(recs[tr - 1], recs[tr], recs[tr + 1]);
    // One column is taken off each side of the span common to the three rows, to leave room for
    // the left and right neighbours. Rows [3, 7), [2, 8) and [3, 7) give [4, 6): column 4 reaches
    // 3, and column 5 reaches 6. A narrow span may give hi <= lo, which matches no column.
    return {std::max({up.col_start, row.col_start, down.col_start}) + 1,
            std::min({up.col_end, row.col_end, down.col_end}) - 1};
}

// The soil of the tiles read off their records; nothing is known of their overlays.
struct RecordSoil {
    const std::vector<TileRecord>& tiles;
    std::uint64_t key(std::size_t i) const { return soil_key(tiles.at(i).base_terrain, tiles.at(i).variant); }
    // Always false, so the caller looks at the tile's record and clears old overlays where there
    // are some.
    bool bare(std::size_t) const { return false; }
};

// The soil of the tiles as a caller kept it.
struct KeptSoil {
    // The keys must agree with the tile records: paint_with takes neighbours from here but the
    // receiving tile's class from its record.
    const TileSoil& soil;
    std::uint64_t key(std::size_t i) const { return soil.key.at(i); }
    // Not range-checked: paint has compared the sizes beforehand, and paint_with calls key(),
    // which is checked, for the same tile first.
    bool bare(std::size_t i) const { return soil.bare[i] != 0; }
};

// The upper 32 bits hold the terrain and the lower 32 the variant: 0x0000000300000001 gives
// terrain 3, variant 1. Going through int32 restores negative values, so a half of 0xffffffff
// becomes -1.
SoilClass soil_class(std::uint64_t key) {
    return SoilClass{static_cast<int>(static_cast<std::int32_t>(key >> 32)),
                     static_cast<int>(static_cast<std::int32_t>(key & 0xffffffffu))};
}

// Replaces the overlays of each tile on each level and returns how many overlays the tiles now
// carry. Tiles in uniform surroundings take a short way that has the same result as the full one:
// resolve_with skips neighbours of the tile's own class, so it would return nothing for them.
template <class Soil>
std::int64_t paint_with(std::vector<TileRecord>& tiles, const MapGeometry& geo, SpriteMemo& sprite, const Soil& soil) {
    std::int64_t n_added = 0;
    const std::vector<grid::map_geometry::RowRecord>& recs = geo.records;
    for (int level = 0; level < geo.num_levels; ++level) {
        const std::int64_t level_base = static_cast<std::int64_t>(level) * geo.tiles_per_level;
        // A tile whose eight neighbours all hold its own class gets no overlay: it is settled
        // from the three rows around it, when the level's tiles are all there.
        const bool whole = static_cast<std::int64_t>(tiles.size()) >= level_base + geo.tiles_per_level;
        for (std::size_t tr = 0; tr < recs.size(); ++tr) {
            const grid::map_geometry::RowRecord& rec = recs[tr];
            const auto [lo, hi] = whole ? inner_columns(recs, tr) : std::pair<std::int64_t, std::int64_t>{0, 0};
            for (std::int64_t tc = rec.col_start; tc < rec.col_end; ++tc) {
                // The row's base is added to the absolute column tc, not to the distance from
                // col_start; the neighbour indexes below are formed in the same way.
                const auto at = static_cast<std::size_t>(level_base + rec.base + tc);
                TileRecord& t = tiles.at(at);  // read only where it is needed
                if (tc >= lo && tc < hi) {
                    const std::uint64_t own = soil.key(at);
                    // The rows above and below exist here, since inner_columns gives the outermost
                    // rows an empty range.
                    const auto up = static_cast<std::size_t>(level_base + recs[tr - 1].base + tc);
                    const auto down = static_cast<std::size_t>(level_base + recs[tr + 1].base + tc);
                    bool uniform = soil.key(at - 1) == own && soil.key(at + 1) == own;
                    for (const std::size_t row : {up, down})
                        uniform = uniform && soil.key(row - 1) == own && soil.key(row) == own && soil.key(row + 1) == own;
                    if (uniform) {
                        // Written only when it changes: most such tiles are bare already, and
                        // a tile left unwritten is not written back to memory.
                        if (soil.bare(at)) continue;
                        if (!t.deltas.empty()) t.deltas.clear();
                        if (t.num_deltas != 0) t.num_deltas = 0;
                        continue;
                    }
                }
                // Starts with all eight entries empty. Those off the diamond stay so, and
                // resolve_with passes over them, so the map's border produces no overlays.
                Neighbours nb;
                for (std::size_t i = 0; i < NB8.size(); ++i) {
                    // The neighbour's tile, unless it lies off the diamond.
                    const std::int64_t r = static_cast<std::int64_t>(tr) + NB8[i].r, c = tc + NB8[i].c;
                    if (r < 0 || r >= static_cast<std::int64_t>(recs.size())) continue;
                    const grid::map_geometry::RowRecord& row = recs[static_cast<std::size_t>(r)];
                    if (c < row.col_start || c >= row.col_end) continue;
                    nb[i] = soil_class(soil.key(static_cast<std::size_t>(level_base + row.base + c)));
                }
                t.deltas = stages::terrain::terrain_edges::detail::resolve_with(sprite, t.base_terrain, t.variant, nb);
                // Kept equal to the size of the list, here as in the uniform case above; the two
                // must change together.
                t.num_deltas = static_cast<int>(t.deltas.size());
                n_added += t.num_deltas;
            }
        }
    }
    return n_added;
}

}  // namespace

// The memo lives for this call only, because it refers to the caller's table and its answers hold
// for that table alone.
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo, const EdgeTable& table) {
    SpriteMemo sprite(table);
    return paint_with(tiles, geo, sprite, RecordSoil{tiles});
}

// If loading the table throws, the thread's memo remains unconstructed, and the next call on that
// thread tries again.
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo) {
    // The process's table is kept for the life of the process once it has loaded, so its
    // answers are remembered from one map to the next (by each thread on its own).
    thread_local SpriteMemo sprite(_edge_table());
    return paint_with(tiles, geo, sprite, RecordSoil{tiles});
}

// Uses the kept soil only when it has one key and one bare flag for each tile; otherwise it falls
// back to the records. A tile flagged bare must really have no overlays, since in uniform
// surroundings it is skipped without a look at its record.
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo, const TileSoil& soil) {
    // Separate from the memo of the overload above, so each of the two learns its answers on its
    // own.
    thread_local SpriteMemo sprite(_edge_table());
    if (soil.key.size() != tiles.size() || soil.bare.size() != tiles.size())
        return paint_with(tiles, geo, sprite, RecordSoil{tiles});
    return paint_with(tiles, geo, sprite, KeptSoil{soil});
}

namespace detail {

const EdgeTable& EdgeTableCache::get() {
    // Held while the table is built, so threads that arrive together wait for one build instead of
    // each starting their own. A stored table is not replaced here, which is why the reference may
    // be used after the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored only once built completely; a failure leaves the cache empty for the next try.
    if (!table_) table_ = build_();
    return *table_;
}

// Only reports the state; unlike get(), it does not start a build.
bool EdgeTableCache::loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_ != nullptr;
}

}  // namespace detail

const EdgeTable& _edge_table() {
    // Creating the cache loads nothing. The function given here runs at the first get(), and again
    // at later ones as long as it throws.
    static detail::EdgeTableCache cache([] { return std::make_shared<const EdgeTable>(); });
    return cache.get();
}

// ---------------------------------------------------------------- statistics file

namespace {

// Checks the parts of a statistics file and turns them into candidate lists. Its errors name the
// file and, for a bad candidate, the entry it stands in.
class StatsLoader {
public:
    explicit StatsLoader(const fs::path& path) : where_("transition table " + core::quote(path.string())) {}
    [[noreturn]] void fail(const std::string& what) const { throw core::ValueError(where_ + ": " + what); }

    // The result points into `raw`, which must stay alive while the member is used.
    const stages::terrain::member_json::Member& member(const stages::terrain::member_json::Document& raw, const char* name) const {
        const stages::terrain::member_json::Member* m = raw.find(name);
        if (!m) fail(std::string("no \"") + name + "\" member");
        if (!m->is_object) fail(std::string("\"") + name + "\" is not an object");
        return *m;
    }

    // Checks that each candidate is a list of integers but not how long it is; pick_with checks
    // the length when it uses the candidate. An empty list is accepted and later counts as having
    // no candidates.
    CandidateList candidates(const std::string& key, const Json& value) const {
        if (!value.is_array()) fail("entry \"" + key + "\" is not a list");
        CandidateList list;
        for (const Json& cand : value) {
            if (!cand.is_array()) fail("entry \"" + key + "\": candidate " + cand.dump() + " is not a list");
            Candidate c;
            for (const Json& n : cand) {
                // Unsigned values need the second test: 9223372036854775808 is an integer but one
                // too large for the int64 that it is read into.
                if (!n.is_number_integer() || (n.is_number_unsigned() && n.get<std::uint64_t>() > INT64_MAX))
                    fail("entry \"" + key + "\": candidate " + cand.dump() + " holds a number that is not an integer");
                c.push_back(n.get<std::int64_t>());
            }
            list.push_back(std::move(c));
        }
        return list;
    }

private:
    std::string where_;
};

}  // namespace

std::optional<fs::path> TABLE_PATH() { return data::rmg_assets::asset(TABLE_ASSET); }

// "by_ctx" and "by_mask" are required, "maps" is optional. A by_ctx key such as "3,5,18" becomes
// the numbers {base, dt, mask} that pick_with looks up. If two keys read as the same numbers, the
// later entry replaces the earlier.
TransitionTable::TransitionTable(const fs::path& path) {
    const stages::terrain::member_json::Document raw = stages::terrain::member_json::read(path);
    const StatsLoader load(path);
    if (!raw.is_object) load.fail("the top level is not an object");
    for (const auto& [key, value] : load.member(raw, "by_ctx").entries) {
        const auto n = stages::terrain::terrain_edges::detail::key_numbers(key);
        if (!n || n->size() != 3) load.fail("\"by_ctx\" key \"" + key + "\" is not three integers");
        by_ctx.insert_or_assign({(*n)[0], (*n)[1], (*n)[2]}, load.candidates(key, value));
    }
    for (const auto& [key, value] : load.member(raw, "by_mask").entries) {
        const auto mask = stages::terrain::terrain_edges::detail::key_numbers(key);
        if (!mask || mask->size() != 1) load.fail("\"by_mask\" key \"" + key + "\" is not an integer");
        by_mask.insert_or_assign(mask->front(), load.candidates(key, value));
    }
    if (const stages::terrain::member_json::Member* m = raw.find("maps")) {
        if (!m->value.is_number_integer()) load.fail("\"maps\" is not an integer");
        maps = m->value.get<std::int64_t>();
    }
}

TransitionTable::TransitionTable() {
    const std::optional<fs::path> path = TABLE_PATH();
    if (!path)
        throw core::FileNotFoundError(std::string("data file not found: ") + core::quote(std::string("assets/") + TABLE_ASSET));
    *this = TransitionTable(*path);
}

std::optional<Pick> TransitionTable::pick(int base, int dt, int mask, core::Random& rng) const {
    // The generator is passed as a function so that it is drawn from only when there is a choice
    // to make: once for a pick, not at all when nothing is returned.
    return pick_with(base, dt, mask, [&rng] { return rng.random(); });
}

// Draws a candidate with a chance proportional to its count, which is its last element. The list
// for the exact context is preferred; when it is missing, empty or has fewer than MIN_CTX_SAMPLES
// samples in total, the list pooled over all contexts with the same mask takes its place.
std::optional<Pick> TransitionTable::pick_with(int base, int dt, int mask,
                                               const std::function<double()>& random) const {
    if (mask == 0) return std::nullopt;
    const auto count_of = [](const Candidate& c) {
        if (c.empty()) throw core::ValueError("transition table: a candidate has no elements");
        return c.back();
    };
    const CandidateList* cands = nullptr;
    if (auto it = by_ctx.find({base, dt, mask}); it != by_ctx.end()) cands = &it->second;
    std::int64_t total = 0;
    if (cands)
        for (const Candidate& c : *cands) total += count_of(c);
    if (!cands || cands->empty() || total < MIN_CTX_SAMPLES) {
        auto pooled = by_mask.find(mask);
        // A thin context list is given up only for a pooled list that has candidates; otherwise it
        // is still used.
        if (pooled != by_mask.end() && !pooled->second.empty()) cands = &pooled->second;
    }
    if (!cands || cands->empty()) return std::nullopt;

    std::int64_t tot = 0;
    for (const Candidate& c : *cands) tot += count_of(c);
    // Counts 3 and 1 give tot 4. A draw of 0.5 makes r 2, and taking off 3 ends at the first
    // candidate; a draw of 0.8 makes r 3.2, which leaves 0.2 after the first and ends at the
    // second.
    double r = random() * static_cast<double>(tot);
    const auto as_pick = [](const Candidate& c) {
        // The first three elements are read by position and the fourth is the count, as
        // Counter::pack lays them out.
        if (c.size() != 4) throw core::ValueError("transition table: a candidate does not have four elements");
        return Pick{c[0], c[1], c[2]};
    };
    for (const Candidate& c : *cands) {
        r -= static_cast<double>(c[c.size() - 1]);
        if (r <= 0) return as_pick(c);
    }
    // Reached only if r is still above zero after all counts are taken off, as when `random`
    // returns 1.5.
    return as_pick(cands->front());
}

// ---------------------------------------------------------------- learning

namespace {

using OverlayKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // (fa, fb, dv)

// Counts of overlay keys in the order the keys were first seen.
struct Counter {
    std::vector<std::pair<OverlayKey, std::int64_t>> entries;
    // Holds positions rather than pointers, because entries moves its elements as it grows.
    std::map<OverlayKey, std::size_t> at;

    void add(const OverlayKey& key) {
        // For a new key, entries.size() is the position that the push below fills, so the map and
        // the list must grow together.
        auto [it, fresh] = at.try_emplace(key, entries.size());
        if (fresh) entries.push_back({key, 0});
        ++entries[it->second].second;
    }

    // The `top` most common keys as candidates, count descending, ties in first-seen order.
    CandidateList pack(std::size_t top) const {
        std::vector<std::pair<OverlayKey, std::int64_t>> sorted = entries;
        // The sort must be stable to keep ties in first-seen order. Counts A 2, B 5, C 2 with top
        // 2 give B, then A.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (sorted.size() > top) sorted.resize(top);
        CandidateList out;
        for (const auto& [key, n] : sorted)
            out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), n});
        return out;
    }
};

// Counters by a key, in the order the keys were first tallied.
template <class K>
struct Tallies {
    std::vector<std::pair<K, Counter>> entries;
    std::map<K, std::size_t> at;

    // The reference holds only until another new key is added, which may move the counters; use it
    // at once.
    Counter& operator[](const K& key) {
        auto [it, fresh] = at.try_emplace(key, entries.size());
        if (fresh) entries.push_back({key, Counter{}});
        return entries[it->second].second;
    }
};

void write_list(std::ostream& out, const CandidateList& list) {
    out << '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out << ", ";
        out << '[';
        for (std::size_t k = 0; k < list[i].size(); ++k) out << (k ? ", " : "") << list[i][k];
        out << ']';
    }
    out << ']';
}

// Keys are written without escaping. Those from build_table consist of digits, commas and minus
// signs, which need none.
void write_object(std::ostream& out, const std::vector<std::pair<std::string, CandidateList>>& entries) {
    out << '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << (i ? ", " : "") << '"' << entries[i].first << "\": ";
        write_list(out, entries[i].second);
    }
    out << '}';
}

}  // namespace

// Writes the members that TransitionTable reads back, with entries in the order they hold, so
// equal statistics give equal text.
std::string Statistics::text() const {
    std::ostringstream out;
    out << "{\"by_ctx\": ";
    write_object(out, by_ctx);
    out << ", \"by_mask\": ";
    write_object(out, by_mask);
    out << ", \"maps\": " << maps << '}';
    return out.str();
}

// Counts each overlay of each readable map twice, once under (base terrain, overlay terrain, mask)
// and once under the mask alone, then keeps the most common of each. A map that fails to open is
// reported when verbose and left out of the count; a failure to list the folder or create the
// output folder throws.
Statistics build_table(const fs::path& maps_dir, const fs::path& out_path, BuildOptions options) {
    std::ostream& out = options.out ? *options.out : std::cout;
    Tallies<std::tuple<int, int, int>> by_ctx;
    Tallies<int> by_mask;
    std::int64_t ok = 0;

    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::directory_iterator it(maps_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".h4c") == 0) paths.push_back((maps_dir / name).string());
    }
    if (ec) throw core::IoError(ec.message() + ": " + core::quote(maps_dir.string()));
    // A folder is listed in no fixed order. Sorting makes the first-seen order, and with it the
    // order of entries and the choice among ties, the same on each run.
    std::sort(paths.begin(), paths.end());  // code-point order of the UTF-8 texts

    for (std::size_t pi = 0; pi < paths.size(); ++pi) {
        const fs::path p = paths[pi];
        std::ostringstream pos;
        pos << "  [" << std::setw(2) << pi + 1 << "/" << paths.size() << "] ";
        std::optional<mapfile::h4c_map::H4CMap> doc;
        try {
            doc.emplace(p);
        } catch (const std::exception& e) {
            if (options.verbose) out << pos.str() << "FAIL " << p.filename().string() << ": " << e.what() << "\n";
            continue;
        }
        ++ok;
        if (!doc->geo) throw core::InternalError("map document without geometry: " + p.string());
        const MapGeometry& geo = *doc->geo;
        for (int level = 0; level < geo.num_levels; ++level) {
            for (const grid::map_geometry::CellTile& cell : geo.iter_cells(level)) {
                const TileRecord& t = doc->tiles.at(static_cast<std::size_t>(cell.index));
                if (t.deltas.empty()) continue;
                // Terrains only: the neighbours' variants play no part in the mask, while the
                // overlay's own variant is counted as part of its key.
                std::array<std::optional<int>, 8> nb;
                for (std::size_t i = 0; i < NB8.size(); ++i) {
                    const auto ni = geo.tile_index(cell.row + NB8[i].r, cell.col + NB8[i].c, level);
                    if (ni) nb[i] = doc->tiles.at(static_cast<std::size_t>(*ni)).base_terrain;
                }
                for (const auto& d : t.deltas) {
                    int mask = 0;
                    // An entry off the diamond is empty and equals no terrain. An overlay terrain
                    // found to the north and east sets bits 1 and 4 of NB8, so the mask is 2 + 16
                    // = 18.
                    for (std::size_t i = 0; i < nb.size(); ++i)
                        if (nb[i] == d.delta_terrain) mask |= 1 << i;
                    const OverlayKey key{d.df_a, d.df_b, d.delta_variant};
                    by_ctx[{t.base_terrain, d.delta_terrain, mask}].add(key);
                    by_mask[mask].add(key);
                }
            }
        }
        if (options.verbose) out << pos.str() << "OK   " << p.filename().string() << std::endl;
    }

    Statistics stats;
    for (const auto& [ctx, counter] : by_ctx.entries) {
        const auto [base, dt, mask] = ctx;
        stats.by_ctx.push_back({std::to_string(base) + "," + std::to_string(dt) + "," + std::to_string(mask),
                                counter.pack(TOP_CANDIDATES)});
    }
    for (const auto& [mask, counter] : by_mask.entries)
        stats.by_mask.push_back({std::to_string(mask), counter.pack(TOP_CANDIDATES)});
    stats.maps = ok;

    // A path without a folder part goes to the working folder.
    const fs::path folder = out_path.parent_path();
    // The error code is tested instead of the return value, which is false also when the folder
    // already exists.
    if (!folder.empty() && (fs::create_directories(folder, ec), ec))
        throw core::IoError(ec.message() + ": " + core::quote(folder.string()));
    core::write_file_atomic(out_path, stats.text());

    if (options.verbose)
        out << "-> " << out_path.string() << "  (" << stats.by_ctx.size() << " contexts, " << stats.by_mask.size()
            << " masks, " << ok << " maps)\n";
    return stats;
}

}  // namespace brimsolt::stages::terrain::terrain_transitions
