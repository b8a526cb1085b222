#pragma once
// Which installer versions the maker's web service offers and whether one is newer than this
// build. The list is fetched from the versions endpoint, kept in memory for 30 minutes and
// shared by the update check and the rollback menu. The blocking calls run on Qt's global
// thread pool; a GUI caller gets its answer through a callback on the GUI thread, tied to a
// context object so that it never reaches a window that has gone.
//
// The list is outside input: its entries travel on as received, but one reaches an address, a
// path or a label only through is_plain_version (a strict pattern of digits and dots).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "core/utc_time.h"

namespace pelko {

using VersionTuple = std::vector<std::uint64_t>;
// The service's "versions" array as received: entries of any JSON kind.
using VersionList = std::vector<nlohmann::ordered_json>;

struct UpdateInfo {
    bool update_available = false;
    std::string current_version;                // always the display version
    std::optional<std::string> latest_version;  // the newest entry as the service wrote it
    // Why the check failed (the logged reason); none when the service answered with a usable list.
    std::optional<std::string> failure;

    // Empty unless an update is available.
    std::string message() const;
};

// The numbers of a version text ("v1.7.0 Beta" gives 1, 7, 0); none when nothing parses.
std::optional<VersionTuple> parse_version(std::string_view version_string);
// A list entry: only a text can parse.
std::optional<VersionTuple> parse_version(const nlohmann::ordered_json& entry);
// -1 when `current` is older, 1 when newer, 0 when equal or when either side does not parse.
int compare_versions(std::string_view current, std::string_view latest);
// The entry with the largest version, as written; the first of equal ones. None when none parses.
std::optional<std::string> newest_version(const std::optional<VersionList>& versions);

// The versions answer's body: the "versions" entries (none for an object without them), or none
// for an unexpected form. Throws std::runtime_error (JsonReadError included) for a body that is
// not UTF-8 JSON.
std::optional<VersionList> read_versions_answer(std::string_view body);

// Whether a version text is plain enough to name a file, an address or a label: an optional
// "v", one to four dot-separated runs of one to six digits, optionally one blank or "-" and one
// release word of letters and digits (at most 16).
bool is_plain_version(std::string_view text);
// URL_DOWNLOAD_VERSIONED for a plain version entry (its numbers joined by "."); none otherwise.
std::optional<std::string> versioned_download_url(std::string_view entry);

namespace detail {
class VersionBridge;
}

struct UpdateCheckerOptions {
    std::string versions_url;  // URL_VERSIONS_API unless set
    MonotonicClock clock;      // the system's monotonic clock unless set
    double timeout_s = 8.0;
    std::string ca_file;  // tests' throw-away CA
};

class UpdateChecker final {
public:
    using Options = UpdateCheckerOptions;

    static constexpr double CACHE_TTL_S = 1800.0;

    explicit UpdateChecker(Options options = {});
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Blocking; never on the GUI thread. Both fall back instead of throwing.
    UpdateInfo check_for_update();
    VersionList fetch_available_versions();
    // The cached list while it is fresh; never touches the network. Any thread.
    std::optional<VersionList> peek_available_versions() const;

    // GUI thread only; they return at once. The callback runs on the GUI thread unless `context`
    // has been destroyed by then, in which case it does not run at all.
    void check_for_update_async(QObject* context, std::function<void(std::optional<UpdateInfo>)> callback);
    void fetch_available_versions_async(QObject* context, std::function<void(VersionList)> callback);

private:
    friend struct UpdateCheckerProbe;
    friend class detail::VersionBridge;

    using AnyResult = std::shared_ptr<const void>;
    void _run_async(std::function<AnyResult()> work, QObject* context, std::function<void(const AnyResult&)> callback);
    void _release(detail::VersionBridge* bridge);
    bool _fresh(double now) const;

    Options _options;
    Logger _log;
    mutable std::mutex _cache_lock;
    std::optional<VersionList> _cached_versions;
    std::optional<std::string> _last_failure;  // of the latest fetch, under _cache_lock
    double _cached_versions_at = 0.0;
    // GUI thread only: the bridges whose result has not been delivered yet.
    std::unordered_map<detail::VersionBridge*, std::unique_ptr<detail::VersionBridge>> _inflight;
};

// The process-wide checker (built on first use with the real endpoint and clock).
UpdateChecker& update_checker();

namespace detail {

// One per asynchronous call, on the GUI thread: `done` is delivered there, first to the caller's
// callback (tied to its context), then to the release.
class VersionBridge final : public QObject {
    Q_OBJECT
public:
    VersionBridge() = default;
Q_SIGNALS:
    void done(std::shared_ptr<const void> result);
};

}  // namespace detail

}  // namespace pelko
