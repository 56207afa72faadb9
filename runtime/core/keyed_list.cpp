/*
 * Keeps a doubly linked list with head, tail and count in step, so appending needs no walk while
 * Find and Remove search from the oldest node. With duplicates allowed, both act on the oldest
 * match: after adding 5 twice, Remove(5) uncovers the second value.
 */
#include "runtime/core/keyed_list.h"

#include <new>

KeyedList::~KeyedList() {
    KeyedListNode* node = head;
    for (int i = 0; i < count && node; ++i) {
        KeyedListNode* next = node->next;
        delete node;
        node = next;
    }
}

void* KeyedList::Add(int key, void* value, int allowDuplicate, int) {
    // The whole list is scanned: keys need not have been added in ascending order, and an
    // early stop would append a second node for a key that is already there.
    if (!allowDuplicate) {
        KeyedListNode* node = head;
        for (int i = 0; i < count && node; ++i, node = node->next) {
            if (node->key == key) {
                node->value = value;
                return value;
            }
        }
    }
    // The node is linked backwards at creation, but the list itself changes only after the null
    // check, so a failed allocation leaves it as it was.
    auto* node = new (std::nothrow) KeyedListNode{key, value, nullptr, tail};
    if (!node) return nullptr;
    if (tail) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
    return node;
}

void KeyedList::Remove(int key) {
    KeyedListNode* node = head;
    while (node && node->key != key) node = node->next;
    if (!node) return;
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        head = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else {
        tail = node->prev;
    }
    delete node;
    --count;
}

void* KeyedList::Find(int key) const {
    for (KeyedListNode* node = head; node; node = node->next) {
        if (node->key == key) return node->value;
    }
    return nullptr;
}

void KeyedList::Clear() {
    KeyedListNode* node = head;
    while (node) {
        KeyedListNode* next = node->next;
        delete node;
        node = next;
    }
    // Resetting the ends and the count lets the list be filled again after Clear.
    head = tail = nullptr;
    count = 0;
}
