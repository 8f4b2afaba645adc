// The road module's tuning: the cost and waypoint constants that an RMG_ROAD_* variable can
// replace, the fixed tables of the router, and the route shadow switch with its counters.
// Everything is fixed once, when the process first asks (start-up asks before anything runs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/cell.hpp"

namespace brimsolt::stages::roads {

using core::Cell;

// Radius of the road halo that the network driver keeps free.
inline constexpr int ROAD_CLEARANCE = 2;

namespace detail {

// The eight headings clockwise from north, and each heading's place on the ring.
inline constexpr std::array<Cell, 8> DIR_RING_{
    {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}};
// Place of a heading on DIR_RING_, or -1 when (dr, dc) is no heading.
constexpr int DIR_IDX_(Cell d) {
    for (int i = 0; i < 8; ++i)
        if (DIR_RING_[i] == d) return i;
    return -1;
}

// The most cells a town's approach stub reaches out from its gate.
inline constexpr int APPROACH_LEN_ = 3;
// Weight of the distance estimate of the route search; no variable changes it.
inline constexpr double ROAD_H_WEIGHT_ = 1.0;

// The tuned constants, under the names of the constants they stand for.
struct RoadTuning {
    double ROAD_NOISE_AMP_ = 7.0;
    double ROAD_FREQ1_ = 1.9;
    double ROAD_FREQ2_ = 1.45;
    double ROAD_TURN_COST_ = 0.6;
    std::int64_t ROAD_MAX_TURN_ = 3;
    double ROAD_TURN_STEP_ = 3.0;
    double ROAD_DIAG_COST_ = 1.0;
    double ROAD_BEZIER_W_ = 1.0;
    double ROAD_BEZIER_SWING_ = 0.3;
    double ROAD_BORDER_REPEL_ = 25.0;
    std::pair<double, double> ROAD_WP_SPACING_{5.0, 20.0};
    std::int64_t ROAD_WP_MAX_ = 8;
    double ROAD_WP_CONE_ = 1.2;
    double ROAD_WP_ARRIVE_ = 6.0;
    double ROAD_WP_MIN_SPAN_ = 6.0;
    std::int64_t ROAD_WP_WALL_MARGIN_ = 4;
    double ROAD_BESIDE_ = 6.0;
    double ROAD_OFF_SKELETON_ = 4.0;
    std::int64_t WP_RETRIES_ = 3;
    std::int64_t WP_ANGLE_TRIES_ = 5;
    double ROAD_WP_DEPTH_BIAS_ = 5.0;

    // Added cost of a turn by 0 to 4 steps of 45 degrees (4 is a reversal), made from
    // ROAD_TURN_COST_ and ROAD_TURN_STEP_ when the tuning is read.
    std::array<double, 5> ROAD_TURN_BY_ANGLE_{0.0, 0.6, 0.6 * 3.0, 0.6 * (3.0 * 3.0), 1e9};
};

// Reads the tuning through `env` (the text of a variable, absent when unset), variable by
// variable in the fixed order; the first text that does not convert is a ValueError naming
// the variable and the text. Reals take a decimal number with optional sign, fraction and
// exponent, whole numbers only digits with an optional sign; blanks around are allowed.
using EnvReader = std::function<std::optional<std::string>(const char*)>;
RoadTuning read_tuning_(const EnvReader& env);

// The process's tuning, read from the environment at the first call and kept.
const RoadTuning& tuning_();

// Whether `text` (a variable's value, absent when unset) turns the route shadow on: any
// non-empty text, "0" included.
bool shadow_switch_(const std::optional<std::string>& text);
// The process's shadow switch (BRIMSOLT_ROUTE_SHADOW), fixed at the first call.
bool ROUTE_SHADOW_();

// Counters of the route shadow comparison; they belong to the process and only grow.
struct RouteShadowStats {
    std::int64_t calls = 0;
    std::int64_t mismatch = 0;
};
RouteShadowStats& _route_shadow_stats();

}  // namespace detail

// Fixes the road tuning and the shadow switch from the process environment; start-up calls
// it before anything else, so a variable that does not convert stops the program there.
void load_tuning();

}  // namespace brimsolt::stages::roads
