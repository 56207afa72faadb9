// The system library: user library calls of 0 to 10 arguments and their slot errors, memory
// figures from an injected status, the checklist readers' error order, and the diagnostics
// reader over the provider (its field order, a wrong type, the video memory, a failing
// provider).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dxdiag/dxdiag_hooks.h"
#include "platform/win32/process_hooks.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_hooks.h"
#include "services/file/file_commands.h"
#include "services/system/system_commands.h"
#include "services/system/system_diagnostics.h"
#include "services/system/system_library.h"
#include "tests/test_paths.h"

namespace {

// The library under test writes its error codes here, while the observer set in SetUp collects
// soft errors in the list below, so a test can tell the two apart.
int errorWord = 0;
std::vector<int> soft;

// Has to match the FOLD macro in userlib.c. Order changes the result: {1, 2} gives 1 * 31 + 2 =
// 33, {2, 1} gives 63. The unsigned type lets ten arguments overflow with a defined wrap.
unsigned Fold(const std::vector<int>& a) {
    unsigned r = 0;
    for (int v : a) r = r * 31u + static_cast<unsigned>(v);
    return r;
}

class SystemLibraryTest : public ::testing::Test {
protected:
    // Both error stores outlive a single test, so they are emptied before each one.
    void SetUp() override {
        errorWord = 0;
        soft.clear();
        vantor::testing::SetSoftErrorObserver([](int code, bool) { soft.push_back(code); });
        vantor::system::Constructor();
        vantor::system::SetErrorHandler(&errorWord);
        vantor::system::PassCoreData(GetCoreRecord());
    }
    void TearDown() override { vantor::system::Destructor(); }
    // Reading clears the word, so each check covers only the calls since the last one.
    int Error() { return std::exchange(errorWord, 0); }
};

TEST_F(SystemLibraryTest, UserLibraryCallsPassArgumentsInOrder) {
    LoadUserDll(vantor::testing::UserLibrary(), 3);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(UserDllExists(3), 1);
    EXPECT_EQ(CallUserDll(3, "add", 3, 4), 7);
    EXPECT_EQ(CallUserDll(3, "order0"), 7);
    const std::vector<int> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(static_cast<unsigned>(CallUserDll(3, "order1", 1)), Fold({1}));
    EXPECT_EQ(static_cast<unsigned>(CallUserDll(3, "order2", 1, 2)), Fold({1, 2}));
    EXPECT_EQ(static_cast<unsigned>(CallUserDll(3, "order5", 1, 2, 3, 4, 5)), Fold({1, 2, 3, 4, 5}));
    EXPECT_EQ(static_cast<unsigned>(CallUserDll(3, "order10", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)), Fold(a));
    // The array form passes the first n entries of a. Zero is handled apart because order0 returns
    // 7, while Fold of nothing is 0.
    for (int n = 0; n <= 10; ++n) {
        const std::string name = "order" + std::to_string(n);
        const int got = CallUserDllWithArray(3, name.c_str(), a.data(), n);
        if (n == 0) {
            EXPECT_EQ(got, 7);
        } else {
            EXPECT_EQ(static_cast<unsigned>(got), Fold(std::vector<int>(a.begin(), a.begin() + n))) << n;
        }
    }
    EXPECT_EQ(UserDllHasFunction(3, "add"), 1);
    EXPECT_EQ(UserDllHasFunction(3, "nothing"), 0);
    EXPECT_EQ(UserDllHasFunction(4, "add"), 0);
    // Asking about a missing function or an empty slot answered 0 without raising an error, unlike
    // the calls below.
    EXPECT_EQ(Error(), 0);

    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // Slot 3 has to stay loaded and slot 9 empty through these cases. Slot numbers 0 and 256 are
    // out of range and give 9705; 9702 is an empty slot, 9703 an occupied one and 9704 an export
    // that isn't there.
    const std::vector<Case> cases = {
        {"call slot 0", [] { EXPECT_EQ(CallUserDll(0, "add", 1, 2), 0); }, 9705},
        {"call slot 256", [] { CallUserDll(256, "add"); }, 9705},
        {"call empty slot", [] { EXPECT_EQ(CallUserDll(9, "add", 1, 2), 0); }, 9702},
        {"call missing export", [] { CallUserDll(3, "nothing"); }, 9704},
        {"load into used slot", [] { LoadUserDll(vantor::testing::UserLibrary(), 3); }, 9703},
        {"unload empty slot", [] { UnloadUserDll(9); }, 9702},
        {"exists slot 0", [] { UserDllExists(0); }, 9705},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // A library that can't be loaded is a soft error: the word stays 0, 9701 goes to the observer
    // and slot 5 stays empty.
    LoadUserDll("no-such-library.dll", 5);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(soft, std::vector<int>{9701});
    EXPECT_EQ(UserDllExists(5), 0);
    UnloadUserDll(3);
    EXPECT_EQ(UserDllExists(3), 0);
}

TEST_F(SystemLibraryTest, MemoryFiguresRoundUpToMegabytes) {
    // 2^31 bytes are exactly 2048 MB, and a single byte more rounds up to 2049.
    vantor::testing::SetMemoryStatus(1ull << 31, (1ull << 31) + 1);
    EXPECT_EQ(GetTotalMemoryMB(), 2048);
    EXPECT_EQ(GetFreeMemoryMB(), 2049);
    // 6 * 2^32 bytes are 6 * 4096 = 24576 MB.
    vantor::testing::SetMemoryStatus(6ull << 32, 1);
    EXPECT_EQ(GetTotalMemoryMB(), 24576);  // past the 32-bit figures
    vantor::testing::SetMemoryStatus(0, 0);
    EXPECT_GT(GetTotalMemoryMB(), 0);
}

TEST_F(SystemLibraryTest, ChecklistReadersInTheirErrorOrder) {
    CoreRecord* record = GetCoreRecord();
    EmptyChecklist();
    // An empty list is reported ahead of missing values: 9005 here, then 9004 once the list holds
    // strings without values.
    GetChecklistValueA(1);
    EXPECT_EQ(Error(), 9005);
    ChecklistForDrives();  // strings only: "a:\", "c:\"
    GetChecklistValueA(1);
    EXPECT_EQ(Error(), 9004);
    char* text = GetChecklistString(1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a:\\");
    AllocOrFreeString(&text, 0);
    GetChecklistString(0);
    EXPECT_EQ(Error(), 9001);
    // Entry 3 is within the capacity but past the two filled ones, hence 9002; 0 and capacity + 1
    // lie outside the array and give 9001.
    GetChecklistString(3);
    EXPECT_EQ(Error(), 9002);
    GetChecklistString(record->checklistCapacity + 1);
    EXPECT_EQ(Error(), 9001);
    EXPECT_EQ(GetChecklistQuantity(), 2);
    // Marks the strings-only list as having values, so the value readers accept it. Readers count
    // from 1 and the record from 0, so checklist[1] is entry 2.
    record->checklistHasValues = 1;
    record->checklist[1].valueC = 42;
    record->checklist[1].floatD = 2.5f;
    EXPECT_EQ(GetChecklistValueC(2), 42);
    EXPECT_EQ(GetChecklistFloatD(2), 2.5f);
    // Emptying resets valueC to -1 but leaves floatD alone; the entries are still there to read
    // until FreeChecklist.
    EmptyChecklist();
    EXPECT_EQ(record->checklist[1].valueC, -1);
    EXPECT_EQ(record->checklist[1].floatD, 2.5f);
    FreeChecklist();
}

TEST_F(SystemLibraryTest, KeysExitPromptAndCoreAddress) {
    CoreRecord* record = GetCoreRecord();
    DisableEscapeKey();
    EXPECT_EQ(record->escapeEnds, 0);
    EnableEscapeKey();
    EXPECT_EQ(record->escapeEnds, 1);
    SetExitPrompt("Bye", nullptr);
    // A null argument leaves that text as it was, so the message from the first call survives this
    // one.
    SetExitPrompt(nullptr, "Leaving");
    EXPECT_STREQ(record->exitMessageText, "Bye");
    EXPECT_STREQ(record->exitMessageCaption, "Leaving");
    EXPECT_EQ(GetCoreDataAddress(), static_cast<int64_t>(reinterpret_cast<intptr_t>(record)));
    // The record holds both texts beyond this test, so they are freed here.
    AllocOrFreeString(&record->exitMessageText, 0);
    AllocOrFreeString(&record->exitMessageCaption, 0);
}

TEST(SystemDiagnosticsTest, RecordsComeInFieldOrderFromTheProvider) {
    vantor::system::SystemDiagnostics diagnostics;
    ASSERT_EQ(diagnostics.Init(true), S_OK);
    ASSERT_EQ(diagnostics.QueryAll(), S_OK);
    ASSERT_TRUE(diagnostics.systemInfo);
    EXPECT_EQ(diagnostics.systemInfo->dwDirectXVersionMajor, 9u);
    EXPECT_GT(diagnostics.systemInfo->ullPhysicalMemory, 0u);
    ASSERT_EQ(diagnostics.displayDevices.size(), 1u);
    EXPECT_NE(diagnostics.displayDevices[0]->szDescription[0], 0);
    EXPECT_GT(diagnostics.displayDevices[0]->dwWidth, 0u);
    ASSERT_TRUE(diagnostics.inputInfo);
    EXPECT_GE(diagnostics.inputInfo->devices.size(), 2u);  // keyboard and mouse
    ASSERT_EQ(diagnostics.logicalDisks.size(), 1u);
    EXPECT_STREQ(diagnostics.logicalDisks[0]->szDriveLetter, "C:");
    ASSERT_TRUE(diagnostics.networkInfo);
    EXPECT_FALSE(diagnostics.networkInfo->adapters.empty());  // at least the loopback
}

TEST(SystemDiagnosticsTest, AWrongTypeStopsItsReaderAndLeavesLaterFieldsZero) {
    // dwOSBuildNumber gets an integer type that its reader refuses, which ends ReadSystemInfo
    // early. The display text is separate and feeds GetVideoMemoryMB, which turns 64.0 MB into 64.
    vantor::testing::SetDxDiagTreeEdit([](const vantor::testing::DxDiagTreeEditor& edit) {
        VARIANT wrong;
        VariantInit(&wrong);
        wrong.vt = VT_I4;
        wrong.lVal = 5;
        edit.set("DxDiag_SystemInfo", "dwOSBuildNumber", wrong);
        VARIANT memory;
        VariantInit(&memory);
        memory.vt = VT_BSTR;
        memory.bstrVal = const_cast<wchar_t*>(L"64.0 MB");
        edit.set("DxDiag_DisplayDevices.0", "szDisplayMemoryLocalized", memory);
    });
    vantor::system::SystemDiagnostics diagnostics;
    ASSERT_EQ(diagnostics.Init(true), S_OK);
    EXPECT_EQ(diagnostics.ReadSystemInfo(), E_INVALIDARG);
    ASSERT_TRUE(diagnostics.systemInfo);
    EXPECT_NE(diagnostics.systemInfo->dwOSMajorVersion, 0u);       // read before the wrong one
    EXPECT_EQ(diagnostics.systemInfo->dwDirectXVersionMajor, 0u);  // after it: never read
    EXPECT_EQ(GetVideoMemoryMB(), 64);
    // Takes the edit away so that later tests read the plain tree.
    vantor::testing::SetDxDiagTreeEdit(nullptr);
}

TEST(SystemDiagnosticsTest, WithoutAProviderNothingIsRead) {
    vantor::testing::FailDxDiagProvider(true);
    vantor::system::SystemDiagnostics diagnostics;
    EXPECT_NE(diagnostics.Init(true), S_OK);
    // After a failed Init, QueryAll returns an error and leaves the records unset, so callers have
    // to check them before use.
    EXPECT_EQ(diagnostics.QueryAll(), E_INVALIDARG);
    EXPECT_FALSE(diagnostics.systemInfo);
    EXPECT_TRUE(diagnostics.displayDevices.empty());
    EXPECT_EQ(GetVideoMemoryMB(), 0);
    vantor::testing::FailDxDiagProvider(false);
}

}  // namespace
