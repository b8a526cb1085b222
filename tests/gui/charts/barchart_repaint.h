#pragma once
// Whether a bar-chart call asks for a repaint: the backdrop is rendered first, so a call that
// invalidates it is one that called update().
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair_host_probe.h"

namespace pelko::test {

template <class Fn>
bool repaints(BarChart& chart, Fn&& call) {
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    detail::CrosshairHostProbe::paint(chart, painter, {chart.width(), chart.height(), 1.0});
    painter.end();
    EXPECT_TRUE(chart.backdrop_valid());
    call();
    return !chart.backdrop_valid();
}

}  // namespace pelko::test
