// The host's progress window: messages from the filter's threads, the lines a render farm reads,
// and the answer to the abort query.
#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "app/common/interrupt.h"
#include "app/hosting/progress_window.h"
#include "platform/window.h"

namespace glmapp {
namespace {

// Sends the progress window's messages through platform::SendMessage and checks the exact text it
// writes to a temporary stream, first as a log and then as a terminal. Contents flushes and
// rewinds that stream before reading it to the end, so the tests call it after Finish and before
// closing the file. The last test looks at the answer to the abort query instead, which follows an
// interrupt state that outlives the window and is therefore cleared before and after.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(ProgressWindow, WritesEachPercentageOnceForALog) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        ProgressWindow window(log, false);
        window.SetLabel("shot.0001.exr");
        // The way the filter sends: from another thread, jobs handed out over the last index,
        // repeated counts and a last report one past the index.
        std::thread sender([&] {
            // The label was set first, yet the line is written title first: "Glimmerlens (4 CPUs):
            // shot.0001.exr".
            platform::SendMessage(window.Handle(), MSG_TITLE_TEXT, 0, reinterpret_cast<LPARAM>("Glimmerlens (4 CPUs)"));
            // With 4 as the last index, 1 gives 25%. The repeated 0 and 2 add no line, nor does 5,
            // which lies past the index.
            for (WPARAM done : {0, 0, 1, 2, 2, 3, 4, 5})
                platform::SendMessage(window.Handle(), MSG_PROGRESS, done, 4);
        });
        sender.join();
        window.Finish();
    }
    EXPECT_EQ(Contents(log),
              "Glimmerlens (4 CPUs): shot.0001.exr\n"
              "Progress: 0%\nProgress: 25%\nProgress: 50%\nProgress: 75%\nProgress: 100%\n");
    std::fclose(log);
}

TEST(ProgressWindow, DrawsABarOnATerminalAndStartsOverForEachRender) {
    std::FILE* log = std::tmpfile();
    {
        ProgressWindow window(log, true);
        for (int render = 0; render < 2; ++render) {
            platform::SendMessage(window.Handle(), MSG_TITLE_TEXT, 0, reinterpret_cast<LPARAM>("Glimmerlens"));
            platform::SendMessage(window.Handle(), MSG_PROGRESS, 1, 1);
        }
        window.Finish();
    }
    const std::string text = Contents(log);
    const std::string bar = "\r  [########################################] 100%";
    // The second title must start on a new line, so the window ends the first bar's line before
    // writing it.
    EXPECT_EQ(text, "Glimmerlens\n" + bar + "\nGlimmerlens\n" + bar + "\n");
    std::fclose(log);
}

TEST(ProgressWindow, AnswersTheAbortQueryAfterAnInterrupt) {
    InstallInterruptHandlers();
    ClearInterrupt();
    std::FILE* log = std::tmpfile();
    {
        ProgressWindow window(log, false);
        // Starts at neither answer, so a query that writes nothing fails the check for 0.
        int32_t abort = 7;
        std::thread([&] { platform::SendMessage(window.Handle(), MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort)); }).join();
        EXPECT_EQ(abort, 0);
        std::raise(SIGINT);
        EXPECT_TRUE(InterruptRequested());
        // 128 plus SIGINT's number, 2.
        EXPECT_EQ(InterruptExitStatus(), 130);
        std::thread([&] { platform::SendMessage(window.Handle(), MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort)); }).join();
        EXPECT_EQ(abort, 1);
    }
    ClearInterrupt();
    std::fclose(log);
    EXPECT_EQ(platform::LiveWindowCount(), 0);
}

}  // namespace
}  // namespace glmapp
