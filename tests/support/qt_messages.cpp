/*
 * Turns unexpected Qt messages into test failures. The installed handler prints each message to
 * stderr, then lets debug, info and platform notes pass and offers the rest to the live
 * ExpectQtWarning objects. These register themselves in one shared, locked list and check their
 * count when they go.
 */
#include "support/qt_messages.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace pelko::test {

struct QtMessageState {
    std::mutex mutex;
    std::vector<ExpectQtWarning*> expected;

    static QtMessageState& get() {
        static QtMessageState state;
        return state;
    }

    // True when an expectation takes the message.
    bool consume(const std::string& msg) {
        std::lock_guard lock(mutex);
        // Newest first, and only one expectation counts a message: with two nested ones that both
        // match, the inner one gets it.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            if (msg.find((*it)->_fragment) != std::string::npos) {
                ++(*it)->_seen;
                return true;
            }
        return false;
    }
};

namespace {

// Notes of the offscreen platform about window-system features it lacks; they say nothing about
// the widgets under test.
bool platform_note(const std::string& msg) { return msg.find("This plugin does not support") != std::string::npos; }

void handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const std::string msg = text.toStdString();
    std::fprintf(stderr, "[qt] %s\n", msg.c_str());
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (platform_note(msg) || QtMessageState::get().consume(msg)) return;
    // Outside a running test there is nothing to fail, so the message is only printed.
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE() << "Unexpected Qt message: " << msg;
}

}  // namespace

void install_strict_qt_messages() { qInstallMessageHandler(handler); }

ExpectQtWarning::ExpectQtWarning(std::string fragment, int min_count)
    : _fragment(std::move(fragment)), _min_count(min_count) {
    auto& s = QtMessageState::get();
    std::lock_guard lock(s.mutex);
    s.expected.push_back(this);
}

ExpectQtWarning::~ExpectQtWarning() {
    auto& s = QtMessageState::get();
    {
        // Once off the list, the handler can no longer reach this object, so _seen is final and is
        // read below without the lock.
        std::lock_guard lock(s.mutex);
        s.expected.erase(std::remove(s.expected.begin(), s.expected.end(), this), s.expected.end());
    }
    EXPECT_GE(_seen, _min_count) << "expected Qt warning not seen: " << _fragment;
}

int ExpectQtWarning::seen() const {
    std::lock_guard lock(QtMessageState::get().mutex);
    return _seen;
}

}  // namespace pelko::test
