// The treasure stage of the step "Scattering treasure": each zone's value budget is spent
// tier by tier (its treasure bands, richest first) on rewards placed in loot pockets or on
// the farthest free spots, with piles of mates, walls and guards, and then value-less
// fillers are scattered over what is left of the zone; one report line per zone.
//
// Also here the stage's working pieces: the candidate pools and the grouped weighted
// picker, the per-zone and map-wide caps with the limit file behind them, the pile spacing
// and the per-zone records handed to the tier filling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "generator/stage.hpp"

namespace brimsolt::authoring::resolve {
struct OverrideTables;
}
namespace brimsolt::data::catalog {
struct SelectionEntry;
}
namespace brimsolt::core {
class Random;
}
namespace brimsolt::placement {
struct FreeGeometry;
struct PlaceOptions;
}  // namespace brimsolt::placement
namespace brimsolt::placement::creature_data {
struct GuardStack;
}

namespace brimsolt::stages::treasure {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;
using TypeSub = std::pair<std::string, std::string>;
// A treasure band as (min value, max value, density).
using Band = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// ---------------------------------------------------------------- tables
// The pickup kinds (the guard stage's list).
const std::set<std::string>& _PICKUP_TYPES();
// Types that always need a guard, besides the once-per-map types.
const std::set<std::string>& _SEAL_ON_CELL_EXTRA();
// Object type -> the group under which the picker draws it; a type without a row is its
// own group.
const core::OrderedMap<std::string, std::string>& TYPE_GROUP_ALIAS();
const std::string& group_of(const std::string& type);

// ---------------------------------------------------------------- pools
struct PoolEntry {
    std::string type;
    std::string subtype;  // "" when the catalogue key has none
    double frequency = 100.0;
    std::int64_t value = 0;  // 0 marks a filler
    friend bool operator==(const PoolEntry&, const PoolEntry&) = default;
};

struct Pick {
    std::string type;
    std::string subtype;
    std::int64_t value = 0;
    friend bool operator==(const Pick&, const Pick&) = default;
};

// The map-wide pools, in the key order of the selection table.
struct Pools {
    std::vector<PoolEntry> pool;
    std::vector<PoolEntry> reward_all;  // value > 0
    std::vector<PoolEntry> filler_all;  // value == 0
    std::vector<PoolEntry> mate_all;    // value > 0, small bodiless pickups
};

// What the map-wide pools are built from.
struct PoolInputs {
    std::set<std::string> safe;          // the pool types
    std::set<std::string> fill_exclude;  // types never used to fill zones
    std::set<TypeSub> lib_ts;            // every (type, subtype) the library holds
    std::set<std::string> banned_arts;   // artifact subtypes the map bans
    std::function<bool(const std::string&, const std::string&)> is_sea;
    std::function<bool(const std::string&, const std::string&)> bodiless_pickup;
};
PoolInputs pool_inputs(const MapState& ctx);
Pools build_pools(const core::OrderedMap<std::string, data::catalog::SelectionEntry>& selection, const PoolInputs& in);
Pools build_pools(const MapState& ctx);

// Template overrides, keyed by "type|subtype" or "type|*".
bool _blocked(const authoring::resolve::OverrideTables& ov, const std::string& t, const std::string& sub);
std::optional<std::int64_t> _ov(const core::OrderedMap<std::string, std::int64_t>& d, const std::string& t,
                                const std::string& sub);
PoolEntry _ovp(const authoring::resolve::OverrideTables& ov, const PoolEntry& p);

// The pools of one zone: blocked entries dropped, overrides applied.
struct ZonePools {
    std::vector<PoolEntry> reward;
    std::vector<PoolEntry> filler;
    std::vector<PoolEntry> mate;
    std::int64_t cheapest_reward = 1;
    std::vector<PoolEntry> cheap_vis;  // unguarded-cheap rewards that are no pickup or prison
};
ZonePools zone_pools(const Pools& pools, const authoring::resolve::OverrideTables& ov, std::int64_t gmin);

// ---------------------------------------------------------------- caps
// Cap key ("type|subtype" or "type|*") -> most objects allowed.
using CapTable = core::OrderedMap<std::string, std::int64_t>;

// The per-zone limits of the limit file in the program folder, read once per process: the
// "max_per_zone" member of "object_limits.json", or of "nexus_max_per_zone.json" when the
// first is absent; empty when neither exists. A file that exists but cannot be read, or
// whose limits are not an object of whole numbers, is an error naming the file (and nothing
// is cached, so a later call reads again).
const CapTable& max_per_zone();

// (type, subtype) order, also between a stored pair and a pair of views, so that a tally is
// looked up without copying the two texts.
struct TypeSubLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const std::string_view af = a.first, bf = b.first;
        if (af != bf) return af < bf;
        return std::string_view(a.second) < std::string_view(b.second);
    }
};
using TypeSubView = std::pair<std::string_view, std::string_view>;

// Objects taken in one zone, by (type, subtype).
using UsedTally = std::map<TypeSub, std::int64_t, TypeSubLess>;
// Objects taken in the whole treasure pass, by type and by (type, subtype); `changes`
// counts the objects counted, so that a cached answer can tell the tally moved.
struct OnMapTally {
    std::map<std::string, std::int64_t, std::less<>> by_type;
    std::map<TypeSub, std::int64_t, TypeSubLess> by_pair;
    std::uint64_t changes = 0;
};
void _count_on_map(OnMapTally& counter, const std::string& t, const std::string& sub);

// Whether one more object of a kind may go into the zone and onto the map. It owns nothing:
// the tallies and tables belong to the stage. The limits of a kind are read from the tables
// at its first question and kept, so the tables must not change while the caps are in use.
// Answers are kept too, until `took` counts an object of the same type (or, for a kind with
// a map-wide limit, until the map tally moves): the zone tally changes only through `took`.
class Caps {
public:
    Caps(UsedTally& used, const CapTable& zone_cap, const CapTable& map_cap, OnMapTally& on_map)
        : used(used), on_map(on_map), zone_cap_(zone_cap), map_cap_(map_cap) {}
    // Its kinds point into its own type counts.
    Caps(const Caps&) = delete;
    Caps& operator=(const Caps&) = delete;
    bool ok(const std::string& t, const std::string& s) const;
    // Counts one placed object, whether or not `ok` was asked.
    void took(const std::string& t, const std::string& sub);

    // A kind's record, for a caller that asks about one kind many times: `kind` finds (or
    // makes) it once, `ok` on it answers as `ok` on its type and subtype. A record keeps its
    // place while the caps live.
    struct Kind;
    Kind& kind(const std::string& t, const std::string& s) const;
    bool ok(Kind& k) const;

    UsedTally& used;
    OnMapTally& on_map;

private:
    // The limits of one kind in the tables (9999 in the zone when none).
    struct Limits {
        std::int64_t zone_pair = 9999;
        std::optional<std::int64_t> zone_type, map_pair, map_type;
    };
    // Per type: the objects `took` counted through these caps.
    struct TypeCount {
        std::uint64_t took = 0;
    };
public:
    // Per kind: its limits and its last answer, with the counts it was given at.
    struct Kind {
        const TypeSub* key = nullptr;  // the kind's (type, subtype)
        Limits limits;
        const TypeCount* type = nullptr;
        bool answer = false;
        bool known = false;
        std::uint64_t type_took = 0;
        std::uint64_t map_changes = 0;
    };

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    struct PairHash {
        using is_transparent = void;
        template <class P>
        std::size_t operator()(const P& p) const {
            const std::size_t a = std::hash<std::string_view>{}(std::string_view(p.first));
            const std::size_t b = std::hash<std::string_view>{}(std::string_view(p.second));
            return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
        }
    };
    struct PairEq {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return std::string_view(a.first) == std::string_view(b.first) &&
                   std::string_view(a.second) == std::string_view(b.second);
        }
    };
    bool answer(const Kind& k, const std::string& t, const std::string& s) const;

    const CapTable& zone_cap_;
    const CapTable& map_cap_;
    mutable std::unordered_map<TypeSub, Kind, PairHash, PairEq> kinds_;
    mutable std::unordered_map<std::string, TypeCount, TextHash, std::equal_to<>> types_;
};

// ---------------------------------------------------------------- spot supply
// The farthest-first supply of one zone's anchor cells, as the fill uses it.
class SpotSupply {
public:
    virtual ~SpotSupply() = default;
    // The queued cell farthest from every recorded centre that is at least `min_dist` from
    // them, not one of the no-go cells the supply was made with, not occupied and whose
    // footprint is free; it leaves the queue.
    virtual std::optional<Cell> take_free(MapState& ctx, const placement::FreeGeometry& geom, const ZoneId& region,
                                          bool avoid_clear, double min_dist) = 0;
    // Gives back a cell a draw returned and that was not used.
    virtual void requeue(Cell cell) = 0;
    // Records a placed centre.
    virtual void mark_placed(Cell cell) = 0;
};

// The centres of the piles of one zone in a bucket grid, testing the square spacing of a
// band; every centre added is recorded in the zone's spot supply too.
class PileSpacing {
public:
    // `spacings` are the band spacings (at least one); the bucket edge is larger than each.
    PileSpacing(const std::vector<double>& spacings, SpotSupply& supply);
    // No centre lies less than `sp` away in both row and column.
    bool free(int r, int c, double sp) const;
    void add(Cell spot);
    int bucket() const { return bucket_; }

private:
    std::map<std::pair<int, int>, std::vector<Cell>> grid_;
    int bucket_ = 8;
    SpotSupply& supply_;
};

// ---------------------------------------------------------------- picking
// The zone's grouped weighted picker and dwelling filter, bound to the zone's data.
class ZonePicker {
public:
    ZonePicker(core::Random& rng, const std::set<TypeSub>& placed_unique, const std::set<std::string>& unique_once,
               double pen, const UsedTally& used, std::optional<std::set<std::string>> dw_allowed)
        : rng_(rng), placed_unique_(placed_unique), unique_once_(unique_once), pen_(pen), used_(used),
          dw_allowed_(std::move(dw_allowed)) {}
    // The frequency (1.0 for 0), divided by the penalty once per object of the kind already
    // taken in the zone when the penalty exceeds 1.
    double entry_weight(const PoolEntry& p) const;
    bool dw_ok(const std::string& t, const std::string& s) const;
    // Draws a group by the mean weight of its members, then a member; two draws for any
    // non-empty list, none for an empty one.
    std::optional<Pick> pick_in(const std::vector<PoolEntry>& cands) const;
    // The same draw over entries given by address.
    std::optional<Pick> pick_among(const std::vector<const PoolEntry*>& cands) const;

private:
    template <class Cands, class At>
    std::optional<Pick> pick_from(const Cands& cands, At at) const;
    std::int64_t used_count(const PoolEntry& p) const;
    core::Random& rng_;
    const std::set<TypeSub>& placed_unique_;
    const std::set<std::string>& unique_once_;
    double pen_;
    const UsedTally& used_;
    std::optional<std::set<std::string>> dw_allowed_;
    // pick_in's groups (name, members), kept between draws for their room.
    mutable std::vector<std::pair<std::string_view, std::vector<const PoolEntry*>>> groups_;
};

// ---------------------------------------------------------------- zone records
// The running counters of one zone's fill.
struct ZoneFill {
    std::int64_t added = 0;
    std::int64_t placed = 0;
    std::int64_t npiles = 0;
    std::int64_t mates = 0;
    std::int64_t n_double = 0;
    std::int64_t n_triple = 0;
    std::int64_t n_big = 0;
    std::size_t di = 0;  // next cell of the deep pool
};

// Everything the tier filling of one zone is given.
struct ZoneFillCtx {
    bool _BAND_SELECT = true;
    std::map<Band, std::int64_t> _counts;
    std::map<Band, double> _tier_budget;
    std::vector<Band> _tiers;  // richest first
    std::map<Band, double> band_sp;
    std::int64_t budget = 0;
    std::vector<PoolEntry> cheap_vis;
    std::int64_t cheapest_reward = 1;
    std::vector<Cell> deep_pool;
    std::int64_t gmin = 0;
    std::vector<Cell> guard_pts;
    CellSet ngc;
    std::vector<PoolEntry> pool_mate;
    std::vector<PoolEntry> pool_reward;
    SpotSupply* supply = nullptr;
    // Dry cells the sea cut off from their land (TreasureStage::cut_off_land): no object there.
    const CellSet* cut_off = nullptr;
    PileSpacing* spacing = nullptr;
    Caps* caps = nullptr;
    std::function<bool(const std::string&, const std::string&)> dw_ok;
    std::function<std::optional<Pick>(const std::vector<const PoolEntry*>&)> pick_in;
    // Per entry of pool_reward, pool_mate and cheap_vis: its caps record and the dwelling
    // filter's answer (-1 not asked yet), made at the first question about the entry. The
    // pools, the caps and the filter stay as they are during a fill.
    struct EntryCheck {
        Caps::Kind* kind = nullptr;
        int dw = -1;
    };
    std::vector<EntryCheck> reward_checks, mate_checks, cheap_checks;
};

// The tier plan of a zone: tiers richest first (stable), planned counts, tier budgets.
struct TierPlan {
    std::vector<Band> tiers;
    std::map<Band, std::int64_t> counts;
    std::map<Band, double> asks;
    double ask_total = 1.0;
    std::map<Band, double> tier_budget;
};
inline constexpr std::int64_t DENSITY_CONSTANT = 400;
TierPlan tier_plan(const std::vector<Band>& ranges, std::int64_t zone_cells, std::int64_t budget);

// The zone's report line, without its line end.
std::string report_line(const ZoneId& z, const ZoneFill& fill, std::int64_t fill_n, std::size_t kinds,
                        std::int64_t budget);

// ---------------------------------------------------------------- the stage
class TreasureStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Scattering treasure";
    static constexpr std::optional<std::string_view> GATE = "treasure";
    std::string_view name() const override { return "treasure"; }
    void run(MapState& ctx) override;
    // Spends the zone's budget tier by tier.
    void _fill_zone_tiers(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill);

    ~TreasureStage() override = default;

    // What the pocket search found: the reward's cell and its corridor to the skeleton.
    struct Pocket {
        Cell spot;
        Cell gap;
        std::vector<Cell> spur;
    };

protected:
    // ---- the services the stage reaches; tests put doubles here.
    virtual std::unique_ptr<SpotSupply> make_supply(MapState& ctx, const std::vector<Cell>& cells,
                                                    const std::vector<Cell>& seeds, const CellSet& no_go);
    virtual bool visit_rules_ok(MapState& ctx, Cell spot, const std::string& t, const std::string& sub);
    virtual std::vector<Cell> zone_deep_cells(MapState& ctx, const ZoneId& z);
    virtual std::vector<Cell> carve_straight_spur(MapState& ctx, Cell loot, std::optional<Cell> prefer);
    virtual std::pair<std::optional<Cell>, std::vector<Cell>> wallable_mate(MapState& ctx,
                                                                            const std::vector<Cell>& cluster,
                                                                            const ZoneId& z, const CellSet& forbid);
    virtual bool wall_cells(MapState& ctx, const std::vector<Cell>& cells, const ZoneId& z);
    virtual bool place(MapState& ctx, const std::string& type, int r, int c, const placement::PlaceOptions& options);
    virtual std::int64_t zone_min_guarded(MapState& ctx, const ZoneId& z);
    virtual void register_guard(MapState& ctx, Cell anchor, double value, const ZoneId& z);
    virtual std::vector<placement::creature_data::GuardStack> guard_stacks(MapState& ctx, double value, const ZoneId& z,
                                                                int* level);
    // The footprint cells of a kind relative to its anchor (fails for an unknown kind).
    virtual std::vector<Cell> footprint(const std::string& t, const std::string& sub);

private:
    struct Attempt;
    enum class Outcome { END_TIER, STALL, DONE };
    Outcome attempt(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill, const Band& tier);
    std::optional<Pocket> pocket_search(MapState& ctx, ZoneFillCtx& zc, ZoneFill& fill, bool is_prison, double sp);
    void add_extras(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill, Cell spot);
    void pile_walls_guard(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill, Attempt& a);
    void undo_spur(MapState& ctx, const std::vector<Cell>& spur);
    void fill_zone(MapState& ctx, const ZoneId& z, const Pools& pools, OnMapTally& placed_on_map);
    // The cells of zone z in region-map order, from one walk over the region map a run (the
    // stage changes no region).
    const std::vector<Cell>& zone_cells(MapState& ctx, const ZoneId& z);
public:
    // The dry zone cells the sea cuts off from their land: the pieces of dry zone ground (by
    // the walker's step rule) that hold no cell of the walkable skeleton and are no zone's
    // largest piece. Nothing stands there that a hero of a land-joined zone could walk to, so
    // no spot is taken there. Empty on a map without water; worked out once a run.
    const CellSet& cut_off_land(MapState& ctx);

private:
    std::optional<generator::ZoneMap<std::vector<Cell>>> zone_cells_;
    std::optional<CellSet> cut_off_;
    // The visit offset of the kind visit_rules_ok asked about last (a kind's offset is fixed).
    struct KindOffset {
        std::string type, subtype;
        Cell offset;
    };
    std::optional<KindOffset> visit_offset_;
};

namespace detail {
// The limits read from `folder` as max_per_zone reads them (uncached).
CapTable read_limits(const std::filesystem::path& folder);
// Forgets the cached limits (tests).
void reset_limits();
}  // namespace detail

// The step's entry point: runs a new TreasureStage on the context.
void stage_treasure(generator::MapState& ctx);

}  // namespace brimsolt::stages::treasure
