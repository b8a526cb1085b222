#pragma once
// The colour arithmetic of the theme engine: WCAG luminance and contrast, black-or-white ink for a
// fill, 8-bit channel blends, and the matrix forms the level colour search works on (linear sRGB
// rows, CIE L*a*b* under D65, CIEDE2000 differences, normal and colour-deficient views).
//
// Pure functions of their arguments; safe on any thread. The unit is compiled without fused
// multiply-add contraction so that every result is the same double on every machine.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// A colour text that is not "#rrggbb" (any number of leading '#', digits in either case).
class ColorError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using Rgb = std::array<double, 3>;
// N colours as N rows of three reals (linear sRGB or Lab).
using ColorRows = std::vector<Rgb>;

// N by M reals; entry (i, j) pairs row i of the first set with row j of the second.
struct DiffMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;
    double at(std::size_t i, std::size_t j) const { return values[i * cols + j]; }
};

// The three views of a colour set: normal vision, deuteranopia, protanopia.
struct LabViews {
    ColorRows normal;
    ColorRows deutan;
    ColorRows protan;
};

double relative_luminance(std::string_view hex_color);
double contrast_ratio(std::string_view a, std::string_view b);
// "#000000" or "#ffffff", whichever contrasts more with the fill; black on a tie.
std::string on_color(std::string_view fill_hex);
// `base` moved the fraction `t` toward `target` on the 8-bit channels, halves to even; lowercase
// "#rrggbb". Texts are read the way QColor reads them; an alpha part is ignored.
std::string blend_toward(std::string_view base_hex, std::string_view target_hex, double t);

// The three 8-bit channels of "#rrggbb" (leading '#'s skipped, characters after six ignored).
std::array<int, 3> parse_hex_channels(std::string_view hex_color);
// The nearest integer, halves to the even neighbour.
double round_half_even(double v);

ColorRows _linear(const std::vector<std::string>& hexes);
std::vector<std::string> _hex(const ColorRows& lin);
ColorRows _lab(const ColorRows& lin);
DiffMatrix _de2000(const ColorRows& a, const ColorRows& b);
LabViews _views(const ColorRows& lin);

}  // namespace pelko
