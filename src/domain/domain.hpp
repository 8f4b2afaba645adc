// The template model and the object classes under one name: the public names of the
// domain package. Everything else (band spacing, cell frames, footprints, shapes) is reached
// through its own module.
#pragma once

#include "domain/connection.hpp"
#include "domain/objects.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::domain {

using rules::AvailabilityPolicy;
using rules::ConnectionType;
using rules::ObjectRule;
using rules::PortalPair;
using rules::TemplateKind;
using rules::TreasureBand;
using rules::ZoneType;
using rules::HEAVY;
using rules::LIGHT;
using rules::MEDIUM;
using rules::NORMAL;
using rules::STRONG;
using rules::WEAK;
using zone::Zone;
using connection::Connection;
using template_::Template;
using objects::ObjectClass;
using objects::MapObject;
using objects::Barrier;
using objects::Decoration;
using objects::Visitable;
using objects::Pickup;
using objects::Guard;
using objects::classify;
using objects::make_object;
using objects::blocks_walking;
using objects::is_interactable;
using objects::is_pickup;
using objects::is_guard;
using objects::GUARD_KIND;
using objects::PICKUP_KINDS;
using objects::NONINTERACTABLE_KINDS;

}  // namespace brimsolt::domain
