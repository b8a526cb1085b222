#include "controllers/history_controller.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include <QPointer>

#include "data/history_manager.h"
#include "managers/data_coordinator.h"
#include "core/logger.h"

namespace pelko {

namespace {

const Logger& log() {
    static const Logger logger = get_logger("controllers.history_controller");
    return logger;
}

}  // namespace

std::vector<UtcTime> unwritten_timeline_rows(const std::vector<HistoryWriteFailure>& failures,
                                             const std::filesystem::path& timeline_file) {
    std::vector<UtcTime> out;
    for (const HistoryWriteFailure& f : failures) {
        // An event, or a row that replaced one of the same time, never grew the timeline.
        if (!f.new_row || f.timestamp.empty() || std::filesystem::path(f.db_path) != timeline_file) continue;
        if (const std::optional<UtcTime> t = parse_utc(f.timestamp)) out.push_back(*t);
    }
    return out;
}

HistoryController::HistoryController(HistoryManager* history_manager, DataCoordinator* data_coordinator)
    : _history(history_manager), _coordinator(data_coordinator) {
    QObject::connect(this, &HistoryController::timestamps_changed, this,
                     [this](const std::vector<UtcTime>& timestamps) { _timeline = timestamps; });
    QObject::connect(this, &HistoryController::rows_not_recorded, this, [this](const std::vector<UtcTime>& lost) {
        bool left = false;
        for (UtcTime t : lost) {
            if (const auto it = std::find(_timeline.begin(), _timeline.end(), t); it != _timeline.end()) {
                _timeline.erase(it);
                left = true;
            }
        }
        // One count: the history view navigates the timeline as it stands now.
        if (left && !_is_live_mode) _snapshot_count = static_cast<std::int64_t>(_timeline.size());
    });
}

void HistoryController::set_sources(HistoryManager* history_manager, DataCoordinator* data_coordinator) {
    _history = history_manager;
    _coordinator = data_coordinator;
    // A report the old store still owes is for its timeline, not this one's.
    ++_sources_generation;
    _awaiting_writer = false;
}

std::vector<UtcTime> HistoryController::_all_timestamps() {
    return _history ? _history->get_all_timestamps() : std::vector<UtcTime>{};
}

bool HistoryController::_load_snapshot_at_index(std::int64_t index) {
    DataPackagePtr snapshot = _history ? _history->get_snapshot_at_index(index) : nullptr;
    if (!snapshot) {
        // No other row's frame stands under this position's time: the panels wait for it.
        _tell_no_frame(index);
        return false;
    }
    emit snapshot_loaded(snapshot);
    return true;
}

void HistoryController::_tell_no_frame(std::int64_t index) {
    if (!_history) {
        log()->warn(fmt::format("[HISTORY] No snapshot at index {}", index));
        return;
    }
    const bool held = _history->open_file_held();
    const std::optional<bool> queued = _history->position_queued(index);
    // A row still queued, or any row of a file another program holds, is read once it can be:
    // the window says so in words. A row that did not read, or a position the timeline does not
    // hold, is a fault.
    if (queued == true || held) {
        log()->debug(fmt::format("[HISTORY] No frame at index {} yet: {}", index,
                                 held ? "another program holds the day file" : "its row is still queued"));
    } else {
        log()->warn(fmt::format("[HISTORY] No snapshot at index {}", index));
    }
    if (!held && queued == false) {
        emit snapshot_unreadable(index);
    } else {
        emit snapshot_unavailable(index, held);
    }
}

void HistoryController::_enter_history_at_latest() {
    _current_index = _snapshot_count - 1;
    // The newest row that reads, walking back only over rows still queued (they have no frame
    // yet): a row of the file that does not read stands at its own position, read once.
    DataPackagePtr snapshot;
    for (std::int64_t i = _current_index; _history && i >= 0; --i) {
        snapshot = _history->get_snapshot_at_index(i);
        if (snapshot) _current_index = i;
        if (snapshot || _history->open_file_held()) break;
        if (_history->position_queued(i) != true) {
            _current_index = i;
            break;
        }
    }
    if (_snapshot_count > 0 && _current_index != _snapshot_count - 1) emit position_kept(_current_index);
    if (snapshot) {
        emit snapshot_loaded(snapshot);
    } else {
        _tell_no_frame(_current_index);
    }
    _is_live_mode = false;
    emit mode_changed(false);
}

bool HistoryController::load_initial_history() {
    try {
        if (_coordinator && _coordinator->load_initial_history()) {
            // One count: the timeline's (the file's rows and the rows still queued for it).
            const std::vector<UtcTime> timestamps = _all_timestamps();
            _snapshot_count = static_cast<std::int64_t>(timestamps.size());
            emit timestamps_changed(timestamps);
            _enter_history_at_latest();
            log()->info(fmt::format("[HISTORY] Loaded {} snapshots", _snapshot_count));
            return true;
        }
        _snapshot_count = 0;
        _current_index = 0;
        emit timestamps_changed({});
        emit no_data_available();
        log()->info("[HISTORY] No historical data available");
        return false;
    } catch (const std::exception& e) {
        log()->error(fmt::format("[HISTORY] Failed to load initial history: {}", e.what()));
        emit load_error(QString::fromStdString(e.what()));
        return false;
    }
}

void HistoryController::go_to_index(std::int64_t index) {
    if (_history && _history->take_open_file_changed()) index = _follow_changed_file(index);
    if (_snapshot_count <= 0) return;
    if (index < 0 || index >= _snapshot_count) {
        log()->warn(fmt::format("[HISTORY] Index out of range: {}", index));
        return;
    }
    // The index moves even when no snapshot comes back, and the same index is read again.
    _current_index = index;
    _load_snapshot_at_index(index);
}

void HistoryController::sync_snapshot_count(std::int64_t count) {
    if (count > 0) {
        _snapshot_count = count;
    } else {
        _snapshot_count = static_cast<std::int64_t>(_all_timestamps().size());
    }
}

bool HistoryController::read_again_at_same_time() {
    if (!_history || _timeline.empty()) return false;
    // The change seen meanwhile, if any, is taken in here.
    _history->take_open_file_changed();
    const std::int64_t at = _follow_changed_file(_current_index);
    if (_snapshot_count > 0) _current_index = at;
    return true;
}

void HistoryController::take_lost_rows(const std::string& file_name, const std::vector<UtcTime>& times) {
    if (!_history || _history->current_file().filename().string() != file_name) return;
    // Lost times that left the store's positions: a time the file holds all the same stays.
    const std::vector<UtcTime> positions = _all_timestamps();
    std::vector<UtcTime> lost;
    for (UtcTime t : times) {
        if (std::find(_timeline.begin(), _timeline.end(), t) != _timeline.end() &&
            std::find(positions.begin(), positions.end(), t) == positions.end())
            lost.push_back(t);
    }
    if (lost.empty()) return;
    log()->debug(fmt::format("[HISTORY] {} lost {} taken off the timeline", lost.size(), lost.size() == 1 ? "row" : "rows"));
    emit rows_not_recorded(lost);
}

std::int64_t HistoryController::_follow_changed_file(std::int64_t index) {
    const std::optional<UtcTime> wanted = _time_at(index);
    log()->info("[HISTORY] The day file on screen changed: its timeline is read again");
    if (_coordinator) _coordinator->reload_history_series();
    const std::vector<UtcTime> timeline = _refresh_timestamps(wanted);
    if (timeline.empty()) return 0;
    if (wanted) return _current_index;
    const std::int64_t last = static_cast<std::int64_t>(timeline.size()) - 1;
    emit position_kept(last);
    return last;
}

std::optional<UtcTime> HistoryController::_time_at(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(_timeline.size())) return std::nullopt;
    return _timeline[static_cast<std::size_t>(index)];
}

std::vector<UtcTime> HistoryController::refresh_timestamps() { return _refresh_timestamps(_time_at(_current_index)); }

bool HistoryController::look_at_file() {
    if (!_history) return false;
    if (_history->take_open_file_changed()) {
        _current_index = _follow_changed_file(_current_index);
        return true;
    }
    // Rows appended since the timeline was shown, whoever wrote them (this store's own writer
    // among them, whose commits change nothing read before): the timeline is read again, the view
    // standing where it stood, and the step goes on over them.
    if (_all_timestamps().size() <= _timeline.size()) return false;
    _refresh_timestamps(_time_at(_current_index));
    return true;
}

void HistoryController::stand_at(std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(_timeline.size())) _current_index = index;
}

void HistoryController::append_recorded_row(UtcTime timestamp) {
    _timeline.push_back(timestamp);
    _snapshot_count = static_cast<std::int64_t>(_timeline.size());
    emit timestamp_appended(timestamp);
}

std::vector<UtcTime> HistoryController::_refresh_timestamps(std::optional<UtcTime> standing) {
    // The timeline is read again from the file: the failures reported so far are in it already.
    if (_history) _history->take_write_failures();
    // The store's one list of positions: its rows and those still queued, where the file will
    // hold them, so a frame queued next goes on at its own position.
    const std::vector<UtcTime> timestamps = _all_timestamps();
    _snapshot_count = static_cast<std::int64_t>(timestamps.size());
    std::optional<std::int64_t> kept;
    if (standing && !timestamps.empty()) {
        // The view stands at the same time, or the nearest (the earlier of two as near): a
        // timeline read again never moves it to the new end (the live view follows the end itself).
        const auto next = std::lower_bound(timestamps.begin(), timestamps.end(), *standing);
        std::int64_t at = next - timestamps.begin();
        if (next == timestamps.end() || (next != timestamps.begin() && *standing - *(next - 1) <= *next - *standing)) {
            at = std::max<std::int64_t>(0, at - 1);
        }
        _current_index = at;
        kept = at;
    }
    // One report: the new list and where the view stands in it, so the view moves at most once.
    emit timestamps_changed(timestamps, kept);
    // Rows still queued join the timeline once the writer reports them written: the window never
    // waits for the writer, which may itself be waiting for another program's lock.
    if (_history && !_history->wait_for_writes(std::chrono::milliseconds(0))) _follow_queued_rows();
    return timestamps;
}

void HistoryController::_follow_queued_rows() {
    if (_awaiting_writer || !_history) return;
    HistoryManager* const store = _history;
    QPointer<HistoryController> self(this);
    _awaiting_writer = _history->after_queued_writes([self, store, sources = _sources_generation] {
        // A report of a store this controller no longer shows is no news.
        if (!self || self->_sources_generation != sources) return;
        self->_awaiting_writer = false;
        // Rows queued since then are not all in yet: the re-read waits for their report, so the
        // timeline never drops a row a frame put on it.
        if (!store->wait_for_writes(std::chrono::milliseconds(0))) {
            self->_follow_queued_rows();
            return;
        }
        self->refresh_timestamps();
    });
}

void HistoryController::drop_unwritten_rows() {
    if (!_history) return;
    const std::vector<UtcTime> lost = unwritten_timeline_rows(_history->take_write_failures(), _history->current_file());
    if (lost.empty()) return;
    // The writer logged each failure already.
    log()->debug(fmt::format("[HISTORY] {} unwritten {} taken off the timeline", lost.size(),
                             lost.size() == 1 ? "row" : "rows"));
    emit rows_not_recorded(lost);
}

bool HistoryController::load_external_file(const std::filesystem::path& file_path) {
    try {
        if (!_history) throw std::runtime_error("no history store");
        const HistoryManager::ExternalLoadResult result = _history->load_external_history(file_path);
        if (!result.success) {
            const std::string error = result.error.empty() ? "Unknown error" : result.error;
            log()->warn(fmt::format("[HISTORY] Failed to load external file: {}", error));
            emit load_error(QString::fromStdString(error));
            return false;
        }
        const std::vector<UtcTime> timestamps = _all_timestamps();
        _snapshot_count = static_cast<std::int64_t>(timestamps.size());
        emit timestamps_changed(timestamps);
        if (_coordinator) {
            _coordinator->clear_panel_cache();
            _coordinator->reload_history_series();
            _coordinator->update_instrument_info(result.instrument_id, result.detected_strike_step);
        }
        _enter_history_at_latest();
        log()->info(fmt::format("[HISTORY] Loaded external file: {} snapshots", _snapshot_count));
        return true;
    } catch (const std::exception& e) {
        log()->error(fmt::format("[HISTORY] Failed to load external file: {}", e.what()));
        emit load_error(QString::fromStdString(e.what()));
        return false;
    }
}

}  // namespace pelko
