#pragma once
// One-dimensional affine mapping, out = offset + v * scale: the value type through which chart
// axes map data to pixels and back. The array form calls the same inline scalar form, so a series
// mapped in one pass lands bit for bit where each point mapped alone lands: the crosshair's
// snapped x and the stroked line never disagree. Plain value; any thread.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace pelko {

struct AffineMap {
    double offset = 0.0;
    double scale = 1.0;

    // The map taking `in0` to `out0` with the given scale.
    static AffineMap through(double in0, double out0, double scale) { return {out0 - in0 * scale, scale}; }
    // The map taking in0 to out0 and in1 to out1 (reversed output ranges included: value axes
    // grow upwards on a y that grows downwards). Equal inputs give the constant map to out0.
    static AffineMap between(double in0, double in1, double out0, double out1) {
        const double scale = in1 == in0 ? 0.0 : (out1 - out0) / (in1 - in0);
        return through(in0, out0, scale);
    }

    double operator()(double v) const { return offset + v * scale; }

    // out[i] = (*this)(in[i]) for the shorter of the two lengths.
    void map(std::span<const double> in, std::span<double> out) const {
        const std::size_t n = std::min(in.size(), out.size());
        for (std::size_t i = 0; i < n; ++i) out[i] = (*this)(in[i]);
    }
    std::vector<double> map(std::span<const double> in) const {
        std::vector<double> out(in.size());
        map(in, out);
        return out;
    }

    // The map back; a zero scale gives the map to 0 rather than infinities.
    AffineMap inverse() const {
        if (scale == 0.0) return {0.0, 0.0};
        return {-offset / scale, 1.0 / scale};
    }

    bool operator==(const AffineMap&) const = default;
};

}  // namespace pelko
