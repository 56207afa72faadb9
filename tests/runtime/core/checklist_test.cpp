/*
 * Checks the growing table of checklist rows kept in the core record. EnsureChecklistEntry makes a
 * row and its string buffer available, creating or enlarging the table on demand, and the tests
 * read the result directly from the record. That record outlives a single call, so the fixture
 * frees the table after each test and the next one starts without rows.
 */
#include "runtime/core/checklist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/startup.h"
#include "runtime/core/core_record.h"

namespace {

class ChecklistTest : public ::testing::Test {
protected:
    void SetUp() override { WireLibraries(); }
    void TearDown() override { FreeChecklist(); }
    CoreRecord* record = GetCoreRecord();
};

TEST_F(ChecklistTest, FirstCallMakes256EmptyRows) {
    ASSERT_TRUE(EnsureChecklistEntry(0, 0));
    EXPECT_EQ(record->checklistCapacity, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(record->checklist[i].stringCapacity, 1u);
        ASSERT_NE(record->checklist[i].string, nullptr);
        EXPECT_STREQ(record->checklist[i].string, "");
    }
}

TEST_F(ChecklistTest, StringBuffersOnlyGrow) {
    struct Step {
        unsigned length;
        unsigned capacity;
    };
    // Capacity counts characters without the terminator: the writes in these tests need one byte
    // more than the requested length. A shorter request, 5 after 10, keeps the larger buffer and
    // the text.
    const Step steps[] = {{1, 1}, {2, 2}, {10, 10}, {5, 10}};
    EnsureChecklistEntry(3, 0);
    std::strcpy(record->checklist[3].string, "a");
    for (const Step& s : steps) {
        EnsureChecklistEntry(3, s.length);
        EXPECT_EQ(record->checklist[3].stringCapacity, s.capacity) << s.length;
        EXPECT_STREQ(record->checklist[3].string, "a");
    }
}

TEST_F(ChecklistTest, GrowthKeepsEveryFieldOfWrittenRows) {
    // Row 254 is the last one that fits in 256 rows. The table grows as soon as the requested row
    // would be its last, so asking for row 255 below doubles it.
    EnsureChecklistEntry(254, 4);
    EXPECT_EQ(record->checklistCapacity, 256);
    for (int i = 0; i <= 254; ++i) {
        EnsureChecklistEntry(i, 4);
        record->checklist[i].valueA = i;
        record->checklist[i].valueD = -i;
        record->checklist[i].floatB = i * 0.5f;
        std::snprintf(record->checklist[i].string, 5, "%d", i);
    }
    EnsureChecklistEntry(255, 0);
    EXPECT_EQ(record->checklistCapacity, 512);
    for (int i = 0; i <= 254; ++i) {
        EXPECT_EQ(record->checklist[i].valueA, i);
        EXPECT_EQ(record->checklist[i].valueD, -i);
        EXPECT_FLOAT_EQ(record->checklist[i].floatB, i * 0.5f);
        EXPECT_EQ(std::atoi(record->checklist[i].string), i);
    }
    // The rows added by growth must be initialised too, up to the very last.
    EXPECT_STREQ(record->checklist[511].string, "");
}

TEST_F(ChecklistTest, AscendingRowsDoubleAt255And511) {
    std::vector<int> capacities;
    for (unsigned i = 0; i < 600; ++i) {
        EnsureChecklistEntry(i, 3);
        if (capacities.empty() || capacities.back() != record->checklistCapacity) {
            capacities.push_back(record->checklistCapacity);
            // The first capacity comes from creating the table, not from a doubling.
            if (i > 0) {
                EXPECT_TRUE(i == 255 || i == 511) << i;
            }
        }
    }
    EXPECT_EQ(capacities, (std::vector<int>{256, 512, 1024}));
}

TEST_F(ChecklistTest, RowFarBeyondOneDoublingKeepsDoubling) {
    EnsureChecklistEntry(0, 0);
    ASSERT_TRUE(EnsureChecklistEntry(3000, 8));
    // One call doubles as often as needed: 256, 512, 1024, 2048, 4096.
    EXPECT_EQ(record->checklistCapacity, 4096);
    std::strcpy(record->checklist[3000].string, "12345678");
    EXPECT_STREQ(record->checklist[4095].string, "");
}

TEST_F(ChecklistTest, AbsurdRowIsRefusedAndChangesNothing) {
    EnsureChecklistEntry(0, 0);
    EXPECT_FALSE(EnsureChecklistEntry(0x7FFFFFFFu, 1));
    EXPECT_EQ(record->checklistCapacity, 256);
}

TEST_F(ChecklistTest, FreeClearsTheTable) {
    EnsureChecklistEntry(300, 20);
    FreeChecklist();
    EXPECT_EQ(record->checklist, nullptr);
    EXPECT_TRUE(EnsureChecklistEntry(0, 0));
    // Row 300 had raised the table to 512 rows; after freeing, it starts again at 256.
    EXPECT_EQ(record->checklistCapacity, 256);
}

}  // namespace
