/*
 * Exercises message boxes, fatal exits and the allocation wrappers that end the process when
 * memory runs out. A living MessageRecorder takes the boxes in place of the fallback; without one,
 * text goes to standard error. Code that must end the process runs inside EXPECT_EXIT, in a child
 * process whose status and standard error are then checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sys/memory.h"
#include "sys/message.h"
#include "tests/testing/test_support.h"

TEST(MessageBox, ShowErrorGoesThroughTheBackend) {
    MessageRecorder recorder;
    show_error("size of file == 0");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, msg_icon_error);
    EXPECT_EQ(recorder.boxes[0].buttons, msg_buttons_ok);
    EXPECT_EQ(recorder.boxes[0].default_choice, msg_choice_ok);
    EXPECT_EQ(recorder.boxes[0].caption, "Error");
    EXPECT_EQ(recorder.boxes[0].text, "size of file == 0");

    recorder.answer = msg_choice_cancel;
    EXPECT_EQ(message_box(msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, "Are you sure?", nullptr), msg_choice_cancel);
    // boxes[1] is the second call; its null text has to be recorded as an empty string.
    EXPECT_EQ(recorder.boxes[1].text, "");
}

// No recorder lives here, so message_box takes its fallback: caption, colon, text, newline, and
// the default choice as the answer.
TEST(MessageBox, FallbackWritesToStandardErrorAndAnswersTheDefault) {
    testing::internal::CaptureStderr();
    int choice = message_box(msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, "Are you sure?", "overwrite?");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Are you sure?: overwrite?\n");
    EXPECT_EQ(choice, msg_choice_cancel);
}

TEST(MessageBoxDeathTest, FatalErrorAndOutOfMemoryExitWithStatusOne) {
    EXPECT_EXIT(fatal_error("threading error"), testing::ExitedWithCode(1), "Error: threading error");
    // The anchored pattern allows nothing but this line, so there is no "Error: " prefix as
    // fatal_error gives.
    EXPECT_EXIT(die_out_of_memory(), testing::ExitedWithCode(1), "^memory error\n$");
}

// Ends the process through fatal_error, on this thread or on a worker while this one waits,
// with an exit handler that would change the status if exit handlers ran.
[[noreturn]] void fatal_with_exit_handler(bool on_worker) {
    // If exit handlers ran, this one would turn the expected status 1 into 3.
    std::atexit([] { std::_Exit(3); });
    if (on_worker) {
        std::thread worker([] { fatal_error("threading error"); });
        worker.join();
    } else {
        fatal_error("threading error");
    }
    // Reached only if fatal_error came back; abort ends by a signal, which ExitedWithCode(1) does
    // not accept.
    std::abort();
}

TEST(MessageBoxDeathTest, FatalErrorEndsAtOnceWithoutExitHandlersFromAnyThread) {
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // which matters once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool on_worker : {false, true}) {
        EXPECT_EXIT(fatal_with_exit_handler(on_worker), testing::ExitedWithCode(1), "Error: threading error")
            << (on_worker ? "on a worker thread" : "on the main thread");
    }
    // A program's own report decides the status (the command-line tool's is 2).
    EXPECT_EXIT(
        {
            set_fatal_report([](const char* text) {
                std::fprintf(stderr, "tool: %s\n", text);
                return 2;
            });
            fatal_error("memory error");
        },
        testing::ExitedWithCode(2), "^tool: memory error\n$");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(GP_ASAN)
#define GP_ASAN 1
#endif

TEST(MemoryDeathTest, ContainersThatRunOutOfMemoryEndWithMemoryError) {
#ifdef GP_ASAN
    GTEST_SKIP() << "built with AddressSanitizer, whose operator new reports its own out-of-memory error";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Half of max_size passes vector's own length check, so no length_error is thrown and the
    // request reaches operator new, which fails and calls the installed handler.
    EXPECT_EXIT(
        {
            install_out_of_memory_handler();
            std::vector<char> huge;
            huge.reserve(huge.max_size() / 2);
        },
        testing::ExitedWithCode(1), "Error: memory error");
}

TEST(Memory, WrappersNeverReturnNull) {
    for (size_t size : {size_t(0), size_t(1), size_t(4096)}) {
        void* a = alloc_or_die(size);
        void* b = calloc_or_die(size, 3);
        // For size 0 this asks for 0 bytes, where plain realloc may return null; the wrapper must
        // not.
        a = realloc_or_die(a, size * 2);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        std::free(a);
        std::free(b);
    }
    auto* zero = static_cast<unsigned char*>(calloc_or_die(64, 4));
    for (int i = 0; i < 256; i++) EXPECT_EQ(zero[i], 0);
    std::free(zero);
}

TEST(MemoryDeathTest, RefusedAllocationEndsWithMemoryError) {
    EXPECT_EXIT(alloc_or_die(SIZE_MAX / 2), testing::ExitedWithCode(1), "memory error");
    // The product does not fit in size_t, so this covers the overflow case as well as the plain
    // refusal.
    EXPECT_EXIT(calloc_or_die(SIZE_MAX / 2, 4), testing::ExitedWithCode(1), "memory error");
    EXPECT_EXIT(std::free(realloc_or_die(nullptr, SIZE_MAX / 2)), testing::ExitedWithCode(1), "memory error");
}
