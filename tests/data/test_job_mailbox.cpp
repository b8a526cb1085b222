// The job mailbox tells its posters whether a post was taken, and a post it took either runs or,
// when the mailbox closes or goes first, runs its undelivered part: nothing posted vanishes unsaid.
#include "data/job_mailbox.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pump_until.h"

namespace pelko {
namespace {

struct Outcome {
    bool taken = false;
    int delivered = 0;
    int undelivered = 0;
};

TEST(JobMailbox, APostTakenRunsOnceOrIsToldUndeliveredOnceAndAClosedMailboxTakesNone) {
    enum class Road { Open, ClosedBefore, ClosedBeforeDelivery, ClosedByAnEarlierPost, GoneBeforeDelivery };
    const struct {
        const char* name;
        Road road;
        Outcome expected;
    } cases[] = {
        {"open", Road::Open, {true, 1, 0}},
        {"closed before the post", Road::ClosedBefore, {false, 0, 0}},
        {"closed between the post and its delivery", Road::ClosedBeforeDelivery, {true, 0, 1}},
        {"closed by a post delivered before it", Road::ClosedByAnEarlierPost, {true, 0, 1}},
        {"gone between the post and its delivery", Road::GoneBeforeDelivery, {true, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<JobMailbox> box = JobMailbox::create();
        Outcome got;
        if (c.road == Road::ClosedBefore) box->close();
        if (c.road == Road::ClosedByAnEarlierPost) {
            ASSERT_TRUE(box->post([&box] { box->close(); }));
        }
        got.taken = box->post([&got] { ++got.delivered; }, [&got] { ++got.undelivered; });
        if (c.road == Road::ClosedBeforeDelivery) box->close();
        if (c.road == Road::GoneBeforeDelivery) box.reset();  // the last handle, on the mailbox's thread
        test::pump_qt_events();
        test::pump_qt_events();
        EXPECT_EQ(got.taken, c.expected.taken);
        EXPECT_EQ(got.delivered, c.expected.delivered);
        EXPECT_EQ(got.undelivered, c.expected.undelivered);
        if (box) {
            EXPECT_EQ(box->is_open(), c.road == Road::Open);
        }
    }
}

// Posts from another thread while the mailbox's thread delivers and then closes: every post is
// delivered, told undelivered, or refused to its poster, exactly one of the three.
TEST(JobMailboxConcurrency, EveryPostFromAnotherThreadIsDeliveredToldUndeliveredOrRefusedOnce) {
    constexpr int POSTS = 2000;
    std::shared_ptr<JobMailbox> box = JobMailbox::create();
    std::atomic<int> delivered{0};
    std::atomic<int> undelivered{0};
    std::atomic<int> refused{0};
    std::thread poster([&] {
        for (int i = 0; i < POSTS; ++i) {
            if (!box->post([&] { ++delivered; }, [&] { ++undelivered; })) ++refused;
        }
    });
    // Some are delivered, then the mailbox closes with the poster still at work, or just done.
    ASSERT_TRUE(test::pump_until([&] { return delivered.load() > 0; }));
    box->close();
    poster.join();
    test::pump_qt_events();
    EXPECT_EQ(delivered.load() + undelivered.load() + refused.load(), POSTS)
        << delivered.load() << " delivered, " << undelivered.load() << " undelivered, " << refused.load() << " refused";
}

}  // namespace
}  // namespace pelko
