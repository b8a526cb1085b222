/*
 * Paints a black plot and returns a frame whose sample function answers crosshair queries from the
 * series current at that paint. New data requests an update, and the next backdrop paint builds
 * the pixel maps, the time lookup and the sample function from it. The switches are public fields
 * a test sets directly; most are read during a paint, while the sample failure is read at each
 * query.
 */
#pragma once
// A small time-axis chart for the crosshair tests: epochs and values shared as immutable series,
// a fixed plot, render counting and switchable failures.
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QPainter>

#include "gui/charts/affine_map.h"
#include "gui/charts/crosshair_host.h"
#include "gui/charts/time_lookup.h"

namespace pelko::test {

struct TestSeries {
    std::vector<double> epochs;
    std::vector<double> values;
};

class TestChart : public CrosshairHost {
    Q_OBJECT

public:
    // `on_team`: its backdrop may be painted on the backdrop team.
    explicit TestChart(bool syncs_time = true, CrosshairSync* sync = nullptr, QWidget* parent = nullptr,
                       bool on_team = false)
        : CrosshairHost(parent) {
        _crosshair_init({.SYNCS_TIME = syncs_time, .PAINTS_OFF_GUI_THREAD = on_team}, sync);
        resize(220, 120);
    }

    // Epochs 1000, 1010, ... with values 0, 1, 2, ...
    void set_data(int n, double first = 1000.0, double gap = 10.0) {
        // Builds a new series instead of changing the old one, so a sample function from an
        // earlier paint keeps reading the data it was made with.
        auto s = std::make_shared<TestSeries>();
        for (int i = 0; i < n; ++i) {
            s->epochs.push_back(first + i * gap);
            s->values.push_back(i);
        }
        series = std::move(s);
        update();
    }

    bool syncs_now = true;
    bool no_frame = false;
    bool throw_in_backdrop = false;
    bool throw_in_sample = false;
    bool throw_in_link = false;
    bool update_while_painting = false;
    bool magnet = false;
    int renders = 0;
    // Counts refused calls too, since it goes up before the throw.
    int links = 0;
    QRectF plot{10.0, 10.0, 200.0, 100.0};
    std::shared_ptr<const TestSeries> series = std::make_shared<TestSeries>();

    bool _syncs_time() const override { return CrosshairHost::_syncs_time() && syncs_now; }
    void set_linked_time(std::optional<double> t) override {
        ++links;
        if (throw_in_link) throw std::runtime_error("link refused");
        CrosshairHost::set_linked_time(t);
    }
    using CrosshairHost::_sample;

protected:
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override {
        ++renders;
        if (update_while_painting) {
            // Cleared before the update so that just one paint asks for another; otherwise each
            // repaint would request the next.
            update_while_painting = false;
            update();
        }
        if (throw_in_backdrop) throw std::runtime_error("backdrop broke");
        painter.fillRect(plot, Qt::black);
        if (no_frame) return std::nullopt;
        const auto s = series;
        // The maps below need a first and last epoch, so an empty series gets a frame with no
        // sample function.
        if (s->epochs.empty()) return CrosshairFrame{plot, {}, {}};
        const AffineMap x_of = AffineMap::between(s->epochs.front(), s->epochs.back(), plot.left(), plot.right());
        const AffineMap y_of = AffineMap::between(0.0, 100.0, plot.bottom(), plot.top());
        // Points at the epochs but shares ownership of the whole series, so nothing is copied.
        auto epochs = std::shared_ptr<const std::vector<double>>(s, &s->epochs);
        const TimeLookup lookup(epochs);
        // A pointer, so flipping the switch acts without a repaint; the chart must outlive the
        // sample function. The magnet setting is copied instead and needs a new paint.
        const bool* fail = &throw_in_sample;
        const bool use_magnet = magnet;
        auto sample = [s, lookup, x_of, y_of, fail, use_magnet](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
            if (*fail) throw std::runtime_error("sample broke");
            // A query without a time must carry an x. With epochs 1000 to 1100 over x 10 to 210, x
            // 110 looks up 1050.
            const std::optional<std::size_t> i = q.t ? lookup.follow(*q.t) : lookup.nearest(x_of.inverse()(*q.x));
            if (!i) return std::nullopt;
            CrosshairSample out;
            out.x = x_of(s->epochs[*i]);
            out.t = s->epochs[*i];
            out.readout = {QStringLiteral("t %1").arg(s->epochs[*i]), QStringLiteral("v %1").arg(s->values[*i])};
            out.dots = {{y_of(s->values[*i]), Qt::green}};
            if (use_magnet) out.magnet_y = y_of(s->values[*i]);
            return out;
        };
        return CrosshairFrame{plot, sample, std::nullopt};
    }
};

}  // namespace pelko::test
