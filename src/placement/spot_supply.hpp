// The farthest-first spot supply: candidate anchors handed out one at a time, always the
// queued cell farthest (Chebyshev distance, capped at FAR_) from every centre recorded so far,
// ties to the smaller row, then column. Distances are measured lazily: a queued distance is
// brought up to date only when its entry reaches the top, and only against the centres
// recorded since it was last measured.
//
// Two back ends with identical results: the portable queue kept here, and the native field of
// the acceleration library, chosen at construction. A draw the native field cannot make (a
// region that is no whole number, a geometry without body offsets, a portable occupancy grid,
// or the generic take) first moves the native queue into the portable one, which serves every
// later draw.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

#include "placement/free_space.hpp"

struct bc_far_field;

namespace brimsolt::placement::spot_supply {

inline constexpr int BUCKET_ = 8;  // side of the square buckets of the centre index
inline constexpr int FAR_ = 64;    // the distance cap

using CellTest = std::function<bool(Cell)>;

class FarthestFirstSpots {
public:
    // `native`: the back end; by default the native field when the native library is in use.
    explicit FarthestFirstSpots(const std::vector<Cell>& cells, const std::vector<Cell>& seeds = {},
                                std::optional<bool> native = std::nullopt);
    ~FarthestFirstSpots();
    FarthestFirstSpots(const FarthestFirstSpots&) = delete;
    FarthestFirstSpots& operator=(const FarthestFirstSpots&) = delete;

    // The first queued cell, farthest first, whose up-to-date distance is at least `min_dist`,
    // that `dead` does not condemn (condemned entries leave the queue for good) and that
    // `accept` takes; none when the floor or the end of the queue comes first.
    std::optional<Cell> take(const CellTest& accept, double min_dist, const CellTest& dead = {});
    // The draw of an anchor for an object of the prepared geometry: not in `ngc`, not PLACED
    // (a PLACED anchor is dropped), and passing the prepared free test in the region.
    std::optional<Cell> take_free(MapState& ctx, const CellSet& ngc, const FreeGeometry& geom,
                                  const domain::RegionValue& region_id, bool avoid_clear, double min_dist);
    // The same draw with the no-go cells last set (none before the first).
    std::optional<Cell> take_free(MapState& ctx, const FreeGeometry& geom, const domain::RegionValue& region_id,
                                  bool avoid_clear, double min_dist);
    // Sets the no-go cells of the draws that name none.
    void set_no_go(const CellSet& ngc);
    // Puts a cell that a draw returned back with its distance measured afresh.
    void requeue(Cell cell);
    // Records a placed object's anchor as a centre.
    void mark_placed(Cell cell);
    // The number of queued entries.
    std::size_t size() const;
    // Whether the native field serves the draws.
    bool native() const { return field_ != nullptr; }

    std::int64_t _order_len() const;
    void _add_placed(Cell cell);
    int _distance(Cell cell) const;
    int _distance_since(Cell cell, std::int64_t prev, int cached) const;

private:
    // A queued cell with its key and the order length the key was measured at (16 bytes: the
    // order never outgrows the map's cell count). A cell is queued at most once, so the stamp
    // never decides between two entries, and an entry's stamp may change in place.
    struct Entry {
        int key;  // minus the distance
        Cell cell;
        std::int32_t stamp;
        bool operator<(const Entry& o) const {
            if (key != o.key) return key < o.key;
            if (cell.r != o.cell.r) return cell.r < o.cell.r;
            if (cell.c != o.cell.c) return cell.c < o.cell.c;
            return stamp < o.stamp;
        }
    };
    // A recorded centre and its place in the recording order.
    struct Centre {
        Cell cell;
        std::int32_t index;
    };
    // The centres of each bucket, in recording order: buckets 0 to TABLE_SIDE - 1 a side in a
    // flat table made at the first such bucket, others in a hash map (looked up only, never
    // walked).
    class BucketIndex {
    public:
        static constexpr int TABLE_SIDE = 64;
        const std::vector<Centre>* find(Cell key) const;
        std::vector<Centre>& at(Cell key);

    private:
        static bool in_table(Cell k) { return k.r >= 0 && k.r < TABLE_SIDE && k.c >= 0 && k.c < TABLE_SIDE; }
        std::vector<std::vector<Centre>> table_;
        std::unordered_map<Cell, std::vector<Centre>, core::CellHash> spill_;
    };
    // The least of `best` and the distance of every centre recorded from index `prev` on that
    // lies within the cap, by a ring search over the buckets (`best` at most FAR_).
    int nearest_since(Cell cell, std::int64_t prev, int best) const;
    // _distance() of each cell, in one pass over their box for a long list.
    std::vector<int> distances(const std::vector<Cell>& cells) const;
    void push(int key, Cell cell, std::int64_t stamp);
    Entry pop();
    // The heap's top replaced by `e` and moved down to its place: a pop and a push in one pass.
    void replace_top(const Entry& e);
    // The least queued entry of the heap and the met run (not both empty), and its removal.
    const Entry& least() const;
    Entry pop_least();
    // Puts the entries a draw met and gives back unchanged (ascending) on the met run.
    void give_back(const std::vector<Entry>& deferred, std::int64_t now);
    // Moves the native queue and centres into the portable fields and drops the field.
    void to_portable();
    // take_free on the portable queue.
    std::optional<Cell> take_free_portable(MapState& ctx, const CellSet& ngc, const FreeGeometry& geom,
                                           const domain::RegionValue& region_id, bool avoid_clear,
                                           double min_dist);
    // Brings the least queued entry's distance up to date where it lies: true when it stands
    // (it stays the least), false when it dropped and the entry moved to its new key's place.
    bool settle_least(std::int64_t now);
    // Puts every parked entry back into the queue.
    void unpark();
    // (key, cell) order: a cell is queued once, so the stamp never decides.
    static bool before(const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.cell < b.cell; }
    // After a draw that stopped at `stop` (none: it walked the whole queue), leaves the first
    // `n` parked entries as the walk over the whole queue would have: one whose queued key comes
    // no later than the stop was popped and brought up to date (`fresh`, by index); one whose
    // up-to-date key comes before the stop was met, and is dropped for good when PLACED.
    void settle_parked(std::size_t n, const MapState& ctx, const std::vector<Entry>& fresh,
                       const std::optional<Entry>& stop);

    bc_far_field* field_ = nullptr;
    BucketIndex placed_;       // bucket -> centres
    std::vector<Cell> order_;  // every centre in recording order, also while the field serves
    std::vector<Entry> heap_;  // a min-heap under Entry's order
    // Queued entries that a draw met and gave back unchanged, in descending order (the least
    // at the back). Each is no less than the entries a later draw gives back, so a draw walks
    // the queue by merging this run with the heap and puts what it gives back on the end,
    // without a heap operation for any of them. They count as queued.
    std::vector<Entry> met_;
    // The no-go cells of the draws, and whether the native field still holds older ones.
    std::optional<CellSet> no_go_;
    bool field_no_go_stale_ = true;
    // Queued entries that the edge set parked_edge_ refused (portable queue only). Membership
    // of an edge set never changes, so while the draws keep that set these entries wait here
    // instead of being popped and refused on every draw; they count as queued.
    std::vector<Entry> parked_;
    SetPtr parked_edge_;
    // The entries the last draws took, each measured against every centre recorded before its
    // stamp: a cell put back is measured against the newer centres only. The newest at the
    // back; at most TAKEN_KEPT, the oldest dropped first.
    std::vector<Entry> taken_;
    static constexpr std::size_t TAKEN_KEPT = 64;
    void remember_taken(const Entry& e);
};

}  // namespace brimsolt::placement::spot_supply
