/*
 * Keeps the shared checklist table large enough for the row and string a command is about to
 * write. The table and its strings hang from the core record and are allocated and freed through
 * the record's string service. EnsureChecklistEntry creates the table on first use and must
 * succeed before a row is written; FreeChecklist gives everything back.
 */
#include "runtime/core/checklist.h"

#include <cstring>

#include "runtime/core/core_limits.h"
#include "runtime/core/core_record.h"

namespace {

constexpr unsigned kFirstCapacity = 256;
constexpr unsigned kMostRows = vantor::core::kChecklistMostRows;

// Falls back on AllocOrFreeString while no service is installed. Size 0 frees; a larger size
// overwrites the slot without freeing its old block.
void Memory(char** slot, int size) {
    StringService service = GetCoreRecord()->stringService;
    (service ? service : AllocOrFreeString)(slot, size);
}

bool GiveEmptyString(ChecklistEntry* entry) {
    char* buffer = nullptr;
    // One character plus the terminator, matching a stringCapacity of 1.
    Memory(&buffer, 2);
    if (!buffer) return false;
    buffer[0] = 0;
    buffer[1] = 0;
    entry->string = buffer;
    entry->stringCapacity = 1;
    return true;
}

// Frees the strings of rows from up to, but not including, to.
void FreeEntries(ChecklistEntry* entries, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i) {
        if (entries[i].string) Memory(&entries[i].string, 0);
    }
}

// A zeroed table of capacity rows; rows from `firstNew` on get an empty string.
ChecklistEntry* MakeTable(unsigned capacity, unsigned firstNew) {
    char* block = nullptr;
    Memory(&block, static_cast<int>(capacity * sizeof(ChecklistEntry)));
    if (!block) return nullptr;
    std::memset(block, 0, capacity * sizeof(ChecklistEntry));
    auto* entries = reinterpret_cast<ChecklistEntry*>(block);
    for (unsigned i = firstNew; i < capacity; ++i) {
        if (!GiveEmptyString(&entries[i])) {
            // Only the rows before i got a string, so just those are undone before the block goes.
            FreeEntries(entries, firstNew, i);
            Memory(&block, 0);
            return nullptr;
        }
    }
    return entries;
}

}  // namespace

bool EnsureChecklistEntry(unsigned index, unsigned length) {
    CoreRecord* record = GetCoreRecord();
    // Bounding both values keeps the sizes below within the int that the string service takes.
    if (index >= kMostRows || length >= kMostRows) return false;
    if (!record->checklist) {
        ChecklistEntry* entries = MakeTable(kFirstCapacity, 0);
        if (!entries) return false;
        record->checklist = entries;
        record->checklistCapacity = static_cast<int>(kFirstCapacity);
    }
    unsigned capacity = static_cast<unsigned>(record->checklistCapacity);
    // The last row stays spare: 256 rows serve indexes up to 254. Index 600 doubles 256 to 512 and
    // then to 1024, as 600 is above 510 but not above 1022.
    if (index > capacity - 2) {
        // Doubling until the row fits; the rows already written keep every field.
        unsigned grown = capacity;
        while (index > grown - 2) grown *= 2;
        // Old rows get no new strings here, since the copy below would overwrite and leak them.
        // The record is untouched until this succeeds.
        ChecklistEntry* entries = MakeTable(grown, capacity);
        if (!entries) return false;
        // The copy moves ownership of the old strings to the new table, so only the old block is
        // freed, not its strings.
        std::memcpy(entries, record->checklist, capacity * sizeof(ChecklistEntry));
        char* old = reinterpret_cast<char*>(record->checklist);
        Memory(&old, 0);
        record->checklist = entries;
        record->checklistCapacity = static_cast<int>(grown);
    }
    ChecklistEntry& entry = record->checklist[index];
    if (entry.stringCapacity < length) {
        char* buffer = nullptr;
        Memory(&buffer, static_cast<int>(length + 1));
        if (!buffer) return false;
        // Zeroing the extra byte too guarantees a terminator, which strncpy alone does not when it
        // fills all length characters.
        std::memset(buffer, 0, length + 1);
        std::strncpy(buffer, entry.string, length);
        Memory(&entry.string, 0);
        entry.string = buffer;
        entry.stringCapacity = length;
    }
    return true;
}

void FreeChecklist() {
    CoreRecord* record = GetCoreRecord();
    if (!record->checklist) return;
    // The strings go first, because their addresses are held in the table.
    FreeEntries(record->checklist, 0, static_cast<unsigned>(record->checklistCapacity));
    char* table = reinterpret_cast<char*>(record->checklist);
    Memory(&table, 0);
    record->checklist = nullptr;
}
