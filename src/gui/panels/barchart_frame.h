#pragma once
// The exposure panel's reads of one frame, as pure functions the panel calls on every frame and
// from its drawer handlers: which sources the frame can draw and how the Source list reads,
// which expiries it offers and which one is shown, whether an expiry has a volume weighting, the
// frame seen through the selected expiry, the bars' sign presence and stable scale, the session
// key, the Profile row's labels and the fallback calculators. No widgets, no configuration, no
// logging: the panel keeps the state and does the pushing. GUI thread.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/delta_curve.h"
#include "gui/panels/barchart_elements.h"
#include "gui/panels/barchart_spec.h"
#include "managers/chart_expiry_views.h"
#include "managers/chart_params.h"

namespace pelko::barchart_spec {

// ---------------------------------------------------------------- sources

// The Source list's order: "gex" first, then every other row in table order.
std::span<const std::string_view> source_order();

// Whether the frame holds data for the source. A source with a frame column needs a value other
// than 0 in it (NaN counts), the column chosen by `weighting` where the source has weightings;
// a curve source needs its curve with strikes, else its fallback calculator a chain and a spot.
bool source_available(std::string_view key, const ChartParams& params, std::string_view weighting);

struct SourceOffer {
    std::string label;
    std::string_view key;
    bool operator==(const SourceOffer&) const = default;
};

struct SourceOffers {
    std::vector<SourceOffer> offers;  // in list order
    // The current source is pre-computed only and the connected feed is a raw one: the panel
    // switches to "gex" (the list then still names "gex", so the dropdown shows what is drawn).
    bool reset_to_gex = false;
    bool operator==(const SourceOffers&) const = default;
};

// The Source list for the frame with `spec` current, labelled for `precomputed`. A current source
// without data stays listed, last.
SourceOffers offered_sources(const ChartParams& params, const BarChartSpec& spec, bool precomputed);

// ---------------------------------------------------------------- expiries

// Whether the source's Weight choice may be "vol" at `category`: never for a source without
// weightings, always at "zero", else when the (exposure, category) bundle's table holds a volume
// value other than 0. `traits` is the row the panel draws with, `exposure` its spec's source;
// `params` null reads as a frame without bundles.
bool category_allows_volume(const BarChartTraits& traits, std::string_view exposure, std::string_view category,
                            const ChartParams* params);

// The categories the frame offers for `exposure`, "zero" first; ["zero"] when it names none.
std::vector<std::string> offered_expiries(const ChartParams& params, std::string_view exposure);
// The category shown: the intent when offered, else "zero".
std::string_view target_category(std::span<const std::string> offered, std::string_view intent);
// The category's token ("0DTE", "NEXT", ...); none for a category without one.
std::optional<std::string_view> category_token(std::string_view category);

// ---------------------------------------------------------------- the frame path

// The frame seen through the spec's expiry: the same record for "zero" and for an expiry
// without a bundle of the spec's own source, else the record's own view of that bundle (the
// bundle's fields over the frame's, the same-day-only fields cleared).
ChartParamsPtr expiry_params(const ChartParamsPtr& params, const BarChartSpec& spec);

struct SignPresence {
    bool has_pos = false;
    bool has_neg = false;
    bool operator==(const SignPresence&) const = default;
};
// Whether a bar stands above and below zero: from the call and put parts where the series has
// both (a call above, a put below), else from the net values. NaN is neither.
SignPresence sign_presence(const ExposureSeries& series);

// The largest finite magnitude; 0.0 when there is none (empty, all NaN or infinite).
double max_abs_finite(std::span<const double> values);
// The bar scale held across strike-window moves: over the whole ladder, the larger of the call
// and put parts in split mode (where the series has them), the net values otherwise.
double stable_bar_scale(const ExposureSeries& series, bool split);

// The instrument and feed family a frame comes from; a change clears the chart.
struct SessionKey {
    std::optional<std::string> index_symbol;
    bool precomputed = false;
    bool operator==(const SessionKey&) const = default;
};
SessionKey session_key(const ChartParams& params);

// ---------------------------------------------------------------- profile and calculators

inline constexpr std::array<std::string_view, 3> PROFILES = {"low", "middle", "high"};
using ProfileOption = std::pair<std::string_view, std::string_view>;  // (label, value)
inline constexpr std::array<ProfileOption, 3> PROFILE_OPTS_VERTICAL = {{
    {"Left", "low"}, {"Middle", "middle"}, {"Right", "high"},
}};
inline constexpr std::array<ProfileOption, 3> PROFILE_OPTS_HORIZONTAL = {{
    {"Bottom", "low"}, {"Middle", "middle"}, {"Top", "high"},
}};

// The Profile row's (label, value) list of an orientation.
constexpr std::span<const ProfileOption> profile_opts(bool vertical) {
    return vertical ? std::span<const ProfileOption>(PROFILE_OPTS_VERTICAL)
                    : std::span<const ProfileOption>(PROFILE_OPTS_HORIZONTAL);
}
// The label of `profile` in the orientation's list; "Middle" for any other value.
std::string_view profile_display(bool vertical, std::string_view profile);
// The value of `label` in the orientation's list; "middle" for any other label.
std::string_view profile_from_label(bool vertical, std::string_view label);

// Calculator name -> the factory of the instance the panel keeps for it (one per name).
using CalculatorFactory = std::unique_ptr<DeltaCurve> (*)();
extern const std::array<std::pair<std::string_view, CalculatorFactory>, 1> CALCULATOR_FACTORIES;
// A new calculator of that name (contract multiplier 100); null for a name without a factory.
std::unique_ptr<DeltaCurve> make_calculator(std::string_view name);

}  // namespace pelko::barchart_spec
