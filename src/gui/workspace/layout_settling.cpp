#include "gui/workspace/layout_settling.h"

#include <QCoreApplication>
#include <QEvent>
#include <QXmlStreamReader>

namespace pelko {

namespace detail {

bool LayoutRequestCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return QObject::eventFilter(watched, event);
}

}  // namespace detail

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

}  // namespace pelko
