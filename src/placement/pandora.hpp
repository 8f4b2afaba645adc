// Pandora's boxes: the box object record, which carries only the name of its placed event,
// and the manager that keeps, for one generation, the events the boxes name ("p1", "p2", ...
// in order) with their rewards, and writes them into the map document at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/random.hpp"

namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}

namespace brimsolt::placement::pandora {

using Bytes = std::string;

// Bytes 12 to 64 of every box record: flag, name "Resources.Pandoras Box", type 52
// "pandoras_box", empty subtype and biome, int_ver 1.
extern const Bytes BOX_CONST;

// The box record at (row, col, level) naming the placed event: 67 + k bytes for a name of k
// bytes. core::FormatError for a value outside 0..4294967295.
Bytes box_object(std::int64_t row, std::int64_t col, std::string_view event_name, std::int64_t level = 0);

class PandoraManager {
public:
    // An empty manager; `lang` falls back to the packs' default language when absent or empty.
    explicit PandoraManager(core::Random* rng = nullptr, const std::optional<std::string>& lang = std::nullopt);

    core::Random* rng;
    std::string lang;
    // (event name, resolved reward), in the order of the names; callers may drop the last.
    std::vector<std::pair<std::string, core::Json>> events;

    // Resolves the reward for the box's value and faction; none (nothing added) when no reward
    // creature fits. Otherwise adds the event and returns the box record naming it.
    std::optional<Bytes> make_box(const core::Json& reward_spec, double value, std::int64_t row, std::int64_t col,
                                  const std::optional<std::string>& faction = std::nullopt, std::int64_t level = 0);
    // Adds an event with an already resolved reward and returns its name.
    std::string clone_event(const core::Json& reward);
    // The reward a specification resolves to: "gold", "resource", "experience" and "creature"
    // unchanged; "creature_war" as a creature stack of the faction and tier worth `value`, or
    // none when no reward creature fits (also when its count would not fit the event).
    // core::ValueError "unknown pandora reward kind ..." for any other kind.
    std::optional<core::Json> _resolve(const core::Json& spec, double value, const std::optional<std::string>& faction);
    // Sets the document's placed_events_raw to one placed event per entry, texts from the
    // "pandora" block of the manager's language; returns their number. On failure the
    // document keeps what it held. core::ValueError when the document's events block still
    // holds a placed event of one of the names.
    std::int64_t apply(mapfile::h4c_map::H4CMap& h4cmap) const;

private:
    // The name of the event added next.
    std::string next_name() const;
};

}  // namespace brimsolt::placement::pandora
