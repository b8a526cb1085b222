// Level tags: fonts, the text-width cache, the shared columns and the widths a chart reserves.
// GUI thread only.
#include "gui/charts/level_tags.h"

#include <algorithm>
#include <cmath>

#include "gui/fonts.h"
#include "core/logger.h"

namespace pelko {

namespace {

QFont tag_font(int point_size, QFont::Weight weight) {
    // The family is passed with its length, so the text need not end in a null character.
    QFont f(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())), point_size);
    f.setWeight(weight);
    return f;
}

}  // namespace

// The flag is mixed in because one text is cached once per font; without it both entries would
// share a hash.
size_t qHash(const LevelTags::TextKey& key, size_t seed) noexcept {
    return ::qHash(key.text, seed) ^ (key.value ? 0x9e3779b97f4a7c15ULL : 0ULL);
}

size_t qHash(const LevelTags::SpriteKey& key, size_t seed) noexcept {
    size_t h = qHashMulti(seed, key.kind, key.c1, key.c2, key.dpr);
    // Each result seeds the next step, so the same six numbers in another order hash differently.
    // A field added to the key's equality should be folded in here too.
    for (const double g : key.geom) h = qHashMulti(h, g);
    return h;
}

// Members are initialised in declaration order: the fonts come first, and height is measured with
// temporary metrics because _name_fm and _value_fm do not exist yet at that point.
LevelTags::LevelTags()
    : name_font(tag_font(NAME_PT, QFont::Normal)),
      value_font(tag_font(VALUE_PT, QFont::DemiBold)),
      height(
          static_cast<int>(std::ceil(std::max(QFontMetricsF(name_font).height(), QFontMetricsF(value_font).height())))),
      _name_fm(name_font),
      _value_fm(value_font),
      _label_h(QFontMetricsF(tag_font(STRIKE_AXIS_FONT_PT, QFont::Normal)).height()) {}

// The width cache stays, since advances depend on the fonts and not on colours.
void LevelTags::refresh_theme() {
    _inks.clear();
    _grounds_memo.reset();
    _sprites.clear();
}

bool LevelTags::set_vocabulary(std::span<const QString> names) {
    // Order counts: the same names in another order are a change.
    if (std::equal(names.begin(), names.end(), vocabulary.begin(), vocabulary.end())) return false;
    vocabulary.assign(names.begin(), names.end());
    return true;
}

double LevelTags::_advance(const QString& text, bool value) {
    const TextKey key{text, value};
    if (const auto it = _widths.constFind(key); it != _widths.cend()) return *it;
    // Checked before the insert, so the cache never grows past CACHE_MAX; a new text arriving at a
    // full cache empties it first.
    if (_widths.size() >= CACHE_MAX) _widths.clear();
    const double w = (value ? _value_fm : _name_fm).horizontalAdvance(text);
    _widths.insert(key, w);
    return w;
}

TagColumns LevelTags::columns(std::span<const LevelTag> tags, const ColumnsArgs& args) {
    // Without names there is no separate long row, so long values widen the ordinary value column.
    if (!args.names) {
        double value_w = 0.0;
        for (const auto& t : tags) value_w = std::max(value_w, _advance(t.value, true));
        if (!args.value_sample.isEmpty()) value_w = std::max(value_w, _advance(args.value_sample, true));
        if (args.long_sample) value_w = std::max(value_w, _advance(args.long_sample->second, true));
        return {0.0, value_w, 0.0};
    }
    double name_w = 0.0, value_w = 0.0, long_w = 0.0;
    for (const auto& t : tags) {
        if (!t.label.isEmpty()) name_w = std::max(name_w, _advance(t.label, false));
    }
    // Vocabulary names count even when no current tag carries them, which keeps the column from
    // jumping as tags come and go.
    for (const auto& name : args.vocabulary) name_w = std::max(name_w, _advance(name, false));
    for (const auto& t : tags) {
        if (!t.long_value) value_w = std::max(value_w, _advance(t.value, true));
    }
    if (!args.value_sample.isEmpty()) value_w = std::max(value_w, _advance(args.value_sample, true));
    for (const auto& t : tags) {
        if (t.long_value) long_w = std::max(long_w, _row_width(t.label, t.value));
    }
    if (args.long_sample) long_w = std::max(long_w, _row_width(args.long_sample->first, args.long_sample->second));
    return {name_w, value_w, long_w};
}

double LevelTags::_row_width(const QString& label, const QString& value) {
    const double vw = _advance(value, true);
    return label.isEmpty() ? vw : _advance(label, false) + DIV + vw;
}

// The long row shares the badge with the two columns, so the wider one decides. With name 30,
// value 40 and long row 90: max(30 + 5 + 40, 90) + 4 = 94.
double LevelTags::_body(const TagColumns& cols) {
    const double named = cols.name_w != 0.0 ? cols.name_w + DIV + cols.value_w : cols.value_w;
    return std::ceil(2 * PAD + std::max(named, cols.long_w));
}

TagColumns LevelTags::stable_columns(std::span<const LevelTag> tags, const StableArgs& args) {
    const TagColumns cols = columns(tags, {.names = true,
                                           .vocabulary = args.named ? std::span<const QString>(vocabulary)
                                                                    : std::span<const QString>(),
                                           .value_sample = args.value_sample,
                                           .long_sample = args.long_sample});
    // The width tested includes the dot's room. For a chart 400 wide the limit is 120: a body of
    // 100 gives 103 and keeps its names, one of 130 gives 133 and drops them. A chart width of 0
    // always drops them.
    if (width_of(cols) <= args.chart_w * NAME_MAX_SHARE) return cols;
    return columns(tags, {.names = false, .value_sample = args.value_sample, .long_sample = args.long_sample});
}

double LevelTags::width_of(const TagColumns& cols, bool dot_room) { return _body(cols) + (dot_room ? DOT_ROOM : 0.0); }

double LevelTags::side_width(const TagColumns& cols, bool rails) { return width_of(cols) + (rails ? RAILS : 0.0); }

double LevelTags::width(const LevelTag& tag, bool names, bool dot_room) {
    return width_of(columns(std::span<const LevelTag>(&tag, 1), {.names = names}), dot_room);
}

void LevelTags::_paint_failed(const char* what, const char* detail) {
    if (_paint_failed_logged) return;
    // One flag serves every paint step, so after the first failure a different step failing later
    // is not logged either.
    _paint_failed_logged = true;
    get_logger("gui.panels.level_tags")->error("[TAGS] {} failed: {}", what, detail);
}

}  // namespace pelko
