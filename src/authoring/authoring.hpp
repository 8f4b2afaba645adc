// The template-folder units under one name: the folder loader, writer and validation, and
// the resolution of availability policies and object settings.
#pragma once

#include "authoring/loader.hpp"
#include "authoring/resolve.hpp"
#include "authoring/schema.hpp"
#include "authoring/serializer.hpp"

namespace brimsolt::authoring {

using resolve::ObjectSettingsResolver;
using resolve::resolve_availability;

}  // namespace brimsolt::authoring
