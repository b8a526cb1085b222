#include "gui/workspace/layout_settling.h"

#include <set>

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QXmlStreamReader>

namespace pelko {

namespace detail {

bool LayoutRequestCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return QObject::eventFilter(watched, event);
}

}  // namespace detail

namespace {

// The framework's area flags it knows: every dock area side, and its one area flag.
constexpr int ALL_DOCK_AREAS = 0x1f;
constexpr int ALL_AREA_FLAGS = 0x01;

// Plain decimal digits that fit an int: what every number the framework reads parses to.
bool decimal(QStringView text, int* value = nullptr) {
    if (text.isEmpty() || text.size() > 9) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    if (value != nullptr) *value = text.toInt();
    return true;
}

bool hex_within(QStringView text, int mask) {
    if (text.isEmpty() || text.size() > 8) return false;
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok && value >= 0 && (value & ~mask) == 0;
}

// Walks the layout element by element the way the framework reads it. Each step starts on an
// element's start and returns on its end, or false as soon as something is not the form.
class LayoutCheck {
public:
    explicit LayoutCheck(const QByteArray& state) : _r(state) {}

    bool run() {
        if (!_next_child()) return false;
        if (_r.name() != QLatin1String("QtAdvancedDockingSystem")) return false;
        int version = 0;
        if (!decimal(_attr("Version"), &version) || version > 1) return false;
        const QStringView user = _attr("UserVersion");
        int user_version = 0;
        if (!user.isEmpty() && (!decimal(user, &user_version) || user_version != 0)) return false;
        int containers = 0;
        while (_next_child()) {
            if (_r.name() != QLatin1String("Container") || !_container(containers++)) return false;
        }
        if (_bad || containers == 0) return false;
        while (!_r.atEnd()) {
            _r.readNext();
            if (_r.isDTD() || _r.isEntityReference()) return false;
        }
        return !_r.hasError();
    }

private:
    QStringView _attr(const char* name) const { return _attributes.value(QLatin1String(name)); }

    // The next child element of the current one (true, its attributes taken), or the current
    // one's end (false). Text and comments between elements are passed over, as the framework
    // does.
    bool _next_child() {
        while (!_r.atEnd()) {
            _r.readNext();
            if (_r.isStartElement()) {
                _attributes = _r.attributes();
                return true;
            }
            if (_r.isEndElement()) return false;
            if (_r.isDTD() || _r.isEntityReference()) break;
        }
        _bad = true;
        return false;
    }

    // Reads to the current element's end; false when it holds an element. Its text goes to `text`.
    bool _leaf(QString* text) {
        while (!_r.atEnd()) {
            _r.readNext();
            if (_r.isEndElement()) return true;
            if (_r.isStartElement() || _r.isDTD() || _r.isEntityReference()) break;
            if (_r.isCharacters() && text != nullptr) text->append(_r.text());
        }
        _bad = true;
        return false;
    }

    bool _container(int index) {
        const bool floating = index > 0;
        if (_attr("Floating") != QLatin1String(floating ? "1" : "0")) return false;
        if (floating) {
            if (!_next_child() || _r.name() != QLatin1String("Geometry")) return false;
            QString text;
            if (!_leaf(&text)) return false;
            // The framework writes the bytes as hex pairs apart by spaces.
            QString hex = text;
            hex.remove(u' ').remove(u'\n').remove(u'\t').remove(u'\r');
            if (hex.isEmpty() || hex.size() % 2 != 0) return false;
            for (const QChar c : hex)
                if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) return false;
        }
        if (!_next_child() || _r.name() != QLatin1String("Splitter") || !_splitter(1)) return false;
        // A second child would replace the first as the container's root.
        return !_next_child() && !_bad;
    }

    bool _splitter(int depth) {
        if (depth > detail::MAX_SPLITTER_DEPTH) return false;
        const QStringView orientation = _attr("Orientation");
        if (orientation != QLatin1String("|") && orientation != QLatin1String("-")) return false;
        int count = 0;
        if (!decimal(_attr("Count"), &count)) return false;
        int nodes = 0;
        int size_lists = 0;
        qsizetype sizes = 0;
        while (_next_child()) {
            if (_r.name() == QLatin1String("Splitter")) {
                if (!_splitter(depth + 1)) return false;
                ++nodes;
            } else if (_r.name() == QLatin1String("Area")) {
                if (!_area()) return false;
                ++nodes;
            } else if (_r.name() == QLatin1String("Sizes")) {
                QString text;
                if (!_leaf(&text)) return false;
                const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
                for (const QString& part : parts)
                    if (!decimal(part)) return false;
                sizes += parts.size();
                ++size_lists;
            } else {
                return false;
            }
        }
        return !_bad && nodes == count && size_lists == 1 && sizes == count;
    }

    bool _area() {
        const QStringView allowed = _attr("AllowedAreas");
        if (!allowed.isEmpty() && !hex_within(allowed, ALL_DOCK_AREAS)) return false;
        const QStringView flags = _attr("Flags");
        if (!flags.isEmpty() && !hex_within(flags, ALL_AREA_FLAGS)) return false;
        while (_next_child()) {
            if (_r.name() != QLatin1String("Widget")) return false;
            const QString name = _attr("Name").toString();
            const QStringView closed = _attr("Closed");
            if (name.isEmpty() || (closed != QLatin1String("0") && closed != QLatin1String("1"))) return false;
            // One dock in two areas leaves the first one empty in the tree.
            if (!_names.insert(name).second) return false;
            if (!_leaf(nullptr)) return false;
        }
        return !_bad;
    }

    QXmlStreamReader _r;
    QXmlStreamAttributes _attributes;
    std::set<QString> _names;
    bool _bad = false;
};

}  // namespace

bool settle_pending_layout(int* rounds) {
    if (rounds != nullptr) *rounds = 0;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return true;
    detail::LayoutRequestCounter counter;
    app->installEventFilter(&counter);
    // The filter must come off on every path, a throwing receiver included.
    struct Remove {
        QCoreApplication* app;
        detail::LayoutRequestCounter* counter;
        ~Remove() { app->removeEventFilter(counter); }
    } remove{app, &counter};
    for (int round = 0; round < detail::MAX_LAYOUT_ROUNDS; ++round) {
        counter.count = 0;
        if (rounds != nullptr) ++*rounds;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (counter.count == 0) return true;
    }
    return false;
}

bool holds_a_container(const QString& xml) {
    QXmlStreamReader reader(xml);
    // Find the root element.
    while (!reader.atEnd() && !reader.isStartElement()) reader.readNext();
    if (!reader.isStartElement()) return false;
    bool found = false;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (depth == 1 && reader.qualifiedName() == QLatin1String("Container") && reader.namespaceUri().isEmpty())
                found = true;
            ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // The whole text must be well-formed: a cut-off layout is no layout.
    while (!reader.atEnd()) reader.readNext();
    return found && !reader.hasError();
}

bool restores_whole(const QByteArray& state) {
    // The framework reads XML only from a declaration at byte zero (else it uncompresses).
    if (!state.startsWith("<?xml")) return false;
    return LayoutCheck(state).run();
}

}  // namespace pelko
