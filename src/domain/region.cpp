/*
 * Converts regions to and from text and reads out their zone, testing which alternative the
 * variant holds.
 */
#include "domain/region.hpp"

#include "core/errors.hpp"

namespace brimsolt::domain {

// Only the exact text matches the barrier, so "barrier2" becomes a zone id; a passage keeps its
// prefix, which str() returns unchanged.
RegionValue RegionValue::from_text(const std::string& text) {
    if (text == BARRIER_TEXT) return BarrierRegion{};
    if (text.rfind(PASSAGE_PREFIX, 0) == 0) return PassageRegion{text};
    return ZoneId(text);
}

std::optional<ZoneId> RegionValue::zone() const {
    if (const auto* z = std::get_if<ZoneId>(&value_)) return *z;
    return std::nullopt;
}

// The reference points into this value, so it must not outlive it.
const ZoneId& RegionValue::zone_id() const {
    if (const auto* z = std::get_if<ZoneId>(&value_)) return *z;
    throw core::InternalError("region " + str() + " is no zone");
}

std::optional<std::int64_t> RegionValue::zone_number() const {
    const auto* z = std::get_if<ZoneId>(&value_);
    if (z && z->is_number()) return z->number();
    return std::nullopt;
}

// Barrier is the fall-through, so a new alternative needs its own branch.
std::string RegionValue::str() const {
    if (const auto* z = std::get_if<ZoneId>(&value_)) return z->str();
    if (const auto* p = std::get_if<PassageRegion>(&value_)) return p->name;
    return BARRIER_TEXT;
}

}  // namespace brimsolt::domain
