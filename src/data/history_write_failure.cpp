/*
 * Turns lost rows into the words a user or a log reader sees. The status and log functions share
 * one sentence builder and differ in the rows part: the status line gets a count with at most two
 * times, the log each row's time. Nothing here keeps state or sorts, so times appear in the order
 * the caller passes them.
 */
#include "data/history_write_failure.h"

#include <QDateTime>

#include <fmt/format.h>

namespace pelko {
namespace {

// "%H:%M:%S" of an instant on the computer's clock.
std::string local_hms(UtcTime at) {
    // The cast drops any fraction of a millisecond.
    const auto ms = static_cast<qint64>(at.seconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

}  // namespace

std::string_view write_fault_text(WriteFault fault) {
    switch (fault) {
        case WriteFault::DiskFull: return "disk full";
        case WriteFault::FolderReadOnly: return "folder read-only";
        case WriteFault::DayFileUnreadable: return "day file unreadable";
        case WriteFault::DayFileCannotOpen: return "day file cannot be opened";
        case WriteFault::WriteRefused: return "write refused";
        case WriteFault::None: break;
    }
    // Reached by None; the other faults return views of string literals, which stay valid for the
    // whole run.
    return {};
}

std::string rows_and_times(std::size_t n, UtcTime first, UtcTime last) {
    std::string text = fmt::format("{} {}", n, n == 1 ? "row" : "rows");
    if (n > 0) text += ", " + local_hms(first);
    // Two rows are joined by a comma, since a dash would suggest more rows between them.
    if (n == 2) text += ", " + local_hms(last);
    if (n > 2) text += "-" + local_hms(last);
    return text;
}

std::string rows_and_times(const std::vector<UtcTime>& times) {
    // front() and back() are undefined on an empty vector; with a count of 0 the placeholder times
    // are never formatted.
    if (times.empty()) return rows_and_times(0, UtcTime{}, UtcTime{});
    return rows_and_times(times.size(), times.front(), times.back());
}

std::string rows_and_every_time(const std::vector<UtcTime>& times) {
    const std::size_t n = times.size();
    std::string text = fmt::format("{} {}", n, n == 1 ? "row" : "rows");
    for (const UtcTime& t : times) text += ", " + local_hms(t);
    return text;
}

namespace {

// What was lost comes first: at the smallest window the status line keeps whole parts from the
// start, and the file's name is the longest part.
std::string rows_not_saved_text(const RowsNotSaved& rows, const std::string& rows_part) {
    if (rows.when == LostWhen::GivenUpAtClose) return fmt::format("{}: given up - {} at the close", rows_part, rows.file_name);
    const char* when = rows.when == LostWhen::AfterSwitch ? "after the switch"
                       : rows.when == LostWhen::AtClose   ? "at the close"
                                                          : "while recording";
    // A fault of None would leave a gap after the colon; note_loss stores WriteRefused in its
    // place.
    return fmt::format("{}: {} - {} {}", rows_part, write_fault_text(rows.fault), rows.file_name, when);
}

}  // namespace

std::string rows_not_saved_status(const RowsNotSaved& rows) {
    return rows_not_saved_text(rows, rows_and_times(rows.times));
}

// give_up_unwritten keeps this text so that write_landed can quote the logged line if the row
// lands after all.
std::string rows_not_saved_log_text(const RowsNotSaved& rows) {
    return rows_not_saved_text(rows, rows_and_every_time(rows.times));
}

}  // namespace pelko
