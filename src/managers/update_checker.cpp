/*
 * Fetches the list of offered versions, picks the newest entry and compares it with this build.
 * check_for_update takes the list from fetch_available_versions, which answers from the cache
 * while it is fresh, and passes it through newest_version, is_plain_version and compare_versions.
 * The asynchronous calls wrap these blocking ones: _run_async runs them as a VersionJob on the
 * pool, and the result returns as a type-erased pointer through a VersionBridge signal.
 * _cache_lock guards the cache and the last failure; _inflight belongs to the GUI thread and has
 * no lock.
 */
#include "managers/update_checker.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <regex>

#include <QRunnable>
#include <QThreadPool>

#include "core/json_reader.h"
#include "core/literal.h"
#include "core/resource_path.h"
#include "utils/https_client.h"
#include "utils/outside_text.h"
#include "version.h"

namespace pelko {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Zero-extended to `width`, compared as integers.
int compare_tuples(const VersionTuple& a, const VersionTuple& b) {
    const std::size_t width = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < width; ++i) {
        // A missing part counts as 0, so 1.7 equals 1.7.0, and 1.10 is newer than 1.9 because 10
        // is greater than 9.
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A job of Qt's global pool: runs the work and emits its result through the bridge, once.
class VersionJob final : public QRunnable {
public:
    VersionJob(std::function<std::shared_ptr<const void>()> work, detail::VersionBridge* bridge, Logger log)
        : _work(std::move(work)), _bridge(bridge), _log(std::move(log)) {}
    void run() override {
        std::shared_ptr<const void> result;
        try {
            // An exception leaves the result null, which the callers turn into none or an empty
            // list. Nothing may escape from here, or the bridge would never be released.
            result = _work();
        } catch (const std::exception& e) {
            _log->error("[UPDATE] Async check failed (non-fatal): {}", e.what());
        } catch (...) {
            _log->error("[UPDATE] Async check failed (non-fatal): unknown error");
        }
        // The bridge lives until its release has run, which this emission queues.
        Q_EMIT _bridge->done(result);
    }

private:
    std::function<std::shared_ptr<const void>()> _work;
    detail::VersionBridge* _bridge;
    Logger _log;
};

}  // namespace

std::string UpdateInfo::message() const {
    if (!update_available) return {};
    return "A new version (" + latest_version.value_or("") + ") is available!\nYou are currently running version " +
           current_version + ".";
}

std::optional<VersionTuple> parse_version(std::string_view version_string) {
    if (version_string.empty()) return std::nullopt;
    std::string text(trim(version_string));
    // Lower case lets one test strip both "V" and "v": "V1.7.0-RC1" becomes "1.7.0-rc1", is cut at
    // the "-" and gives 1, 7, 0.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest(text);
    while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    rest = trim(rest);  // the first word starts after any blanks
    if (rest.empty()) return std::nullopt;
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    word = word.substr(0, word.find_first_of("-+"));
    VersionTuple parts;
    while (true) {
        const std::size_t dot = word.find('.');
        const std::string_view part = word.substr(0, dot);
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        // Only the leading digits of a part count, so "7b2" gives 7; a part without any, such as
        // "x", adds no number.
        if (digits > 0) {
            std::uint64_t value = 0;
            const auto [p, ec] = std::from_chars(part.data(), part.data() + digits, value);
            // With digits only, this fails just on overflow: 18446744073709551616 no longer fits
            // 64 bits, and the whole text is refused.
            if (ec != std::errc() || p != part.data() + digits) {
                get_logger("managers.update_checker")
                    ->warn("[UPDATE] Could not parse version: {}", outside_text(version_string));
                return std::nullopt;
            }
            parts.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        word.remove_prefix(dot + 1);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::optional<VersionTuple> parse_version(const nlohmann::ordered_json& entry) {
    if (!entry.is_string()) return std::nullopt;
    return parse_version(std::string_view(entry.get_ref<const std::string&>()));
}

int compare_versions(std::string_view current, std::string_view latest) {
    const auto a = parse_version(current);
    const auto b = parse_version(latest);
    // 0 also stands for "cannot tell"; check_for_update offers an update on -1 alone, so an
    // unreadable version offers none.
    if (!a || !b) {
        get_logger("managers.update_checker")
            ->warn("[UPDATE] Version comparison failed: current={}, latest={}", outside_text(current), outside_text(latest));
        return 0;
    }
    return compare_tuples(*a, *b);
}

std::optional<std::string> newest_version(const std::optional<VersionList>& versions) {
    if (!versions) return std::nullopt;
    const nlohmann::ordered_json* best = nullptr;
    VersionTuple best_tuple;
    // For "1.9", 5, "1.10.0", "1.10" the number 5 is skipped, "1.10.0" beats "1.9", and the equal
    // "1.10" does not replace it. Only texts parse, so the get at the end finds a string.
    for (const auto& entry : *versions) {
        auto tuple = parse_version(entry);
        if (!tuple) continue;
        // Zero extension makes the comparison independent of the common width.
        if (best == nullptr || compare_tuples(*tuple, best_tuple) > 0) {
            best = &entry;
            best_tuple = std::move(*tuple);
        }
    }
    if (best == nullptr) return std::nullopt;
    return best->get<std::string>();
}

std::optional<VersionList> read_versions_answer(std::string_view body) {
    if (!is_valid_utf8(body)) throw std::runtime_error("the answer is not UTF-8 text");
    nlohmann::ordered_json doc = read_json_text(body);
    if (!doc.is_object()) return std::nullopt;
    VersionList list;
    const auto it = doc.find("versions");
    // An object without the key is a valid, empty answer, which gets cached; a none result is
    // reported as a failure instead.
    if (it == doc.end()) return list;
    if (!it->is_array()) return std::nullopt;
    for (auto& entry : *it) list.push_back(std::move(entry));
    return list;
}

bool is_plain_version(std::string_view text) {
    static const std::regex pattern("v?[0-9]{1,6}(\\.[0-9]{1,6}){0,3}([ -][A-Za-z0-9]{1,16})?");
    // The longest text the pattern accepts has 45 characters (1 + 6 + 3 * 7 + 17), so this refuses
    // no plain version and keeps long input away from the regex.
    if (text.size() > 64) return false;
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::optional<std::string> versioned_download_url(std::string_view entry) {
    if (!is_plain_version(entry)) return std::nullopt;
    const auto tuple = parse_version(entry);
    if (!tuple) return std::nullopt;
    std::string number;
    // Built from the parsed numbers, so a "v", leading zeros and the release word drop out:
    // "v01.7.0 Beta" gives "1.7.0".
    for (std::size_t i = 0; i < tuple->size(); ++i) number += (i ? "." : "") + std::to_string((*tuple)[i]);
    std::string url = URL_DOWNLOAD_VERSIONED;
    const std::string key = "{version}";
    // The address template must contain the key: without it find gives npos and replace throws
    // std::out_of_range.
    url.replace(url.find(key), key.size(), number);
    return url;
}

UpdateChecker::UpdateChecker(Options options) : _options(std::move(options)), _log(get_logger("managers.update_checker")) {
    if (_options.versions_url.empty()) _options.versions_url = development_url("TL_PELKO_VERSIONS_URL", URL_VERSIONS_API);
    if (!_options.clock) _options.clock = system_monotonic_clock();
    // A queued signal copies its argument into an event, for which Qt must know the type.
    qRegisterMetaType<std::shared_ptr<const void>>();
}

UpdateChecker::~UpdateChecker() = default;

// The caller holds _cache_lock. An empty list counts as cached too, and at exactly 1800 s the list
// is stale.
bool UpdateChecker::_fresh(double now) const { return _cached_versions && now - _cached_versions_at < CACHE_TTL_S; }

std::optional<VersionList> UpdateChecker::peek_available_versions() const {
    const double now = _options.clock();
    std::lock_guard lock(_cache_lock);
    if (!_fresh(now)) return std::nullopt;
    return _cached_versions;
}

VersionList UpdateChecker::fetch_available_versions() {
    // Read before the request, so the 30 minutes count from the start of the fetch.
    const double now = _options.clock();
    {
        // Released before the request, so peek_available_versions never waits for the network. Two
        // callers can therefore fetch at the same time, and the later one to finish fills the
        // cache.
        std::lock_guard lock(_cache_lock);
        if (_fresh(now)) return *_cached_versions;
    }
    std::optional<VersionList> answer;
    try {
        HttpsRequest request;
        request.url = _options.versions_url;
        request.headers = {std::string("User-Agent: Tallmere-Pelko/") + VERSION_NUMBER};
        request.timeout_s = _options.timeout_s;
        request.ca_file = _options.ca_file;
        answer = read_versions_answer(https_get(request).body);
    } catch (const std::exception& e) {
        _log->warn("[UPDATE] Failed to fetch versions: {}", e.what());
        std::lock_guard lock(_cache_lock);
        // The cache is left as it was, so the next call tries again without delay; this caller
        // gets an empty list, not the expired one.
        _last_failure = std::string("Failed to fetch versions: ") + e.what();
        return {};
    }
    if (!answer) {
        _log->warn("[UPDATE] The versions list has an unexpected format - no update offered");
        std::lock_guard lock(_cache_lock);
        _last_failure = "The versions list has an unexpected format";
        return {};
    }
    VersionList list = std::move(*answer);
    {
        std::lock_guard lock(_cache_lock);
        _cached_versions = list;
        _cached_versions_at = now;
        _last_failure.reset();
    }
    _log->debug("[UPDATE] Available versions: {}", outside_text(literal(nlohmann::ordered_json(list))));
    return list;
}

UpdateInfo UpdateChecker::check_for_update() {
    const VersionList versions = fetch_available_versions();
    UpdateInfo info;
    info.current_version = VERSION;
    const auto newest = newest_version(versions);
    // None either because the fetch failed, when _last_failure holds the reason, or because the
    // list has no entry that parses, when the reason was reset and failure stays empty.
    if (!newest) {
        _log->debug("[UPDATE] No version info from server");
        std::lock_guard lock(_cache_lock);
        info.failure = _last_failure;
        return info;
    }
    // The entry travels on into a label and an address: only a plain version may.
    if (!is_plain_version(*newest)) {
        // parse_version is more lenient: "1.8.0.1.2" parses but has five parts and is refused
        // here. The next-best entry is not tried.
        _log->warn("[UPDATE] The newest version entry is not a plain version - no update offered: {}",
                   outside_text(*newest));
        info.failure = "The newest version entry is not a plain version";
        return info;
    }
    info.update_available = compare_versions(VERSION_NUMBER, *newest) == -1;
    if (info.update_available)
        _log->info("[UPDATE] Update available: {} -> {}", VERSION_NUMBER, *newest);
    else
        _log->debug("[UPDATE] App is up to date (current: {}, server: {})", VERSION_NUMBER, *newest);
    info.latest_version = *newest;
    return info;
}

void UpdateChecker::_run_async(std::function<AnyResult()> work, QObject* context,
                               std::function<void(const AnyResult&)> callback) {
    auto owned = std::make_unique<detail::VersionBridge>();
    detail::VersionBridge* bridge = owned.get();
    // Both deliveries are queued onto the bridge's (GUI) thread and run in this order; the first
    // is dropped with its context.
    QObject::connect(bridge, &detail::VersionBridge::done, context ? context : bridge,
                     [callback = std::move(callback)](const std::shared_ptr<const void>& r) { callback(r); },
                     Qt::QueuedConnection);
    // Tied to the bridge and not to the context, so the bridge is released even when the context
    // has gone. Both this lambda and the work keep a plain this pointer, so the checker must
    // outlive them.
    QObject::connect(bridge, &detail::VersionBridge::done, bridge,
                     [this, bridge](const std::shared_ptr<const void>&) { _release(bridge); }, Qt::QueuedConnection);
    // The job holds only a plain pointer to the bridge; this entry keeps the bridge alive until
    // _release.
    _inflight.emplace(bridge, std::move(owned));
    QThreadPool::globalInstance()->start(new VersionJob(std::move(work), bridge, _log));
}

void UpdateChecker::_release(detail::VersionBridge* bridge) {
    auto it = _inflight.find(bridge);
    if (it == _inflight.end()) return;
    // Destroyed once the delivery that is running now has returned.
    it->second.release()->deleteLater();
    _inflight.erase(it);
}

void UpdateChecker::check_for_update_async(QObject* context, std::function<void(std::optional<UpdateInfo>)> callback) {
    _run_async([this]() -> AnyResult { return std::make_shared<const UpdateInfo>(check_for_update()); }, context,
               [callback = std::move(callback)](const AnyResult& r) {
                   // Null only when the work threw; a failed fetch arrives as an UpdateInfo with
                   // its failure set.
                   if (!r) {
                       callback(std::nullopt);
                       return;
                   }
                   // The cast must name the very type the work passed to make_shared, because
                   // nothing checks it.
                   callback(*std::static_pointer_cast<const UpdateInfo>(r));
               });
}

void UpdateChecker::fetch_available_versions_async(QObject* context, std::function<void(VersionList)> callback) {
    _run_async([this]() -> AnyResult { return std::make_shared<const VersionList>(fetch_available_versions()); },
               context, [callback = std::move(callback)](const AnyResult& r) {
                   // A failure and a list without entries look the same to this callback.
                   callback(r ? *std::static_pointer_cast<const VersionList>(r) : VersionList{});
               });
}

UpdateChecker& update_checker() {
    // Never destroyed: pool jobs may still reach it while the process ends.
    static UpdateChecker* checker = new UpdateChecker();
    return *checker;
}

}  // namespace pelko
