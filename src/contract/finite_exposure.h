#pragma once
// Whether a frame's exposure, walls, flips and curves can be drawn: an infinity anywhere is an
// overflow; an absent value or a NaN point is an unknown and passes. The quality gate judges a
// live frame by them, and the pre-computed feed's provider keeps no expiry bundle that fails them.
// Pure, any thread.

#include <optional>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

// Absent, or a finite number.
bool finite_value(const Tri<double>& v);
bool finite_value(const std::optional<double>& v);
// Every level of the state set finite (no set passes).
bool finite_levels(const std::optional<StateLevels>& levels);
// Every curve's points, level, spot and value at the spot without an infinity.
bool finite_curves(const CurveMap& curves);
// Every per-strike exposure column (each column named for GEX) without an infinity.
bool finite_exposure_columns(const StrikeTable* table);
// Everything of one other expiry that its panels draw.
bool finite_expiry_bundle(const ExpiryBundle& bundle);

}  // namespace pelko
