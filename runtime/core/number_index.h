// The numbered store's index from a program's number to the record's place in the order.
// Every command looks its numbers up here. Programs mostly number their things from 1 up, so
// numbers from 0 to about twice the count held are places in a plain array: a loop over
// things in number order reads it in order, as the memory system reads ahead best. Other
// numbers go to one flat hash table (open addressing, linear probing, at most half full):
// a multiply and a probe or two, rather than a division and a chase through a bucket's
// nodes. Memory follows the numbers held, never their range; an empty index holds nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantor::core {

class NumberIndex {
public:
    // The place kept for a number, or null.
    const std::size_t* Find(int number) const {
        if (static_cast<unsigned>(number) < dense_.size()) {
            const std::size_t& place = dense_[static_cast<unsigned>(number)];
            return place == kAbsent ? nullptr : &place;
        }
        return FindHashed(number);
    }
    std::size_t* Find(int number) {
        return const_cast<std::size_t*>(static_cast<const NumberIndex*>(this)->Find(number));
    }
    bool Contains(int number) const { return Find(number) != nullptr; }

    // Keeps the place of a number, added or changed. Growing may throw std::bad_alloc; the
    // index is then as it was.
    void Set(int number, std::size_t position) {
        if (std::size_t* kept = Find(number)) {
            *kept = position;
            return;
        }
        if (static_cast<unsigned>(number) >= dense_.size() &&
            static_cast<std::size_t>(static_cast<unsigned>(number)) < DenseReach(count_ + 1))
            GrowDense(static_cast<unsigned>(number));
        if (static_cast<unsigned>(number) < dense_.size()) {
            dense_[static_cast<unsigned>(number)] = position;
        } else {
            if ((hashed_ + 1) * 2 > slots_.size()) Grow();
            Place(number, position);
            ++hashed_;
        }
        ++count_;
    }

    // Forgets a number; false when it was not kept.
    bool Erase(int number) {
        if (static_cast<unsigned>(number) < dense_.size()) {
            std::size_t& place = dense_[static_cast<unsigned>(number)];
            if (place == kAbsent) return false;
            place = kAbsent;
            --count_;
            return true;
        }
        if (!EraseHashed(number)) return false;
        --hashed_;
        --count_;
        return true;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    struct Slot {
        std::size_t position = 0;
        int number = 0;
        bool used = false;
    };

    static constexpr std::size_t kAbsent = ~std::size_t(0);
    // The array's reach for a count held: room for the numbers 0 to about twice the count.
    static std::size_t DenseReach(std::size_t count) { return 2 * count + 64; }

    const std::size_t* FindHashed(int number) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = Home(number);; i = (i + 1) & Mask()) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.number == number) return &s.position;
        }
    }

    // Later slots of the same run move back, so no lookup ever has to pass a hole.
    bool EraseHashed(int number) {
        if (slots_.empty()) return false;
        std::size_t hole = Home(number);
        while (slots_[hole].used && slots_[hole].number != number) hole = (hole + 1) & Mask();
        if (!slots_[hole].used) return false;
        for (std::size_t next = (hole + 1) & Mask(); slots_[next].used; next = (next + 1) & Mask()) {
            const std::size_t home = Home(slots_[next].number);
            // The entry at next stays when its home lies cyclically after the hole, up to next.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = Slot{};
        return true;
    }

    // Widens the array to hold number, at least doubling it within its reach, and moves the
    // hashed numbers it now covers into it. Everything is made before anything changes.
    void GrowDense(unsigned number) {
        const std::size_t reach = DenseReach(count_ + 1);
        const std::size_t size = std::max<std::size_t>(number + std::size_t(1), std::min(dense_.size() * 2, reach));
        std::vector<std::size_t> wider(size, kAbsent);
        std::copy(dense_.begin(), dense_.end(), wider.begin());
        std::vector<Slot> kept;
        std::size_t moved = 0;
        for (const Slot& s : slots_)
            if (s.used && static_cast<unsigned>(s.number) < size) {
                wider[static_cast<unsigned>(s.number)] = s.position;
                ++moved;
            }
        if (moved > 0) {
            // The rest go into a table of the same size, as placed there anew.
            kept.resize(slots_.size());
            std::swap(slots_, kept);
            for (const Slot& s : kept)
                if (s.used && static_cast<unsigned>(s.number) >= size) Place(s.number, s.position);
            hashed_ -= moved;
        }
        dense_ = std::move(wider);
    }

    std::size_t Mask() const { return mask_; }
    // Fibonacci hashing: the product's high bits, so numbers in runs spread over the table.
    std::size_t Home(int number) const { return std::size_t((std::uint32_t(number) * 2654435769u) >> shift_) & Mask(); }
    void Place(int number, std::size_t position) {
        std::size_t i = Home(number);
        while (slots_[i].used) i = (i + 1) & Mask();
        slots_[i] = Slot{position, number, true};
    }
    void Grow() {
        const std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
        std::vector<Slot> bigger(size);  // may throw: nothing changed yet
        std::swap(slots_, bigger);
        mask_ = size - 1;
        int bits = 0;
        while ((std::size_t(1) << bits) < size) ++bits;
        shift_ = 32 - bits;
        for (const Slot& s : bigger) {
            if (s.used) Place(s.number, s.position);
        }
    }

    std::vector<std::size_t> dense_;  // places of the numbers 0 to size - 1; kAbsent: none
    std::vector<Slot> slots_;
    std::size_t hashed_ = 0;  // numbers in slots_
    std::size_t count_ = 0;   // numbers in all
    std::size_t mask_ = 0;
    int shift_ = 32;
};

}  // namespace vantor::core
