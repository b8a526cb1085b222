/*
 * Converts colours between hex text, linear-light RGB and CIE Lab, and measures how far apart they
 * are. For a perceptual comparison, hex texts go through _linear, then _lab or _views, and the
 * resulting rows go to _de2000; _hex leads back from linear rows to text. Contrast and blending
 * work directly on hex texts. The functions keep no state between calls.
 */
#include "gui/theme/color_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QColor>
#include <QString>

namespace pelko {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = 180.0 / PI;
constexpr double RAD = PI / 180.0;

// Linear sRGB to XYZ. The rows sum to 0.9505, 1.0 and 1.0890, in line with the D65 white below, so
// white lands at L 100 with a and b close to 0.
constexpr double SRGB_TO_XYZ[3][3] = {
    {0.4124, 0.3576, 0.1805},
    {0.2126, 0.7152, 0.0722},
    {0.0193, 0.1192, 0.9505},
};
constexpr double WHITE_D65[3] = {0.95047, 1.0, 1.08883};

// Machado, Oliveira and Fernandes (2009), severity 1.0: deuteranope, then protanope.
constexpr double CVD[2][3][3] = {
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.01182, 0.04294, 0.968881}},
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}},
};

// Returns -1 for a character that is not a hex digit, which parse_hex_channels turns into a
// ColorError.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

double clip01(double v) { return std::min(1.0, std::max(0.0, v)); }

double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The straight segment replaces the cube root near zero, where its slope grows without bound. Both
// branches give about 0.2069 at the threshold, so the curve has no step.
double lab_f(double u) {
    return u > 0.008856451679035631 ? std::cbrt(u) : (903.2962962962963 * u + 16.0) / 116.0;
}

Rgb mat_mul(const double (&m)[3][3], const Rgb& v) {
    Rgb out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

double pow7(double x) {
    double x2 = x * x;
    return x2 * x2 * x2 * x;
}

// CIEDE2000 difference of two Lab rows (L, a, b), with the three weighting factors at 1. Equal
// rows give 0.
double de2000_pair(const Rgb& c1, const Rgb& c2) {
    const double L1 = c1[0], a1 = c1[1], b1 = c1[2];
    const double L2 = c2[0], a2 = c2[1], b2 = c2[2];
    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double Cm = (C1 + C2) / 2.0;
    const double Cm7 = pow7(Cm);
    // The constant is 25 to the seventh power. G nears 0.5 for greyish pairs and 0 for strong
    // colours, so the a axis is stretched mainly close to neutral.
    const double G = 0.5 * (1.0 - std::sqrt(Cm7 / (Cm7 + 6103515625.0)));
    const double a1p = (1.0 + G) * a1;
    const double a2p = (1.0 + G) * a2;
    const double C1p = std::sqrt(a1p * a1p + b1 * b1);
    const double C2p = std::sqrt(a2p * a2p + b2 * b2);
    auto hue = [](double b, double ap) {
        if (b == 0.0 && ap == 0.0) return 0.0;
        double h = std::atan2(b, ap) * DEG;
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1p = hue(b1, a1p);
    const double h2p = hue(b2, a2p);
    const double dLp = L2 - L1;
    const double dCp = C2p - C1p;
    const double cprod = C1p * C2p;
    // Takes the short way round the hue circle: from 350 to 10 degrees the raw difference is -340,
    // which becomes 20.
    double dh = h2p - h1p;
    if (dh > 180.0)
        dh -= 360.0;
    else if (dh < -180.0)
        dh += 360.0;
    // A grey has no hue, so when either chroma is 0 the hue difference must not count.
    if (cprod == 0.0) dh = 0.0;
    const double dHp = 2.0 * std::sqrt(cprod) * std::sin(dh / 2.0 * RAD);
    const double Lmp = (L1 + L2) / 2.0;
    const double Cmp = (C1p + C2p) / 2.0;
    const double hs = h1p + h2p;
    // The mean hue also follows the short way: 350 and 10 sum to 360 and give 0, not 180. When one
    // colour is grey its hue is 0, so the plain sum is the other colour's hue.
    double hmp;
    if (cprod == 0.0)
        hmp = hs;
    else if (std::fabs(h1p - h2p) <= 180.0)
        hmp = hs / 2.0;
    else if (hs < 360.0)
        hmp = (hs + 360.0) / 2.0;
    else
        hmp = (hs - 360.0) / 2.0;
    const double T = 1.0 - 0.17 * std::cos((hmp - 30.0) * RAD) + 0.24 * std::cos((2.0 * hmp) * RAD) +
                     0.32 * std::cos((3.0 * hmp + 6.0) * RAD) - 0.2 * std::cos((4.0 * hmp - 63.0) * RAD);
    const double Cmp7 = pow7(Cmp);
    const double RC = 2.0 * std::sqrt(Cmp7 / (Cmp7 + 6103515625.0));
    const double l50 = (Lmp - 50.0) * (Lmp - 50.0);
    const double SL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double SC = 1.0 + 0.045 * Cmp;
    const double SH = 1.0 + 0.015 * Cmp * T;
    // The rotation term is strongest at a mean hue of 275 degrees, in the blues, and fades quickly
    // to either side. It couples the chroma and hue differences in the last line.
    const double e = (hmp - 275.0) / 25.0;
    const double RT = -std::sin((60.0 * std::exp(-(e * e))) * RAD) * RC;
    const double tl = dLp / SL, tc = dCp / SC, th = dHp / SH;
    return std::sqrt(tl * tl + tc * tc + th * th + RT * tc * th);
}

}  // namespace

// Relies on the default floating-point rounding mode, under which halves go to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4.
double round_half_even(double v) { return std::nearbyint(v); }

std::array<int, 3> parse_hex_channels(std::string_view hex_color) {
    std::string_view s = hex_color;
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::array<int, 3> out{};
    // Six digits are required, so the short form "#abc" throws. Characters after the sixth are
    // ignored: "#11223344" reads as 0x11, 0x22, 0x33.
    if (s.size() < 6) throw ColorError("not a colour text: '" + std::string(hex_color) + "'");
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) throw ColorError("not a colour text: '" + std::string(hex_color) + "'");
        out[i] = hi * 16 + lo;
    }
    return out;
}

double relative_luminance(std::string_view hex_color) {
    auto ch = parse_hex_channels(hex_color);
    double lin[3];
    for (int i = 0; i < 3; ++i) {
        double c = ch[i] / 255.0;
        // The threshold differs slightly from srgb_decode's, yet no 8-bit channel falls between
        // the two: 10/255 is below both and 11/255 above both.
        lin[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black against white.
double contrast_ratio(std::string_view a, std::string_view b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Picks black or white text, whichever contrasts more with the fill, and black on a tie. On
// "#808080" black reaches about 5.3 and white about 3.9, so black is chosen.
std::string on_color(std::string_view fill_hex) {
    return contrast_ratio("#000000", fill_hex) >= contrast_ratio("#ffffff", fill_hex) ? "#000000" : "#ffffff";
}

// Mixes the encoded channels, not linear light; t = 0 gives the base and t = 1 the target. Keep t
// within 0..1, since a channel outside 0..255 makes the QColor invalid.
std::string blend_toward(std::string_view base_hex, std::string_view target_hex, double t) {
    QColor b(QString::fromUtf8(base_hex.data(), static_cast<qsizetype>(base_hex.size())));
    QColor g(QString::fromUtf8(target_hex.data(), static_cast<qsizetype>(target_hex.size())));
    auto mix = [t](int bc, int gc) {
        double v = bc + (gc - bc) * t;
        return static_cast<int>(round_half_even(v));
    };
    QColor out(mix(b.red(), g.red()), mix(b.green(), g.green()), mix(b.blue(), g.blue()));
    return out.name().toStdString();
}

ColorRows _linear(const std::vector<std::string>& hexes) {
    ColorRows out;
    out.reserve(hexes.size());
    for (const auto& h : hexes) {
        auto ch = parse_hex_channels(h);
        out.push_back({srgb_decode(ch[0] / 255.0), srgb_decode(ch[1] / 255.0), srgb_decode(ch[2] / 255.0)});
    }
    return out;
}

std::vector<std::string> _hex(const ColorRows& lin) {
    std::vector<std::string> out;
    out.reserve(lin.size());
    for (const auto& row : lin) {
        int ch[3];
        for (int i = 0; i < 3; ++i) {
            // Clipping before encoding keeps each channel within 0..255, so it prints as exactly
            // two digits and the text with its terminator fits the 8 bytes.
            double v = clip01(row[i]);
            double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            ch[i] = static_cast<int>(round_half_even(e * 255.0));
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", ch[0], ch[1], ch[2]);
        out.emplace_back(buf);
    }
    return out;
}

ColorRows _lab(const ColorRows& lin) {
    ColorRows out;
    out.reserve(lin.size());
    for (const auto& row : lin) {
        // Rows outside the displayable range are clipped first, so the Lab values describe the
        // colour that _hex would write, before its rounding.
        Rgb c{clip01(row[0]), clip01(row[1]), clip01(row[2])};
        Rgb xyz = mat_mul(SRGB_TO_XYZ, c);
        double fx = lab_f(xyz[0] / WHITE_D65[0]);
        double fy = lab_f(xyz[1] / WHITE_D65[1]);
        double fz = lab_f(xyz[2] / WHITE_D65[2]);
        out.push_back({116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)});
    }
    return out;
}

// Compares each row of `a` with each row of `b`, stored row by row: with 3 columns, the pair (1,
// 2) sits at index 1 * 3 + 2 = 5.
DiffMatrix _de2000(const ColorRows& a, const ColorRows& b) {
    DiffMatrix m;
    m.rows = a.size();
    m.cols = b.size();
    m.values.resize(m.rows * m.cols);
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) m.values[i * m.cols + j] = de2000_pair(a[i], b[j]);
    return m;
}

// Gives the Lab rows as seen with normal, deuteranope and protanope vision. The index k must
// follow the order of the CVD table.
LabViews _views(const ColorRows& lin) {
    LabViews v;
    v.normal = _lab(lin);
    for (int k = 0; k < 2; ++k) {
        ColorRows sim;
        sim.reserve(lin.size());
        for (const auto& row : lin) {
            Rgb s = mat_mul(CVD[k], row);
            // The simulation can leave the range: pure blue gets a red of -0.227968 in the
            // deuteranope view, which is clipped to 0.
            sim.push_back({clip01(s[0]), clip01(s[1]), clip01(s[2])});
        }
        (k == 0 ? v.deutan : v.protan) = _lab(sim);
    }
    return v;
}

}  // namespace pelko
