// The one store of records that the program addresses by its own numbers (sounds, images,
// sprites, cameras, ...). The store owns its records, keeps them in the order they were
// added (the order drawing and listing rely on), finds a number in constant time whatever
// its range, and reports the library's own error numbers for illegal, taken and missing
// numbers through the shared error word.
//
// Iteration is in insertion order; removing the record being visited is safe with
// ForEach, which steps before it calls (removing any other record while visiting is not).
// Numbers are kept as int: a library's highest number must fit one.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "runtime/core/errors.h"
#include "runtime/core/numbered_store_hooks.h"

namespace vantor::core {

// The legal range of a library's numbers and the errors it reports (0: report nothing).
struct NumberRules {
    long long lowest = 1;
    long long highest = 22000000;
    int illegalError = 0;  // number outside lowest..highest
    int existsError = 0;   // Create on a number already in use
    int missingError = 0;  // Get on a number with no record
    int memoryError = 0;   // no memory for the record or its place in the store
};

template <typename Record>
class NumberedStore {
public:
    struct Entry {
        int number;
        std::unique_ptr<Record> record;
    };
    using Entries = std::list<Entry>;

    explicit NumberedStore(NumberRules rules = {}) : rules_(rules) {
        if (rules_.lowest < INT_MIN) rules_.lowest = INT_MIN;
        if (rules_.highest > INT_MAX) rules_.highest = INT_MAX;
    }
    NumberedStore(const NumberedStore&) = delete;
    NumberedStore& operator=(const NumberedStore&) = delete;

    const NumberRules& Rules() const { return rules_; }

    bool IsLegal(long long number) const { return number >= rules_.lowest && number <= rules_.highest; }

    // The record or null; reports nothing.
    Record* Find(long long number) const {
        if (!IsLegal(number)) return nullptr;
        auto it = index_.find(static_cast<int>(number));
        return it == index_.end() ? nullptr : it->second->record.get();
    }
    bool Exists(long long number) const { return Find(number) != nullptr; }

    // Checks a number a command is about to use: reports illegalError when out of range.
    bool CheckLegal(long long number) const {
        if (IsLegal(number)) return true;
        Report(rules_.illegalError);
        return false;
    }

    // The record of a command's number: reports illegalError or missingError and gives null.
    Record* Get(long long number) const {
        if (!CheckLegal(number)) return nullptr;
        Record* record = Find(number);
        if (!record) Report(rules_.missingError);
        return record;
    }

    // Checks that a number may be taken by a new record: legal and free, else reports.
    bool CheckFree(long long number) const {
        if (!CheckLegal(number)) return false;
        if (!Find(number)) return true;
        Report(rules_.existsError);
        return false;
    }

    // Adds a record made by the caller under a free legal number; reports and gives null
    // (the record is destroyed) when the number is illegal or taken or memory runs out
    // (memoryError).
    Record* Insert(long long number, std::unique_ptr<Record> record) {
        if (!record || !CheckFree(number)) return nullptr;
        return Place(static_cast<int>(number), std::move(record));
    }

    // Makes a record in place under a free legal number (same reports as Insert).
    template <typename... Args>
    Record* Create(long long number, Args&&... args) {
        if (!CheckFree(number)) return nullptr;
        std::unique_ptr<Record> record(new (std::nothrow) Record(std::forward<Args>(args)...));
        if (!record) {
            Report(rules_.memoryError);
            return nullptr;
        }
        return Place(static_cast<int>(number), std::move(record));
    }

    // Puts a record under a legal number, destroying any record that had it (its place in
    // the order is kept). Gives null when the number is illegal (reported) or memory runs
    // out (reported; the number keeps its old record).
    Record* Replace(long long number, std::unique_ptr<Record> record) {
        if (!record || !CheckLegal(number)) return nullptr;
        auto it = index_.find(static_cast<int>(number));
        if (it == index_.end()) return Place(static_cast<int>(number), std::move(record));
        std::unique_ptr<Record> old = std::exchange(it->second->record, std::move(record));
        old.reset();
        return it->second->record.get();
    }

    // Takes a record out of the store without destroying it (null when absent).
    std::unique_ptr<Record> Take(long long number) {
        if (!IsLegal(number)) return nullptr;
        auto it = index_.find(static_cast<int>(number));
        if (it == index_.end()) return nullptr;
        auto position = it->second;
        index_.erase(it);
        std::unique_ptr<Record> record = std::move(position->record);
        entries_.erase(position);
        return record;
    }

    // Destroys the record of a number; false when there was none.
    bool Remove(long long number) {
        std::unique_ptr<Record> record = Take(number);
        return record != nullptr;
    }

    // Destroys every record, last added first.
    void Clear() {
        while (!entries_.empty()) {
            std::unique_ptr<Record> record = std::move(entries_.back().record);
            index_.erase(entries_.back().number);
            entries_.pop_back();
            record.reset();
        }
    }

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Visits every record in order; the visitor may remove the record it is given.
    template <typename Visitor>
    void ForEach(Visitor&& visit) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto current = it++;
            visit(current->number, *current->record);
        }
    }

    // Orders the records by number (lists that the engine keeps sorted).
    void SortByNumber() {
        entries_.sort([](const Entry& a, const Entry& b) { return a.number < b.number; });
    }
    // Moves a number's record to the end of the order.
    void MoveToEnd(long long number) {
        if (!IsLegal(number)) return;
        auto it = index_.find(static_cast<int>(number));
        if (it != index_.end()) entries_.splice(entries_.end(), entries_, it->second);
    }

    // The smallest legal number at or above from with no record (0 when there is none).
    long long FirstFree(long long from) const {
        for (long long n = from < rules_.lowest ? rules_.lowest : from; n <= rules_.highest; ++n) {
            if (!index_.count(static_cast<int>(n))) return n;
        }
        return 0;
    }

    typename Entries::iterator begin() { return entries_.begin(); }
    typename Entries::iterator end() { return entries_.end(); }
    typename Entries::const_iterator begin() const { return entries_.begin(); }
    typename Entries::const_iterator end() const { return entries_.end(); }

    ~NumberedStore() { Clear(); }

private:
    static void Report(int code) {
        if (code) ReportRuntimeError(code);
    }

    // On failure the record is destroyed and memoryError reported; the store is unchanged.
    Record* Place(int number, std::unique_ptr<Record> record) {
        if (testing::failingStorePlacements.load(std::memory_order_relaxed) > 0 &&
            testing::failingStorePlacements.fetch_sub(1) > 0) {
            record.reset();
            Report(rules_.memoryError);
            return nullptr;
        }
        try {
            entries_.push_back(Entry{number, std::move(record)});
            auto position = std::prev(entries_.end());
            try {
                index_.emplace(number, position);
            } catch (const std::bad_alloc&) {
                entries_.pop_back();
                Report(rules_.memoryError);
                return nullptr;
            }
            return position->record.get();
        } catch (const std::bad_alloc&) {
            Report(rules_.memoryError);
            return nullptr;
        }
    }

    NumberRules rules_;
    Entries entries_;
    std::unordered_map<int, typename Entries::iterator> index_;
};

}  // namespace vantor::core
