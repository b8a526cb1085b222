#pragma once
// The status-bar banner that names the data source on screen: the feed's banner image when its
// file ships, else the plain text "Powered by " and the feed's name; the tooltip adds a state line.
// A left click asks the owner to open the feed settings. The feed id can come from a day file, so
// it is only ever shown as plain text and escaped in the tooltip; banner files come from a fixed
// table, never from the id.
//
// GUI thread only.

#include <filesystem>

#include <QLabel>
#include <QString>

namespace pelko {

class SourceBadge final : public QLabel {
    Q_OBJECT

public:
    explicit SourceBadge(int target_height = 22, QWidget* parent = nullptr);

    void set_source(const QString& feed_id, bool live, const QString& detail = {});
    void refresh_theme();

    const QString& feed_id() const { return _feed_id; }
    bool live() const { return _live; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _render();
    QPixmap _load_banner() const;

    int _target_h;
    QString _feed_id;
    bool _live = false;
    QString _detail;
};

// `text` as a tooltip that always reads as plain text, also when it holds markup.
QString plain_tooltip(const QString& text);

namespace detail {
// Tests: banner files are looked up under `root` instead of the resource folder (empty: reset).
void set_badge_art_root_for_testing(const std::filesystem::path& root);
}  // namespace detail

// "Interactive Brokers", "GexBot", the id in upper case for any other, "—" for none.
QString feed_display_name(const QString& feed_id);

}  // namespace pelko
