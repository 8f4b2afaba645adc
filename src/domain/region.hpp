// The region of a map cell: the id of the zone that owns it, the barrier between zones, or a
// passage cut through the barrier (named by a text that begins "passage:"). The region
// partition writes these values and nearly every later stage reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "domain/zone_id.hpp"

namespace brimsolt::domain {

// The barrier between zones ("barrier").
struct BarrierRegion {
    friend bool operator==(const BarrierRegion&, const BarrierRegion&) = default;
};

// A passage region; `name` is the whole region text, "passage:" included.
struct PassageRegion {
    std::string name;
    friend bool operator==(const PassageRegion&, const PassageRegion&) = default;
};

class RegionValue {
public:
    RegionValue(ZoneId zone) : value_(std::move(zone)) {}  // NOLINT: implicit by design
    RegionValue(BarrierRegion barrier) : value_(barrier) {}      // NOLINT
    RegionValue(PassageRegion passage) : value_(std::move(passage)) {}  // NOLINT

    // The region a stored text stands for: "barrier", a text beginning "passage:", or any
    // other text as a zone id.
    static RegionValue from_text(const std::string& text);

    bool is_zone() const { return std::holds_alternative<ZoneId>(value_); }
    bool is_barrier() const { return std::holds_alternative<BarrierRegion>(value_); }
    bool is_passage() const { return std::holds_alternative<PassageRegion>(value_); }
    // The zone id; absent for the barrier and for passages.
    std::optional<ZoneId> zone() const;
    // The zone id itself; InternalError when the region is no zone.
    const ZoneId& zone_id() const;
    // A whole-number zone id, absent otherwise (what the native grid can hold).
    std::optional<std::int64_t> zone_number() const;

    // The region as text: the zone id's text, "barrier", or the passage name.
    std::string str() const;

    friend bool operator==(const RegionValue& a, const RegionValue& b) {
        return a.value_ == b.value_;
    }
    friend bool operator==(const RegionValue& a, const ZoneId& b) {
        return a.is_zone() && std::get<ZoneId>(a.value_) == b;
    }

private:
    std::variant<ZoneId, BarrierRegion, PassageRegion> value_;
};

inline constexpr const char* BARRIER_TEXT = "barrier";
inline constexpr const char* PASSAGE_PREFIX = "passage:";

}  // namespace brimsolt::domain
