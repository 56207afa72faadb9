/*
 * Covers the process-wide error word and the core record that the libraries share. The tests put
 * the word behind the handler with SetErrorHandler, report through the free functions, then read
 * the word back through its address. Message boxes go to a log that the tests read, and the record
 * is filled with stray values before WireLibraries so the reset can be seen. The word and the box
 * log outlive each test, so the order in which the tests run matters.
 */
#include "runtime/core/errors.h"

#include <gtest/gtest.h>

#include "engine/startup.h"
#include "platform/testing/message_boxes.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"

namespace {

TEST(RuntimeErrors, ReportBeforeTheHandlerIsSetChangesNothing) {
    // The next test leaves 1502 in the word, so the check for 0 holds only while this test runs
    // ahead of it.
    ReportRuntimeError(77);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
}

TEST(RuntimeErrors, LaterReportOverwritesEarlier) {
    WireLibraries();
    vantor::core::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
    EXPECT_EQ(GetCoreRecord()->errorWord, vantor::core::RuntimeErrorWordAddress());
    ReportRuntimeError(1501);
    ReportRuntimeError(1502);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 1502);
    // Neither soft call may touch the word: it keeps 1502, not 9.
    ReportSoftError(9);
    ReportSoftFailure(9);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 1502);
}

TEST(RuntimeErrors, WarningShowsABoxAndLeavesTheWord) {
    setenv("VANTOR_VIDEO", "offscreen", 1);
    vantor::core::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
    ReportRuntimeError(5);
    ShowRuntimeWarning("Unable to create device");
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 5);
    ShowInfoBox(0, "text", "caption");
    ShowEarlyExitError();
    const auto& log = vantor::testing::MessageBoxLog();
    // The log must hold these three boxes and no more, in call order: warning, info, early exit.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "Unable to create device");
    EXPECT_EQ(log[0].caption, "Runtime Error");
    EXPECT_EQ(log[0].type, static_cast<unsigned>(MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONERROR));
    EXPECT_EQ(log[1].type, static_cast<unsigned>(MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONINFORMATION));
    EXPECT_EQ(log[2].text, "You have hit a FUNCTION declaration mid-program!");
    EXPECT_EQ(log[2].caption, "Early Exit Error");
}

TEST(CoreRecordDefaults, WiringClearsTheRecordAndSetsDefaults) {
    CoreRecord* record = GetCoreRecord();
    // Values other than zero go in first; without them the zero checks below would pass even if
    // wiring cleared nothing.
    record->mouseX = 12;
    record->windowType = 3;
    WireLibraries();
    EXPECT_EQ(record->inkColour, 0xFFFFFFFFu);
    EXPECT_EQ(record->paperColour, 0u);
    EXPECT_EQ(record->pointerShown, 1);
    EXPECT_EQ(record->escapeEnds, 1);
    EXPECT_EQ(record->renderPassCount, 1);
    EXPECT_EQ(record->renderPassIndex, 0);
    EXPECT_EQ(record->mouseX, 0);
    EXPECT_EQ(record->windowType, 0);
    EXPECT_EQ(record->stringService, nullptr);
    for (int i = 0; i < kPresentCount; ++i) EXPECT_EQ(record->present[i], 0) << i;
}

TEST(CoreRecordDefaults, StringServiceAllocatesWithoutFreeingAndFreesNull) {
    char* slot = nullptr;
    // Size 0 means free, and freeing a null slot leaves it null.
    AllocOrFreeString(&slot, 0);
    EXPECT_EQ(slot, nullptr);
    AllocOrFreeString(&slot, 8);
    char* first = slot;
    ASSERT_NE(first, nullptr);
    // A second allocation replaces the pointer without freeing the old block, so the test keeps
    // the first pointer and frees both at the end.
    AllocOrFreeString(&slot, 8);
    EXPECT_NE(slot, first);
    AllocOrFreeString(&slot, 0);
    AllocOrFreeString(&first, 0);
}

}  // namespace
