// The treasure stage's tables, pools, picker, caps, limit file, pile spacing, tier plan and
// report line.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

#include "authoring/resolve.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "data/rmg_data.hpp"
#include "domain/template.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {

// ---------------------------------------------------------------- tables

const std::set<std::string>& _PICKUP_TYPES() {
    // A static local is built on the first call and shared afterwards, so other static
    // initialisers can use the table whatever the start-up order. In this file zone_pools reads it
    // to keep these types out of cheap_vis.
    static const std::set<std::string> t{"random_artifact", "campfire",    "magic_gem", "parchment", "scroll",
                                         "medicine_wagon",  "material_pile", "corpse",  "random_material_pile",
                                         "treasure",        "random_potion", "prison",  "pandoras_box", "artifact"};
    return t;
}

const std::set<std::string>& _SEAL_ON_CELL_EXTRA() {
    static const std::set<std::string> t{"parchment", "pandoras_box", "scroll"};
    return t;
}

// Maps a type to the group it shares in the picker's first draw. Only types that join another name
// are listed; a type without a row forms a group under its own name, so "treasure" needs none
// although "campfire", "corpse" and "medicine_wagon" join it.
const core::OrderedMap<std::string, std::string>& TYPE_GROUP_ALIAS() {
    static const core::OrderedMap<std::string, std::string> t{
        {"parchment", "scroll"},          {"medicine_wagon", "treasure"},
        {"pathfinder", "movement_booster"}, {"clover_field", "moral_luck"},
        {"faerie_ring", "moral_luck"},    {"rainbow", "moral_luck"},
        {"temple", "moral_luck"},         {"blattner_stone", "moral_luck"},
        {"idol_of_fortune", "moral_luck"}, {"campfire", "treasure"},
        {"corpse", "treasure"},           {"windmill", "weekly_material_generator"},
        {"arena", "stat_boost"},          {"magic_gem", "stat_boost"},
        {"mercenary_camp", "stat_boost"}, {"training_grounds", "stat_boost"},
        {"coliseum", "creature_bank"},    {"academy", "experience"},
        {"sphinx", "experience"},         {"tree_of_knowledge", "experience"},
        {"sacred_grove", "fountain"}};
    return t;
}

// Returns a reference either into the alias table or to the argument itself. The argument must
// therefore outlive the result: pick_from keeps a view of it, which would dangle if a temporary
// string were passed in.
const std::string& group_of(const std::string& type) {
    auto it = TYPE_GROUP_ALIAS().find(type);
    return it == TYPE_GROUP_ALIAS().end() ? type : it->second;
}

// ---------------------------------------------------------------- pools

namespace {

// Types that zone_pools may still offer as rewards but never as mates; build_pools tests this set
// only when filling mate_all.
const std::set<std::string> MATE_EXCLUDE_{"magic_gem", "corpse", "campfire"};

// Builds the "type|subtype" form that the selection table, the overrides and the caps share as
// their key. The companion below builds "type|*", which stands for every subtype of a type.
std::string key_of(const std::string& t, const std::string& sub) { return t + "|" + sub; }
std::string all_of(const std::string& t) { return t + "|*"; }

double json_number(const core::Json& v, double fallback) {
    return v.is_number() ? v.get<double>() : fallback;
}

}  // namespace

// Gathers from the map state everything build_pools filters by, so that the other overload can run
// on plain inputs without a MapState. Without a library lib_ts stays empty, and build_pools then
// rejects every entry, since each must be found there.
PoolInputs pool_inputs(const MapState& ctx) {
    PoolInputs in;
    for (const std::string& t : ctx.SAFE_VARIETY_TYPES()) in.safe.insert(t);
    in.safe.insert({"treasure", "artifact", "seers_hut"});
    for (const std::string& t : ctx.FREE_LOOT_TYPES()) in.safe.insert(t);
    in.fill_exclude = ctx.FILL_EXCLUDE_();
    if (ctx.lib) {
        for (const auto& [type, entries] : ctx.lib->by_type)
            for (const auto& e : entries) in.lib_ts.emplace(e->type, e->subtype);
    }
    if (ctx.banned_artifact_subtypes) in.banned_arts = *ctx.banned_artifact_subtypes;
    // Only type and subtype are set on the probe, so the sea test here depends on nothing else
    // that a library entry holds.
    in.is_sea = [](const std::string& t, const std::string& s) {
        mapfile::template_lib::LibEntry probe;
        probe.type = t;
        probe.subtype = s;
        return mapfile::template_lib::is_sea(probe);
    };
    in.bodiless_pickup = [](const std::string& t, const std::string& s) { return data::catalog::is_bodiless_pickup(t, s); };
    return in;
}

// Filters the selection into one pool, then sorts that pool into rewards, fillers and mates. An
// entry must pass every test in the loop, and the order of the selection is kept in all the lists,
// which matters because the picker's draws go by position.
Pools build_pools(const core::OrderedMap<std::string, data::catalog::SelectionEntry>& selection, const PoolInputs& in) {
    Pools out;
    for (const auto& [key, rec] : selection) {
        // A key without a bar is taken whole as the type, with an empty subtype.
        const auto bar = key.find('|');
        const std::string type = key.substr(0, bar);
        const std::string subtype = bar == std::string::npos ? std::string() : key.substr(bar + 1);
        if (!in.safe.contains(type)) continue;
        if (in.fill_exclude.contains(type)) continue;
        if (!in.lib_ts.contains({type, subtype})) continue;
        // Only an explicit false switches an entry off; a missing or non-boolean flag counts as
        // enabled.
        if (rec.enabled.is_boolean() && !rec.enabled.get<bool>()) continue;
        if (type == "artifact" && in.banned_arts.contains(subtype)) continue;
        if (in.is_sea && in.is_sea(type, subtype)) continue;
        double freq = json_number(rec.frequency, 0.0);
        // A frequency that is zero, missing or not a number becomes 100, so an entry cannot be
        // switched off through its frequency here.
        if (freq == 0.0) freq = 100.0;
        // The cast drops the fraction, and this happens before the split below: a value of 0.5
        // becomes 0 and makes the entry a filler, while 1500.9 becomes 1500 and stays a reward.
        const auto value = static_cast<std::int64_t>(json_number(rec.value, 0.0));
        out.pool.push_back({type, subtype, freq, value});
    }
    // A negative value stays in the pool but reaches none of the three lists. Mates are a subset
    // of the rewards, and without a bodiless_pickup test there are none.
    for (const PoolEntry& p : out.pool) {
        if (p.value > 0) out.reward_all.push_back(p);
        if (p.value == 0) out.filler_all.push_back(p);
        if (p.value > 0 && !MATE_EXCLUDE_.contains(p.type) && in.bodiless_pickup &&
            in.bodiless_pickup(p.type, p.subtype))
            out.mate_all.push_back(p);
    }
    return out;
}

Pools build_pools(const MapState& ctx) { return build_pools(data::catalog::SELECTION(), pool_inputs(ctx)); }

bool _blocked(const authoring::resolve::OverrideTables& ov, const std::string& t, const std::string& sub) {
    return ov.blocked.contains(all_of(t)) || ov.blocked.contains(key_of(t, sub));
}

// The exact key wins over the wildcard. With "artifact|*" at 500 and "artifact|7" at 900, subtype
// 7 gets 900 and every other artifact 500. An empty result means no override, which differs from
// an override of 0.
std::optional<std::int64_t> _ov(const core::OrderedMap<std::string, std::int64_t>& d, const std::string& t,
                                const std::string& sub) {
    if (auto it = d.find(key_of(t, sub)); it != d.end()) return it->second;
    if (auto it = d.find(all_of(t)); it != d.end()) return it->second;
    return std::nullopt;
}

// Works on a copy, because the shared pools serve every zone and must keep their own numbers.
PoolEntry _ovp(const authoring::resolve::OverrideTables& ov, const PoolEntry& p) {
    PoolEntry out = p;
    if (auto f = _ov(ov.freq, p.type, p.subtype)) out.frequency = static_cast<double>(*f);
    if (auto v = _ov(ov.value, p.type, p.subtype)) out.value = *v;
    return out;
}

// Applies one zone's blocks and overrides to the shared lists. Which list an entry belongs to was
// settled by its original value, so an override changes the value but does not move the entry
// between rewards and fillers.
ZonePools zone_pools(const Pools& pools, const authoring::resolve::OverrideTables& ov, std::int64_t gmin) {
    ZonePools z;
    auto narrow = [&](const std::vector<PoolEntry>& all, std::vector<PoolEntry>& into) {
        for (const PoolEntry& p : all)
            if (!_blocked(ov, p.type, p.subtype)) into.push_back(_ovp(ov, p));
    };
    narrow(pools.reward_all, z.reward);
    narrow(pools.filler_all, z.filler);
    narrow(pools.mate_all, z.mate);
    // The minimum uses the overridden values. With no rewards left, cheapest_reward keeps the
    // default it was constructed with.
    if (!z.reward.empty()) {
        z.cheapest_reward = z.reward.front().value;
        for (const PoolEntry& p : z.reward) z.cheapest_reward = std::min(z.cheapest_reward, p.value);
    }
    for (const PoolEntry& p : z.reward)
        if (p.value <= gmin && !_PICKUP_TYPES().contains(p.type) && p.type != "prison") z.cheap_vis.push_back(p);
    return z;
}

// ---------------------------------------------------------------- picking

std::int64_t ZonePicker::used_count(const PoolEntry& p) const {
    auto it = used_.find(TypeSubView{p.type, p.subtype});
    return it == used_.end() ? 0 : it->second;
}

// Frequency divided by pen_ to the power of the times this kind was used: frequency 100, pen_ 2
// and three uses give 100 / 8 = 12.5. A pen_ of 1 or less turns the penalty off, and a zero or NaN
// frequency counts as 1.
double ZonePicker::entry_weight(const PoolEntry& p) const {
    double f = p.frequency;
    if (f == 0.0 || std::isnan(f)) f = 1.0;
    if (pen_ > 1.0) {
        // A kind not taken yet keeps its frequency (f / pen^0 is f).
        const std::int64_t n = used_.empty() ? 0 : used_count(p);
        if (n != 0) f = f / std::pow(pen_, static_cast<double>(n));
    }
    return f;
}

// The restriction concerns creature dwellings alone, and only when an allowed set is given;
// everything else passes.
bool ZonePicker::dw_ok(const std::string& t, const std::string& s) const {
    return !dw_allowed_ || t != "creature_dwelling" || dw_allowed_->contains(s);
}

std::optional<Pick> ZonePicker::pick_in(const std::vector<PoolEntry>& cands) const {
    return pick_from(cands, [](const PoolEntry& p) { return &p; });
}

std::optional<Pick> ZonePicker::pick_among(const std::vector<const PoolEntry*>& cands) const {
    return pick_from(cands, [](const PoolEntry* p) { return p; });
}

// Draws twice: first a group, weighted by the mean weight of its members, then a member within it.
// The mean keeps large groups from winning by size: three entries of weight 100 against a single
// one of 50 give odds of 2 to 1, not 6 to 1. It refills groups_ although it is const, so two draws
// on one picker must not overlap.
template <class Cands, class At>
std::optional<Pick> ZonePicker::pick_from(const Cands& cands, At at) const {
    if (cands.empty()) return std::nullopt;
    // The groups in the order of their first member, in buffers kept between draws. Members of
    // a group mostly come one after another, so the search starts at the last group found.
    std::size_t n_groups = 0, last = 0;
    const std::string* last_type = nullptr;  // runs of one type share the group name
    std::string_view name;
    for (const auto& item : cands) {
        const PoolEntry& p = *at(item);
        if (!last_type || *last_type != p.type) {
            name = group_of(p.type);
            last_type = &p.type;
        }
        std::size_t g = last;
        // The bound check comes first because slots at or beyond n_groups still hold names and
        // pointers from an earlier draw, or do not exist yet.
        if (g >= n_groups || groups_[g].first != name) {
            g = 0;
            while (g < n_groups && groups_[g].first != name) ++g;
            if (g == n_groups) {
                // The buffer grows only when every slot is taken; otherwise an old slot is renamed
                // and cleared, which keeps its allocated memory. Pointers left in unused slots are
                // not read.
                if (groups_.size() == n_groups) groups_.emplace_back();
                groups_[g].first = name;
                groups_[g].second.clear();
                ++n_groups;
            }
        }
        groups_[g].second.push_back(&p);
        last = g;
    }

    std::vector<double> gw;
    gw.reserve(n_groups);
    double gsum = 0.0;
    for (std::size_t g = 0; g < n_groups; ++g) {
        const std::vector<const PoolEntry*>& members = groups_[g].second;
        double s = 0.0;
        for (const PoolEntry* p : members) s += entry_weight(*p);
        // The divisor is at least 1, since a group is created only when an entry is about to be
        // added to it.
        gw.push_back(s / static_cast<double>(members.size()));
        gsum += gw.back();
    }
    // Written as a negation so that a NaN sum is caught as well as zero. All groups then get equal
    // weight; strong penalties can push weights down to zero.
    if (!(gsum > 0.0)) std::fill(gw.begin(), gw.end(), 1.0);
    const std::size_t gi = rng_.choices_index(gw, 1).front();
    const std::vector<const PoolEntry*>& group = groups_[gi].second;

    std::vector<const PoolEntry*> members;
    // Leaves out kinds that may be placed once and already are. If that empties the group, the
    // whole group is used again, so a non-empty candidate list always yields a pick.
    for (const PoolEntry* p : group)
        if (!(unique_once_.contains(p->type) && placed_unique_.contains({p->type, p->subtype}))) members.push_back(p);
    if (members.empty()) members = group;
    // Without a penalty the weights ignore past use, so unused kinds are preferred here instead,
    // and used ones return only when the group has no fresh member. With a penalty, entry_weight
    // already does this gradually.
    if (!(pen_ > 1.0)) {
        std::vector<const PoolEntry*> fresh;
        for (const PoolEntry* p : members)
            if (used_count(*p) == 0) fresh.push_back(p);
        if (!fresh.empty()) members = std::move(fresh);
    }
    std::vector<double> mw;
    double msum = 0.0;
    for (const PoolEntry* p : members) {
        mw.push_back(entry_weight(*p));
        msum += mw.back();
    }
    if (!(msum > 0.0)) std::fill(mw.begin(), mw.end(), 1.0);
    const PoolEntry& chosen = *members[rng_.choices_index(mw, 1).front()];
    // The draw itself raises no count, so a caller may still discard the result.
    return Pick{chosen.type, chosen.subtype, chosen.value};
}

// ---------------------------------------------------------------- caps

namespace {

std::int64_t lookup(const std::map<TypeSub, std::int64_t, TypeSubLess>& m, const TypeSubView& k) {
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
}

// Whole-number limits of one parsed limit file; anything else is refused, naming the file.
CapTable limits_of(const core::Json& doc, const std::filesystem::path& path) {
    const auto bad = [&](const std::string& what) {
        return core::ValueError("object limits " + path.string() + ": " + what);
    };
    if (!doc.is_object()) throw bad("the file is not a JSON object");
    CapTable out;
    auto it = doc.find("max_per_zone");
    // A file without "max_per_zone" is valid and simply sets no limits.
    if (it == doc.end()) return out;
    if (!it->is_object()) throw bad("\"max_per_zone\" is not an object");
    for (const auto& [key, v] : it->items()) {
        if (v.is_number_integer()) {
            // Whole numbers written as floats are accepted too: 3.0 becomes 3, while 2.5 is
            // refused below.
            out.insert_or_assign(key, v.get<std::int64_t>());
        } else if (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>()) {
            out.insert_or_assign(key, static_cast<std::int64_t>(v.get<double>()));
        } else {
            throw bad("the limit of \"" + key + "\" is not a whole number");
        }
    }
    return out;
}

// Guards MAX_PER_ZONE_, where an empty optional means "not read yet". A file without limits leaves
// an empty table instead, so it is not read again.
std::mutex limits_mutex_;
std::optional<CapTable> MAX_PER_ZONE_;

}  // namespace

// Both tallies and the change number must move together: Caps::ok compares changes to decide
// whether a remembered answer still holds, so a count raised elsewhere would go unnoticed.
void _count_on_map(OnMapTally& counter, const std::string& t, const std::string& sub) {
    if (auto it = counter.by_type.find(t); it != counter.by_type.end()) ++it->second;
    else counter.by_type.emplace(t, 1);
    if (auto it = counter.by_pair.find(TypeSubView{t, sub}); it != counter.by_pair.end()) ++it->second;
    else counter.by_pair.emplace(TypeSub{t, sub}, 1);
    ++counter.changes;
}

// Looks up the four limits of a kind once and remembers them, so later edits to the cap tables do
// not reach a kind already asked about. A pair without its own zone limit gets 9999; the other
// three stay empty when unset.
Caps::Kind& Caps::kind(const std::string& t, const std::string& s) const {
    if (const auto it = kinds_.find(TypeSubView{t, s}); it != kinds_.end()) return it->second;
    Kind k;
    Limits& l = k.limits;
    l.zone_pair = zone_cap_.get(key_of(t, s), 9999);
    if (auto it = zone_cap_.find(all_of(t)); it != zone_cap_.end()) l.zone_type = it->second;
    if (auto it = map_cap_.find(key_of(t, s)); it != map_cap_.end()) l.map_pair = it->second;
    if (auto it = map_cap_.find(all_of(t)); it != map_cap_.end()) l.map_type = it->second;
    // All subtypes of a type point to the same counter, so taking one of them outdates the
    // remembered answers of its siblings too.
    auto type = types_.find(std::string_view(t));
    if (type == types_.end()) type = types_.emplace(t, TypeCount{}).first;
    k.type = &type->second;  // nodes keep their place when the table grows
    const auto placed = kinds_.emplace(TypeSub{t, s}, k).first;
    // The key can be linked only after insertion, because it must point to the copy that lives in
    // the table.
    placed->second.key = &placed->first;
    return placed->second;
}

// Works the answer out from the current counts. Reaching a limit already refuses, so a limit of 0
// bars the kind from the start.
bool Caps::answer(const Kind& k, const std::string& t, const std::string& s) const {
    const Limits& l = k.limits;
    if (lookup(used, TypeSubView{t, s}) >= l.zone_pair) return false;
    if (l.zone_type) {
        std::int64_t sum = 0;
        // An empty subtype sorts first, so the walk starts at the type's first entry and stops at
        // the next type. Two of one subtype and one of another add up to 3, which exhausts a type
        // limit of 3.
        for (auto u = used.lower_bound(TypeSubView{t, std::string_view()}); u != used.end() && u->first.first == t;
             ++u)
            sum += u->second;
        if (sum >= *l.zone_type) return false;
    }
    if (l.map_pair && lookup(on_map.by_pair, TypeSubView{t, s}) >= *l.map_pair) return false;
    if (l.map_type) {
        auto n = on_map.by_type.find(t);
        if ((n == on_map.by_type.end() ? 0 : n->second) >= *l.map_type) return false;
    }
    return true;
}

bool Caps::ok(const std::string& t, const std::string& s) const { return ok(kind(t, s)); }

bool Caps::ok(Kind& k) const {
    const std::string& t = k.key->first;
    const std::string& s = k.key->second;
    const bool on_map_limit = k.limits.map_pair || k.limits.map_type;
    // The remembered answer holds while nothing of this type was taken in the zone and, if a map
    // limit applies, nothing was counted on the map. Kinds without map limits skip that second
    // test and so keep their answer through unrelated map changes.
    if (k.known && k.type_took == k.type->took && (!on_map_limit || k.map_changes == on_map.changes)) return k.answer;
    k.answer = answer(k, t, s);
    k.known = true;
    k.type_took = k.type->took;
    k.map_changes = on_map.changes;
    return k.answer;
}

// Zone counts must go up through here, since raising used directly would leave remembered answers
// stale.
void Caps::took(const std::string& t, const std::string& sub) {
    if (auto it = used.find(TypeSubView{t, sub}); it != used.end()) ++it->second;
    else used.emplace(TypeSub{t, sub}, 1);
    _count_on_map(on_map, t, sub);
    // A type missing from types_ was never asked about, so it has no remembered answer to outdate.
    if (auto it = types_.find(std::string_view(t)); it != types_.end()) ++it->second.took;
}

// The first file that exists decides alone: the two are not merged, and a broken first file raises
// an error instead of falling through to the second. With neither present the table is empty.
CapTable detail::read_limits(const std::filesystem::path& folder) {
    for (const char* name : {"object_limits.json", "nexus_max_per_zone.json"}) {
        const std::filesystem::path path = folder / name;
        if (!data::rmg_data::exists(path)) continue;
        core::Json doc;
        // Both handlers rethrow the same kind of error with the path added, so callers can still
        // tell an unreadable file from bad content.
        try {
            doc = data::rmg_data::read_json(path);
        } catch (const core::IoError& e) {
            throw core::IoError("object limits " + path.string() + ": cannot be read: " + e.what());
        } catch (const core::ValueError& e) {
            throw core::ValueError("object limits " + path.string() + ": " + e.what());
        }
        return limits_of(doc, path);
    }
    return {};
}

// Destroys the table that max_per_zone hands out by reference, so no caller may still hold that
// reference. The next call reads the file again.
void detail::reset_limits() {
    std::lock_guard lock(limits_mutex_);
    MAX_PER_ZONE_.reset();
}

// Reads the file on the first call only. If reading throws, the optional stays empty and the next
// call tries again. The lock covers the loading, not the later use of the returned reference.
const CapTable& max_per_zone() {
    std::lock_guard lock(limits_mutex_);
    if (!MAX_PER_ZONE_) MAX_PER_ZONE_ = detail::read_limits(core::program_dir());
    return *MAX_PER_ZONE_;
}

// ---------------------------------------------------------------- pile spacing

PileSpacing::PileSpacing(const std::vector<double>& spacings, SpotSupply& supply) : supply_(supply) {
    if (spacings.empty()) throw core::InternalError("pile spacing: a zone without treasure bands has no spacing");
    const double largest = *std::max_element(spacings.begin(), spacings.end());
    // Buckets are wider than the largest spacing, so two spots closer than any spacing lie in the
    // same or adjacent buckets. A largest spacing of 12.0 gives 13, and 7.5 gives the minimum of
    // 8.
    bucket_ = std::max(8, static_cast<int>(std::floor(largest)) + 1);
}

// Checks the nine buckets around the spot, which is enough only while sp does not exceed the
// largest spacing given to the constructor.
bool PileSpacing::free(int r, int c, double sp) const {
    // Floor division keeps buckets equally wide below zero: with a width of 8, row -1 falls in
    // bucket -1, where plain division would put it in bucket 0.
    const auto br = static_cast<int>(core::floordiv(std::int64_t{r}, std::int64_t{bucket_}));
    const auto bc = static_cast<int>(core::floordiv(std::int64_t{c}, std::int64_t{bucket_}));
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            auto it = grid_.find({br + dr, bc + dc});
            if (it == grid_.end()) continue;
            for (const Cell& p : it->second) {
                const double drow = r - p.r;
                const double dcol = c - p.c;
                // The blocked area is a square with open edges. With sp 5 and a pile at (10, 10),
                // the spot (14, 14) is refused and (15, 10) is free.
                if (-sp < drow && drow < sp && -sp < dcol && dcol < sp) return false;
            }
        }
    }
    return true;
}

// Records the spot without testing it, so free has to be asked first. The bucket formula must
// match the one in free, or placed piles would not be found.
void PileSpacing::add(Cell spot) {
    const auto br = static_cast<int>(core::floordiv(std::int64_t{spot.r}, std::int64_t{bucket_}));
    const auto bc = static_cast<int>(core::floordiv(std::int64_t{spot.c}, std::int64_t{bucket_}));
    grid_[{br, bc}].push_back(spot);
    supply_.mark_placed(spot);
}

// ---------------------------------------------------------------- tier plan and report

TierPlan tier_plan(const std::vector<Band>& ranges, std::int64_t zone_cells, std::int64_t budget) {
    TierPlan plan;
    plan.tiers = ranges;
    // Highest upper bound first; the stable sort keeps bands with equal upper bounds in the order
    // they were given.
    std::stable_sort(plan.tiers.begin(), plan.tiers.end(),
                     [](const Band& a, const Band& b) { return std::get<1>(a) > std::get<1>(b); });
    double total = 0.0;
    for (const Band& b : ranges) {
        const auto [mn, mx, density] = b;
        // Products and sums of template values in a wider type, so that none overflows.
        const core::WideInt cells_density = core::WideInt{zone_cells} * density;
        core::WideInt per = cells_density / DENSITY_CONSTANT;
        if (cells_density % DENSITY_CONSTANT < 0) per -= 1;  // rounded down
        // Every band gets at least one pile, even where the zone is small or the density zero or
        // negative.
        const auto count = static_cast<std::int64_t>(std::clamp<core::WideInt>(per, 1, INT64_MAX));
        plan.counts.insert_or_assign(b, count);
        // Pile count times the middle of the band: 4 piles of 500 to 1500 ask for 4 * 1000 = 4000.
        plan.asks.insert_or_assign(b, static_cast<double>(count) *
                                          static_cast<double>(core::WideInt{mn} + mx) / 2.0);
    }
    // Identical bands share one entry, and so are asked for once.
    for (const auto& [b, ask] : plan.asks) total += ask;
    // Avoids dividing by zero below; when every ask is 0, each tier budget comes out as 0.
    plan.ask_total = total == 0.0 ? 1.0 : total;
    // Shares the budget in proportion to the asks: with asks of 4000 and 1000, a budget of 10000
    // splits into 8000 and 2000.
    for (const Band& b : ranges)
        plan.tier_budget.insert_or_assign(b, static_cast<double>(budget) * plan.asks.at(b) / plan.ask_total);
    return plan;
}

std::string report_line(const ZoneId& z, const ZoneFill& fill, std::int64_t fill_n, std::size_t kinds,
                        std::int64_t budget) {
    std::string id = z.str();
    // Pads short ids to six characters so the lines align, text on the left and numbers on the
    // right; longer ids are not cut.
    if (id.size() < 6) id = z.is_text() ? id + std::string(6 - id.size(), ' ') : std::string(6 - id.size(), ' ') + id;
    std::ostringstream out;
    out << "    fill[" << id << "]: +" << fill.added << " value (" << fill.npiles << " piles, +" << fill.placed
        << " reward obj, +" << fill.mates << " fill.mates [" << fill.n_double << "x2 " << fill.n_triple << "x3 "
        << fill.n_big << "x4+], +" << 0 << " loose-res, +" << fill_n << " filler, " << kinds << " types, budget "
        << budget;
    // Marks a zone that reached less than 90 percent of its budget: with 10000, a fill of 8999 is
    // marked and 9000 is not.
    if (static_cast<double>(fill.added) < 0.9 * static_cast<double>(budget)) out << ", SHORT";
    out << ")";
    return out.str();
}

}  // namespace brimsolt::stages::treasure
