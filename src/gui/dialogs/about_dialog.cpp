/*
 * Lays out a modal box of links and version controls, which afterwards changes only through
 * prepare_for_show and the rollback menu. prepare_for_show keeps the latest version, sets the
 * update button and the demo entry and refits the height, so whoever shows the box has to call it
 * first. Links, version lists and nested dialogs are reached through the calls in _services, and
 * an exception out of the handlers that use them is logged instead of passed on. Both roads to an
 * update dialog close this box first and hand over the kept latest version: the update button with
 * no list, a rollback entry with a list of one.
 */
#include "gui/dialogs/about_dialog.h"

#include <exception>
#include <vector>

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/logger.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/icon_label.h"
#include "version.h"

namespace pelko {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Qt's event loop is not built for exceptions passing through it, so the handlers that call out to
// services catch std::exception and end here, with a log line and no message to the user.
void fail_quietly(const char* what, const std::exception& e) {
    get_logger("gui.about_dialog")->error("[UI] {} failed: {}", what, e.what());
}

}  // namespace

// Only the width is fixed here. The height waits for prepare_for_show, since it depends on whether
// the demo entry shows.
AboutDialog::AboutDialog(QWidget* parent, UpdateDialogServices services)
    : QDialog(parent), _services(services.with_defaults()) {
    setWindowTitle(QString("About ") + APP_NAME);
    setModal(true);
    _init_ui();
    setFixedWidth(ABOUT_DIALOG_WIDTH);
}

// Gives null when the file is missing or cannot be decoded, and _init_ui then leaves that logo out
// of the header. The error_code overload answers false where the other would throw on a path it
// cannot query.
QLabel* AboutDialog::_logo(const char* file) {
    const std::filesystem::path path = _services.resource_path(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    QPixmap image(qs(path.string()));
    if (image.isNull()) return nullptr;
    auto* label = new QLabel(this);
    // The picture keeps its shape inside a 48 by 48 box: one of 256 by 128 becomes 48 by 24.
    label->setPixmap(image.scaled(ABOUT_LOGO_PX, ABOUT_LOGO_PX, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

// The handler comes as a member pointer, so one connection serves the links and the demo entry
// alike. The button starts as a child of the dialog and moves to the links group when that group's
// layout takes it in.
QPushButton* AboutDialog::_resource_button(const char* text, const char* role, void (AboutDialog::*action)()) {
    auto* button = new QPushButton(text, this);
    button->setProperty("role", role);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

void AboutDialog::_init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    // Who made it and which version runs.
    auto* app_group = new QGroupBox("Application", this);
    auto* app_layout = new QVBoxLayout(app_group);
    app_layout->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    for (const char* file : {MAKER_LOGO_FILE, PRODUCT_LOGO_FILE})
        if (QLabel* logo = _logo(file)) header->addWidget(logo);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* name = new QLabel(APP_NAME, this);
    name->setStyleSheet("QLabel { font-size: 16px; font-weight: bold; }");
    auto* version = new QLabel(QString("Version: ") + VERSION, this);
    version->setStyleSheet("QLabel { font-size: 12px; }");
    _copyright_label = new QLabel(COPYRIGHT, this);
    _copyright_label->setObjectName("about_copyright");
    for (QLabel* l : {name, version, _copyright_label}) {
        // Left to itself, QLabel guesses from the text whether it is markup.
        l->setTextFormat(Qt::PlainText);
        text->addWidget(l);
    }
    header->addLayout(text);
    header->addStretch();
    app_layout->addLayout(header);
    layout->addWidget(app_group);

    // The maker's links.
    auto* links = new QGroupBox("Tallmere Resources", this);
    auto* links_layout = new QVBoxLayout(links);
    links_layout->setSpacing(8);
    _demo_btn = _resource_button("Try Demo Mode", "accent", &AboutDialog::_on_try_demo);
    // Stays hidden until prepare_for_show is told the demo is available. A hidden widget takes no
    // room in its layout.
    _demo_btn->hide();
    links_layout->addWidget(_demo_btn);
    links_layout->addWidget(_resource_button("Tallmere Website", "neutral", &AboutDialog::_open_website));
    links_layout->addWidget(_resource_button("Join Tallmere Discord", "neutral", &AboutDialog::_open_discord));
    links_layout->addWidget(_resource_button("Tallmere YouTube Channel", "neutral", &AboutDialog::_open_youtube));
    links_layout->addWidget(_resource_button("View Documentation", "neutral", &AboutDialog::_open_docs));
    layout->addWidget(links);

    // Update, Rollback and Close.
    auto* bottom = new QWidget(this);
    bottom->setObjectName("about_bottom_row");
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 5, 0, 0);
    row->setSpacing(8);

    // Starts in the state without an offer, so it cannot be clicked before prepare_for_show finds
    // a version to offer.
    _update_btn = new QPushButton("Up to Date", bottom);
    _update_btn->setEnabled(false);
    _update_btn->setFocusPolicy(Qt::NoFocus);
    connect(_update_btn, &QPushButton::clicked, this, [this] { _show_update_dialog(); });
    row->addWidget(_update_btn);

    _rollback_btn = new QToolButton(bottom);
    _rollback_btn->setObjectName("about_rollback_btn");
    _rollback_btn->setMinimumWidth(100);
    _rollback_btn->setCursor(Qt::PointingHandCursor);
    _rollback_btn->setFocusPolicy(Qt::NoFocus);
    // A press opens the menu at once, so the button needs no clicked handler of its own.
    _rollback_btn->setPopupMode(QToolButton::InstantPopup);
    // The button gets no text of its own: caption, separator and arrow are child widgets in a
    // layout on top of it.
    auto* face = new QHBoxLayout(_rollback_btn);
    face->setContentsMargins(8, 0, 4, 0);
    face->setSpacing(0);
    _rb_label = new QLabel("Rollback", _rollback_btn);
    _rb_label->setObjectName("about_rb_label");
    _rb_label->setAlignment(Qt::AlignCenter);
    _rb_sep = new QFrame(_rollback_btn);
    _rb_sep->setObjectName("about_rb_sep");
    _rb_sep->setFrameShape(QFrame::VLine);
    _rb_sep->setFixedSize(1, 16);
    _rb_arrow = new IconLabel(ICON_CHEVRON_DOWN, 10, _rollback_btn);
    _rb_arrow->setObjectName("about_rb_arrow");
    _rb_arrow->setFixedWidth(18);
    _rb_arrow->setAlignment(Qt::AlignCenter);
    // Every press lands on the button, wherever on its face.
    for (QWidget* part : std::vector<QWidget*>{_rb_label, _rb_sep, _rb_arrow})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(_rb_label, 1);
    face->addWidget(_rb_sep);
    face->addWidget(_rb_arrow);
    _rollback_menu = new QMenu(this);
    _rollback_btn->setMenu(_rollback_menu);
    // aboutToShow arrives before the menu is on screen, so entries from a cached list are in place
    // when it opens.
    connect(_rollback_menu, &QMenu::aboutToShow, this, [this] {
        try {
            _populate_rollback_menu();
        } catch (const std::exception& e) {
            fail_quietly("Filling the rollback menu", e);
        }
    });
    row->addWidget(_rollback_btn);
    row->addStretch();

    _close_btn = new QPushButton("Close", bottom);
    _close_btn->setObjectName("about_close_btn");
    _close_btn->setCursor(Qt::PointingHandCursor);
    _close_btn->setFocusPolicy(Qt::NoFocus);
    _close_btn->setProperty("role", "accent");
    // Enter presses Close. A push button in a dialog can become the default by taking focus, and
    // NoFocus keeps the others from doing that.
    _close_btn->setDefault(true);
    connect(_close_btn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_close_btn);
    layout->addWidget(bottom);

    // The two buttons line up.
    _rollback_btn->setFixedHeight(_close_btn->sizeHint().height());
}

// Both branches set text, tooltip, enabled state, cursor and style in full, because the button
// still carries whatever the last showing left on it. An offer wins over check_failed: with both
// set, the button offers the version.
void AboutDialog::prepare_for_show(const AboutShowState& state) {
    // Kept even when it is not offered below, because a rollback passes it to the update dialog
    // too.
    _latest_version = state.latest_version;
    const std::string accent = get_theme_color("accent");
    const std::string border = get_theme_color("ui_panel_border");
    const std::string secondary = get_theme_color("text_secondary");
    // The version reaches the label only when it is plain.
    const bool offer = state.update_available && state.latest_version && !state.latest_version->empty() &&
                       is_plain_version(*state.latest_version);
    // The tests above run from left to right, so the optional is read only once it is known to
    // hold a value. With update_available set but latest_version absent or empty, the button takes
    // its disabled look.
    if (offer) {
        const std::string hover = blend_toward(accent, "#ffffff", 0.15);
        _update_btn->setText(qs("Update to v" + *state.latest_version));
        _update_btn->setToolTip(QString());
        _update_btn->setEnabled(true);
        _update_btn->setCursor(Qt::PointingHandCursor);
        _update_btn->setStyleSheet(qs("QPushButton { background-color: " + accent + "; color: " +
                                      get_theme_color("on_accent") + "; border: 1px solid " + accent +
                                      "; border-radius: 3px; padding: 6px 20px; }"
                                      " QPushButton:hover { background-color: " +
                                      hover + "; border: 1px solid " + hover + "; }"));
    } else {
        // A check that failed says so: "Up to Date" would be a guess.
        _update_btn->setText(state.check_failed ? "Update check failed" : "Up to Date");
        _update_btn->setToolTip(state.check_failed ? QString(UPDATE_CHECK_FAILED_TIP) : QString());
        _update_btn->setEnabled(false);
        _update_btn->setCursor(Qt::ArrowCursor);
        _update_btn->setStyleSheet(qs("QPushButton { color: " + secondary +
                                      "; background-color: transparent; border: 1px solid " + border +
                                      "; border-radius: 3px; padding: 6px 20px; }"));
    }
    _demo_btn->setVisible(state.demo_available);
    // Has to follow setVisible: the demo entry counts towards the height only while it is not
    // hidden.
    _fit_height();
}

void AboutDialog::_fit_height() {
    // The showings differ by the demo entry: fit again at the fixed width, then hold that size.
    // The group's size is cached in the dialog's layout until the group itself says it changed.
    QWidget* links = _demo_btn->parentWidget();
    if (QLayout* inner = links->layout()) inner->invalidate();
    links->updateGeometry();
    layout()->invalidate();
    // The setFixedSize of an earlier showing pinned both limits. They are opened again so that the
    // old height does not bind the new layout pass.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    layout()->activate();
    // A layout whose height depends on its width is measured at the fixed 420 pixels; for others
    // the size hint is enough.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(ABOUT_DIALOG_WIDTH)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(ABOUT_DIALOG_WIDTH, height);
}

void AboutDialog::_open(const char* url) {
    try {
        _services.open_url(QUrl(QString(url)));
    } catch (const std::exception& e) {
        fail_quietly("Opening a link", e);
    }
}

void AboutDialog::_open_website() { _open(URL_WEBSITE); }
void AboutDialog::_open_discord() { _open(URL_DISCORD); }
void AboutDialog::_open_youtube() { _open(URL_YOUTUBE); }
void AboutDialog::_open_docs() { _open(URL_DOCS); }

// The box closes before the signal goes out, so a directly connected receiver runs with it already
// hidden.
void AboutDialog::_on_try_demo() {
    accept();
    Q_EMIT try_demo_requested();
}

// The new dialog gets this box's parent and not the box itself, which is hidden by the time the
// dialog runs.
void AboutDialog::_show_update_dialog() {
    accept();
    try {
        UpdateDialog dialog(VERSION, _latest_version, std::nullopt, UPDATE_MODE, parentWidget(), _services);
        _services.exec(dialog);
    } catch (const std::exception& e) {
        fail_quietly("The update dialog", e);
    }
}

// A cached list counts as an answer even when it is empty: the menu then says that there are no
// versions, and no fetch starts.
void AboutDialog::_populate_rollback_menu() {
    _rollback_menu->clear();
    if (const auto cached = _services.peek_versions()) {
        _fill_rollback_menu(*cached);
        return;
    }
    _rollback_menu->addAction("Checking\u2026")->setEnabled(false);
    // The callback needs its own try, as it may run long after the one around aboutToShow has been
    // left. It also has to come after the menu is visible, or _on_versions_fetched drops the
    // answer and the placeholder stays.
    _services.fetch_versions(this, [this](VersionList versions) {
        try {
            _on_versions_fetched(versions);
        } catch (const std::exception& e) {
            fail_quietly("Filling the rollback menu", e);
        }
    });
}

void AboutDialog::_on_versions_fetched(const VersionList& versions) {
    // A closed menu stays as it is; the next opening reads the cache this fetch filled.
    if (!_rollback_menu->isVisible()) return;
    // Removes the placeholder, and also the entries of an earlier answer if the menu was closed
    // and opened again while a fetch was under way.
    _rollback_menu->clear();
    _fill_rollback_menu(versions);
}

// Filters the whole list before adding an action. get_ref throws on an entry that is not a string,
// and in that case the menu is not left with half a list; the handlers further up catch it.
void AboutDialog::_fill_rollback_menu(const VersionList& versions) {
    std::vector<std::string> kept;
    for (const auto& entry : versions) {
        if (!parse_version(entry)) continue;
        // A listed version travels on into a label and a download address.
        const std::string& text = entry.get_ref<const std::string&>();
        if (is_plain_version(text)) kept.push_back(text);
    }
    if (kept.empty()) {
        _rollback_menu->addAction("No versions available")->setEnabled(false);
        return;
    }
    for (const std::string& version : kept) {
        // With 1.4.0 running, a listed 1.4.0 appears as "v1.4.0  (current)", disabled and without
        // a handler, while 1.3.2 appears as "v1.3.2" and can be chosen.
        if (compare_versions(version, VERSION_NUMBER) == 0) {
            _rollback_menu->addAction(qs("v" + version + "  (current)"))->setEnabled(false);
            continue;
        }
        QAction* action = _rollback_menu->addAction(qs("v" + version));
        action->setData(qs(version));
        // The version is captured by copy because kept is gone by the time an entry is chosen. The
        // connection ends with its action, which the next clear deletes.
        connect(action, &QAction::triggered, this, [this, version] { _install_version(version); });
    }
}

void AboutDialog::_install_version(const std::string& version) {
    accept();
    try {
        UpdateDialog dialog(VERSION, _latest_version, std::vector<std::string>{version}, VERSION_HISTORY_MODE,
                            parentWidget(), _services);
        _services.exec(dialog);
    } catch (const std::exception& e) {
        fail_quietly("The update dialog", e);
    }
}

}  // namespace pelko
