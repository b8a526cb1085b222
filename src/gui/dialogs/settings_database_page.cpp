/*
 * Builds the dialog page for the recording interval, the age limit for old sessions, storage use,
 * the session list and deleting all sessions, and answers its buttons. Small free functions turn
 * stored values into text, positions and colour names, and the SettingsDialog methods put these
 * into widgets. Listing, exporting and moving files go to the file pool as jobs, whose results
 * come back through callbacks tied to _jobs. A numbered read decides which listing may fill the
 * page, while _export_running and _trash_moves decide which buttons are on. Both must be updated
 * before _update_session_buttons is called, as it only reads them.
 */
#include "gui/dialogs/settings_database_page.h"

#include <charconv>
#include <cmath>
#include <exception>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "config/config_model.h"
#include "core/logger.h"
#include "data/history_manager.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/number_format.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/theme_manager.h"
#include "managers/compute_pool.h"

namespace pelko {

namespace {
Logger page_log() { return get_logger("gui.settings_dialog"); }

constexpr const char* INTERVAL_TIP =
    "How often data is captured and written to the session file.\nThis is what history playback replays, and it "
    "sets the pace of the\nlive intraday charts too \u2014 so they always match.\n\nIt is also the SLOWEST the "
    "display can update: the Update Rate\nslider caps at this value.\n\nLower = finer charts and playback, larger "
    "files.\nHigher = smaller files, coarser charts and playback.";
constexpr const char* RETENTION_TIP =
    "Passive safety net so recordings don't pile up unnoticed.\n\"Never\" disables it \u2014 you manage storage "
    "yourself below.";
const QString SEP = QString::fromUtf8(" \u00b7 ");
const QString DASH = QString::fromUtf8("\u2014");
const QString READING = QString::fromUtf8("Reading the sessions\u2026");

// Only a count of exactly 1 stays singular: 0 gives "0 files", 1 gives "1 file".
QString plural(long long n, const char* word) { return QString::number(n) + " " + word + (n == 1 ? "" : "s"); }
}  // namespace

// Turns the stored setting, whatever its JSON type, into the index of the nearest stop in
// RETENTION_STOPS. A value of another type, or text that is not a whole number, counts as 14 days,
// so a damaged setting still gives a valid slider position.
int settings_page::retention_index(const nlohmann::ordered_json& days) {
    long long d = 14;
    if (days.is_number() && !days.is_boolean()) {
        const double v = days.get<double>();
        // The fraction is dropped, not rounded: 7.9 counts as 7. NaN and infinity keep the
        // default, since casting them to an integer is undefined.
        if (std::isfinite(v)) d = static_cast<long long>(std::trunc(v));
    } else if (days.is_string()) {
        const std::string s = days.get<std::string>();
        long long parsed = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        // The whole string must be the number. "30" gives 30, but "30 days" stops parsing at the
        // space, so end falls short and 14 stays. A number too large for long long sets ec and is
        // refused as well.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) d = parsed;
    }
    int best = 0;
    // A difference of -1 means no stop has been compared yet, so the first one is taken whatever
    // its distance. The strict comparison below then keeps the earlier stop when two are equally
    // near.
    long long best_diff = -1;
    for (int i = 0; i < static_cast<int>(RETENTION_STOPS.size()); ++i) {
        const long long diff = std::llabs(d - RETENTION_STOPS[i]);
        if (best_diff < 0 || diff < best_diff) {
            best = i;
            best_diff = diff;
        }
    }
    return best;
}

// 0 is the value for no automatic deletion, so it reads "Never" and not "0 days"; 1 gives "1 day"
// and 14 gives "14 days".
QString settings_page::retention_label(int days) {
    if (days == 0) return "Never";
    return QString::number(days) + (days == 1 ? " day" : " days");
}

// Units are decimal, not powers of 1024, and are tested from the largest down so that the first
// match is the right one. 1500000000 bytes passes the first test and is shown as 1.5 GB, 25000000
// as 25 MB, and 999 stays in plain bytes. Only gigabytes get a decimal.
QString settings_page::format_size(std::int64_t nbytes) {
    const double n = static_cast<double>(nbytes);
    if (nbytes >= 1000000000) return format_fixed_q(n / 1e9, 1) + " GB";
    if (nbytes >= 1000000) return format_fixed_q(n / 1e6, 0) + " MB";
    if (nbytes >= 1000) return format_fixed_q(n / 1000.0, 0) + " KB";
    return QString::number(nbytes) + " B";
}

// Both limits are inclusive, and the danger limit is tested first because a size beyond it may
// also pass the warning test. The result is a theme token, which _apply_storage_color resolves to
// a colour.
std::string settings_page::storage_color_token(std::int64_t nbytes) {
    if (nbytes >= STORAGE_DANGER_BYTES) return "accent_danger";
    if (nbytes >= STORAGE_WARN_BYTES) return "accent_warning";
    return "accent_success";
}

QString settings_page::session_date_text(const std::optional<date::year_month_day>& day, date::year this_year) {
    static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The ok() test also protects the array below: a month of 0 or 13 would index outside MONTHS.
    // A missing or impossible date shows as a dash.
    if (!day || !day->ok()) return DASH;
    // The day is padded to two digits so that rows line up: the fifth of March reads "Mar 05", or
    // "Mar 05 2021" when this_year is not 2021.
    QString text = QString("%1 %2")
                       .arg(MONTHS[static_cast<unsigned>(day->month()) - 1])
                       .arg(static_cast<unsigned>(day->day()), 2, 10, QChar('0'));
    // With more than a year of recordings the same day of two years would read alike.
    if (day->year() != this_year) text += " " + QString::number(static_cast<int>(day->year()));
    return text;
}

// The noun follows the total, not the position: at 1 and total 12 the text is "Moving 1 of 12
// sessions". Position 0 is the text shown before the job has reported anything.
QString settings_page::trash_progress_text(std::int64_t at, std::int64_t total, const QString& bin) {
    return "Moving " + QString::number(at) + " of " + plural(total, "session") + " to the " + bin +
           QString::fromUtf8("\u2026");
}

// Creates the widgets, connects them and then fills in the saved values. The page is returned
// without a parent, so the caller has to place it. The member pointers set here are used by the
// handlers below, which therefore need the page to exist; _refresh_local_database tests for that
// itself.
QWidget* SettingsDialog::_build_local_database_page() {
    using namespace settings_page;
    auto* page = new QFrame;
    page->setObjectName("settings_page");
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(15);
    layout->setContentsMargins(8, 12, 8, 8);
    auto push = [](const char* text) {
        auto* b = new QPushButton(text);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };

    auto* recording = new QGroupBox("Recording");
    auto* rec_row = new QHBoxLayout(recording);
    auto* interval_label = new QLabel("Recording interval :");
    interval_label->setMinimumWidth(140);
    interval_label->setToolTip(INTERVAL_TIP);
    rec_row->addWidget(interval_label);
    _snapshot_interval_combo = new QComboBox;
    _snapshot_interval_combo->setFixedHeight(API_ROW_HEIGHT);
    _snapshot_interval_combo->setMaximumWidth(120);
    _snapshot_interval_combo->setFocusPolicy(Qt::NoFocus);
    // The text is for the user and the seconds travel as item data, which
    // _select_snapshot_interval compares. Changing a label therefore does not affect which entry
    // is selected.
    for (const auto& c : config::SNAPSHOT_INTERVAL_CHOICES) _snapshot_interval_combo->addItem(c.label, c.seconds);
    rec_row->addWidget(_snapshot_interval_combo);
    rec_row->addStretch();
    layout->addWidget(recording);

    auto* cleanup = new QGroupBox("Auto-cleanup");
    auto* cleanup_layout = new QVBoxLayout(cleanup);
    auto* retention_label_w = new QLabel("Automatically delete sessions older than:");
    retention_label_w->setToolTip(RETENTION_TIP);
    cleanup_layout->addWidget(retention_label_w);
    auto* ret_row = new QHBoxLayout;
    _retention_slider = new WheelSlider(Qt::Horizontal);
    // The slider holds an index into RETENTION_STOPS, not a number of days. Its seven positions, 0
    // to 6, must all exist in that table, because _retention_days looks them up with at(), which
    // throws beyond the end.
    _retention_slider->setRange(0, 6);
    _retention_slider->setFixedSize(200, 20);
    _retention_value_label = new QLabel;
    _retention_value_label->setMinimumWidth(70);
    ret_row->addWidget(_retention_slider);
    ret_row->addWidget(_retention_value_label);
    ret_row->addStretch();
    cleanup_layout->addLayout(ret_row);
    layout->addWidget(cleanup);

    auto* storage = new QGroupBox("Storage");
    auto* storage_row = new QHBoxLayout(storage);
    _storage_summary_label = new QLabel(DASH);
    // Without this Qt guesses the format and could read a text with tags in it as rich text.
    _storage_summary_label->setTextFormat(Qt::PlainText);
    storage_row->addWidget(_storage_summary_label);
    storage_row->addStretch();
    _open_folder_btn = push("Open folder");
    storage_row->addWidget(_open_folder_btn);
    layout->addWidget(storage);

    auto* sessions = new QGroupBox("Sessions");
    auto* sessions_layout = new QVBoxLayout(sessions);
    _sessions_list = new QListWidget;
    _sessions_list->setFixedHeight(110);
    sessions_layout->addWidget(_sessions_list);
    auto* session_row = new QHBoxLayout;
    _export_status_label = new QLabel;
    _export_status_label->setTextFormat(Qt::PlainText);
    // Shown only while an export runs; _on_export_done hides it again.
    _export_status_label->hide();
    session_row->addWidget(_export_status_label);
    session_row->addStretch();
    _session_load_btn = push("Load");
    _session_export_btn = push("Export");
    session_row->addWidget(_session_load_btn);
    session_row->addWidget(_session_export_btn);
    sessions_layout->addLayout(session_row);
    layout->addWidget(sessions);

    auto* danger = new QGroupBox("Danger zone");
    auto* danger_layout = new QVBoxLayout(danger);
    _delete_all_btn = push("Delete ALL sessions");
    _delete_all_btn->setProperty("role", "destructive");
    danger_layout->addWidget(_delete_all_btn);
    _danger_hint =
        new QLabel("Moves every recorded session to the " + trash_name(_options.trash) + " (recoverable).");
    _danger_hint->setWordWrap(true);
    danger_layout->addWidget(_danger_hint);
    _trash_status_label = new QLabel;
    _trash_status_label->setTextFormat(Qt::PlainText);
    _trash_status_label->hide();
    danger_layout->addWidget(_trash_status_label);
    layout->addWidget(danger);
    layout->addStretch();

    connect(_retention_slider, &QSlider::valueChanged, this, [this](int) { _update_retention_label(); });
    connect(_sessions_list, &QListWidget::itemSelectionChanged, this, [this] { _update_session_buttons(); });
    connect(_open_folder_btn, &QPushButton::clicked, this, [this] { _on_open_history_folder(); });
    connect(_session_load_btn, &QPushButton::clicked, this, [this] { _on_load_selected_session(); });
    connect(_session_export_btn, &QPushButton::clicked, this, [this] { _on_export_selected_session(); });
    connect(_delete_all_btn, &QPushButton::clicked, this, [this] { _on_delete_all_sessions(); });
    // The exit waits for the file in hand only, within its grace, as for an export.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { _stop_trash_moves(); });

    // From here on the saved values are put in. The signals are already connected, so moving the
    // slider updates its label too.
    _select_snapshot_interval(_original.snapshot_interval);
    _retention_slider->setValue(
        retention_index(config_manager().HISTORY_SETTINGS.get("retention_days", config::DEFAULT_RETENTION_DAYS)));
    // Needed although valueChanged is connected: the signal fires only on a change, so a saved
    // position of 0 on a slider already at 0 would leave the label empty.
    _update_retention_label();
    // The storage line and the list are read at every showing (prepare_for_show), not here: the
    // window builds the dialog on its first idle turn, which reads no folder.
    return page;
}

// Asks the provider at every call, and may return null. Callbacks of finished jobs look the store
// up again here because another may have taken its place while they ran.
HistoryManager* SettingsDialog::_history() const { return _options.history ? _options.history() : nullptr; }

void SettingsDialog::_select_snapshot_interval(int interval) {
    for (int i = 0; i < _snapshot_interval_combo->count(); ++i)
        if (_snapshot_interval_combo->itemData(i).toInt() == interval) {
            _snapshot_interval_combo->setCurrentIndex(i);
            return;
        }
    // A saved interval that is no longer among the choices falls back to the first entry.
    _snapshot_interval_combo->setCurrentIndex(0);
}

// Position to days, the reverse of retention_index. The result is always one of the stops, so a
// stored value between two stops is read back as the nearer one.
int SettingsDialog::_retention_days() const {
    return settings_page::RETENTION_STOPS.at(static_cast<std::size_t>(_retention_slider->value()));
}

void SettingsDialog::_update_retention_label() {
    _retention_value_label->setText(settings_page::retention_label(_retention_days()));
}

// Works from the total kept in _storage_bytes, so the colour can be set again without touching the
// files. The total has to be stored before the call.
void SettingsDialog::_apply_storage_color() {
    const std::string color = get_theme_color(settings_page::storage_color_token(_storage_bytes));
    _storage_summary_label->setStyleSheet(
        QString::fromStdString("QLabel { color: " + color + "; font-weight: bold; background: transparent; }"));
}

// Brings the storage line up to date at once and the list later, when the background read returns.
// Pass true for files_changed when files were added, moved or removed, since a read already under
// way could hold the old state.
void SettingsDialog::_refresh_local_database(bool files_changed) {
    if (!_sessions_list) return;
    HistoryManager* store = _history();
    _sessions_list->clear();
    // 0 stands for waiting on no read, so a result still on its way is dropped by
    // _on_sessions_read unless one of the branches below claims it again.
    _sessions_awaited = 0;
    if (!store) {
        _storage_bytes = 0;
        _storage_summary_label->setText(DASH);
        _apply_storage_color();
        _update_session_buttons();
        return;
    }
    // A listing and a stat per file: it shows at once.
    std::pair<std::int64_t, std::int64_t> summary{0, 0};
    // A failure here is logged and leaves the summary at zero, so the line reads "0 files" and "0
    // B". The list is still read, as it may succeed on its own.
    try {
        summary = store->get_storage_summary();
    } catch (const std::exception& e) {
        page_log()->error(std::string("[SETTINGS] storage summary failed: ") + e.what());
    }
    _storage_bytes = summary.second;
    _storage_summary_label->setText(plural(summary.first, "file") + SEP + settings_page::format_size(summary.second));
    _apply_storage_color();
    // The rows open each new or changed day file: read on the file pool, shown once back. The
    // placeholder names no file, so Load and Export stay off until the rows are in.
    auto* placeholder = new QListWidgetItem(READING);
    // With no flags the row can be neither selected nor activated.
    placeholder->setFlags(Qt::NoItemFlags);
    _sessions_list->addItem(placeholder);
    // Joins a read that is already running on the same folder in place of starting a second one.
    // If read 4 is under way when the page is shown again, awaiting 4 is enough. With
    // files_changed set, read 5 starts and the result of 4 is dropped when it arrives.
    if (!files_changed && _sessions_read_running && _sessions_read_folder == store->data_dir()) {
        _sessions_awaited = _sessions_read;
    } else {
        _start_sessions_read(*store);
    }
    _update_session_buttons();
}

// Preparing the job happens here, on the calling thread; only the function it returns runs on the
// pool.
void SettingsDialog::_start_sessions_read(HistoryManager& store) {
    std::function<std::vector<HistoryManager::SessionEntry>()> job;
    try {
        job = store.list_sessions_job();
    } catch (const std::exception& e) {
        page_log()->error(std::string("[SETTINGS] list_sessions failed: ") + e.what());
        // Clears the placeholder too, which would otherwise stay since no callback will follow.
        _show_sessions({});
        return;
    }
    // The callbacks keep this copy, as _sessions_read will have moved on if another read starts
    // before they run.
    const std::uint64_t read = ++_sessions_read;
    _sessions_read_folder = store.data_dir();
    _sessions_read_running = true;
    _sessions_awaited = read;
    // Success and failure both end in _on_sessions_read, so the running flag is cleared either
    // way. A failed read gives an empty list.
    start_guarded_job<std::vector<HistoryManager::SessionEntry>>(
        file_pool(), _jobs, std::move(job),
        [this, read, folder = _sessions_read_folder](std::vector<HistoryManager::SessionEntry> records) {
            _on_sessions_read(read, folder, records);
        },
        [this, read, folder = _sessions_read_folder](const std::string& error) {
            page_log()->error("[SETTINGS] list_sessions failed: " + error);
            _on_sessions_read(read, folder, {});
        });
}

void SettingsDialog::_on_sessions_read(std::uint64_t read, const std::filesystem::path& folder,
                                       const std::vector<HistoryManager::SessionEntry>& records) {
    // Done before the result can be dropped, or the flag would stay set and a later refresh would
    // wait for a read that has ended. The comparison keeps an older read from clearing the flag of
    // a newer one.
    if (read == _sessions_read) _sessions_read_running = false;
    // Not the read the page waits for (the dialog closed, or a later read took its place), or one
    // of a folder the page no longer shows: dropped, the list left as it is.
    const HistoryManager* store = _history();
    if (read != _sessions_awaited || !store || store->data_dir() != folder) return;
    _sessions_awaited = 0;
    _show_sessions(records);
}

// Replaces all rows, the placeholder included, and keeps the order of the records. The row text is
// for reading only; Load and Export work from the path stored with the item.
void SettingsDialog::_show_sessions(const std::vector<HistoryManager::SessionEntry>& records) {
    _sessions_list->clear();
    // The store's today, on the program's clock: a row of another year says its year.
    const HistoryManager* store = _history();
    const date::year this_year = store ? store->get_current_trading_day().year() : date::year{0};
    for (const auto& r : records) {
        const QString date = settings_page::session_date_text(r.date, this_year);
        // Lower case, to match the keys looked up in FEED_NAMES. A missing feed becomes an empty
        // string and shows as a dash.
        const std::string feed = r.feed ? QString::fromStdString(*r.feed).toLower().toStdString() : std::string();
        QString feed_text = DASH;
        // Tested before the feed: a file held by another program says so, whatever feed is
        // recorded for it.
        if (r.held) {
            feed_text = QStringLiteral("held by another program");
        } else if (!feed.empty()) {
            const auto it = FEED_NAMES().find(feed);
            // A feed without a listed name is shown by its own code in capitals, so "abc" reads
            // "ABC".
            feed_text = it != FEED_NAMES().end() ? it->second : QString::fromStdString(feed).toUpper();
        }
        auto* item = new QListWidgetItem(QString::fromStdString(r.instrument) + SEP + date + SEP +
                                         settings_page::format_size(r.size_bytes) + SEP + feed_text);
        item->setData(Qt::UserRole, QString::fromStdString(r.path.string()));
        _sessions_list->addItem(item);
    }
    // Clearing the list dropped the selection, so the buttons must be judged again.
    _update_session_buttons();
}

// The one place that turns these buttons on and off. Call it after any change to the selection,
// _export_running or _trash_moves.
void SettingsDialog::_update_session_buttons() {
    const bool has = _selected_session_path().has_value();
    // No file is loaded or copied while the files move to the bin.
    const bool moving = _trash_moves != nullptr;
    // Loading stays possible during an export; only a move to the bin blocks it.
    _session_load_btn->setEnabled(has && !moving);
    // One export at a time, and nothing moves the files away while one is being copied.
    _session_export_btn->setEnabled(has && !_export_running && !moving);
    _delete_all_btn->setEnabled(!_export_running && !moving);
}

// Reads back the path that _show_sessions stored in the row. An empty result also covers a list
// without a current row, so callers need no test of their own.
std::optional<std::filesystem::path> SettingsDialog::_selected_session_path() const {
    const QListWidgetItem* item = _sessions_list->currentItem();
    // Only a listed row names a file; the placeholder names none.
    if (!item || item->data(Qt::UserRole).toString().isEmpty()) return std::nullopt;
    return std::filesystem::path(item->data(Qt::UserRole).toString().toStdString());
}

// Only announces the wish to load; whoever is connected to the signal does the loading.
void SettingsDialog::_on_load_selected_session() {
    const auto path = _selected_session_path();
    if (path) emit load_session_requested(QString::fromStdString(path->string()));
}

void SettingsDialog::_on_export_selected_session() {
    const auto path = _selected_session_path();
    HistoryManager* store = _history();
    if (!path || !store || !_options.seam.save_file_name) return;
    // The stem drops the extension, so "day.db" is suggested as "day_export.db".
    const QString suggested = QString::fromStdString(path->stem().string()) + "_export.db";
    const QString dest =
        _options.seam.save_file_name(this, {"Export Session", suggested, "SQLite Database (*.db);;All Files (*)"});
    // An empty name means no destination was chosen, and nothing has been changed yet that would
    // need undoing.
    if (dest.isEmpty()) return;
    // The copy may wait for another program's lock and reads the whole file: it runs on the file
    // pool, and the page stays usable meanwhile.
    std::function<HistoryManager::ExportResult()> job;
    // An exception while preparing takes the same way out as a failed copy, so the user gets the
    // same message.
    try {
        job = store->export_session_job(*path, dest.toStdString());
    } catch (const std::exception& e) {
        _on_export_done(HistoryManager::ExportResult{false, {}, e.what()});
        return;
    }
    // Set before the buttons are updated and the job starts. It keeps Export and Delete off until
    // _on_export_done clears it, which both callbacks call.
    _export_running = true;
    _export_status_label->setText(QStringLiteral("Exporting the session\u2026"));
    _export_status_label->setToolTip(QString::fromStdString(path->filename().string()) + QStringLiteral(" \u2192 ") +
                                     dest);
    _export_status_label->show();
    _update_session_buttons();
    start_guarded_job<HistoryManager::ExportResult>(
        file_pool(), _jobs, std::move(job), [this](HistoryManager::ExportResult r) { _on_export_done(r); },
        [this](const std::string& error) { _on_export_done(HistoryManager::ExportResult{false, {}, error}); });
}

// The common end of every export, whether it worked, reported an error or threw. The flag is
// cleared and the page restored before the message appears; an empty error text is replaced by
// "unknown error".
void SettingsDialog::_on_export_done(const HistoryManager::ExportResult& result) {
    _export_running = false;
    _export_status_label->hide();
    _export_status_label->clear();
    _export_status_label->setToolTip({});
    _update_session_buttons();
    if (result.success)
        _message({QMessageBox::Information, "Export Successful",
                  "Session exported to:\n" + QString::fromStdString(result.filename)});
    else
        _message({QMessageBox::Warning, "Export Failed",
                  "Could not export session:\n" +
                      (result.error.empty() ? QString("unknown error") : QString::fromStdString(result.error))});
}

void SettingsDialog::_on_open_history_folder() {
    HistoryManager* store = _history();
    if (!store || !_options.seam.open_url) return;
    _options.seam.open_url(QUrl::fromLocalFile(QString::fromStdString(store->data_dir().string())));
}

// Asks first, then hands the moves to the file pool. Three endings are possible after the
// question: the user declines, preparing the job throws, or the job runs and ends in
// _on_trash_moves_done.
void SettingsDialog::_on_delete_all_sessions() {
    HistoryManager* store = _history();
    if (!store) return;
    // The file being recorded, if there is one. It is passed to both the summary and the job, so
    // that the number in the question and the files moved rest on the same exception.
    const auto keep = _options.recording_file ? _options.recording_file() : std::nullopt;
    const auto [count, total] = store->get_storage_summary(keep);
    const QString bin = trash_name(_options.trash);
    if (count == 0) {
        _message({QMessageBox::Information, "Nothing to delete",
                  keep ? "Only the session being recorded right now is left." : "There are no recorded sessions."});
        return;
    }
    QString text = "This will move " + plural(count, "recorded session") + " (" + settings_page::format_size(total) +
                   ") to the " + bin + ".\n\n";
    if (keep) text += "Today's session, being recorded right now, is kept.\n\n";
    text += "They can be restored from the " + bin + ", but Pelko will no longer see them.";
    const auto answer = _message({QMessageBox::Warning, "Delete all sessions?", text,
                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel});
    // _trash_moves is tested again because a run may have begun while the question was open. A
    // second one would replace the state the first still reports through.
    if (answer != QMessageBox::Yes || _trash_moves) return;
    // The listing and the release of the store's handles here, first; the moves (a few file
    // system calls per file) on the file pool, the page saying how far they are.
    HistoryManager::TrashMoves moves;
    try {
        moves = store->delete_all_sessions_job(keep);
    } catch (const std::exception& e) {
        page_log()->error(std::string("[SETTINGS] Delete all failed: ") + e.what());
        // The store must be told that the moves are over on this path too, as _on_trash_moves_done
        // will not be called.
        store->trash_moves_ended();
        _message({QMessageBox::Warning, "Delete failed",
                  "Could not delete the sessions:\n" + QString::fromStdString(e.what())});
        return;
    }
    // Shared between the page and the worker: the page may let go of it in _on_trash_moves_done
    // while the job's copy keeps it alive.
    auto run = std::make_shared<settings_page::TrashMovesRun>();
    run->total = moves.files;
    // A non-null pointer is the sign that moves are running, so it is set before the buttons are
    // updated.
    _trash_moves = run;
    _trash_status_label->setText(settings_page::trash_progress_text(0, run->total, bin));
    _trash_status_label->show();
    _update_session_buttons();
    // The worker touches only the run state, the moves and the mailbox. The dialog pointer is
    // merely passed on to the posted function, and the weak pointer lets the worker skip the post
    // once the mailbox is gone.
    std::function<HistoryManager::TrashResult()> job = [run, moves = std::move(moves),
                                                        mailbox = std::weak_ptr<JobMailbox>(_jobs), this] {
        return moves.run([&](std::int64_t done) {
            // Returning false asks the moves to end early. Otherwise done counts the finished
            // files, so done + 1 is the one in hand: 0 finished shows as "Moving 1 of 12".
            if (run->stop.load()) return false;
            run->at.store(done + 1);
            // One showing on its way at a time: the page shows the latest file when it turns.
            if (!run->shown_pending.exchange(true)) {
                if (const auto box = mailbox.lock()) box->post([this] { _show_trash_progress(); });
            }
            return true;
        });
    };
    start_guarded_job<HistoryManager::TrashResult>(
        file_pool(), _jobs, std::move(job), [this](HistoryManager::TrashResult r) { _on_trash_moves_done(r); },
        [this](const std::string& error) {
            page_log()->error("[SETTINGS] Delete all failed: " + error);
            _on_trash_moves_done(HistoryManager::TrashResult{0, 0, 1, 0});
        });
}

void SettingsDialog::_show_trash_progress() {
    // A post can arrive after the run has ended and its state has been released.
    if (!_trash_moves) return;
    // The flag is cleared before the position is read. In the other order, a file begun between
    // the two steps would find the flag still set, post nothing, and not be shown until the next
    // one.
    _trash_moves->shown_pending.store(false);
    _trash_status_label->setText(
        settings_page::trash_progress_text(_trash_moves->at.load(), _trash_moves->total, trash_name(_options.trash)));
}

// Raises the flag and returns without waiting. The worker sees it at its next progress call, so a
// move already begun is completed.
void SettingsDialog::_stop_trash_moves() {
    if (_trash_moves) _trash_moves->stop.store(true);
}

// The common end of a run, failed ones included. The state is released first, because the refresh
// below updates the buttons and would otherwise leave them off.
void SettingsDialog::_on_trash_moves_done(const HistoryTrashResult& result) {
    _trash_moves.reset();
    _trash_status_label->hide();
    _trash_status_label->clear();
    // The store reads what is left only from here on; a store that took its place meanwhile was
    // never kept off any file.
    if (HistoryManager* store = _history()) store->trash_moves_ended();
    const QString bin = trash_name(_options.trash);
    // A read begun before the files moved would list them still.
    _refresh_local_database(/*files_changed=*/true);
    // Sent even when some files failed, since others may have been moved and listeners must not
    // keep using them.
    emit sessions_deleted();
    if (result.errors != 0)
        _message({QMessageBox::Warning, "Partially deleted",
                  "Deleted " + QString::number(result.count) + " session(s); " + QString::number(result.errors) +
                      " file(s) could not be removed (in use). Try again after disconnecting."});
    else
        _message({QMessageBox::Information, "Sessions deleted",
                  "Moved " + QString::number(result.count) + " session(s) to the " + bin + " (" +
                      settings_page::format_size(result.bytes) + " freed)."});
}

}  // namespace pelko
