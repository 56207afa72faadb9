/*
 * Tests a doubly linked list that maps int keys to caller-owned pointers. Each test builds a small
 * list through Add, changes it, and then checks it through Find, Count or a walk from the head.
 * Nodes stay in the order they were added, not in key order, and the third argument of Add decides
 * whether an existing key gets its pointer replaced or a second node.
 */
#include "runtime/core/keyed_list.h"

#include <gtest/gtest.h>

namespace {

// Only the addresses matter: they are three distinct pointers to store and compare.
int a = 1, b = 2, c = 3;

std::vector<int> Keys(const KeyedList& list) {
    std::vector<int> keys;
    for (KeyedListNode* n = list.head; n; n = n->next) keys.push_back(n->key);
    return keys;
}

// Checks both chains and the count.
void ExpectConsistent(const KeyedList& list) {
    int forward = 0;
    KeyedListNode* last = nullptr;
    for (KeyedListNode* n = list.head; n; n = n->next) {
        // Each node's prev must be the node just visited, which for the head means null.
        EXPECT_EQ(n->prev, last);
        last = n;
        ++forward;
    }
    EXPECT_EQ(list.tail, last);
    EXPECT_EQ(forward, list.Count());
}

TEST(KeyedList, EmptyListFindsNothingAndRemoveChangesNothing) {
    KeyedList list;
    EXPECT_EQ(list.Find(4), nullptr);
    list.Remove(4);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST(KeyedList, AddWithoutDuplicatesUpdatesTheExistingNode) {
    KeyedList list;
    void* node = list.Add(5, &a, 0);
    // Adding a new key does not return the stored pointer, whereas updating an existing one does,
    // as the next line shows.
    EXPECT_NE(node, static_cast<void*>(&a));
    EXPECT_EQ(list.Add(5, &b, 0), &b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Find(5), &b);
}

TEST(KeyedList, AddWithDuplicatesAlwaysAppends) {
    KeyedList list;
    list.Add(5, &a, 1);
    list.Add(5, &b, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Find(5), &a);  // the older node comes first
    ExpectConsistent(list);
}

TEST(KeyedList, KeyBetweenTwoOthersIsAppended) {
    KeyedList list;
    list.Add(1, &a, 0);
    list.Add(5, &b, 0);
    list.Add(3, &c, 0);
    // The list isn't sorted: 3 goes after 5, at the tail.
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 5, 3}));
}

TEST(KeyedList, KeysAddedOutOfOrderNeverGetASecondNode) {
    KeyedList list;
    list.Add(1, &a, 0);
    list.Add(5, &b, 0);
    list.Add(3, &c, 0);
    // The chain is now 1, 5, 3, 9.
    list.Add(9, &a, 0);
    // 3 lies beyond the bracketing pair 1, 5; it is still found and updated.
    EXPECT_EQ(list.Add(3, &b, 0), &b);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Find(3), &b);
    list.Remove(3);
    EXPECT_EQ(list.Find(3), nullptr);
    ExpectConsistent(list);
}

TEST(KeyedList, RemovingHeadMiddleTailAndOnlyNodeKeepsTheChains) {
    struct Case {
        std::vector<int> keys;
        int removed;
        std::vector<int> left;
    };
    // The last case removes a key that isn't there and expects the list unchanged; the one before
    // it removes the only node, which must reset head and tail together.
    const Case cases[] = {
        {{1, 2, 3}, 3, {1, 2}}, {{1, 2, 3}, 1, {2, 3}}, {{1, 2, 3}, 2, {1, 3}}, {{7}, 7, {}}, {{1, 2}, 9, {1, 2}},
    };
    for (const Case& k : cases) {
        KeyedList list;
        for (int key : k.keys) list.Add(key, &a, 0);
        list.Remove(k.removed);
        EXPECT_EQ(Keys(list), k.left);
        ExpectConsistent(list);
        if (k.left.empty()) {
            EXPECT_EQ(list.head, nullptr);
            EXPECT_EQ(list.tail, nullptr);
        }
    }
}

TEST(KeyedList, RemovingTheTailLeavesTheMiddleNodeLast) {
    KeyedList list;
    list.Add(1, &a, 0);
    list.Add(2, &b, 0);
    list.Add(3, &c, 0);
    list.Remove(3);
    ASSERT_NE(list.tail, nullptr);
    EXPECT_EQ(list.tail->key, 2);
    // The new tail must not keep a link to the removed node.
    EXPECT_EQ(list.tail->next, nullptr);
}

TEST(KeyedList, ClearEmptiesTheList) {
    KeyedList list;
    for (int i = 0; i < 10; ++i) list.Add(i, &a, 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.Find(3), nullptr);
    // A cleared list has to accept new keys again.
    list.Add(4, &b, 0);
    EXPECT_EQ(list.Find(4), &b);
}

}  // namespace
