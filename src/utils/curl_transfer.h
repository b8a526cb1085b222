#pragma once
// A libcurl transfer held to a stall rule: once its request has gone out, it fails as timed out
// when no byte has arrived for a given time, however long the whole transfer takes. (libcurl's
// own low-speed rule is an average over a window: it lets a peer that sent a burst and fell
// silent hold a transfer well past the limit, and cuts off one that trickles slowly but steadily.)
// The connect keeps its own time-out (CURLOPT_CONNECTTIMEOUT, set by the caller); the stall
// clock starts when the request leaves.
//
// A CurlTransfer keeps one easy handle together with the multi handle that drives it for the
// handle's whole life, so the connections it opens stay open from one transfer to the next.
// Driving the transfer here lets each wait for the socket end when the limit runs out (libcurl's
// own loop looks at a silent transfer only about once a second). One thread at a time.

#include <curl/curl.h>

namespace pelko {

class CurlTransfer final {
public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // False when libcurl could not make the handles; nothing else may then be called.
    bool valid() const { return _easy != nullptr && _multi != nullptr; }
    // The handle to set the transfer's options on (curl_easy_reset keeps its connections).
    CURL* easy() const { return _easy; }

    // Runs the transfer set up on easy() to its end and answers libcurl's result;
    // CURLE_OPERATION_TIMEDOUT when no byte arrived for `stall_s` seconds (stalled() then says so).
    // The handle's progress callback is taken for the rule. A `stall_s` that is not above zero
    // sets no rule.
    CURLcode perform(double stall_s);
    bool stalled() const { return _stalled; }

private:
    CURL* _easy = nullptr;
    CURLM* _multi = nullptr;
    bool _stalled = false;
};

}  // namespace pelko
