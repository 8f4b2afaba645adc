// The template registry's public names, for every caller that looks templates up.
#pragma once

#include "templates/custom.hpp"
#include "templates/registry.hpp"

namespace brimsolt::templates {

using registry::BUILTIN;
using registry::custom_dir;
using registry::custom_names;
using registry::custom_report;
using registry::get;
using registry::names;
using registry::reload_custom;
using registry::TEMPLATES;

}  // namespace brimsolt::templates
