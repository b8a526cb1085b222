/*
 * Chooses chart level colours that can be told apart from the background, from one another and
 * from the positive and negative colours, also under simulated colour-blind vision. _derive_levels
 * answers from a small memo or runs search_levels, which handles the levels one after another. For
 * each it builds a grid of candidates around a preferred colour, filters them by gamut, contrast
 * and distance from the text colour, then scores the rest against the colours already assigned.
 * Candidates are laid out in OKLCH and measured in Lab. The memo is shared and has no lock, so
 * calls must not overlap.
 */
#include "gui/theme/level_colours.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <stdexcept>
#include <tuple>

namespace pelko {

// The order is a priority: each level has to keep clear of those above it, so moving a row can
// change the colours of the rows after it. A row takes its starting hue either from a named role
// or from a fixed angle in degrees, and the last number is how far the search may turn to each
// side.
const std::vector<LevelPreference> CHART_LEVEL_KEYS = {
    {"major_positive_color", "positive_tint", std::nullopt, 20},
    {"major_negative_color", "negative_tint", std::nullopt, 20},
    {"max_pain_color", "alert", std::nullopt, 40},
    {"expected_move_color", "", 240.0, 45},
    {"gtbr_color", "", 320.0, 45},
    {"state_major_positive_color", "positive", std::nullopt, 60},
    {"state_major_negative_color", "negative", std::nullopt, 60},
    {"long_gamma_color", "positive", std::nullopt, 60},
    {"short_gamma_color", "negative", std::nullopt, 60},
    {"vanna_flip_color", "emphasis", std::nullopt, 60},
};

// Market levels count as partners of every level, while a model level has only its own group
// besides them; partners must meet stricter limits than the rest.
const std::vector<std::string> MARKET_LEVEL_COLOURS = {"spot_line_color", "zero_gamma_color", "expected_move_color",
                                                       "gtbr_color", "max_pain_color"};

const std::vector<std::vector<std::string>> MODEL_LEVEL_GROUPS = {
    {"major_positive_color", "major_negative_color"},
    {"state_major_positive_color", "state_major_negative_color"},
    {"long_gamma_color", "short_gamma_color"},
    {"vanna_flip_color"},
};

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = 180.0 / PI;
constexpr double RAD = PI / 180.0;

// Light colours for dark backgrounds, darker ones for light backgrounds. The third entry also sets
// the lightness of the preferred colour for levels with a fixed hue.
constexpr std::array<double, 4> LEVEL_L_DARK = {0.7, 0.76, 0.82, 0.88};
constexpr std::array<double, 4> LEVEL_L_LIGHT = {0.34, 0.4, 0.46, 0.52};
constexpr std::array<double, 4> LEVEL_C = {0.07, 0.1, 0.13, 0.16};
constexpr int HUE_STEP = 5;
// Above this score extra separation earns nothing, which leaves closeness to the preferred colour
// to decide.
constexpr double PASS_CAP = 1.05;
constexpr double NEAR_WEIGHT = 0.002;
constexpr std::size_t MEMO_SIZE = 32;

// Works on linear RGB, not on gamma-encoded values. Each row adds up to 1, so white maps to (1, 1,
// 1).
constexpr double RGB_TO_LMS[3][3] = {
    {0.4122214708, 0.5363325363, 0.0514459929},
    {0.2119034982, 0.6806995451, 0.1073969566},
    {0.0883024619, 0.2817188376, 0.6299787005},
};
// Expects the cube roots of the LMS values. The last two rows add up to about 0, so greys come out
// with almost no chroma.
constexpr double LMS_TO_LAB[3][3] = {
    {0.2104542553, 0.7936177850, -0.0040720468},
    {1.9779984951, -2.4285922050, 0.4505937099},
    {0.0259040371, 0.7827717662, -0.8086757660},
};
constexpr double LMS_TO_RGB[3][3] = {
    {4.0767416621, -3.3077115913, 0.2309699292},
    {-1.2684380046, 2.6097574011, -0.3413193965},
    {-0.0041960863, -0.7034186147, 1.7076147010},
};

Rgb mul(const double (&m)[3][3], const Rgb& v) {
    Rgb out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

bool contains(const std::vector<std::string>& v, std::string_view k) {
    return std::find(v.begin(), v.end(), k) != v.end();
}

using MemoKey = std::array<std::string, 6>;
struct MemoEntry {
    MemoKey key;
    LevelColours value;
};
std::list<MemoEntry>& memo() {
    static std::list<MemoEntry> entries;  // front: most recently used
    return entries;
}

}  // namespace

Oklch _oklch(std::string_view hex_color) {
    Rgb lin = _linear({std::string(hex_color)})[0];
    Rgb lms = mul(RGB_TO_LMS, lin);
    for (double& v : lms) v = std::cbrt(v);
    Rgb lab = mul(LMS_TO_LAB, lms);
    double C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    // atan2 gives -180 to 180, and negative angles move up a turn: -90 becomes 270. A tiny
    // negative angle plus 360 can round to exactly 360, which the last check turns into 0.
    double h = std::fmod(std::atan2(lab[2], lab[1]) * DEG, 360.0);
    if (h < 0.0) h += 360.0;
    if (h >= 360.0) h -= 360.0;
    return {lab[0], C, h};
}

// The reverse of _oklch for many colours at once. C and h need at least as many entries as L.
// Out-of-gamut rows are returned unclipped with a false flag, so rows and flags share their
// indexes.
std::pair<ColorRows, std::vector<bool>> _oklch_linear(const std::vector<double>& L, const std::vector<double>& C,
                                                      const std::vector<double>& h) {
    ColorRows rows;
    std::vector<bool> in_gamut;
    rows.reserve(L.size());
    in_gamut.reserve(L.size());
    for (std::size_t i = 0; i < L.size(); ++i) {
        double a = C[i] * std::cos(h[i] * RAD);
        double b = C[i] * std::sin(h[i] * RAD);
        double l_ = L[i] + 0.3963377774 * a + 0.2158037573 * b;
        double m_ = L[i] - 0.1055613458 * a - 0.0638541728 * b;
        double s_ = L[i] - 0.0894841775 * a - 1.291485548 * b;
        Rgb lms{l_ * l_ * l_, m_ * m_ * m_, s_ * s_ * s_};
        Rgb rgb = mul(LMS_TO_RGB, lms);
        bool ok = true;
        // The small margin lets colours on the gamut edge, such as white, pass despite rounding in
        // the matrices.
        for (double v : rgb) ok = ok && v >= -0.0001 && v <= 1.0001;
        rows.push_back(rgb);
        in_gamut.push_back(ok);
    }
    return {std::move(rows), std::move(in_gamut)};
}

// The set includes the key itself. For "long_gamma_color" it holds the five market levels plus the
// long and short gamma keys, seven in all.
std::set<std::string> _level_partners(std::string_view key) {
    std::set<std::string> out(MARKET_LEVEL_COLOURS.begin(), MARKET_LEVEL_COLOURS.end());
    if (contains(MARKET_LEVEL_COLOURS, key)) {
        for (const auto& g : MODEL_LEVEL_GROUPS) out.insert(g.begin(), g.end());
        return out;
    }
    for (const auto& g : MODEL_LEVEL_GROUPS)
        if (contains(g, key)) {
            out.insert(g.begin(), g.end());
            return out;
        }
    throw std::invalid_argument("not a level colour key: '" + std::string(key) + "'");
}

namespace detail {

IndexedMap<std::string> level_map(const LevelColours& levels) {
    IndexedMap<std::string> out;
    for (const auto& [k, v] : levels) out.set(k, v);
    return out;
}

// Greedy search: a colour is fixed once chosen, and later levels adapt to it. With a trace, each
// level adds one step holding its candidate counts and best score.
LevelColours search_levels(const std::string& text, const std::string& bg, const std::string& emphasis,
                           const std::string& alert, const std::string& positive, const std::string& negative,
                           std::vector<LevelSearchStep>* trace) {
    const bool dark = _oklch(bg).L < 0.5;
    // When both the positive and the negative colour are nearly grey, the theme is treated as
    // monochrome and the search varies lightness alone.
    const bool mono = std::max(_oklch(positive).C, _oklch(negative).C) < 0.02;
    const std::vector<std::pair<std::string, std::string>> role = {
        {"positive", positive},
        {"negative", negative},
        {"emphasis", emphasis},
        {"alert", alert},
        {"positive_tint", blend_toward(positive, text, LEVEL_TINT)},
        {"negative_tint", blend_toward(negative, text, LEVEL_TINT)},
    };
    auto role_colour = [&](const std::string& name) -> const std::string& {
        for (const auto& [r, c] : role)
            if (r == name) return c;
        throw std::invalid_argument("unknown level role '" + name + "'");
    };
    // These two are fixed inputs that the search must avoid. They stay in front because the result
    // is cut after the first two entries.
    LevelColours assigned = {{"spot_line_color", text}, {"zero_gamma_color", emphasis}};
    const double lum_bg = relative_luminance(bg);
    const auto& lights = dark ? LEVEL_L_DARK : LEVEL_L_LIGHT;
    const LabViews spot = _views(_linear({text}));

    for (const auto& pref : CHART_LEVEL_KEYS) {
        LevelSearchStep step;
        step.key = pref.key;
        std::string preferred;
        double hue;
        if (!pref.hue) {
            preferred = role_colour(pref.role);
            hue = _oklch(preferred).h;
        } else {
            hue = *pref.hue;
            auto [rows, flags] = _oklch_linear({lights[2]}, {mono ? 0.0 : 0.1}, {hue});
            preferred = _hex(rows)[0];
        }
        step.preferred = preferred;

        std::vector<double> gl, gc, gh;
        if (mono) {
            // Steps of 0.02 cover lightness 0.30 to 0.96 on a dark background and 0.15 to 0.69 on
            // a light one.
            const double start = dark ? 0.3 : 0.15;
            const int count = dark ? 34 : 28;
            for (int i = 0; i < count; ++i) {
                gl.push_back(start + 0.02 * i);
                gc.push_back(0.0);
                gh.push_back(0.0);
            }
        } else {
            std::vector<double> hues;
            // A span of 20 gives nine hues from -20 to +20, so 4 lightnesses x 4 chromas x 9 hues
            // = 144 points. Hues below 0 or above 360 are fine, since they only go into sine and
            // cosine.
            for (int d = -pref.span; d <= pref.span; d += HUE_STEP) hues.push_back(hue + d);
            for (double l : lights)
                for (double c : LEVEL_C)
                    for (double h : hues) {
                        gl.push_back(l);
                        gc.push_back(c);
                        gh.push_back(h);
                    }
        }
        step.grid_points = gl.size();
        auto [grid, ok] = _oklch_linear(gl, gc, gh);

        // The preferred colour goes in first, whatever the grid yields. Index 0 therefore means
        // "preferred" in the contrast step below, and the in-gamut count leaves it out.
        ColorRows cand = {_linear({preferred})[0]};
        for (std::size_t i = 0; i < grid.size(); ++i)
            if (ok[i]) cand.push_back(grid[i]);
        step.in_gamut = cand.size() - 1;

        // Contrast against the background; the preferred colour survives when nothing else does.
        std::vector<bool> readable(cand.size());
        bool any_other = false;
        for (std::size_t i = 0; i < cand.size(); ++i) {
            const Rgb& r = cand[i];
            double lum = 0.2126 * r[0] + 0.7152 * r[1] + 0.0722 * r[2];
            readable[i] = (std::max(lum, lum_bg) + 0.05) / (std::min(lum, lum_bg) + 0.05) >= LEVEL_MIN_CONTRAST;
            if (i > 0 && readable[i]) any_other = true;
        }
        // Keeps the candidate list from running empty, which the later steps rely on. If some grid
        // colour is readable, an unreadable preferred colour is dropped like any other.
        if (!any_other) readable[0] = true;
        ColorRows kept;
        for (std::size_t i = 0; i < cand.size(); ++i)
            if (readable[i]) kept.push_back(cand[i]);
        cand = std::move(kept);
        step.readable = cand.size();

        LabViews views = _views(cand);
        {
            DiffMatrix dn = _de2000(views.normal, spot.normal);
            DiffMatrix dd = _de2000(views.deutan, spot.deutan);
            DiffMatrix dp = _de2000(views.protan, spot.protan);
            std::vector<std::size_t> clear;
            // The weaker of the two colour-blind views decides, so a candidate must be distinct
            // from the text colour in both.
            for (std::size_t i = 0; i < cand.size(); ++i)
                if (dn.at(i, 0) >= SPOT_DE && std::min(dd.at(i, 0), dp.at(i, 0)) >= SPOT_CVD_DE) clear.push_back(i);
            step.clear = clear.size();
            // If no candidate is clear, all stay and the scoring picks the least bad one. When
            // filtering does happen, the three views are cut together with the candidates, so
            // index i still means the same colour in each.
            if (!clear.empty() && clear.size() != cand.size()) {
                ColorRows c2;
                LabViews v2;
                for (std::size_t i : clear) {
                    c2.push_back(cand[i]);
                    v2.normal.push_back(views.normal[i]);
                    v2.deutan.push_back(views.deutan[i]);
                    v2.protan.push_back(views.protan[i]);
                }
                cand = std::move(c2);
                views = std::move(v2);
            }
        }

        std::vector<std::string> ref_keys, ref_colours;
        for (const auto& [k, c] : assigned) {
            ref_keys.push_back(k);
            ref_colours.push_back(c);
        }
        // Positive and negative follow the assigned colours, and the thresholds below must be
        // added in the same order, because the scoring pairs column j with threshold j. The first
        // level has 2 + 2 = 4 columns, the tenth 11 + 2 = 13.
        ref_colours.push_back(positive);
        ref_colours.push_back(negative);
        const LabViews ref = _views(_linear(ref_colours));
        const DiffMatrix de = _de2000(views.normal, ref.normal);
        const DiffMatrix dd = _de2000(views.deutan, ref.deutan);
        const DiffMatrix dp = _de2000(views.protan, ref.protan);

        const std::set<std::string> partners = _level_partners(pref.key);
        // Each pair is the wanted distance in normal vision and in colour-blind vision; 0 for the
        // second switches that test off.
        std::vector<std::pair<double, double>> thresholds;
        for (const auto& k : ref_keys) {
            if (k == "spot_line_color")
                thresholds.emplace_back(SPOT_DE, SPOT_CVD_DE);
            else if (partners.count(k))
                thresholds.emplace_back(LEVEL_DE, CVD_DE);
            else
                thresholds.emplace_back(GLOBAL_DE, 0.0);
        }
        thresholds.emplace_back(BAR_DE, CVD_DE);
        thresholds.emplace_back(BAR_DE, CVD_DE);

        const DiffMatrix near = _de2000(views.normal, _lab(_linear({preferred})));
        std::size_t best = 0;
        double best_score = -1e300;
        for (std::size_t i = 0; i < cand.size(); ++i) {
            // The score is the worst ratio of distance to threshold, so 1 or more means every
            // limit is met. Ratios of 1.4, 1.2 and 0.9 score 0.9: one clash is not made up for by
            // good distances elsewhere.
            double score = 1e300;
            for (std::size_t j = 0; j < thresholds.size(); ++j) {
                score = std::min(score, de.at(i, j) / thresholds[j].first);
                if (thresholds[j].second > 0.0)
                    score = std::min(score, std::min(dd.at(i, j), dp.at(i, j)) / thresholds[j].second);
            }
            score = std::min(score, PASS_CAP);
            // Two candidates with worst ratios 1.3 and 1.1 are both capped at 1.05. Lying 5 and 20
            // units from the preferred colour, they end at 1.04 and 1.01, so the nearer one wins.
            score -= NEAR_WEIGHT * near.at(i, 0);
            // On a tie the earlier candidate stays, which favours the preferred colour if it is
            // still in the list.
            if (score > best_score) {
                best_score = score;
                best = i;
            }
        }
        step.best_score = best_score;
        // Stored as hex, so later levels are compared with the rounded colour that is handed out,
        // not with the exact grid point.
        assigned.emplace_back(pref.key, _hex({cand[best]})[0]);
        if (trace) trace->push_back(std::move(step));
    }

    LevelColours out(assigned.begin() + 2, assigned.end());
    return out;
}

void clear_level_memo() { memo().clear(); }
std::size_t level_memo_size() { return memo().size(); }

}  // namespace detail

// The key is the exact text of all six colours, so "#FFF" and "#fff" are searched separately.
// Callers get copies, which stay valid after an entry is evicted or the memo is cleared.
LevelColours _derive_levels(const std::string& text, const std::string& bg, const std::string& emphasis,
                            const std::string& alert, const std::string& positive, const std::string& negative) {
    MemoKey key = {text, bg, emphasis, alert, positive, negative};
    auto& entries = memo();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->key == key) {
            // Moves the hit to the front without copying it, keeping the list in order of use.
            entries.splice(entries.begin(), entries, it);
            return entries.front().value;
        }
    LevelColours result = detail::search_levels(text, bg, emphasis, alert, positive, negative, nullptr);
    // Stored only after the search has returned, so one that throws leaves the memo unchanged. A
    // 33rd entry pushes out the one unused for longest.
    entries.push_front({std::move(key), result});
    if (entries.size() > MEMO_SIZE) entries.pop_back();
    return result;
}

}  // namespace pelko
