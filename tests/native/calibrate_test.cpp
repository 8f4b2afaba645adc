// Weight calibration against a plain reference of its passes, with the number of passes run.
#include "bc_calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Table = std::vector<std::vector<double>>;

// The pass that ends the loop counts too, so a start that already meets its targets gives 1; with
// no zones there is no pass and the count stays 0.
struct Outcome {
    std::vector<double> weights;
    int passes = 0;  // passes that counted the cells
};

// Each pass gives every cell to the zone with the least squared distance minus weight, compares
// the counts with the targets, then raises the weights of zones short of cells and lowers those of
// zones with too many. The weights come by value, so the caller's start stays intact for
// comparison.
Outcome reference(const Table& d2, const std::vector<double>& targets, double gain,
                  std::vector<double> w) {
    const size_t n = w.size();
    Outcome out;
    if (n == 0) return out;
    const double step = gain * 0.7;
    // After 120 passes the last update is returned as it is, without another count.
    for (int pass = 0; pass < 120; ++pass) {
        ++out.passes;
        std::vector<int> counts(n, 0);
        for (const auto& row : d2) {
            size_t j = 0;
            // The strict comparison keeps the lower index on a tie, and is false for NaN, so zone
            // 0 stays when its own difference is NaN.
            for (size_t k = 1; k < n; ++k)
                if (row[k] - w[k] < row[j] - w[j]) j = k;
            ++counts[j];
        }
        // The worst zone decides. The error is relative for targets above 1 and in plain cells
        // below that, which also avoids dividing by a zero target.
        double err = 0.0;
        for (size_t k = 0; k < n; ++k) {
            const double term = std::fabs(counts[k] - targets[k]) /
                                (targets[k] > 1.0 ? targets[k] : 1.0);
            err = std::max(err, term);
        }
        // This test stands before the update, so a stop returns the weights that produced these
        // counts, not even re-centred.
        if (err < 0.02) break;
        // Results are compared exactly, so the order of operations here matters: regrouping could
        // change the rounding.
        for (size_t k = 0; k < n; ++k) w[k] = (targets[k] - counts[k]) * step + w[k];
        // Negative zero leaves any first addend as it is, even -0.0, which a start of 0.0 would
        // turn into +0.0.
        double sum = -0.0;
        for (double x : w) sum = sum + x;
        const double mean = sum / static_cast<double>(n);
        // Taking the same amount from every weight leaves the differences between zones alone,
        // apart from rounding, and stops the weights drifting together.
        for (double& x : w) x = x - mean;
    }
    out.weights = w;
    return out;
}

// Rows are joined end to end, with the first row's length as the width, so all rows must be
// equally long. Without a status pointer any code but BC_OK fails the test.
std::vector<double> native(const Table& d2, const std::vector<double>& targets, double gain,
                           const std::vector<double>& w0, int* status = nullptr) {
    const size_t n = w0.size();
    // An empty table has no row to measure, so it claims one column per weight.
    const size_t width = d2.empty() ? n : d2[0].size();
    std::vector<double> flat;
    for (const auto& row : d2) flat.insert(flat.end(), row.begin(), row.end());
    // The filler value shows whether a refused call wrote to the output.
    std::vector<double> out(n, 123.0);
    const int rc = bc_calibrate(flat.data(), d2.size(), width, targets.data(), targets.size(),
                                gain, w0.data(), n, out.data());
    if (status) {
        *status = rc;
    } else {
        EXPECT_EQ(rc, BC_OK);
    }
    return out;
}

// Squared distances of cells on a line to zone centres on it.
Table line_table(int cells, const std::vector<double>& centres) {
    Table t;
    for (int i = 0; i < cells; ++i) {
        std::vector<double> row;
        for (double c : centres) row.push_back((i - c) * (i - c));
        t.push_back(row);
    }
    return t;
}

TEST(Calibrate, StoppingRules) {
    struct Case {
        const char* name;
        Table d2;
        std::vector<double> targets;
        double gain;
        std::vector<double> w0;
        int passes;  // expected passes of the reference; 0: not checked
        bool unchanged;
    };
    const Table half = line_table(100, {20.0, 79.0});  // 50 cells each
    const Table odd = line_table(101, {20.0, 81.0});  // 51 cells fall to zone 0
    // The tolerance cases turn on one cell: 51 counted against 50 gives 1/50, which is not below
    // 0.02, while 50 against 51 gives about 0.0196 and stops.
    const std::vector<Case> cases = {
        {"met at once", half, {50.0, 50.0}, 0.5, {0.25, -0.25}, 1, true},
        {"no cells, no targets", {}, {0.0, 0.0, 0.0}, 0.5, {1.0, 2.0, 3.0}, 1, true},
        {"no cells, a positive target", {}, {0.0, 4.0}, 0.5, {0.0, 0.0}, 120, false},
        {"tolerance reached exactly does not stop", odd, {50.0, 51.0}, 0.5, {0.0, 0.0}, 0,
         false},
        {"targets met exactly on an odd table stop", odd, {51.0, 50.0}, 0.5, {0.0, 0.0}, 1, true},
        {"one cell short of a target of 51 stops", odd, {51.0, 51.0}, 0.5, {0.0, 0.0}, 1, true},
        {"gain 0 only re-centres", half, {10.0, 90.0}, 0.0, {3.0, 1.0}, 120, false},
        {"converges", line_table(200, {30.0, 100.0, 170.0}), {100.0, 60.0, 40.0}, 0.8,
         {0.0, 0.0, 0.0}, 0, false},
        {"small targets counted in cells", line_table(6, {0.0, 5.0}), {1.0, 5.0}, 1.0,
         {0.0, 0.0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome ref = reference(c.d2, c.targets, c.gain, c.w0);
        const auto got = native(c.d2, c.targets, c.gain, c.w0);
        ASSERT_EQ(got.size(), ref.weights.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], ref.weights[k]);  // bits
        if (c.passes) {
            EXPECT_EQ(ref.passes, c.passes);
        }
        if (c.unchanged) {
            EXPECT_EQ(got, c.w0);
        } else {
            EXPECT_NE(got, c.w0);
        }
    }
    // Gain 0: re-centring twice changes nothing more than once; the sum is about 0.
    const auto g0 = native(half, {10.0, 90.0}, 0.0, {3.0, 1.0});
    // The mean of 3 and 1 is 2, giving 1 and -1; every later mean is 0.
    EXPECT_EQ(g0, (std::vector<double>{1.0, -1.0}));
}

TEST(Calibrate, TiesGoToTheLowerZone) {
    // Every cell is at the same distance from all three zones: all fall to zone 0, which
    // already meets its target, so nothing moves.
    const Table d2(30, std::vector<double>{4.0, 4.0, 4.0});
    EXPECT_EQ(native(d2, {30.0, 0.0, 0.0}, 0.5, {0.0, 0.0, 0.0}),
              (std::vector<double>{0.0, 0.0, 0.0}));
    // NaN differences never replace the best: a NaN first column keeps zone 0.
    const Table nan(10, std::vector<double>{NAN, 1.0});
    EXPECT_EQ(native(nan, {10.0, 0.0}, 0.5, {0.0, 0.0}), (std::vector<double>{0.0, 0.0}));
}

TEST(Calibrate, RandomTablesMatchReference) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        const int zones = 2 + round % 6, cells = 50 + round * 37;
        std::vector<std::pair<double, double>> centres;
        for (int k = 0; k < zones; ++k) centres.emplace_back(u(rng) * 40, u(rng) * 40);
        Table d2;
        for (int i = 0; i < cells; ++i) {
            const double r = u(rng) * 40, c = u(rng) * 40;
            std::vector<double> row;
            for (const auto& [cr, cc] : centres)
                row.push_back((r - cr) * (r - cr) + (c - cc) * (c - cc));
            d2.push_back(row);
        }
        std::vector<double> targets, w0;
        double left = cells;
        for (int k = 0; k < zones; ++k) {
            // The last zone takes what is left, so the targets add up to the cell count. With 50
            // left and a draw of 0.5, a zone gets 15 and leaves 35.
            const double t = k + 1 == zones ? left : std::floor(left * u(rng) * 0.6);
            targets.push_back(t);
            left -= t;
            w0.push_back(u(rng) * 10 - 5);
        }
        const double gain = 0.3 + u(rng);
        EXPECT_EQ(native(d2, targets, gain, w0), reference(d2, targets, gain, w0).weights);
    }
}

TEST(Calibrate, EmptyAndShortInputs) {
    // No zones: nothing is read, not even the null tables.
    EXPECT_EQ(bc_calibrate(nullptr, 5, 0, nullptr, 0, 1.0, nullptr, 0, nullptr), BC_OK);
    int status = 0;
    const Table d2 = line_table(10, {2.0, 7.0});
    const std::vector<double> w0 = {0.5, -0.5};
    auto out = native(d2, {5.0}, 0.5, w0, &status);
    EXPECT_EQ(status, BC_ERR_SHORT);
    EXPECT_EQ(out, (std::vector<double>{123.0, 123.0}));  // untouched
    // Ten rows of one column are too narrow for two weights.
    const std::vector<double> flat(10, 1.0);
    std::vector<double> w(2, 123.0);
    const double targets[] = {5.0, 5.0};
    EXPECT_EQ(bc_calibrate(flat.data(), 10, 1, targets, 2, 0.5, w0.data(), 2, w.data()),
              BC_ERR_SHORT);
    EXPECT_EQ(w, (std::vector<double>{123.0, 123.0}));
    // Extra columns and targets are ignored.
    Table wide;
    // The extra column would win every cell if it were read, so a wrong stride or zone count would
    // show in the weights.
    for (const auto& row : d2) wide.push_back({row[0], row[1], -1e9});
    EXPECT_EQ(native(wide, {3.0, 7.0, 99.0}, 0.5, w0), reference(d2, {3.0, 7.0}, 0.5, w0).weights);
}

}  // namespace
