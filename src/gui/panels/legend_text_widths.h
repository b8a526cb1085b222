#pragma once
// The widths of texts in one font, each measured once. Legend rebuilds measure the same titles,
// mode options and readouts again and again (a scrub between two rows swaps two sets of them),
// and every measure shapes the text anew. Bounded: past MAX_TEXTS it forgets what it held.
// GUI thread.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

namespace pelko {

class LegendTextWidths {
public:
    static constexpr qsizetype MAX_TEXTS = 512;

    explicit LegendTextWidths(const QFont& font) : _font(font), _metrics(font) {}

    // The advance of `text` in the font, as QFontMetricsF::horizontalAdvance gives it.
    double of(const QString& text) {
        if (const auto it = _widths.constFind(text); it != _widths.constEnd()) return *it;
        if (_widths.size() >= MAX_TEXTS) _widths.clear();
        const double w = _metrics.horizontalAdvance(text);
        _widths.insert(text, w);
        return w;
    }

    // Measures in `font` from now on; what another font measured is forgotten.
    void use(const QFont& font) {
        if (font == _font) return;
        _font = font;
        _metrics = QFontMetricsF(font);
        _widths.clear();
    }

private:
    QFont _font;
    QFontMetricsF _metrics;
    QHash<QString, double> _widths;
};

}  // namespace pelko
