// The test progress window: a window on its own thread that records the render's messages and
// answers its abort queries.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_host.h"

namespace {

using testhost::ProgressReport;
using testhost::TestProgressWindow;

// What a render's sender does, from a thread other than the window's: the title, then per
// job a posted progress report and a sent abort query. Returns the query answers.
std::vector<int32_t> SendLikeARender(HWND window, int jobs) {
    std::vector<int32_t> answers;
    // The lambda fills answers by reference, which relies on this call returning only when the
    // thread's work is done.
    testhost::RunOnPlatformThread([&] {
        const char title[] = "Glimmerlens (4 CPUs)";
        // Sent rather than posted: the call returns only after the window has handled the message,
        // so the pointer to this local text stays valid for as long as it is needed.
        platform::SendMessage(window, testhost::kTitleTextMessage, 0,
                              reinterpret_cast<LPARAM>(title));
        for (int done = 0; done < jobs; ++done) {
            // A posted message may be handled later, so it carries plain numbers and no pointers.
            // Three jobs give the pairs 0 and 2, 1 and 2, 2 and 2.
            platform::PostMessage(window, testhost::kProgressMessage, done, jobs - 1);
            int32_t abort = 0;
            platform::SendMessage(window, testhost::kAbortQueryMessage, 0,
                                  reinterpret_cast<LPARAM>(&abort));
            answers.push_back(abort);
        }
    });
    return answers;
}

TEST(TestProgressWindow, RecordsMessagesFromAnotherThreadInOrder) {
    TestProgressWindow window;
    ASSERT_NE(nullptr, window.hwnd());
    EXPECT_EQ(window.threadId(), platform::GetWindowThreadId(window.hwnd()));
    EXPECT_NE(platform::GetCurrentThreadId(), window.threadId());

    EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), SendLikeARender(window.hwnd(), 3));
    // A sent query can overtake reports that are still in the queue, so an answered query does not
    // prove that the reports were recorded. Flush waits for them.
    ASSERT_TRUE(window.Flush());

    EXPECT_EQ((std::vector<std::string>{"Glimmerlens (4 CPUs)"}), window.Titles());
    EXPECT_EQ((std::vector<ProgressReport>{{0, 2}, {1, 2}, {2, 2}}), window.Progress());
    EXPECT_EQ(3, window.AbortQueries());
    const auto messages = window.Messages();
    // One title, three progress reports and three abort queries.
    ASSERT_EQ(7u, messages.size());
    EXPECT_EQ(testhost::kTitleTextMessage, messages[0].message);
    for (const auto& m : messages) {
        EXPECT_EQ(0, m.queryFound);
    }

    window.Clear();
    EXPECT_TRUE(window.Messages().empty());
    EXPECT_EQ(0, window.AbortQueries());
}

TEST(TestProgressWindow, AnswersAbortFromTheConfiguredQuery) {
    struct {
        // Number of the first query, counted from 1, that is answered with 1, while 0 means that
        // none is. With 3, the first two of four queries get 0 and the last two get 1; 9 lies
        // beyond the queries sent.
        int abortFrom;
        std::vector<int32_t> answers;
    } const cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {1, 1, 1, 1}},
        {3, {0, 0, 1, 1}},
        {9, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abortFrom);
        TestProgressWindow window(c.abortFrom);
        EXPECT_EQ(c.answers, SendLikeARender(window.hwnd(), 4));
        std::vector<int32_t> recorded;
        // No Flush is needed for this: the queries were sent, not posted, so the window has
        // already handled each of them.
        for (const auto& m : window.Messages()) {
            if (m.message == testhost::kAbortQueryMessage) {
                recorded.push_back(m.answer);
            }
        }
        EXPECT_EQ(c.answers, recorded);
    }
}

TEST(TestProgressWindow, FlushWaitsForPostedMessagesAndShutdownLeavesNothing) {
    const int windowsBefore = platform::LiveWindowCount();
    const int handlesBefore = platform::OpenThreadHandleCount();
    {
        TestProgressWindow window;
        for (int i = 0; i < 200; ++i) {
            platform::PostMessage(window.hwnd(), testhost::kProgressMessage, i, 199);
        }
        ASSERT_TRUE(window.Flush());
        const auto progress = window.Progress();
        ASSERT_EQ(200u, progress.size());
        EXPECT_EQ((ProgressReport{199, 199}), progress.back());
        // The threshold can change while the window is running. No query has reached this window
        // yet, so the next one is the first and is answered with 1.
        window.SetAbortFrom(1);
        int32_t abort = 0;
        platform::SendMessage(window.hwnd(), testhost::kAbortQueryMessage, 0,
                              reinterpret_cast<LPARAM>(&abort));
        EXPECT_EQ(1, abort);
    }
    // By now the window's destructor must have ended its thread and released the handle, or these
    // counts would stay above their starting values.
    EXPECT_EQ(windowsBefore, platform::LiveWindowCount());
    EXPECT_EQ(handlesBefore, platform::OpenThreadHandleCount());
}

}  // namespace
