// The road router's open list against an ordered set: whatever the spread of the costs, the
// entries come out in the total order (f, g, state).
#include "router_queue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace router_queue_test {
namespace {

using namespace bc_router_queue;
using bc_router_queue::Entry;  // the queue's entry, not another test file's in a batched build

struct Mix {
    const char* what;
    double spread;   // costs drawn around the last one popped, up to this far ahead
    double odd;      // share of draws that are extreme values or fall behind
};

// Random pushes and pops, each pop checked against the least entry of a set holding the same
// entries; the queue is emptied and used again between rounds.
TEST(RouterQueue, PopsInTheTotalOrderOfItsEntries) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double extremes[] = {inf, -inf, nan, -nan, 1e13, -1e13, 1e9, -0.0, 0.0, -3.5};
    const Mix mixes[] = {
        {"within a few bands", 0.5, 0.0},
        {"across the bands at hand", 60.0, 0.0},
        {"beyond the bands at hand", 400.0, 0.05},
        {"ties of f, told apart by g and state", 0.0, 0.0},
        {"extremes and costs behind the last pop", 80.0, 0.3},
    };
    std::mt19937 rng(991);
    OpenQueue q;
    for (const Mix& m : mixes)
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(m.what) + ", round " + std::to_string(round));
            q.clear();
            std::set<Entry> want;
            double base = 10.0 * round;
            int32_t state = 0;
            const auto draw = [&] {
                std::uniform_real_distribution<double> u(0.0, 1.0);
                if (u(rng) < m.odd) return extremes[rng() % std::size(extremes)];
                if (m.spread == 0.0) return base + static_cast<double>(rng() % 3);
                return base + u(rng) * m.spread;
            };
            for (int step = 0; step < 3000; ++step) {
                const bool push = want.empty() || rng() % 5 < 3;
                if (push) {
                    const double f = draw();
                    const Entry e = make_entry(f, static_cast<double>(rng() % 4), state++);
                    q.push(f, e);
                    want.insert(e);
                } else {
                    ASSERT_FALSE(q.empty());
                    const Entry got = q.pop();
                    const Entry least = *want.begin();
                    want.erase(want.begin());
                    ASSERT_EQ(got.f, least.f) << "step " << step;
                    ASSERT_EQ(got.g, least.g);
                    ASSERT_EQ(got.state, least.state);
                    const double f = key_cost(got.f);
                    if (std::isfinite(f) && std::fabs(f) < 1e6) base = f;
                }
            }
            while (!want.empty()) {
                ASSERT_EQ(q.pop().state, want.begin()->state);
                want.erase(want.begin());
            }
            EXPECT_TRUE(q.empty());
        }
}

}  // namespace
}  // namespace router_queue_test
