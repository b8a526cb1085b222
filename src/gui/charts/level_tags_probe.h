/*
 * Forwards to the underscore-named members of LevelTags without adding logic of its own, so a test
 * or benchmark runs the same code as the tags. State is handed out by reference, not copied.
 */
#pragma once
// Test and benchmark access to the level tags' measuring, ink and cache internals.

#include "gui/charts/level_tags.h"

namespace pelko::detail {

struct LevelTagsProbe {
    using T = LevelTags;
    static double advance(T& t, const QString& text, bool value) { return t._advance(text, value); }
    static double row_width(T& t, const QString& label, const QString& value) { return t._row_width(label, value); }
    static double body(const TagColumns& cols) { return T::_body(cols); }
    static std::pair<QColor, QColor> ink(T& t, const QColor& color, bool solid) { return t._ink(color, solid); }
    static std::pair<QColor, QColor> grounds(T& t) { return t._grounds(); }
    static const QStaticText& static_text(T& t, const QString& text, bool value) { return t._static(text, value); }
    static QColor opaque(const QColor& color) { return T::_opaque(color); }
    static double cell_width(T& t, const LevelTag& tag, double value_w) { return t._cell_width(tag, value_w); }
    static TagItem item(T& t, const LevelTag& tag, const T::ItemArgs& args) { return t._item(tag, args); }
    static const QFontMetricsF& name_fm(const T& t) { return t._name_fm; }
    static const QFontMetricsF& value_fm(const T& t) { return t._value_fm; }
    // Returned as a writable reference, like the caches below: an assignment through it changes
    // the tags object itself.
    static double& label_h(T& t) { return t._label_h; }
    static auto& widths(T& t) { return t._widths; }
    // Goes through here() first, while the other caches are handed out as the whole member.
    static auto& texts(T& t) { return t._texts.here(); }
    static auto& inks(T& t) { return t._inks; }
    static auto& sprites(T& t) { return t._sprites; }
};

}  // namespace pelko::detail
