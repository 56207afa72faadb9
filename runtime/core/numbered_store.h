// The one store of records that the program addresses by its own numbers (sounds, images,
// sprites, cameras, ...). The store owns its records, keeps them in the order they were
// added (the order drawing and listing rely on), finds a number in constant time whatever
// its range, and reports the library's own error numbers for illegal, taken and missing
// numbers through the shared error word.
//
// The order is one contiguous vector of entries (number and record pointer), so the
// per-frame walks go straight through it with no list of their own. A removal leaves an
// empty entry that walks skip; the store closes the gaps up when they outnumber the
// records, and never while a ForEach is walking. Memory follows the records, never the
// range of numbers: the index is a flat hash table (number_index.h).
//
// Iteration is in insertion order. ForEach's visitor may remove any record and add new
// ones (they are visited too); a range-for must not change the store while it runs.
// Numbers are kept as int: a library's highest number must fit one.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/number_index.h"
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
    // An entry of the order; record is null where a removed record was (walks skip it).
    struct Entry {
        int number;
        std::unique_ptr<Record> record;
    };
    using Entries = std::vector<Entry>;

    // Walks the entries that hold a record, in order.
    template <bool Constant>
    class Iterator {
    public:
        using EntriesType = std::conditional_t<Constant, const Entries, Entries>;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Constant, const Entry&, Entry&>;
        using pointer = std::conditional_t<Constant, const Entry*, Entry*>;
        using iterator_category = std::forward_iterator_tag;

        Iterator() = default;
        Iterator(EntriesType* entries, std::size_t at) : entries_(entries), at_(at) { Skip(); }
        reference operator*() const { return (*entries_)[at_]; }
        pointer operator->() const { return &(*entries_)[at_]; }
        Iterator& operator++() {
            ++at_;
            Skip();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        void Skip() {
            while (at_ < entries_->size() && !(*entries_)[at_].record) ++at_;
        }
        EntriesType* entries_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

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
        const std::size_t* at = index_.Find(static_cast<int>(number));
        return at ? entries_[*at].record.get() : nullptr;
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
        const std::size_t* at = index_.Find(static_cast<int>(number));
        if (!at) return Place(static_cast<int>(number), std::move(record));
        Entry& entry = entries_[*at];
        std::unique_ptr<Record> old = std::exchange(entry.record, std::move(record));
        old.reset();
        return entry.record.get();
    }

    // Takes a record out of the store without destroying it (null when absent).
    std::unique_ptr<Record> Take(long long number) {
        if (!IsLegal(number)) return nullptr;
        const std::size_t* at = index_.Find(static_cast<int>(number));
        if (!at) return nullptr;
        const std::size_t position = *at;
        index_.Erase(static_cast<int>(number));
        std::unique_ptr<Record> record = std::move(entries_[position].record);
        if (position + 1 == entries_.size()) entries_.pop_back();
        else ++gaps_;
        CloseUpWhenSparse();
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
            if (record) index_.Erase(entries_.back().number);
            entries_.pop_back();
            record.reset();
        }
        gaps_ = 0;
    }

    std::size_t Count() const { return index_.size(); }
    bool Empty() const { return index_.empty(); }

    // Visits every record in order; the visitor may remove records and add new ones.
    template <typename Visitor>
    void ForEach(Visitor&& visit) {
        ++walking_;
        struct Done {
            NumberedStore* store;
            ~Done() {
                if (--store->walking_ == 0) store->CloseUpWhenSparse();
            }
        } done{this};
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Record* record = entries_[i].record.get();
            if (record) visit(entries_[i].number, *record);
        }
    }

    // The order as one run of entries without gaps, for walks that look ahead (the run is
    // valid until the store next changes).
    std::span<const Entry> Ordered() {
        if (gaps_ > 0 && walking_ == 0) CloseUp();
        return {entries_.data(), entries_.size()};
    }

    // Orders the records by number (lists that the engine keeps sorted).
    void SortByNumber() {
        CloseUp();
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
        Reindex(0);
    }
    // Moves a number's record to the end of the order.
    void MoveToEnd(long long number) {
        if (!IsLegal(number)) return;
        std::size_t* at = index_.Find(static_cast<int>(number));
        if (!at || *at + 1 == entries_.size()) return;
        Entry& entry = entries_[*at];
        entries_.push_back(Entry{entry.number, std::move(entry.record)});
        ++gaps_;
        // The push did not touch the index: the place found is still the number's.
        *at = entries_.size() - 1;
        CloseUpWhenSparse();
    }

    // The smallest legal number at or above from with no record (0 when there is none).
    long long FirstFree(long long from) const {
        for (long long n = from < rules_.lowest ? rules_.lowest : from; n <= rules_.highest; ++n) {
            if (!index_.Contains(static_cast<int>(n))) return n;
        }
        return 0;
    }

    iterator begin() { return iterator(&entries_, 0); }
    iterator end() { return iterator(&entries_, entries_.size()); }
    const_iterator begin() const { return const_iterator(&entries_, 0); }
    const_iterator end() const { return const_iterator(&entries_, entries_.size()); }

    ~NumberedStore() { Clear(); }

private:
    static void Report(int code) {
        if (code) ReportRuntimeError(code);
    }

    // Drops the gaps, keeping the order, and points the index at the new places.
    void CloseUp() {
        if (gaps_ == 0) return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].record) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            *index_.Find(entries_[kept].number) = kept;
            ++kept;
        }
        entries_.resize(kept);
        gaps_ = 0;
    }
    // Closing up costs a walk of the order: done when the gaps are more than the records,
    // so each removal pays a constant share.
    void CloseUpWhenSparse() {
        if (walking_ == 0 && gaps_ > index_.size()) CloseUp();
    }
    void Reindex(std::size_t from) {
        for (std::size_t i = from; i < entries_.size(); ++i) *index_.Find(entries_[i].number) = i;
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
            try {
                index_.Set(number, entries_.size() - 1);
            } catch (const std::bad_alloc&) {
                entries_.pop_back();
                Report(rules_.memoryError);
                return nullptr;
            }
            return entries_.back().record.get();
        } catch (const std::bad_alloc&) {
            Report(rules_.memoryError);
            return nullptr;
        }
    }

    NumberRules rules_;
    Entries entries_;
    NumberIndex index_;
    std::size_t gaps_ = 0;  // entries whose record was removed
    int walking_ = 0;       // ForEach calls under way
};

}  // namespace vantor::core
