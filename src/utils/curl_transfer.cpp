#include "utils/curl_transfer.h"

#include <algorithm>
#include <cmath>

#include "core/utc_time.h"

namespace pelko {
namespace {

// The longest wait for the socket at once (libcurl's own loop waits as long); its timers (the
// connect time-out) cut a wait shorter by themselves.
constexpr int MAX_WAIT_MS = 1000;

struct StallWatch {
    CURL* easy = nullptr;
    double limit_s = 0.0;
    bool armed = false;    // the request has left
    curl_off_t seen = 0;   // bytes moved so far: the request, the response's headers and body
    double last = 0.0;     // when `seen` last grew, on the monotonic clock
    bool stalled = false;
};

// libcurl calls this on every turn of the transfer, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* w = static_cast<StallWatch*>(user);
    long request = 0;
    long header = 0;
    curl_easy_getinfo(w->easy, CURLINFO_REQUEST_SIZE, &request);
    curl_easy_getinfo(w->easy, CURLINFO_HEADER_SIZE, &header);
    if (request <= 0) return 0;  // still connecting: the connect time-out rules that part
    const double now = monotonic_seconds();
    const curl_off_t seen = static_cast<curl_off_t>(request) + static_cast<curl_off_t>(header) + dlnow + ulnow;
    if (!w->armed || seen != w->seen) {
        w->armed = true;
        w->seen = seen;
        w->last = now;
        return 0;
    }
    if (now - w->last < w->limit_s) return 0;
    w->stalled = true;
    return 1;  // aborts the transfer
}

CURLcode code_of(CURLMcode m) { return m == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; }

}  // namespace

CurlTransfer::CurlTransfer() : _easy(curl_easy_init()), _multi(curl_multi_init()) {}

CurlTransfer::~CurlTransfer() {
    // The multi handle holds the open connections; the easy handle is never left inside it.
    if (_multi) curl_multi_cleanup(_multi);
    if (_easy) curl_easy_cleanup(_easy);
}

CURLcode CurlTransfer::perform(double stall_s) {
    _stalled = false;
    StallWatch watch;
    watch.easy = _easy;
    watch.limit_s = stall_s;
    const bool ruled = std::isfinite(stall_s) && stall_s > 0.0;
    if (ruled) {
        curl_easy_setopt(_easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(_easy, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(_easy, CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode result = CURLE_OK;
    if (const CURLMcode m = curl_multi_add_handle(_multi, _easy); m != CURLM_OK) {
        result = code_of(m);
    } else {
        for (bool done = false; !done;) {
            int running = 0;
            if (const CURLMcode m = curl_multi_perform(_multi, &running); m != CURLM_OK) {
                result = code_of(m);
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(_multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == _easy) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (running == 0) {  // gone without a result: never seen, but not a wait forever
                result = CURLE_FAILED_INIT;
                break;
            }
            int wait_ms = MAX_WAIT_MS;
            if (ruled && watch.armed) {
                const double left_s = watch.last + watch.limit_s - monotonic_seconds();
                wait_ms = static_cast<int>(std::clamp(std::ceil(left_s * 1000.0), 1.0, static_cast<double>(MAX_WAIT_MS)));
            }
            if (const CURLMcode m = curl_multi_poll(_multi, nullptr, 0, wait_ms, nullptr); m != CURLM_OK) {
                result = code_of(m);
                break;
            }
        }
        curl_multi_remove_handle(_multi, _easy);
    }
    if (ruled) {  // the watch dies here
        curl_easy_setopt(_easy, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(_easy, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(nullptr));
        curl_easy_setopt(_easy, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    }
    if (watch.stalled) {
        _stalled = true;
        return CURLE_OPERATION_TIMEDOUT;
    }
    return result;
}

}  // namespace pelko
