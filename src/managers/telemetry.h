#pragma once
// The usage ping: a "launch" ping 60 s after start and a "heartbeat" every 15 minutes counted
// from the same start, each one small JSON object from a fixed field list, posted on a
// short-lived thread of its own. Nothing comes back to the interface; every failure is one debug
// line. Off when the user opted out (only an absent or exactly true "usage_statistics" counts as
// consent) and in a development run unless TL_PELKO_TELEMETRY_DEV is exactly "1".
//
// Ping threads are kept and joined when the object goes (bounded at 5 s, like the other
// workers), so none is still inside the TLS library while the process tears down.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

#include "core/logger.h"

class QThread;
class QTimer;

namespace pelko {

inline constexpr int PING_FORMAT = 1;
inline constexpr int LAUNCH_DELAY_MS = 60000;
inline constexpr int PING_INTERVAL_MS = 900000;
inline constexpr double REQUEST_TIMEOUT_S = 5.0;
inline constexpr int PING_JOIN_TIMEOUT_MS = 5000;
inline constexpr const char* INSTALL_ID_FILE = "install_id";

// What the user is looking at: a map with "feed", "instrument" and "mode" (other keys ignored);
// null or empty counts as an empty map. GUI thread only.
using StateProvider = std::function<nlohmann::ordered_json()>;

// Whether a ping may go out now (never cached).
bool usage_statistics_enabled();

// This installation's identifier: 32 lower-case hexadecimal digits of a random UUID, kept in
// `dir` (get_user_data_dir() unless given) in a file of mode 0600; made on first use. Never
// derived from the machine or the user. Throws std::runtime_error when it can be neither read
// nor made.
std::string obtain_install_id(const std::filesystem::path& dir = {});

struct UsageTelemetryOptions {
    std::string url;                 // URL_TELEMETRY_API unless set
    std::function<bool()> enabled;   // usage_statistics_enabled unless set
    double timeout_s = REQUEST_TIMEOUT_S;
    std::string ca_file;             // tests' throw-away CA
};

class UsageTelemetry final : public QObject {
    Q_OBJECT
public:
    using Options = UsageTelemetryOptions;

    UsageTelemetry(StateProvider state_provider, std::string install_id, bool previous_run_crashed, QObject* parent,
                   Options options = {});
    ~UsageTelemetry() override;

    void start();
    void stop();
    nlohmann::ordered_json build_payload(const std::string& event) const;
    // Waits up to `timeout_ms` in all for the ping threads; true when none runs any more.
    bool join_ping_threads(int timeout_ms = PING_JOIN_TIMEOUT_MS);

private:
    friend struct UsageTelemetryProbe;
    void _send(const std::string& event);
    static void _post(const nlohmann::ordered_json& payload, const Options& options);
    void _reap_finished();

    StateProvider _state;
    std::string _install_id;
    std::string _last_exit;
    std::string _session;
    Options _options;
    QTimer* _launch_timer;
    QTimer* _heartbeat_timer;
    std::vector<QThread*> _ping_threads;  // owned; deleted once finished
    Logger _log;
};

// Builds and starts the run's ping (after the main window is shown); never throws.
void start_usage_telemetry(StateProvider state_provider, bool previous_run_crashed, QObject* parent);
// Stops the run's schedule, if any; never throws.
void stop_usage_telemetry();

namespace detail {
// A text of 1 to 32 code points passes unchanged; anything else is null.
nlohmann::ordered_json short_text(const nlohmann::ordered_json& value);
// The opt-out rule with its inputs given: the build kind, the development variable's value and
// the setting (none when absent; a read that throws counts as off).
bool usage_allowed(bool compiled, const char* dev_variable,
                   const std::function<std::optional<nlohmann::ordered_json>()>& read_setting);
}  // namespace detail

}  // namespace pelko
