// The zone field against a direct evaluation of the wavy distance and plain references of the
// nearest-zone and seam rules.
#include "bc_zone_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace native_zone_field_test {

namespace {

struct Zone {
    int32_t id;
    int64_t r, c;
    double p1, p2, weight = 1.0;
};

double reference_wavy(const Zone& z, int64_t r, int64_t c) {
    const double dr = static_cast<double>(r - z.r);
    const double dc = static_cast<double>(c - z.c);
    const double d = std::hypot(dr, dc);
    double a = 0.0;
    if (d > 0) {
        a = std::fmod(std::atan2(dr, dc) * 57.29577951308232, 360.0);
        if (a < 0) a = a + 360.0;
    }
    const double ar = a * 0.017453292519943295;
    const double s1 = std::sin(ar * 3.0 + z.p1);
    const double s2 = std::sin(5.0 * ar + z.p2);
    return d * ((s2 + s1) * 0.08 + 1.0);
}

double reference_score(const Zone& z, bool power, int64_t r, int64_t c) {
    const double w = reference_wavy(z, r, c);
    return power ? w * w - z.weight : w / z.weight;
}

int32_t reference_nearest(const std::vector<Zone>& zones, bool power, int64_t r, int64_t c) {
    double best = 1e18;
    int32_t out = -1;
    for (const Zone& z : zones) {
        const double s = reference_score(z, power, r, c);
        if (s < best) {
            best = s;
            out = z.id;
        }
    }
    return out;
}

// IEEE total order: sign first (set sign is less), then magnitude, reversed for negatives.
bool total_less(double a, double b) {
    const auto ua = std::bit_cast<uint64_t>(a), ub = std::bit_cast<uint64_t>(b);
    const bool na = ua >> 63, nb = ub >> 63;
    if (na != nb) return na;
    const uint64_t ma = ua & ~(uint64_t{1} << 63), mb = ub & ~(uint64_t{1} << 63);
    return na ? ma > mb : ma < mb;
}

int32_t reference_zone_of(const std::vector<Zone>& zones, bool power, double threshold,
                          int64_t r, int64_t c) {
    std::vector<std::pair<double, int32_t>> list;
    for (const Zone& z : zones) list.emplace_back(reference_score(z, power, r, c), z.id);
    if (list.size() == 1) return list[0].second;
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) {
        if (total_less(x.first, y.first)) return true;
        if (total_less(y.first, x.first)) return false;
        return x.second < y.second;
    });
    const double gap = list[1].first - list[0].first;
    return threshold > gap ? std::numeric_limits<int32_t>::min() : list[0].second;
}

class Field {
public:
    Field(int64_t dim, double threshold) : f_(bc_zone_field_new(dim, threshold)) {}
    ~Field() { bc_zone_field_free(f_); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    bc_zone_field* get() const { return f_; }

    int configure(const std::vector<Zone>& zones) {
        std::vector<int32_t> ids;
        std::vector<int64_t> centres;
        std::vector<double> p1, p2;
        for (const Zone& z : zones) {
            ids.push_back(z.id);
            centres.insert(centres.end(), {z.r, z.c});
            p1.push_back(z.p1);
            p2.push_back(z.p2);
        }
        return bc_zone_field_configure(f_, ids.data(), ids.size(), centres.data(),
                                       zones.size(), p1.data(), p1.size(), p2.data(),
                                       p2.size());
    }
    int set_weights(const std::vector<Zone>& zones, bool power) {
        std::vector<double> w;
        for (const Zone& z : zones) w.push_back(z.weight);
        return bc_zone_field_set_weights(f_, w.data(), w.size(), power);
    }
    uint64_t wavy_bits(int32_t id, int64_t r, int64_t c) {
        double v = 0;
        EXPECT_EQ(bc_zone_field_wavy_of(f_, id, r, c, &v), BC_OK);
        return std::bit_cast<uint64_t>(v);
    }
    int32_t nearest(int64_t r, int64_t c) {
        int32_t v = 0;
        EXPECT_EQ(bc_zone_field_nearest(f_, r, c, &v), BC_OK);
        return v;
    }
    std::vector<int32_t> zone_of_many(const std::vector<int64_t>& cells) {
        std::vector<int32_t> out(cells.size() / 2, 12345);
        EXPECT_EQ(bc_zone_field_zone_of_many(f_, cells.data(), out.size(), out.data()), BC_OK);
        return out;
    }

private:
    bc_zone_field* f_;
};

std::vector<Zone> random_zones(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::vector<Zone> zones;
    for (int k = 0; k < n; ++k)
        zones.push_back({static_cast<int32_t>(k + 1), static_cast<int64_t>(rng() % 80),
                         static_cast<int64_t>(rng() % 80), phase(rng), phase(rng)});
    return zones;
}

TEST(ZoneField, WavyDistanceIsBitExact) {
    std::mt19937 rng(5);
    const auto zones = random_zones(rng, 5);
    Field f(80, 9.0);
    ASSERT_EQ(f.configure(zones), BC_OK);
    for (int k = 0; k < 4000; ++k) {
        const Zone& z = zones[k % zones.size()];
        // Cells inside the square (memoised) and outside it, negative ones included.
        const int64_t r = static_cast<int64_t>(rng() % 120) - 20;
        const int64_t c = static_cast<int64_t>(rng() % 120) - 20;
        const uint64_t want = std::bit_cast<uint64_t>(reference_wavy(z, r, c));
        ASSERT_EQ(f.wavy_bits(z.id, r, c), want) << r << "," << c;
        ASSERT_EQ(f.wavy_bits(z.id, r, c), want) << "second read " << r << "," << c;
    }
    EXPECT_EQ(f.wavy_bits(zones[2].id, zones[2].r, zones[2].c), 0u);
}

TEST(ZoneField, WavyOfUnknownAndRepeatedIds) {
    Field f(20, 9.0);
    EXPECT_EQ(f.wavy_bits(1, 3, 3), 0x7FF8000000000000u);
    const std::vector<Zone> zones = {{4, 2, 2, 0.1, 0.2}, {4, 15, 15, 0.3, 0.4}};
    ASSERT_EQ(f.configure(zones), BC_OK);
    EXPECT_EQ(f.wavy_bits(4, 5, 7), std::bit_cast<uint64_t>(reference_wavy(zones[0], 5, 7)));
    EXPECT_EQ(f.wavy_bits(9, 5, 7), 0x7FF8000000000000u);
    // A new configure drops the memo: the moved centre gives new distances.
    const std::vector<Zone> moved = {{4, 6, 6, 0.1, 0.2}};
    ASSERT_EQ(f.configure(moved), BC_OK);
    EXPECT_EQ(f.wavy_bits(4, 5, 7), std::bit_cast<uint64_t>(reference_wavy(moved[0], 5, 7)));
    EXPECT_EQ(bc_zone_field_barrier_id(), std::numeric_limits<int32_t>::min());
}

// A load keeps the distances of a zone whose centre and phases some zone had before, and only
// those: after loads that reorder, rename, move and re-phase zones, every distance in the
// square (all memoised by the first load) is the new zone's own.
TEST(ZoneField, ReloadsKeepOnlyTheDistancesThatStayTrue) {
    const std::vector<Zone> first = {{1, 3, 3, 0.1, 0.2}, {2, 10, 12, 0.3, 0.4}, {3, 15, 4, 0.5, 0.6}};
    const std::vector<std::vector<Zone>> loads = {
        {{3, 15, 4, 0.5, 0.6}, {1, 3, 3, 0.1, 0.2}, {2, 10, 12, 0.3, 0.4}},  // reordered
        {{7, 10, 12, 0.3, 0.4}, {1, 3, 3, 0.1, 0.2}},                        // renamed, one gone
        {{1, 3, 4, 0.1, 0.2}, {7, 10, 12, 0.3, 0.4}},                        // moved one column
        {{1, 3, 4, 0.1, 0.25}, {7, 10, 12, -0.3, 0.4}},                      // new phases
        {{5, 3, 4, 0.1, 0.25}, {6, 3, 4, 0.1, 0.25}, {8, 10, 12, -0.3, 0.4}},  // one centre twice
    };
    Field f(20, 9.0);
    ASSERT_EQ(f.configure(first), BC_OK);
    for (int64_t r = 0; r < 20; ++r)
        for (int64_t c = 0; c < 20; ++c)
            for (const Zone& z : first) f.wavy_bits(z.id, r, c);
    for (std::size_t load = 0; load < loads.size(); ++load) {
        SCOPED_TRACE(load);
        ASSERT_EQ(f.configure(loads[load]), BC_OK);
        for (int64_t r = 0; r < 20; ++r)
            for (int64_t c = 0; c < 20; ++c)
                for (const Zone& z : loads[load]) {
                    ASSERT_EQ(f.wavy_bits(z.id, r, c), std::bit_cast<uint64_t>(reference_wavy(z, r, c)))
                        << z.id << " at " << r << "," << c;
                }
    }
}

TEST(ZoneField, NearestAndSeamsMatchReference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 8; ++round) {
        auto zones = random_zones(rng, 2 + round % 5);
        const bool power = round % 2 == 1;
        std::uniform_real_distribution<double> w(power ? -300.0 : 0.5, power ? 300.0 : 2.0);
        for (Zone& z : zones) z.weight = w(rng);
        Field f(80, 9.0);
        ASSERT_EQ(f.configure(zones), BC_OK);
        ASSERT_EQ(f.set_weights(zones, power), BC_OK);
        std::vector<int64_t> cells;
        for (int k = 0; k < 1200; ++k) cells.push_back(static_cast<int64_t>(rng() % 80));
        std::vector<int32_t> near(cells.size() / 2);
        ASSERT_EQ(bc_zone_field_nearest_many(f.get(), cells.data(), near.size(), near.data()),
                  BC_OK);
        const auto seams = f.zone_of_many(cells);
        for (size_t k = 0; k < near.size(); ++k) {
            const int64_t r = cells[2 * k], c = cells[2 * k + 1];
            ASSERT_EQ(near[k], reference_nearest(zones, power, r, c));
            ASSERT_EQ(seams[k], reference_zone_of(zones, power, 9.0, r, c));
        }
    }
}

TEST(ZoneField, ScoreEdgeCases) {
    constexpr int32_t SEAM = std::numeric_limits<int32_t>::min();
    // No zones.
    Field none(10, 9.0);
    EXPECT_EQ(none.nearest(3, 3), -1);
    std::vector<int32_t> out(2, 7);
    const int64_t two[] = {1, 1, 2, 2};
    EXPECT_EQ(bc_zone_field_nearest_many(none.get(), two, 2, out.data()), BC_OK);
    EXPECT_EQ(out, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(bc_zone_field_zone_of_many(none.get(), two, 2, out.data()), BC_ERR_VALUE);
    EXPECT_EQ(bc_zone_field_zone_of_many(none.get(), nullptr, 0, nullptr), BC_OK);

    // Two zones at the same centre with equal weights: equal scores.
    Field twin(10, 9.0);
    std::vector<Zone> same = {{7, 4, 4, 0.5, 0.5}, {3, 4, 4, 0.5, 0.5}};
    ASSERT_EQ(twin.configure(same), BC_OK);
    EXPECT_EQ(twin.nearest(1, 8), 7);                                   // earlier zone
    EXPECT_EQ(twin.zone_of_many({1, 8}), (std::vector<int32_t>{SEAM})); // gap 0 < 9
    Field twin0(10, 0.0);
    ASSERT_EQ(twin0.configure(same), BC_OK);
    EXPECT_EQ(twin0.zone_of_many({1, 8}), (std::vector<int32_t>{3}));   // lower id first

    // Signed zero: a negative weight gives -0.0 at the centre, ahead of +0.0 in total order.
    same[0].weight = -1.0;
    ASSERT_EQ(twin0.set_weights(same, false), BC_OK);
    EXPECT_EQ(twin0.zone_of_many({4, 4}), (std::vector<int32_t>{7}));

    // A gap exactly at the threshold is no seam; a threshold just above the gap makes one.
    Field gap(40, 5.0);
    const std::vector<Zone> line = {{1, 0, 0, 0.0, 0.0}, {2, 0, 10, 0.0, 0.0}};
    ASSERT_EQ(gap.configure(line), BC_OK);
    double w1 = 0, w2 = 0;
    ASSERT_EQ(bc_zone_field_wavy_of(gap.get(), 1, 0, 2, &w1), BC_OK);
    ASSERT_EQ(bc_zone_field_wavy_of(gap.get(), 2, 0, 2, &w2), BC_OK);
    Field exact(40, w2 - w1);
    ASSERT_EQ(exact.configure(line), BC_OK);
    EXPECT_EQ(exact.zone_of_many({0, 2}), (std::vector<int32_t>{1}));
    Field above(40, std::nextafter(w2 - w1, 1e9));
    ASSERT_EQ(above.configure(line), BC_OK);
    EXPECT_EQ(above.zone_of_many({0, 2}), (std::vector<int32_t>{SEAM}));

    // One zone: always that zone, no seam test.
    Field one(10, 1e9);
    ASSERT_EQ(one.configure({{5, 2, 2, 0.0, 0.0}}), BC_OK);
    EXPECT_EQ(one.zone_of_many({0, 0, 9, 9}), (std::vector<int32_t>{5, 5}));

    // Plain mode with weight 0: +inf away from the centre, NaN at it; the zone never wins.
    Field zero(10, 9.0);
    std::vector<Zone> zs = {{1, 2, 2, 0.0, 0.0, 0.0}, {2, 8, 8, 0.0, 0.0, 1.0}};
    ASSERT_EQ(zero.configure(zs), BC_OK);
    ASSERT_EQ(zero.set_weights(zs, false), BC_OK);
    EXPECT_EQ(zero.nearest(2, 2), 2);
    EXPECT_EQ(zero.nearest(2, 3), 2);
    zs[1].weight = 0.0;
    ASSERT_EQ(zero.set_weights(zs, false), BC_OK);
    EXPECT_EQ(zero.nearest(5, 5), -1);
    EXPECT_EQ(zero.zone_of_many({2, 2, 5, 5}),
              (std::vector<int32_t>{reference_zone_of(zs, false, 9.0, 2, 2),
                                    reference_zone_of(zs, false, 9.0, 5, 5)}));
}

TEST(ZoneField, ConfigureKeepsOrResetsWeights) {
    std::vector<Zone> zones = {{1, 2, 2, 0.0, 0.0}, {2, 2, 12, 0.0, 0.0}};
    Field f(20, 9.0);
    ASSERT_EQ(f.configure(zones), BC_OK);
    EXPECT_EQ(f.nearest(2, 6), 1);
    zones[1].weight = 10.0;  // zone 2 reaches much farther in plain mode
    ASSERT_EQ(f.set_weights(zones, false), BC_OK);
    EXPECT_EQ(f.nearest(2, 6), 2);
    // Same number of zones: the weights stay.
    ASSERT_EQ(f.configure(zones), BC_OK);
    EXPECT_EQ(f.nearest(2, 6), 2);
    // Another number of zones: every weight becomes 1.0.
    std::vector<Zone> three = zones;
    three.push_back({3, 19, 19, 0.0, 0.0});
    ASSERT_EQ(f.configure(three), BC_OK);
    EXPECT_EQ(f.nearest(2, 6), 1);
    // The mode is kept through configure: power mode with weights 1.0 keeps zone 1 nearest.
    three[0].weight = 0.0;
    three[1].weight = 0.0;
    three[2].weight = 0.0;
    ASSERT_EQ(f.set_weights(three, true), BC_OK);
    three.pop_back();
    ASSERT_EQ(f.configure(three), BC_OK);  // reset to 1.0, power mode stays
    EXPECT_EQ(f.nearest(2, 6), reference_nearest({{1, 2, 2, 0, 0, 1.0}, {2, 2, 12, 0, 0, 1.0}},
                                                 true, 2, 6));
    EXPECT_EQ(bc_zone_field_set_weights(f.get(), nullptr, 0, 2), BC_ERR_ARGUMENT);
}

TEST(ZoneField, ShortListsFail) {
    Field f(20, 9.0);
    const int32_t ids[] = {1, 2};
    const int64_t centres[] = {3, 3};
    const double p[] = {0.0, 0.0};
    ASSERT_EQ(bc_zone_field_configure(f.get(), ids, 2, centres, 1, p, 2, p, 2), BC_OK);
    double v = 0;
    EXPECT_EQ(bc_zone_field_wavy_of(f.get(), 1, 5, 5, &v), BC_OK);
    EXPECT_EQ(bc_zone_field_wavy_of(f.get(), 2, 5, 5, &v), BC_ERR_SHORT);
    int32_t near = 99;
    EXPECT_EQ(bc_zone_field_nearest(f.get(), 5, 5, &near), BC_ERR_SHORT);
    // Too few weights once the centres are complete.
    const int64_t both[] = {3, 3, 9, 9};
    ASSERT_EQ(bc_zone_field_configure(f.get(), ids, 2, both, 2, p, 2, p, 2), BC_OK);
    const double w[] = {1.0};
    ASSERT_EQ(bc_zone_field_set_weights(f.get(), w, 1, 0), BC_OK);
    std::vector<int32_t> out(1, 77);
    const int64_t cell[] = {4, 4};
    EXPECT_EQ(bc_zone_field_nearest_many(f.get(), cell, 1, out.data()), BC_ERR_SHORT);
    EXPECT_EQ(bc_zone_field_zone_of_many(f.get(), cell, 1, out.data()), BC_ERR_SHORT);
    EXPECT_EQ(out[0], 77);
}

// The zones a block of the square passes over at all its cells: over many random layouts, on a
// side that leaves part blocks at the far edges, every cell's nearest zone is the reference's,
// whichever cell of a block is asked first (rows forward and the square backward).
TEST(ZoneField, NearestMatchesReferenceOverManyLayouts) {
    struct Case {
        const char* name;
        bool power;
        double w_lo, w_hi;
        int box;  // centres drawn within box x box
    };
    const Case cases[] = {
        {"plain", false, 0.6, 1.6, 45},
        {"plain, close centres", false, 0.8, 1.2, 12},
        {"power", true, -200.0, 200.0, 45},
        {"power, wide weights", true, -2000.0, 2000.0, 30},
    };
    constexpr int64_t DIM = 45;
    std::mt19937 rng(41);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::uniform_real_distribution<double> phase(0.0, 6.283185307179586), w(k.w_lo, k.w_hi);
        std::size_t differ = 0;
        for (int layout = 0; layout < 40; ++layout) {
            std::vector<Zone> zones;
            const int n = 3 + layout % 6;
            for (int i = 0; i < n; ++i)
                zones.push_back({i + 1, static_cast<int64_t>(rng() % k.box), static_cast<int64_t>(rng() % k.box),
                                 phase(rng), phase(rng), w(rng)});
            Field f(DIM, 9.0);
            ASSERT_EQ(f.configure(zones), BC_OK);
            ASSERT_EQ(f.set_weights(zones, k.power), BC_OK);
            std::vector<int64_t> cells;
            if (layout % 2 == 0) {
                for (int64_t r = 0; r < DIM; ++r)
                    for (int64_t c = 0; c < DIM; ++c) cells.insert(cells.end(), {r, c});
            } else {
                for (int64_t r = DIM - 1; r >= 0; --r)
                    for (int64_t c = DIM - 1; c >= 0; --c) cells.insert(cells.end(), {r, c});
            }
            std::vector<int32_t> near(cells.size() / 2, 12345);
            ASSERT_EQ(bc_zone_field_nearest_many(f.get(), cells.data(), near.size(), near.data()), BC_OK);
            for (std::size_t i = 0; i < near.size(); ++i)
                differ += near[i] != reference_nearest(zones, k.power, cells[2 * i], cells[2 * i + 1]);
        }
        EXPECT_EQ(differ, 0u);
    }
}

// Crowded zones, far apart weights, exact ties and a zone that can never win: the nearest zone
// of every cell (inside and outside the memoised square) is the reference's, through the batch
// and the single query.
TEST(ZoneField, NearestAmongCrowdedZonesMatchesReference) {
    struct Case {
        const char* name;
        int zones;
        int box;  // centres drawn within box x box
        bool power;
        double w_lo, w_hi;
        bool twins;      // every second zone repeats the one before it
        bool hopeless;   // the last zone gets a power weight of -1e18
    };
    const Case cases[] = {
        {"crowded plain", 12, 10, false, 0.9, 1.1, false, false},
        {"crowded power", 12, 10, true, -50.0, 50.0, false, false},
        {"far weights", 6, 40, false, 0.2, 5.0, false, false},
        {"twins plain", 8, 30, false, 1.0, 1.0, true, false},
        {"twins power", 8, 30, true, 0.0, 0.0, true, false},
        {"hopeless zone", 5, 40, true, -20.0, 20.0, false, true},
    };
    std::mt19937 rng(23);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::uniform_real_distribution<double> phase(0.0, 6.283185307179586), w(k.w_lo, k.w_hi);
        std::vector<Zone> zones;
        for (int i = 0; i < k.zones; ++i) {
            Zone z{i + 1, 15 + static_cast<int64_t>(rng() % k.box), 15 + static_cast<int64_t>(rng() % k.box),
                   phase(rng), phase(rng), w(rng)};
            if (k.twins && i % 2 == 1) {
                const Zone& prev = zones.back();
                z = {i + 1, prev.r, prev.c, prev.p1, prev.p2, prev.weight};
            }
            zones.push_back(z);
        }
        if (k.hopeless) zones.back().weight = -1e18;
        Field f(60, 9.0);
        ASSERT_EQ(f.configure(zones), BC_OK);
        ASSERT_EQ(f.set_weights(zones, k.power), BC_OK);
        std::vector<int64_t> cells;
        for (int64_t r = -5; r < 65; ++r)
            for (int64_t c = -5; c < 65; ++c) cells.insert(cells.end(), {r, c});
        std::vector<int32_t> near(cells.size() / 2, 12345);
        ASSERT_EQ(bc_zone_field_nearest_many(f.get(), cells.data(), near.size(), near.data()), BC_OK);
        std::size_t differ = 0, hopeless_wins = 0;
        for (std::size_t i = 0; i < near.size(); ++i) {
            const int64_t r = cells[2 * i], c = cells[2 * i + 1];
            const int32_t want = reference_nearest(zones, k.power, r, c);
            differ += near[i] != want;
            if (i % 7 == 0) differ += f.nearest(r, c) != want;
            hopeless_wins += k.hopeless && near[i] == zones.back().id;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(hopeless_wins, 0u);
    }
}

}  // namespace

}  // namespace native_zone_field_test
