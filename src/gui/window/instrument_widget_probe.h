#pragma once
// Test and benchmark seam of the instrument card and its drift bar: their private state, the
// card's children and the count of label and tooltip writes. Only tests and benchmarks include
// this header; the program never calls it.

#include <cstdint>
#include <optional>
#include <string>

#include <QLabel>
#include <QPushButton>

#include "gui/window/instrument_widget.h"

namespace pelko::detail {

struct DriftBarProbe {
    static double abs_display(const DriftBar& b) { return b._abs_display; }
    static const std::string& bg_color(const DriftBar& b) { return b._bg_color; }
    static const std::string& danger(const DriftBar& b) { return b._color_danger; }
};

struct InstrumentCardProbe {
    using Card = InstrumentCard;
    static QLabel* drift_label(const Card& c) { return c._drift_label; }
    static QPushButton* resync_btn(const Card& c) { return c._resync_btn; }
    static DriftBar* drift_bar(const Card& c) { return c._drift_bar; }
    static QWidget* toggle_container(const Card& c) { return c._toggle_container; }
    static QWidget* divider(const Card& c) { return c._divider; }
    static const std::string& accent(const Card& c) { return c._accent_color; }
    static const std::string& good(const Card& c) { return c._color_good; }
    static const std::string& warning(const Card& c) { return c._color_warning; }
    static const std::string& danger(const Card& c) { return c._color_danger; }
    static const std::optional<std::string>& last_mode(const Card& c) { return c._last_mode; }
    static const std::optional<DriftInfo>& current_drift(const Card& c) { return c._current_drift_info; }
    static std::uint64_t writes(const Card& c) { return c._writes; }
    static void set_accent(Card& c, std::string color) { c._accent_color = std::move(color); }
};

}  // namespace pelko::detail
