/*
 * Sends small JSON pings from two timers. start_usage_telemetry obtains the installation's
 * identifier, builds the object and arms both timers; each timeout reaches _send, which asks the
 * consent rule, builds the payload on the object's own thread and hands it to a new thread that
 * runs _post. The thread list belongs to the object's thread and has no lock: _send clears
 * finished threads out of it and the destructor joins the rest.
 */
#include "managers/telemetry.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include "config/config_manager.h"
#include "config/config_model.h"
#include "core/resource_path.h"
#include "utils/https_client.h"
#include "utils/outside_text.h"
#include "utils/staged_file.h"
#include "version.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr std::size_t MAX_TEXT = 32;
const char* const MODES[] = {"live", "replay", "idle"};

std::string random_hex_id() { return QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString(); }

bool is_hex_id(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9, where C3
    // counts and A9 does not, giving 1. The result is meaningful only for valid UTF-8.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The run's object; GUI thread only.
QPointer<UsageTelemetry>& current() {
    // Turns null by itself when the object is deleted, for instance by its parent, so
    // stop_usage_telemetry never follows a dangling pointer.
    static QPointer<UsageTelemetry> telemetry;
    return telemetry;
}

}  // namespace

namespace detail {

nlohmann::ordered_json short_text(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return nullptr;
    const std::string& text = value.get_ref<const std::string&>();
    // The UTF-8 check comes before code_points, which relies on it. Anything refused becomes JSON
    // null, so the ping keeps the key.
    if (text.empty() || !is_valid_utf8(text) || code_points(text) > MAX_TEXT) return nullptr;
    return value;
}

bool usage_allowed(bool compiled, const char* dev_variable,
                   const std::function<std::optional<nlohmann::ordered_json>()>& read_setting) {
    // A compiled build ignores the variable. The null test has to come first, because a
    // string_view must not be built from a null pointer.
    if (!compiled && !(dev_variable != nullptr && std::string_view(dev_variable) == "1")) return false;
    try {
        const auto setting = read_setting();
        // An absent setting allows pings; the number 1 or the text "true" does not, since neither
        // is a JSON boolean.
        return !setting || (setting->is_boolean() && setting->get<bool>());
    } catch (...) {
        return false;
    }
}

}  // namespace detail

bool usage_statistics_enabled() {
    return detail::usage_allowed(is_compiled(), std::getenv("TL_PELKO_TELEMETRY_DEV"),
                                 []() -> std::optional<nlohmann::ordered_json> {
                                     const Section& app = config::APP_SETTINGS();  // throws when no store
                                     if (!app.contains(config::USAGE_STATISTICS_KEY)) return std::nullopt;
                                     return app.get(config::USAGE_STATISTICS_KEY);
                                 });
}

std::string obtain_install_id(const fs::path& dir_in) {
    const fs::path dir = dir_in.empty() ? get_user_data_dir() : dir_in;
    const fs::path file = dir / INSTALL_ID_FILE;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is not a regular file here; the
    // remove below then deletes the link and leaves its target alone.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (is_hex_id(text)) return text;
    }
    // Missing or damaged: a new identity for this installation.
    fs::remove(file, ec);
    const std::string id = random_hex_id();
    const detail::FileHandle fd = detail::create_new_file(file, 0600);
    try {
        // If the write fails, the handle is still closed and the error passed on. A fragment of
        // fewer than 32 digits left behind fails is_hex_id at the next call and is replaced.
        detail::write_all(fd, file, id + "\n");
        detail::close_file(fd, file);
    } catch (...) {
        detail::close_file_quietly(fd);
        throw;
    }
    return id;
}

UsageTelemetry::UsageTelemetry(StateProvider state_provider, std::string install_id, bool previous_run_crashed,
                               QObject* parent, Options options)
    : QObject(parent), _state(std::move(state_provider)), _install_id(std::move(install_id)),
      _last_exit(previous_run_crashed ? "crashed" : "clean"), _session(random_hex_id()), _options(std::move(options)),
      _launch_timer(new QTimer(this)), _heartbeat_timer(new QTimer(this)), _log(get_logger("managers.telemetry")) {
    if (_options.url.empty()) _options.url = development_url("TL_PELKO_TELEMETRY_URL", URL_TELEMETRY_API);
    // Stored as a function, not as its result, so a changed setting takes effect at the next ping.
    if (!_options.enabled) _options.enabled = &usage_statistics_enabled;
    _launch_timer->setSingleShot(true);
    _launch_timer->setInterval(LAUNCH_DELAY_MS);
    _heartbeat_timer->setInterval(PING_INTERVAL_MS);
    connect(_launch_timer, &QTimer::timeout, this, [this] { _send("launch"); });
    connect(_heartbeat_timer, &QTimer::timeout, this, [this] { _send("heartbeat"); });
}

UsageTelemetry::~UsageTelemetry() {
    stop();
    if (!join_ping_threads(PING_JOIN_TIMEOUT_MS))
        _log->debug("[TELEMETRY] A ping was still in flight at exit");
    // A thread that did not end in time is left to the process's end, never destroyed running.
    _ping_threads.clear();
}

void UsageTelemetry::start() {
    // Together: heartbeats count from here, not from the launch ping.
    _launch_timer->start();
    // With 60 s and 900 s the launch ping goes out at 1 minute and the heartbeats at 15, 30 and so
    // on, the first one 14 minutes after the launch ping.
    _heartbeat_timer->start();
}

void UsageTelemetry::stop() {
    _launch_timer->stop();
    _heartbeat_timer->stop();
}

nlohmann::ordered_json UsageTelemetry::build_payload(const std::string& event) const {
    nlohmann::ordered_json state = _state ? _state() : nlohmann::ordered_json();
    // Null or any other non-object becomes an empty object, so every lookup below yields null and
    // the mode falls back to "idle".
    if (!state.is_object()) state = nlohmann::ordered_json::object();
    const auto field = [&](const char* key) -> nlohmann::ordered_json {
        const auto it = state.find(key);
        return it == state.end() ? nlohmann::ordered_json() : *it;
    };
    const nlohmann::ordered_json mode = field("mode");
    std::string mode_text = "idle";
    if (mode.is_string())
        for (const char* m : MODES)
            if (mode.get_ref<const std::string&>() == m) mode_text = m;
    nlohmann::ordered_json ping = nlohmann::ordered_json::object();
    ping["format"] = PING_FORMAT;
    ping["event"] = event;
    ping["session"] = _session;
    ping["machine"] = _install_id;
    ping["version"] = VERSION_NUMBER;
    ping["feed"] = detail::short_text(field("feed"));
    ping["instrument"] = detail::short_text(field("instrument"));
    ping["mode"] = mode_text;
    if (event == "launch") ping["last_exit"] = _last_exit;
    return ping;
}

void UsageTelemetry::_send(const std::string& event) {
    nlohmann::ordered_json payload;
    try {
        // Asked before the payload is built, so the state provider is not called while pings are
        // off.
        if (!_options.enabled()) return;
        payload = build_payload(event);
    } catch (const std::exception& e) {
        _log->debug("[TELEMETRY] Ping skipped: {}", e.what());
        return;
    }
    _reap_finished();
    // The lambda owns its payload and a copy of the options and calls a static function, so it
    // uses nothing of this object and may outlast it.
    QThread* thread = QThread::create([payload = std::move(payload), options = _options] { _post(payload, options); });
    thread->setObjectName("usage-ping");  // the thread's name in the system's tools
    _ping_threads.push_back(thread);
    thread->start();
}

void UsageTelemetry::_post(const nlohmann::ordered_json& payload, const Options& options) {
    const Logger log = get_logger("managers.telemetry");
    try {
        HttpsRequest request;
        request.url = options.url;
        request.headers = {"Content-Type: application/json", std::string("User-Agent: Tallmere-Pelko/") + VERSION_NUMBER};
        request.timeout_s = options.timeout_s;
        request.ca_file = options.ca_file;
        // The answer is discarded. dump() stays inside the try as well, since an exception that
        // left the thread's function would end the process.
        https_post(request, payload.dump());
    } catch (const std::exception& e) {
        log->debug("[TELEMETRY] Ping not sent: {}", e.what());
    }
}

void UsageTelemetry::_reap_finished() {
    std::erase_if(_ping_threads, [](QThread* t) {
        if (!t->isFinished()) return false;
        // isFinished can be true shortly before the system thread has ended; wait covers that gap
        // before the delete.
        t->wait();
        delete t;
        return true;
    });
}

bool UsageTelemetry::join_ping_threads(int timeout_ms) {
    // One deadline covers all threads: of 5000 ms, if the first takes 3000, the others share the
    // remaining 2000.
    QDeadlineTimer deadline(timeout_ms);
    bool all = true;
    // wait stands left of && so that each thread is still waited for after an earlier one ran out
    // of time.
    for (QThread* t : _ping_threads) all = t->wait(deadline) && all;
    _reap_finished();
    return all;
}

void start_usage_telemetry(StateProvider state_provider, bool previous_run_crashed, QObject* parent) {
    try {
        const std::string id = obtain_install_id();
        auto* telemetry = new UsageTelemetry(std::move(state_provider), id, previous_run_crashed, parent);
        current() = telemetry;
        telemetry->start();
    } catch (const std::exception& e) {
        get_logger("managers.telemetry")->debug("[TELEMETRY] Not started: {}", e.what());
    }
}

void stop_usage_telemetry() {
    try {
        // Only the timers stop; pings under way are joined by the destructor.
        if (current()) current()->stop();
    } catch (...) {
    }
}

}  // namespace pelko
