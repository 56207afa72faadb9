/*
 * Tests a store that owns records under int numbers and walks them in the order they were added.
 * Each store is built with a NumberRules value that gives the allowed range and the error to
 * report for a bad number, a number in use, a missing record or a failed placement. The fixture
 * sends those errors to its own field, and Item counts its live objects, so a test can check the
 * result, the error and the ownership after each call. The longer tests compare the walk with a
 * plain vector changed in the same way.
 */
#include "runtime/core/numbered_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/numbered_store_hooks.h"

namespace {

using vantor::core::NumberedStore;
using vantor::core::NumberRules;

// A library's own numbers, as a sound or sprite library gives them.
constexpr NumberRules kRules{1, 22000000, 3001, 3003, 3004, 3002};

// Counts live records so every test can see what the store destroyed.
struct Item {
    // Shared by all Items, so SetUp sets it back to 0 before each test.
    static inline int alive = 0;
    explicit Item(std::string n = {}) : name(std::move(n)) { ++alive; }
    ~Item() { --alive; }
    // With no copies possible, a record exists once and the live count shows exactly what the
    // store still holds.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    std::string name;
};

// Sends reported errors to error_ for the length of one test. TearDown has to unset the handler,
// since it points into the fixture, which is destroyed next, and it cancels placement failures
// that a test left unused.
class NumberedStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Item::alive = 0;
        vantor::core::SetErrorHandler(&error_);
    }
    void TearDown() override {
        vantor::core::testing::FailStorePlacements(0);
        vantor::core::SetErrorHandler(nullptr);
    }
    // Reads and clears in one step, so the next check sees only errors reported after this one.
    int TakeError() { return std::exchange(error_, 0); }

    // Lists the numbers as ForEach visits them, which is how the tests observe the store's order.
    std::vector<int> Order(NumberedStore<Item>& store) {
        std::vector<int> numbers;
        store.ForEach([&](int number, Item&) { numbers.push_back(number); });
        return numbers;
    }

    int error_ = 0;
};

// Every command-facing entry at and around the limits, with the error it reports.
TEST_F(NumberedStoreTest, LimitsAndErrorsTable) {
    struct Case {
        const char* what;
        long long number;
        int createError;  // Create on an empty store
        int getError;     // Get on an empty store
    };
    // The range is 1 to 22000000. The case past int is 2^32 + 1, which would become the valid
    // number 1 if it were cut to 32 bits before the range check. A number within range gives 3004
    // from Get because the store is empty, and a number outside it gives 3001.
    const Case cases[] = {
        {"zero", 0, 3001, 3001},
        {"negative", -5, 3001, 3001},
        {"lowest", 1, 0, 3004},
        {"highest", 22000000, 0, 3004},
        {"above highest", 22000001, 3001, 3001},
        {"past int", 4294967297LL, 3001, 3001},
        {"int min", -2147483648LL, 3001, 3001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Get and Find are tried on a store of their own, so they see it empty.
        NumberedStore<Item> empty(kRules);
        EXPECT_EQ(empty.Get(c.number), nullptr);
        EXPECT_EQ(TakeError(), c.getError);
        EXPECT_EQ(empty.Find(c.number), nullptr);
        EXPECT_EQ(TakeError(), 0);  // Find reports nothing

        NumberedStore<Item> store(kRules);
        Item* made = store.Create(c.number, "x");
        EXPECT_EQ(TakeError(), c.createError);
        EXPECT_EQ(made != nullptr, c.createError == 0);
        EXPECT_EQ(store.Count(), c.createError == 0 ? 1u : 0u);
        if (made) {
            EXPECT_EQ(store.Get(c.number), made);
            // A second Create under a used number must fail and leave the first record as it was.
            EXPECT_EQ(store.Create(c.number, "again"), nullptr);
            EXPECT_EQ(TakeError(), 3003);
            EXPECT_EQ(store.Get(c.number)->name, "x");
        }
    }
    EXPECT_EQ(Item::alive, 0);
}

TEST_F(NumberedStoreTest, ZeroErrorsReportNothing) {
    NumberedStore<Item> store(NumberRules{1, 32, 0, 0, 0, 0});
    // A marker value: an error of 0 means no report at all, so the field must keep 77 and not be
    // overwritten with 0.
    error_ = 77;
    EXPECT_EQ(store.Get(33), nullptr);
    EXPECT_EQ(store.Get(5), nullptr);
    // 32 is the top of this store's range and still allowed, while 33 above was refused.
    EXPECT_NE(store.Create(32), nullptr);
    EXPECT_EQ(store.Create(32), nullptr);
    EXPECT_EQ(error_, 77);
}

TEST_F(NumberedStoreTest, KeepsInsertionOrderThroughRemovesAndReplaces) {
    NumberedStore<Item> store(kRules);
    for (int n : {40, 3, 22000000, 17, 1}) ASSERT_NE(store.Create(n, std::to_string(n)), nullptr);
    EXPECT_EQ(Order(store), (std::vector<int>{40, 3, 22000000, 17, 1}));
    EXPECT_TRUE(store.Remove(22000000));
    EXPECT_FALSE(store.Remove(22000000));
    EXPECT_FALSE(store.Remove(0));
    EXPECT_EQ(TakeError(), 0);                                              // Remove reports nothing
    ASSERT_NE(store.Replace(3, std::make_unique<Item>("three")), nullptr);  // keeps its place
    ASSERT_NE(store.Replace(9, std::make_unique<Item>("nine")), nullptr);   // new: at the end
    EXPECT_EQ(Order(store), (std::vector<int>{40, 3, 17, 1, 9}));
    EXPECT_EQ(store.Find(3)->name, "three");
    store.MoveToEnd(40);
    EXPECT_EQ(Order(store), (std::vector<int>{3, 17, 1, 9, 40}));
    store.SortByNumber();
    EXPECT_EQ(Order(store), (std::vector<int>{1, 3, 9, 17, 40}));
    EXPECT_EQ(store.Find(9)->name, "nine");  // the index survives the sort
    std::vector<int> iterated;
    for (auto& entry : store) iterated.push_back(entry.number);
    EXPECT_EQ(iterated, (std::vector<int>{1, 3, 9, 17, 40}));
    // The search includes its starting number: 1 is used and 2 is free, so it gives 2; 17 is used,
    // so it gives 18.
    EXPECT_EQ(store.FirstFree(1), 2);
    EXPECT_EQ(store.FirstFree(17), 18);
    // Five were made, one was removed and 9 was added; replacing 3 destroyed one record for the
    // one it brought in.
    EXPECT_EQ(Item::alive, 5);
}

TEST_F(NumberedStoreTest, TakeHandsOverOwnershipAndInsertTakesItBack) {
    NumberedStore<Item> store(kRules);
    Item* seven = store.Create(7, "seven");
    store.Create(8, "eight");
    std::unique_ptr<Item> taken = store.Take(7);
    // The very same object comes out, with no copy made.
    ASSERT_EQ(taken.get(), seven);
    EXPECT_FALSE(store.Exists(7));
    EXPECT_EQ(store.Take(7), nullptr);
    EXPECT_EQ(Item::alive, 2);                              // taken, not destroyed
    // Insert owns the record from the moment of the call, so a refusal destroys it and the live
    // count falls from 2 to 1.
    EXPECT_EQ(store.Insert(8, std::move(taken)), nullptr);  // 8 is in use: the record goes
    EXPECT_EQ(TakeError(), 3003);
    EXPECT_EQ(Item::alive, 1);
    EXPECT_EQ(store.Insert(0, std::make_unique<Item>()), nullptr);
    EXPECT_EQ(TakeError(), 3001);
    EXPECT_EQ(Item::alive, 1);
    EXPECT_NE(store.Insert(7, std::make_unique<Item>("back")), nullptr);
    // Number 7 was first in the store, but coming back it goes to the end like a new one.
    EXPECT_EQ(Order(store), (std::vector<int>{8, 7}));
    EXPECT_EQ(store.Replace(0, std::make_unique<Item>()), nullptr);
    EXPECT_EQ(TakeError(), 3001);
    // The record passed to the refused Replace is gone as well, which leaves only 7 and 8.
    EXPECT_EQ(Item::alive, 2);
}

TEST_F(NumberedStoreTest, ForEachMayRemoveTheRecordItVisits) {
    NumberedStore<Item> store(kRules);
    for (int n = 1; n <= 6; ++n) store.Create(n);
    std::vector<int> visited;
    store.ForEach([&](int number, Item&) {
        visited.push_back(number);
        // Removing the record being visited must neither skip the next one nor end the walk: all
        // six are still visited.
        if (number % 2 == 0) store.Remove(number);
    });
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Order(store), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(Item::alive, 3);
}

TEST_F(NumberedStoreTest, ForEachMayRemoveOtherRecordsAndAddNewOnes) {
    NumberedStore<Item> store(kRules);
    for (int n = 1; n <= 6; ++n) store.Create(n);
    std::vector<int> visited;
    store.ForEach([&](int number, Item&) {
        visited.push_back(number);
        if (number == 2) {
            store.Remove(3);  // ahead: never visited
            store.Remove(1);  // behind
            store.Create(7);  // added: visited in turn
        }
    });
    // 1 was visited before it was removed, so it is in this list but not in the order below.
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(Order(store), (std::vector<int>{2, 4, 5, 6, 7}));
    EXPECT_EQ(Item::alive, 5);
}

// The walk order against a plain model of it through many removals and re-adds, the gaps
// closed up as they build; the index follows every move.
TEST_F(NumberedStoreTest, OrderAfterRemovalsAndReAddsIsInsertionOrder) {
    NumberedStore<Item> store(kRules);
    std::vector<int> model;
    // Compares ForEach, the range loop and Ordered with the model, then finds every number through
    // the index. A failed ASSERT here leaves only this lambda, so later steps still run.
    auto check = [&](const char* step) {
        EXPECT_EQ(Order(store), model) << step;
        std::vector<int> ranged;
        for (const auto& entry : store) ranged.push_back(entry.number);
        EXPECT_EQ(ranged, model) << step;
        std::vector<int> ordered;
        for (const auto& entry : store.Ordered()) {
            ASSERT_NE(entry.record, nullptr) << step;  // no gaps in the run
            ordered.push_back(entry.number);
        }
        EXPECT_EQ(ordered, model) << step;
        for (int n : model) ASSERT_NE(store.Find(n), nullptr) << n << " " << step;
        EXPECT_EQ(store.Count(), model.size()) << step;
    };
    // Changes the store and the model together; the int is passed by value, so it stays valid when
    // the model's own element is erased.
    auto remove = [&](int n) {
        EXPECT_TRUE(store.Remove(n));
        model.erase(std::find(model.begin(), model.end(), n));
    };
    auto add = [&](int n) {
        ASSERT_NE(store.Create(n, std::to_string(n)), nullptr);
        model.push_back(n);
    };
    // 101 is prime, so n * 7 % 101 gives each of 1 to 100 once in mixed order: n = 1 gives 7 and n
    // = 15 gives 4. The offset puts them near the top of the range, at 21999001 to 21999100.
    for (int n = 1; n <= 100; ++n) add(n * 7 % 101 + 21999000);
    check("made");
    // Removes 34 of the 100, spread through the whole run, to leave gaps between the records that
    // stay.
    for (int n = 1; n <= 100; n += 3) remove(n * 7 % 101 + 21999000);
    check("every third removed");
    // The same numbers return, but each has to go to the end and not back into its old gap.
    for (int n = 1; n <= 100; n += 3) add(n * 7 % 101 + 21999000);
    check("re-added at the end");
    // Removing from the front until few remain closes the gaps up more than once.
    while (model.size() > 5) remove(model.front());
    check("front removed");
    remove(model.back());
    add(1);
    // The store moves first, while model.front() still names the record; the next two lines make
    // the same move in the model.
    store.MoveToEnd(model.front());
    model.push_back(model.front());
    model.erase(model.begin());
    check("moved to the end");
    EXPECT_EQ(store.Find(1)->name, "1");
    EXPECT_EQ(Item::alive, static_cast<int>(model.size()));
}

TEST_F(NumberedStoreTest, FailedPlacementDestroysTheRecordReportsAndChangesNothing) {
    NumberedStore<Item> store(kRules);
    store.Create(1, "one");
    // Makes the next two placements fail: one is used up by Create and the other by Insert.
    vantor::core::testing::FailStorePlacements(2);
    EXPECT_EQ(store.Create(2, "two"), nullptr);
    EXPECT_EQ(TakeError(), 3002);
    EXPECT_EQ(store.Insert(3, std::make_unique<Item>("three")), nullptr);
    EXPECT_EQ(TakeError(), 3002);
    // Only the first record is alive, so both failed calls destroyed theirs.
    EXPECT_EQ(Item::alive, 1);
    EXPECT_EQ(Order(store), (std::vector<int>{1}));
    EXPECT_FALSE(store.Exists(2));
    EXPECT_NE(store.Create(2, "two"), nullptr);  // the hook is spent
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(NumberedStoreTest, DestroysEveryRecordOnClearAndWithTheStore) {
    {
        NumberedStore<Item> store(kRules);
        for (int n = 1; n <= 100; ++n) store.Create(n * 1000);
        store.Replace(5000, std::make_unique<Item>());  // the old record goes at once
        // Still 100: the replacement adds one record and the old one is destroyed.
        EXPECT_EQ(Item::alive, 100);
        store.Clear();
        EXPECT_EQ(Item::alive, 0);
        EXPECT_TRUE(store.Empty());
        // Fills the cleared store again, so its destructor has ten records to destroy at the end
        // of the block.
        for (int n = 1; n <= 10; ++n) store.Create(n);
    }
    EXPECT_EQ(Item::alive, 0);
}

}  // namespace
