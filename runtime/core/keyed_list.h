// The list of items a library keeps by the caller's number: key/value pairs in insertion
// order. The list never frees a value.
#pragma once

struct KeyedListNode {
    int key;
    void* value;
    KeyedListNode* next;
    KeyedListNode* prev;
};

class KeyedList {
public:
    KeyedList() = default;
    ~KeyedList();
    KeyedList(const KeyedList&) = delete;
    KeyedList& operator=(const KeyedList&) = delete;

    // With allowDuplicate 0 an existing key has its value replaced (and the value is returned);
    // otherwise a node is appended and returned. Null when no node could be allocated.
    void* Add(int key, void* value, int allowDuplicate, int ignored = 0);
    void Remove(int key);
    void* Find(int key) const;
    int Count() const { return count; }
    void Clear();

    KeyedListNode* tail = nullptr;
    KeyedListNode* head = nullptr;
    int count = 0;
};
