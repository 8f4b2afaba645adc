// The sea content stage of the step "Scattering sea relief": spaced loot on the open sea and
// lighthouses on the coast, guarded boats on the shores of the navigable basins (one in every
// basin that offers a place, shores a hero can walk to from a player town first), whales,
// sharks and ducks, fish schools, and sea decoration. Every object goes through the
// placement services, which the stage reaches through protected virtuals so that tests can
// record the calls. A map without water gets nothing and draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "placement/placers.hpp"
#include "stages/water/water.hpp"

namespace brimsolt::stages::water {

using EntryPtr = mapfile::template_lib::EntryPtr;
using Bytes = std::string;

class WaterContentStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Scattering sea relief";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    // A loot row: type, subtype (empty for none) and the count wanted per 8000 water cells.
    struct LootRow {
        std::string_view type;
        std::string_view subtype;
        double base;
    };
    // A decoration row: type, subtype (empty: any subtype) and the average count.
    struct DecorRow {
        std::string_view type;
        std::string_view subtype;
        double average;
    };
    // An animal: its decorative subtype, its band ("deep" or "shallow") and average count.
    struct HabitatRow {
        std::string_view subtype;
        std::string_view band;
        double average;
    };
    // A shore spot: the boat's water cell and the land cell its guard stands on.
    struct Spot {
        Cell boat;
        Cell board;
    };
    // What seating one boat gave.
    struct Seat {
        bool boat = false;     // the boat was written
        bool guarded = false;  // and its guard was accepted
    };

    static constexpr int LOOT_SPACING = 6;
    static constexpr int DECOR_FLOOR = 5;
    static constexpr double DECOR_DENSITY = 0.5;
    static constexpr int BOAT_COUNT = 3;
    static constexpr double BOAT_GUARD_VALUE = 3000;
    // Fish schools in a row that may place nothing before the fish give up.
    static constexpr int FISH_IDLE_SCHOOLS = 25;
    static const std::vector<LootRow>& WATER_LOOT();
    static const std::vector<LootRow>& COASTAL_LOOT();
    static const std::vector<DecorRow>& SEA_DECOR();
    static const std::vector<HabitatRow>& HABITAT();

    std::string_view name() const override { return "water_content"; }
    // The stage through the common stage interface (its count is dropped).
    void run(MapState& ctx) override;
    // The stage: loot plus animals plus decoration placed (boats are not counted).
    std::int64_t fill(MapState& ctx);

    std::int64_t _place_loot(MapState& ctx, double scale);
    std::int64_t _scatter(MapState& ctx, const std::vector<LootRow>& loot, const std::vector<Cell>& cells,
                          std::vector<Cell>& centres, double scale, std::optional<int> soil, bool open_water = false);

    // The boats placed (with or without a guard).
    std::int64_t _place_boats(MapState& ctx, double scale);
    Seat _seat_boat(MapState& ctx, Cell boat_cell, Cell board);
    // Whether a boat's guard may stand on the boarding cell: no town's no-guard ring and no
    // cell kept open there, which the guard's writer would refuse whatever monster it draws.
    static bool _guard_may_stand(const MapState& ctx, Cell board);
    // The cells a hero reaches on foot from the visit cells of the player towns.
    CellSet _foot_reachable(MapState& ctx);
    // The same, one set per player town.
    std::vector<CellSet> _town_reaches(MapState& ctx);
    // What the player towns walk to (`land`) and the basins of the sea whose shore they walk
    // to at a cell a boat can wait beside (`water`): where a hero gets on foot or by boat.
    // A map without player towns serves everything.
    struct Served {
        CellSet land;
        CellSet water;
        bool everywhere = false;
        bool has_land(Cell c) const { return everywhere || land.contains(c); }
        bool has_water(Cell c) const { return everywhere || water.contains(c); }
    };
    Served _served_water(MapState& ctx);
    // Whether blocking the water cell would part the open water (and the places a boat goes
    // to) among its eight neighbours.
    static bool _splits_sea(const MapState& ctx, Cell cell);
    // A sea filler may stand on the cell: no visit cell and no parting of the open water.
    static bool _keeps_the_sea(const MapState& ctx, Cell cell);
    // Whether an object whose body takes `body` would part the open sea round it: the open
    // water beside the body (a boat's water, as in _splits_sea) no longer joins up round it
    // by the walker's step rule, the diamond's edge counting as closed.
    static bool _body_parts_sea(const MapState& ctx, const std::vector<Cell>& body);
    // The same for the walkable land beside the body: a coastal object must not cut the
    // shore's walk in two, nor close a diagonal step that a walker takes along the sea.
    static bool _body_parts_land(const MapState& ctx, const std::vector<Cell>& body);

    std::int64_t _place_decor(MapState& ctx, double scale);
    std::int64_t _place_habitat(MapState& ctx, double scale);
    std::int64_t _place_fish_schools(MapState& ctx, double scale, const std::vector<Cell>& water);
    // The zone land cells with their 3 x 3 block in the diamond and water among their eight
    // neighbours, in region-map order.
    std::vector<Cell> _coast_cells(const MapState& ctx) const;

    virtual ~WaterContentStage() = default;

protected:
    // The typed placer, the object writer and the guard strength of the placement services.
    virtual bool _place(MapState& ctx, const std::string& type_name, int row, int col,
                        const placement::PlaceOptions& options);
    virtual bool _place_blob(MapState& ctx, const Bytes& blob, int row, int col,
                             const placement::PlaceBlobOptions& options);
    virtual std::pair<std::vector<placement::creature_data::GuardStack>, int> _guard_stacks(MapState& ctx,
                                                                                           double value,
                                                                                           const ZoneId& zone);

private:
    // What the towns reach, worked out once per run of the stage.
    std::optional<Served> served_;
    // The coast cells, read once per run of the stage: what the stage places changes neither
    // the regions nor the sea.
    std::optional<std::vector<Cell>> coast_;
    const std::vector<Cell>& kept_coast(const MapState& ctx) {
        if (!coast_) coast_ = _coast_cells(ctx);
        return *coast_;
    }
    // The kept basins as a boat sails them once the roads are laid (a road across the sea
    // parts it), without the pieces much smaller than the largest; and their union.
    std::optional<std::vector<CellSet>> sailed_;
    std::optional<CellSet> sailed_all_;
    const std::vector<CellSet>& sailed_basins(MapState& ctx);
    const CellSet& sailed_sea(MapState& ctx);
    // The boats seated at the landings of the reachability repair, and how.
    std::optional<std::vector<std::pair<Spot, Seat>>> landings_;
    // One record of the type (and subtype, when given), sea records allowed: one draw when a
    // record fits, none otherwise.
    EntryPtr fetch(MapState& ctx, std::string_view type_name, std::optional<std::string_view> subtype) const;
    // Writes one sea animal or decoration as an obstacle.
    bool place_filler(MapState& ctx, const EntryPtr& e, Cell cell);
};

}  // namespace brimsolt::stages::water
