// What the generator knows about a map object from its kind (the type name of its catalogue
// entry, compared exactly): its class and whether it is a guard, a pickup, stepped onto,
// interactable or blocking; and MapObject, the record kept for every placed object.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::domain::objects {

enum class ObjectClass { BARRIER, DECORATION, VISITABLE, PICKUP, GUARD };

// "barrier", "decoration", "visitable", "pickup", "guard".
std::string_view to_string(ObjectClass c);
// Members in their fixed order.
const std::vector<ObjectClass>& object_classes();

inline constexpr std::string_view GUARD_KIND = "random_monster";
extern const std::set<std::string, std::less<>> PICKUP_KINDS;           // 14 kinds
extern const std::set<std::string, std::less<>> NONINTERACTABLE_KINDS;  // 5 kinds
extern const std::set<std::string, std::less<>> DECORATION_KINDS;       // "filler_decor"
extern const std::set<std::string, std::less<>> WALK_ONTO_EXTRA;        // "boat"

bool is_guard(std::string_view kind);
bool is_pickup(std::string_view kind);
// A pickup or a boat: the hero steps onto the object's own cell.
bool is_walk_onto(std::string_view kind);
bool is_interactable(std::string_view kind);
// Neither a guard nor a pickup (a boat blocks walking).
bool blocks_walking(std::string_view kind);
ObjectClass classify(std::string_view kind);

// The fields of a record besides `kind` and `anchor`, each optional: a field left out keeps
// its default, and `object_class` left out takes the record class's own.
struct ObjectFields {
    std::string subtype{};
    std::string faction{};
    std::optional<core::Cell> visit{};
    std::int64_t value = 0;
    std::optional<std::string> blob{};
    std::optional<ObjectClass> object_class{};
};

// One placed object. `anchor` is the model-frame cell; `visit` an offset from it; `blob`
// the object's game record bytes. The record class (Barrier, Decoration, ...) is kept with
// the record so that a MapObject held by value still knows what it was made as.
class MapObject {
public:
    std::string kind{};
    core::Cell anchor{};
    std::string subtype{};
    std::string faction{};
    std::optional<core::Cell> visit{};
    std::int64_t value = 0;
    std::optional<std::string> blob{};
    ObjectClass object_class = ObjectClass::VISITABLE;

    MapObject(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::VISITABLE) {}

    // The eight field names in order.
    static std::vector<std::string> field_names();

    // The class of record it was made as (VISITABLE for a plain MapObject).
    ObjectClass record_class() const { return record_class_; }

    bool blocks_walking() const { return objects::blocks_walking(kind); }
    bool is_interactable() const { return objects::is_interactable(kind); }
    // anchor + visit, absent without a visit offset.
    std::optional<core::Cell> visit_cell() const;

    friend bool operator==(const MapObject& a, const MapObject& b);

protected:
    MapObject(std::string kind, core::Cell anchor, ObjectFields more, ObjectClass record_class);
    friend MapObject make_object(std::string kind, core::Cell anchor, ObjectFields more);

private:
    ObjectClass record_class_;
};

// The record classes: the fields of MapObject, each with its own default object class.
struct Barrier : MapObject {
    Barrier(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::BARRIER) {}
};
struct Decoration : MapObject {
    Decoration(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::DECORATION) {}
};
struct Visitable : MapObject {
    Visitable(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::VISITABLE) {}
};
struct Pickup : MapObject {
    Pickup(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::PICKUP) {}
};
struct Guard : MapObject {
    Guard(std::string kind, core::Cell anchor, ObjectFields more = {})
        : MapObject(std::move(kind), anchor, std::move(more), ObjectClass::GUARD) {}
};

// A record of the record class of classify(kind).
MapObject make_object(std::string kind, core::Cell anchor, ObjectFields more = {});

}  // namespace brimsolt::domain::objects
