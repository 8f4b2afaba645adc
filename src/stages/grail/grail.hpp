// The grail stage of the step "Placing oracles": one guarded oracle in every outer zone and
// the centre zone, the grail marker on a free cell (on the free-path network and away from
// doors where it can), and the grail activated in the map's middle section.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell.hpp"
#include "generator/stage.hpp"

namespace brimsolt::domain::template_ {
struct Template;
}
namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::stages::grail {

using core::Cell;
using domain::ZoneId;
using generator::MapState;

class GrailStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing oracles";
    static constexpr std::optional<std::string_view> GATE = "grail";
    static constexpr int ORACLE_VALUE = 7000;

    std::string_view name() const override { return "grail"; }
    void run(MapState& ctx) override;
    // Whether an oracle was placed in the zone.
    bool _place_oracle(MapState& ctx, const ZoneId& zone);
    // The marker's work cell, or none when no candidate cell exists.
    std::optional<Cell> _place_marker(MapState& ctx);

    // ValueError for a template whose grail threshold the map cannot hold; the generation
    // asks it before its first step.
    static void check_template(const domain::template_::Template& t);

    ~GrailStage() override = default;

protected:
    // The services the stage reaches; tests put doubles here.
    virtual std::optional<Cell> oracle_spot(MapState& ctx, const ZoneId& zone,
                                            const std::shared_ptr<const mapfile::template_lib::LibEntry>& entry);
    virtual void register_guard(MapState& ctx, Cell anchor, double value, const ZoneId& zone);
};

// The step's entry point: runs a new GrailStage on the context.
void stage_grail(generator::MapState& ctx);

}  // namespace brimsolt::stages::grail
