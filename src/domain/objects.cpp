#include "domain/objects.hpp"

#include <algorithm>
#include <array>

#include "core/errors.hpp"

namespace brimsolt::domain::objects {

const std::set<std::string, std::less<>> PICKUP_KINDS = {
    "artifact", "campfire", "corpse", "magic_gem", "material_pile", "medicine_wagon",
    "pandoras_box", "parchment", "prison", "random_artifact", "random_material_pile",
    "random_potion", "scroll", "treasure"};
const std::set<std::string, std::less<>> NONINTERACTABLE_KINDS = {
    "decorative", "filler_decor", "filler_obstacle", "landmark", "system_object"};
const std::set<std::string, std::less<>> DECORATION_KINDS = {"filler_decor"};
const std::set<std::string, std::less<>> WALK_ONTO_EXTRA = {"boat"};

std::string_view to_string(ObjectClass c) {
    switch (c) {
        case ObjectClass::BARRIER: return "barrier";
        case ObjectClass::DECORATION: return "decoration";
        case ObjectClass::VISITABLE: return "visitable";
        case ObjectClass::PICKUP: return "pickup";
        case ObjectClass::GUARD: return "guard";
    }
    throw core::InternalError("object class without a text");
}

const std::vector<ObjectClass>& object_classes() {
    static const std::vector<ObjectClass> all = {ObjectClass::BARRIER, ObjectClass::DECORATION,
                                                 ObjectClass::VISITABLE, ObjectClass::PICKUP,
                                                 ObjectClass::GUARD};
    return all;
}

namespace {

// One of the kind sets asked by length first: the sets are small and their texts short, so
// a question compares with the texts of its own length only (every object placed asks).
class KindLookup {
public:
    explicit KindLookup(const std::set<std::string, std::less<>>& kinds) {
        for (const std::string& k : kinds) by_length_[std::min(k.size(), LONG)].push_back(k);
    }
    bool has(std::string_view kind) const {
        for (const std::string_view k : by_length_[std::min(kind.size(), LONG)])
            if (k == kind) return true;
        return false;
    }

private:
    static constexpr std::size_t LONG = 31;  // the last slot holds every longer text
    std::array<std::vector<std::string_view>, LONG + 1> by_length_;
};

// The lookup of one of the kind sets, made at the first question.
template <const std::set<std::string, std::less<>>& Kinds>
bool in_kinds(std::string_view kind) {
    static const KindLookup kinds(Kinds);
    return kinds.has(kind);
}

}  // namespace

bool is_guard(std::string_view kind) { return kind == GUARD_KIND; }
bool is_pickup(std::string_view kind) { return in_kinds<PICKUP_KINDS>(kind); }
bool is_walk_onto(std::string_view kind) {
    return is_pickup(kind) || in_kinds<WALK_ONTO_EXTRA>(kind);
}
bool is_interactable(std::string_view kind) { return !in_kinds<NONINTERACTABLE_KINDS>(kind); }
bool blocks_walking(std::string_view kind) { return !is_guard(kind) && !is_pickup(kind); }

ObjectClass classify(std::string_view kind) {
    if (is_guard(kind)) return ObjectClass::GUARD;
    if (is_pickup(kind)) return ObjectClass::PICKUP;
    if (in_kinds<DECORATION_KINDS>(kind)) return ObjectClass::DECORATION;
    if (in_kinds<NONINTERACTABLE_KINDS>(kind)) return ObjectClass::BARRIER;
    return ObjectClass::VISITABLE;
}

MapObject::MapObject(std::string kind_, core::Cell anchor_, ObjectFields more,
                     ObjectClass record_class)
    : kind(std::move(kind_)),
      anchor(anchor_),
      subtype(std::move(more.subtype)),
      faction(std::move(more.faction)),
      visit(more.visit),
      value(more.value),
      blob(std::move(more.blob)),
      object_class(more.object_class.value_or(record_class)),
      record_class_(record_class) {}

std::vector<std::string> MapObject::field_names() {
    return {"kind", "anchor", "subtype", "faction", "visit", "value", "blob", "object_class"};
}

std::optional<core::Cell> MapObject::visit_cell() const {
    if (!visit) return std::nullopt;
    return anchor + *visit;
}

bool operator==(const MapObject& a, const MapObject& b) {
    return a.record_class_ == b.record_class_ && a.kind == b.kind && a.anchor == b.anchor &&
           a.subtype == b.subtype && a.faction == b.faction && a.visit == b.visit &&
           a.value == b.value && a.blob == b.blob && a.object_class == b.object_class;
}

MapObject make_object(std::string kind, core::Cell anchor, ObjectFields more) {
    // The record of the class's own type, made in place: the same fields as Barrier(...) and
    // its likes give, without a record of the subclass to copy from.
    const ObjectClass record_class = classify(kind);
    return MapObject(std::move(kind), anchor, std::move(more), record_class);
}

}  // namespace brimsolt::domain::objects
