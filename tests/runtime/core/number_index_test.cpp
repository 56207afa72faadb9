// The store's number index against a plain map: runs of numbers that share home slots,
// removals from the middle of a run, the ends of the int range, far numbers that the run
// reaches later, and a long mixed sequence.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>

#include "runtime/core/number_index.h"

namespace {

using vantor::core::NumberIndex;

void ExpectSame(const NumberIndex& index, const std::map<int, std::size_t>& model, int low, int high) {
    ASSERT_EQ(index.size(), model.size());
    for (int n = low; n <= high; ++n) {
        const std::size_t* at = index.Find(n);
        const auto it = model.find(n);
        ASSERT_EQ(at != nullptr, it != model.end()) << n;
        if (at) {
            ASSERT_EQ(*at, it->second) << n;
        }
    }
    for (const auto& [number, position] : model) {
        ASSERT_NE(index.Find(number), nullptr) << number;
        ASSERT_EQ(*index.Find(number), position) << number;
    }
}

TEST(NumberIndex, EmptyFindsNothing) {
    NumberIndex index;
    EXPECT_EQ(index.Find(1), nullptr);
    EXPECT_FALSE(index.Erase(1));
    EXPECT_TRUE(index.empty());
}

TEST(NumberIndex, SetsChangesAndErasesAcrossGrowth) {
    NumberIndex index;
    std::map<int, std::size_t> model;
    const int edges[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    for (int n : edges) {
        const std::size_t position = model.size();
        index.Set(n, position);
        model[n] = position;
    }
    for (int n = 1; n <= 1000; ++n) {
        index.Set(n * 16, std::size_t(n));
        model[n * 16] = std::size_t(n);
    }
    ExpectSame(index, model, -40, 16040);
    // Every third removed, then changed places for the rest.
    for (int n = 3; n <= 1000; n += 3) {
        EXPECT_TRUE(index.Erase(n * 16));
        model.erase(n * 16);
    }
    EXPECT_FALSE(index.Erase(48));
    for (auto& [number, position] : model) {
        position += 7;
        index.Set(number, position);
    }
    ExpectSame(index, model, -40, 16040);
}

// Far numbers are hashed until the numbers held reach them; the places widened over them
// then hold them, and erasing from both kinds keeps every other number.
TEST(NumberIndex, FarNumbersJoinTheRunAsItGrows) {
    NumberIndex index;
    std::map<int, std::size_t> model;
    for (int n : {3000, 700, 701, 5000000, -5}) {
        index.Set(n, std::size_t(n) * 3);
        model[n] = std::size_t(n) * 3;
    }
    for (int n = 1; n <= 4000; ++n) {
        if (model.count(n)) continue;
        index.Set(n, std::size_t(n));
        model[n] = std::size_t(n);
        if (n % 350 == 0) ExpectSame(index, model, -10, 4100);
    }
    for (int n : {700, 3000, 5000000, 1, 3999}) {
        EXPECT_TRUE(index.Erase(n)) << n;
        model.erase(n);
    }
    ExpectSame(index, model, -10, 4100);
    EXPECT_EQ(index.Find(5000000), nullptr);
    ASSERT_NE(index.Find(-5), nullptr);
    EXPECT_EQ(*index.Find(-5), std::size_t(-5) * 3);
}

TEST(NumberIndex, AMixedSequenceMatchesAMap) {
    NumberIndex index;
    std::map<int, std::size_t> model;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> number(1, 600);
    for (int step = 0; step < 20000; ++step) {
        const int n = number(random);
        if (random() % 3 == 0) {
            EXPECT_EQ(index.Erase(n), model.erase(n) == 1) << step;
        } else {
            index.Set(n, std::size_t(step));
            model[n] = std::size_t(step);
        }
        if (step % 2000 == 0) ExpectSame(index, model, 0, 601);
    }
    ExpectSame(index, model, 0, 601);
}

}  // namespace
