/*
 * Draws strings through QPainter and, while a Recording lives on the thread, stores where each one
 * landed. Recording points a thread-local pointer at a list; draw_text, note and replay append
 * through it, and a null pointer turns the bookkeeping off. Lists are kept by owner address in one
 * map until forgotten.
 */
#include "gui/charts/text_marks.h"

#include <unordered_map>

#include <QFontMetricsF>
#include <QPainter>

namespace pelko {
namespace {

// The list a running Recording fills, one per thread: backdrops may paint side by side.
thread_local TextMarks* g_recording = nullptr;

std::unordered_map<const void*, TextMarks>& owners() {
    static std::unordered_map<const void*, TextMarks> lists;
    return lists;
}

}  // namespace

const char* text_kind_name(TextKind kind) {
    switch (kind) {
        case TextKind::Tick: return "tick";
        case TextKind::Date: return "date";
        case TextKind::Title: return "title";
        case TextKind::Tag: return "tag";
        case TextKind::Range: return "range";
        case TextKind::Label: return "label";
        case TextKind::Message: return "message";
        case TextKind::Badge: return "badge";
    }
    return "text";
}

// An unseen owner gets an empty list. The reference survives the adding of other owners, as
// unordered_map never moves its elements, but dies with forget_text_marks.
TextMarks& text_marks_of(const void* owner) { return owners()[owner]; }

void forget_text_marks(const void* owner) { owners().erase(owner); }

// Keeps the list in force before, so recordings nest and must end in reverse order of their start.
TextMarks::Recording::Recording(TextMarks& marks) : _previous(g_recording) {
    marks._marks.clear();
    g_recording = &marks;
}

TextMarks::Recording::~Recording() { g_recording = _previous; }

void TextMarks::note(const QPainter& painter, const QRectF& box, const QRectF& covered, const QString& text,
                     TextKind kind) {
    if (g_recording == nullptr) return;
    const QTransform& t = painter.worldTransform();
    if (t.isIdentity()) g_recording->_marks.push_back({text, box, covered, kind});
    else g_recording->_marks.push_back({text, t.mapRect(box), t.mapRect(covered), kind});
}

void TextMarks::replay(const TextMarks& layer) {
    // A list is not replayed into itself: a vector's insert may not take its source range from
    // that same vector.
    if (g_recording == nullptr || g_recording == &layer) return;
    g_recording->_marks.insert(g_recording->_marks.end(), layer._marks.begin(), layer._marks.end());
}

QRectF draw_text(QPainter& painter, const QRectF& box, int flags, const QString& text, TextKind kind) {
    QRectF covered;
    painter.drawText(box, flags, text, &covered);
    TextMarks::note(painter, box, covered, text, kind);
    return covered;
}

void draw_text(QPainter& painter, const QPointF& baseline, const QString& text, TextKind kind) {
    painter.drawText(baseline, text);
    // Leaves before measuring the font, work that only a recording needs.
    if (g_recording == nullptr) return;
    const QRectF covered = QFontMetricsF(painter.font(), painter.device()).boundingRect(text).translated(baseline);
    TextMarks::note(painter, covered, covered, text, kind);
}

}  // namespace pelko
