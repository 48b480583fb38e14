// The pretty layout of a JSON value for files people may read (the site-list export): members of
// every object in the byte order of their names, one member or element per line, two blanks of
// indent per level, ": " after a name, "[]" and "{}" for empty containers, no final line feed.
// Scalars and escapes are the compact writer's. Pure; never fails.
// The compact form with the same order (request bodies built at run time): no white space at all.
#pragma once

#include <string>

#include "core/json/value.hpp"

namespace zav::json {

std::string write_pretty_sorted(const Value& value);
std::string write_compact_sorted(const Value& value);

}  // namespace zav::json
