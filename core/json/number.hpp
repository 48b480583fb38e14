// Number text of the JSON writer and of the reader's messages: integers in decimal, floats in their
// shortest form that reads back to the same double, always with a decimal point or an exponent
// ("22.0", "1.5", "0.001", "1e300", "1.8446744073709552e19"), so a float never reads back as an
// integer. Pure functions, no locale.
#pragma once

#include <cstdint>
#include <string>

namespace zav::json {

// Appends the shortest round-trip form of a finite double; NaN and the infinities as "NaN", "inf"
// and "-inf" (the writer puts null for those instead).
void append_float(std::string& out, double d);
std::string float_text(double d);

}  // namespace zav::json
