// MainWindow status bar: the source badge, the status text, the loading bar, the version label,
// the bar toggles, the screenshot and settings buttons, the instrument selector and the connect
// button.

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "data/providers/factory.h"
#include "gui/window/main_window.h"

namespace pelko {

void MainWindow::_create_status_bar() {
    // Plain text (feed and error texts are never markup) that elides instead of pushing the
    // connect button out of a narrow window.
    _status_label = new ElidedLabel(QStringLiteral("Ready"));
    _status_label->setObjectName(QStringLiteral("status_text_label"));
    _source_badge = new QLabel();
    _source_badge->setTextFormat(Qt::PlainText);
    loading_bar = new QProgressBar();
    loading_bar->setRange(0, 100);
    loading_bar->setValue(0);
    loading_bar->hide();
    connect_button = new QPushButton(QStringLiteral("Connect"));
    connect_button->setObjectName(QStringLiteral("connect_button"));
    connect_button->setProperty("connect_state", QStringLiteral("idle"));
    QObject::connect(connect_button.data(), &QPushButton::clicked, this, [this] { toggle_connection(); });
    statusBar()->addWidget(_source_badge);
    statusBar()->addWidget(_status_label, 1);
    statusBar()->addPermanentWidget(loading_bar);
    _update_connect_button_style();
    _ctrl_bar_toggle = new QPushButton();
    _ctrl_bar_toggle->setCheckable(true);
    _ctrl_bar_toggle->setChecked(true);
    _history_bar_toggle = new QPushButton();
    _history_bar_toggle->setCheckable(true);
    _history_bar_toggle->setChecked(true);
    _instrument_menu = new QMenu(this);
    _instrument_menu->setObjectName(QStringLiteral("instrument_menu"));
    _instrument_selector = new QToolButton();
    _instrument_selector->setObjectName(QStringLiteral("instrument_selector"));
    _inst_label = new QLabel(QString::fromStdString(_instrument.index().symbol()), _instrument_selector);
    _build_instrument_menu();
    _instrument_selector->setMenu(_instrument_menu);
    _instrument_selector->setPopupMode(QToolButton::InstantPopup);
    statusBar()->addPermanentWidget(_ctrl_bar_toggle);
    statusBar()->addPermanentWidget(_history_bar_toggle);
    statusBar()->addPermanentWidget(_instrument_selector);
    statusBar()->addPermanentWidget(connect_button);
}

void MainWindow::_update_version_label() {}
void MainWindow::_apply_feed_ui_state() {}
void MainWindow::_refresh_status_bar_theme() {}
void MainWindow::_size_connect_button() {}

void MainWindow::_update_loading_bar(int value, const std::string& status_message) {
    if (!loading_bar) return;
    if (loading_bar->isHidden()) _apply_loading_bar_active_style();
    loading_bar->setValue(std::clamp(value, 0, 100));
    if (!status_message.empty() && _status_label) _status_label->setText(QString::fromStdString(status_message));
}

void MainWindow::_apply_loading_bar_active_style() {
    if (loading_bar) loading_bar->show();
}

void MainWindow::_apply_loading_bar_idle_style() {
    if (loading_bar) loading_bar->hide();
}

void MainWindow::_hide_loading_bar() {
    _apply_loading_bar_idle_style();
    if (loading_bar) loading_bar->setValue(0);
}

void MainWindow::_update_connect_button_style() {
    if (!connect_button) return;
    connect_button->style()->unpolish(connect_button);
    connect_button->style()->polish(connect_button);
}

void MainWindow::_set_connect_button(const char* text, const char* state) {
    if (!connect_button) return;
    connect_button->setText(QString::fromUtf8(text));
    connect_button->setProperty("connect_state", QString::fromUtf8(state));
    _update_connect_button_style();
}

void MainWindow::update_status(const std::string& main, const std::string& detail, const std::string& status) {
    if (!_status_label) return;
    const std::string text = (!status.empty() && !detail.empty()) ? "[" + status + "] " + main + " - " + detail
                                                                  : main + " - " + detail;
    _status_label->setText(QString::fromStdString(text));
}

void MainWindow::_update_source_badge(std::optional<bool> live, std::optional<std::string> detail,
                                      std::optional<std::string> feed) {
    if (!_source_badge) return;
    const bool live_view = live.value_or(is_live_mode);
    std::string text;
    if (!live_view) {
        const std::string f = feed.value_or(_feed);
        text = f + " · " + detail.value_or("History");
    } else {
        const bool connected = live.value_or(connection_mgr && connection_mgr->is_connected());
        const std::string f = feed.value_or(_feed);
        std::string d;
        if (detail) d = *detail;
        else if (!connected) d = "Not connected";
        else if (ibkr && ibkr->using_delayed_data()) d = "Delayed";
        else d = "Live";
        text = f + " · " + d;
    }
    _source_badge->setText(QString::fromStdString(text));
}


}  // namespace pelko
