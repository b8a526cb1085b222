/*
 * Shows which feed the data comes from: set_source stores its arguments and _render turns them
 * into a tooltip and a banner or a line of text. The id is looked up in a fixed table that
 * supplies both the display name and the image path; an id not found there is shown in upper case
 * and has no banner. Loading an image gives a null pixmap on failure, which is how _render knows
 * to use the text.
 */
#include "gui/widgets/source_badge.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string_view>

#include <QMouseEvent>
#include <QPixmap>
#include <QTextDocument>

#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

struct FeedEntry {
    std::string_view id;
    std::string_view name;
    std::string_view art;
};

constexpr FeedEntry FEEDS[] = {
    {"ibkr", "Interactive Brokers", "assets/images/powered_by_IBKR.png"},
    {"gexbot", "GexBot", "assets/images/powered_by_gexbot.png"},
};

// Shared by the test setter and _load_banner; while the path is empty, the lookup goes to the
// resource folder.
std::filesystem::path& art_root_override() {
    static std::filesystem::path root;
    return root;
}

// The match is exact, letter case included. The pointer refers to the static table, so callers may
// keep it; null means the id is unknown.
const FeedEntry* find_feed(const QString& id) {
    const std::string key = id.toStdString();
    for (const FeedEntry& f : FEEDS)
        if (f.id == key) return &f;
    return nullptr;
}

}  // namespace

QString plain_tooltip(const QString& text) {
    // Qt shows a tooltip that looks like markup as rich text; such a text is escaped so it always
    // reads as typed, its line breaks kept.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString feed_display_name(const QString& feed_id) {
    if (feed_id.isEmpty()) return QStringLiteral("\u2014");
    if (const FeedEntry* f = find_feed(feed_id)) return QString::fromUtf8(f->name.data(), static_cast<int>(f->name.size()));
    return feed_id.toUpper();
}

SourceBadge::SourceBadge(int target_height, QWidget* parent) : QLabel(parent), _target_h(target_height) {
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentsMargins(0, 0, 0, 0);
    // The name may come from a recorded file: never interpret it as markup.
    setTextFormat(Qt::PlainText);
}

void SourceBadge::set_source(const QString& feed_id, bool live, const QString& detail) {
    _feed_id = feed_id;
    _live = live;
    _detail = detail;
    _render();
}

void SourceBadge::refresh_theme() { _render(); }

void SourceBadge::_render() {
    const QString name = feed_display_name(_feed_id);
    QString tip = QStringLiteral("Powered by ") + name;
    if (!_detail.isEmpty()) tip += QStringLiteral("\n") + _detail;
    tip += QStringLiteral("\n\nClick to manage the data feed.");
    setToolTip(plain_tooltip(tip));
    const QPixmap banner = _load_banner();
    if (!banner.isNull()) {
        setPixmap(banner);
        setText(QString());
    } else {
        setPixmap(QPixmap());
        setText(QStringLiteral("Powered by ") + name);
    }
}

QPixmap SourceBadge::_load_banner() const {
    const FeedEntry* feed = find_feed(_feed_id);
    if (!feed) return {};
    const std::string rel(feed->art);
    try {
        const std::filesystem::path path =
            art_root_override().empty() ? get_resource_path(rel) : art_root_override() / rel;
        if (path.empty() || !std::filesystem::exists(path)) return {};
        QPixmap pm(QString::fromStdString(path.string()));
        if (pm.isNull()) return {};
        double dpr = devicePixelRatioF();
        if (dpr == 0) dpr = 1.0;
        // Scaled in device pixels, then tagged with the ratio so the logical height stays the
        // target: 22 at a ratio of 1.5 gives 33 pixels that take up 22. The floor of 1 keeps a
        // tiny target from asking for height zero.
        const int h = std::max(1, static_cast<int>(_target_h * dpr));
        QPixmap scaled = pm.scaledToHeight(h, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        return scaled;
    } catch (const std::exception& e) {
        get_logger("gui.source_badge")->debug("[SOURCE_BADGE] load {} failed: {}", rel, e.what());
        return {};
    }
}

namespace detail {
void set_badge_art_root_for_testing(const std::filesystem::path& root) { art_root_override() = root; }
}  // namespace detail

void SourceBadge::mouseReleaseEvent(QMouseEvent* event) {
    // The position is checked because a press on the badge still delivers its release here after
    // the pointer was dragged off it; letting go outside cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace pelko
