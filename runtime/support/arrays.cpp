/*
 * Builds, resizes, edits, saves and loads arrays held in one heap block whose parts are located
 * from the element count in its header. New blocks come from CreateArray; growing or
 * re-dimensioning fills a second block and frees the first, so callers must continue with the
 * returned handle. List insertion adds slots at the end and then rotates pointers, so an element's
 * index and its data slot can differ, while deletion closes the gap in place. The list functions
 * recognise a failed GrowArray by getting the same handle back. Loading fills an existing array
 * and does not create one.
 */
#include "runtime/support/arrays.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"
#include "runtime/support/array_file.h"
#include "runtime/support/media_files.h"

namespace {

using namespace vantor::support;

// A handle points just past the header, so this is also the distance from the handle back to the
// start of the allocation.
constexpr size_t kHeaderSize = sizeof(DynamicArrayHeader);
constexpr uint32_t kEndMarker = kArrayFileEndMarker;

// Needs a non-null handle; the exported functions test for null before they get here.
unsigned char* BlockOf(DynamicArray array) { return reinterpret_cast<unsigned char*>(array) - kHeaderSize; }

// Offsets inside a block of count elements; the data starts on an 8-byte boundary so that
// elements of every type can be read in place.
size_t InUseOffset(uint64_t count) { return kHeaderSize + count * sizeof(unsigned char*); }
// Adding 7 and masking rounds up to a multiple of 8. With 8-byte pointers and 3 elements, the
// table ends at 56 + 24 = 80, the in-use bytes at 83, and the data starts at 88.
size_t DataOffset(uint64_t count) { return (InUseOffset(count) + count + 7) & ~size_t(7); }

// The bytes a block of count elements needs; false when that cannot be addressed.
bool BlockSize(uint64_t count, uint64_t elementSize, size_t& bytes) {
    // Both factors stay below 2^32 from here on, which also keeps the table size small enough for
    // the 64-bit offset arithmetic.
    if (count > kMaxElementCount || elementSize > kMaxElementCount) return false;
    uint64_t data;
    if (__builtin_mul_overflow(count, elementSize, &data)) return false;
    uint64_t total;
    if (__builtin_add_overflow(static_cast<uint64_t>(DataOffset(count)), data, &total)) return false;
    // Pointer differences inside the block, such as the one in SlotOf, must fit in ptrdiff_t.
    if (total > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
    bytes = static_cast<size_t>(total);
    return true;
}

// Turns an element pointer back into its slot number, the position in the data rather than the
// index in the list. With 4-byte elements, a pointer 12 bytes into the data is slot 3.
size_t SlotOf(DynamicArray array, const unsigned char* element) {
    const DynamicArrayHeader* header = ArrayHeader(array);
    // Elements of size 0 share one address, and dividing by their size would trap.
    if (header->elementSize == 0) return 0;
    return static_cast<size_t>(element - ArrayData(array)) / header->elementSize;
}

// A second dimension product of 0 marks a one-dimensional array; blocks straight from CreateArray
// have only zero products and pass too. The error is reported here, so callers just return.
bool IsList(DynamicArray array) {
    const DynamicArrayHeader* header = ArrayHeader(array);
    if (header->elementSize <= kMaxListElementSize && header->products[1] == 0) return true;
    ReportRuntimeError(kErrorNotAList);
    return false;
}

// Position -1 is stored as 0xFFFFFFFF. Current turns it back into -1, while ListIndexValid relies
// on the large unsigned value.
void SetCurrent(DynamicArray array, int64_t index) { ArrayHeader(array)->currentIndex = static_cast<uint32_t>(index); }

int Current(DynamicArray array) { return static_cast<int>(ArrayHeader(array)->currentIndex); }

// Moves the pointer-table entries [from, from + n) to position to, shifting those between.
void MovePointersToFront(DynamicArray array, uint32_t to, uint32_t from, uint32_t n) {
    // Needs to <= from. With to 0, from 3 and n 2, the table A B C x y becomes x y A B C; the old
    // entries keep their relative order.
    std::rotate(array + to, array + from, array + from + n);
}

// Reads a table entry as a plain number. ListDeleteAt parks slot numbers in the table this way,
// and until it writes pointers back the entries must not be dereferenced.
uintptr_t SlotWord(DynamicArray array, uint32_t k) {
    uintptr_t word;
    std::memcpy(&word, array + k, sizeof word);
    return word;
}

void SetSlotWord(DynamicArray array, uint32_t k, uintptr_t word) { std::memcpy(array + k, &word, sizeof word); }

// Extents of an array for re-dimensioning; a one-dimensional array spans its count, which
// list operations change after the products were set.
int Extents(DynamicArray array, uint64_t extents[9]) {
    const DynamicArrayHeader* header = ArrayHeader(array);
    int dimensions = 0;
    // Counts the leading nonzero products; the first 0 ends the dimensions.
    for (int j = 0; j < 9 && header->products[j] != 0; ++j) dimensions = j + 1;
    if (dimensions <= 1) {
        extents[0] = header->count;
        for (int j = 1; j < 9; ++j) extents[j] = 1;
        return 1;
    }
    // Dividing neighbouring products recovers each extent: 3, 12, 60 gives 3, 4, 5. Missing
    // dimensions become 1, so they change neither strides nor cell counts.
    uint64_t previous = 1;
    for (int j = 0; j < 9; ++j) {
        if (j < dimensions) {
            extents[j] = header->products[j] / previous;
            previous = header->products[j];
        } else {
            extents[j] = 1;
        }
    }
    return dimensions;
}

// Copies the cells whose indexes exist in both arrays, keeping each at the same multi-dimensional
// index although its linear position may change. Both arrays must have the same element size.
// String elements are copied as pointers, so the text itself is not duplicated.
void CopyOverlap(DynamicArray from, DynamicArray to) {
    uint64_t oldExtents[9], newExtents[9], box[9];
    Extents(from, oldExtents);
    Extents(to, newExtents);
    uint64_t cells = 1;
    for (int j = 0; j < 9; ++j) {
        box[j] = oldExtents[j] < newExtents[j] ? oldExtents[j] : newExtents[j];
        cells *= box[j];
    }
    // The loop below copies before it tests, and an index that starts at 0 would step past an
    // extent of 0 without matching it.
    if (cells == 0) return;
    const DynamicArrayHeader* oldHeader = ArrayHeader(from);
    const DynamicArrayHeader* newHeader = ArrayHeader(to);
    uint64_t index[9] = {};
    for (;;) {
        // The first dimension varies fastest. Going from 3 x 4 to 5 x 4, cell (1, 2) moves from 1
        // + 2 * 3 = 7 to 1 + 2 * 5 = 11.
        uint64_t oldLinear = 0, newLinear = 0, oldStride = 1, newStride = 1;
        for (int j = 0; j < 9; ++j) {
            oldLinear += index[j] * oldStride;
            newLinear += index[j] * newStride;
            oldStride *= oldExtents[j];
            newStride *= newExtents[j];
        }
        // The counts are stored apart from the products, so both positions are checked against
        // them before the pointer tables are read.
        if (oldLinear < oldHeader->count && newLinear < newHeader->count) {
            std::memcpy(to[newLinear], from[oldLinear], newHeader->elementSize);
        }
        // Advances the index like an odometer: a digit that reaches its limit returns to 0 and
        // carries into the next. A carry out of the ninth digit means the whole box has been
        // visited.
        int j = 0;
        while (j < 9 && ++index[j] == box[j]) index[j++] = 0;
        if (j == 9) break;
    }
}

// Appends the low byte first whatever the machine's byte order: 0x01020304 is written as 04 03 02
// 01.
void WriteWord(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Copies the pointer out bytewise because an element need not be aligned for it: type code 92 asks
// for 9-byte string elements, so the second one starts at offset 9.
char* ElementString(DynamicArray array, uint32_t k) {
    char* text;
    std::memcpy(&text, array[k], sizeof text);
    return text;
}

void SetElementString(DynamicArray array, uint32_t k, char* text) { std::memcpy(array[k], &text, sizeof text); }

// Replaces the strings line by line. Elements beyond the last line keep their text, and a failed
// allocation stops the load with the earlier lines already replaced.
void LoadStrings(DynamicArray array, const unsigned char* bytes, size_t size) {
    DynamicArrayHeader* header = ArrayHeader(array);
    // The count is handed to the reader as its limit; the loop indexes the array by line number
    // and depends on getting no more lines than that.
    const auto lines = ReadArrayFileLines(vantor::platform::ByteReader(bytes, size), header->count);
    for (uint32_t line = 0; line < lines.size(); ++line) {
        const size_t length = lines[line].size();
        char* copy = nullptr;
        AllocOrFreeString(&copy, static_cast<int>(length + 1));
        if (!copy) {
            ReportRuntimeError(kErrorArrayNoMemory);
            return;
        }
        std::memcpy(copy, lines[line].data(), length);
        copy[length] = 0;
        // The old text is released only after the new copy exists, so an element whose allocation
        // fails still holds its previous string.
        char* old = ElementString(array, line);
        if (old) AllocOrFreeString(&old, 0);
        SetElementString(array, line, copy);
    }
}

}  // namespace

namespace vantor::support {

DynamicArrayHeader* ArrayHeader(DynamicArray array) {
    return array ? reinterpret_cast<DynamicArrayHeader*>(BlockOf(array)) : nullptr;
}

// The address depends on the count currently in the header. Code that changes the count must fetch
// the old address first, as ListDeleteAt does.
unsigned char* ArrayData(DynamicArray array) {
    return array ? BlockOf(array) + DataOffset(ArrayHeader(array)->count) : nullptr;
}

unsigned char* ArrayInUse(DynamicArray array) {
    return array ? BlockOf(array) + InUseOffset(ArrayHeader(array)->count) : nullptr;
}

}  // namespace vantor::support

// Makes a block with index k pointing at slot k and each in-use byte set to 1. A count of 0 is
// allowed and gives a valid handle with no elements.
DynamicArray CreateArray(uint32_t count, uint32_t elementSize, uint32_t elementType) {
    // Widening comes before the size calculation, so the allocation, the header and the pointer
    // spacing all use the same element size.
    if (elementType == kStringElement && elementSize < sizeof(char*)) elementSize = sizeof(char*);
    size_t bytes = 0;
    if (!BlockSize(count, elementSize, bytes)) {
        ReportRuntimeError(kErrorArrayTooLarge);
        return nullptr;
    }
    // Zeroed memory is part of the result: elements start as 0 or null strings, the products as 0
    // and the list position as 0.
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, bytes));
    if (!block) {
        ReportRuntimeError(kErrorArrayNoMemory);
        return nullptr;
    }
    auto* header = reinterpret_cast<DynamicArrayHeader*>(block);
    header->count = count;
    header->elementSize = elementSize;
    header->elementType = elementType;
    DynamicArray array = reinterpret_cast<DynamicArray>(block + kHeaderSize);
    unsigned char* data = block + DataOffset(count);
    unsigned char* inUse = block + InUseOffset(count);
    for (uint32_t k = 0; k < count; ++k) {
        array[k] = data + size_t(k) * elementSize;
        inUse[k] = 1;
    }
    return array;
}

// Frees the block alone, not the text that string elements point to. GrowArray and RedimArray
// depend on this, since the new block carries the same string pointers.
void FreeArray(DynamicArray array) {
    if (array) std::free(BlockOf(array));
}

DynamicArray UndimArray(DynamicArray array) {
    FreeArray(array);
    return nullptr;
}

// Makes a fresh array; the old handle is ignored and stays the caller's to free. The type code is
// element size times 10 plus type, so 43 means 4-byte elements of type 3. Each bound is the
// highest index: d1 = 10 gives 11 elements, 0 to 10.
DynamicArray DimArray(DynamicArray, int typeCode, int d1, int d2, int d3, int d4, int d5, int d6, int d7, int d8,
                      int d9) {
    // Read unsigned, a negative code would ask for elements of hundreds of megabytes.
    if (typeCode < 0) {
        ReportRuntimeError(kErrorArrayTooLarge);
        return nullptr;
    }
    const int given[9] = {d1, d2, d3, d4, d5, d6, d7, d8, d9};
    uint64_t extents[9] = {};
    // The first dimension exists even when its bound is 0, giving one element; for the others 0
    // means missing. A bound of -1 becomes 2^32 here and is refused as too large.
    extents[0] = uint64_t(uint32_t(d1)) + 1;
    for (int j = 1; j < 9; ++j) extents[j] = given[j] != 0 ? uint64_t(uint32_t(given[j])) + 1 : 0;
    uint64_t total = 1;
    uint32_t products[9] = {};
    bool missing = false;
    for (int j = 0; j < 9; ++j) {
        if (extents[j] == 0) {
            missing = true;
            continue;
        }
        // Before this step total is below 2^32 and an extent is at most 2^32, so the 64-bit
        // product cannot overflow before the check.
        total *= extents[j];
        if (total > kMaxElementCount) {
            ReportRuntimeError(kErrorArrayTooLarge);
            return nullptr;
        }
        // Once a dimension is missing, later extents still enlarge the total but their products
        // stay 0. Bounds 2, 0, 4 give 3 * 5 = 15 elements and the single product 3.
        if (!missing) products[j] = static_cast<uint32_t>(total);
    }
    uint32_t code = static_cast<uint32_t>(typeCode);
    uint64_t elementSize = code / 10;
    // Repeats the widening done in CreateArray so that the byte limit is tested against the real
    // element size.
    if (code % 10 == kStringElement) elementSize = std::max<uint64_t>(elementSize, sizeof(char*));
    if (total * elementSize > kMaxArrayBytes) {  // both below 2^32: no overflow
        ReportRuntimeError(kErrorArrayTooLarge);
        return nullptr;
    }
    DynamicArray array = CreateArray(static_cast<uint32_t>(total), code / 10, code % 10);
    if (!array) return nullptr;
    std::memcpy(ArrayHeader(array)->products, products, sizeof products);
    return array;
}

// Has three outcomes: a new handle with the overlapping cells copied and the old block freed; the
// old handle when the size or type differs; or null, in which case the old array is still alive
// and still the caller's.
DynamicArray RedimArray(DynamicArray old, int typeCode, int d1, int d2, int d3, int d4, int d5, int d6, int d7, int d8,
                        int d9) {
    if (!old) return nullptr;
    const DynamicArrayHeader* oldHeader = ArrayHeader(old);
    if (oldHeader->elementSize > kMaxListElementSize) return nullptr;
    uint32_t code = static_cast<uint32_t>(typeCode);
    uint32_t size = code / 10, type = code % 10;
    if (type == kStringElement && size < sizeof(char*)) size = sizeof(char*);
    if (size != oldHeader->elementSize || type != oldHeader->elementType) return old;
    DynamicArray array = DimArray(nullptr, typeCode, d1, d2, d3, d4, d5, d6, d7, d8, d9);
    // Without room for the new array the old one stays as it was.
    if (!array) return nullptr;
    if (oldHeader->count > 0 && ArrayHeader(array)->count > 0) CopyOverlap(old, array);
    // Must come after the copy, because oldHeader and the source elements lie inside this block.
    FreeArray(old);
    return array;
}

DynamicArray DimOrRedimArray(DynamicArray old, int typeCode, int d1, int d2, int d3, int d4, int d5, int d6, int d7,
                             int d8, int d9) {
    if (old) {
        // Null covers both elements too large for a list and a failed new array. Either way a
        // fresh array without the old contents is tried next, and if that fails too the old handle
        // is returned.
        DynamicArray array = RedimArray(old, typeCode, d1, d2, d3, d4, d5, d6, d7, d8, d9);
        if (array) return array;
    }
    DynamicArray array = DimArray(old, typeCode, d1, d2, d3, d4, d5, d6, d7, d8, d9);
    if (!array) return old;
    FreeArray(old);  // replaced by the new array
    return array;
}

// The old block stays allocated until the new one is filled, so a successful result has a
// different address and callers can detect failure by comparing handles. The list position is not
// carried over and starts at 0; the list functions set it afterwards.
DynamicArray GrowArray(DynamicArray array, int n) {
    if (!array) return nullptr;
    if (n <= 0) return array;
    DynamicArrayHeader* header = ArrayHeader(array);
    uint64_t newCount = uint64_t(header->count) + uint64_t(n);
    if (newCount > kMaxElementCount) {
        ReportRuntimeError(kErrorArrayTooLarge);
        return array;
    }
    DynamicArray grown = CreateArray(static_cast<uint32_t>(newCount), header->elementSize, header->elementType);
    if (!grown) return array;
    DynamicArrayHeader* grownHeader = ArrayHeader(grown);
    std::memcpy(grownHeader->products, header->products, sizeof header->products);
    grownHeader->kept = header->kept;
    uint32_t count = header->count;
    size_t size = header->elementSize;
    unsigned char* data = ArrayData(grown);
    // The data is copied in slot order in one piece. The n new slots follow it, still zero, with
    // the pointers CreateArray gave them.
    if (count) std::memcpy(data, ArrayData(array), size_t(count) * size);
    // Rebuilds each old pointer from its slot number, not its index. If index 0 pointed at slot 3
    // after an insertion at the front, it must do so in the new block as well.
    for (uint32_t k = 0; k < count; ++k) grown[k] = data + SlotOf(array, array[k]) * size;
    std::memcpy(ArrayInUse(grown), ArrayInUse(array), count);
    FreeArray(array);
    return grown;
}

// The range is worked out in 64 bits and cut at the count: with 8 elements, first 5 and n 10 clear
// slots 5 to 7.
void ClearArrayElements(DynamicArray array, int first, int n) {
    if (!array || first < 0 || n <= 0) return;
    const DynamicArrayHeader* header = ArrayHeader(array);
    uint64_t begin = uint64_t(first);
    uint64_t end = begin + uint64_t(n);
    if (end > header->count) end = header->count;
    if (begin >= end) return;
    std::memset(ArrayData(array) + begin * header->elementSize, 0, (end - begin) * header->elementSize);
}

// Strings become one CRLF-ended line per element; other types become type, count, records of index
// and bytes, and an end marker. Two 4-byte elements take 4 + 4 + 2 * 8 + 4 = 28 bytes. The image
// is completed in memory before the path is used.
void SaveArrayToFile(const char* path, DynamicArray array) {
    if (!array) return;
    const DynamicArrayHeader* header = ArrayHeader(array);
    if (header->elementType >= kFirstUnsaveableType) {
        ReportRuntimeError(kErrorTypeNotSaveable);
        return;
    }
    std::string out;
    try {
        if (header->elementType == kStringElement) {
            for (uint32_t k = 0; k < header->count; ++k) {
                const char* text = ElementString(array, k);
                // A null string still gets its line end, so the line number continues to match the
                // element index.
                if (text) out += text;
                out += "\r\n";
            }
        } else {
            WriteWord(out, header->elementType);
            WriteWord(out, header->count);
            for (uint32_t k = 0; k < header->count; ++k) {
                WriteWord(out, k);
                // Reading through the pointer table writes elements in index order, whatever slots
                // they occupy.
                out.append(reinterpret_cast<const char*>(array[k]), header->elementSize);
            }
            WriteWord(out, kEndMarker);
        }
    } catch (const std::exception&) {  // out of memory for the file image
        ReportRuntimeError(kErrorArrayNoMemory);
        return;
    }
    // The size is passed on as an int, so it is checked before the cast.
    if (out.size() > 0x7FFFFFFFu || !CoreWriteFile(path, out.data(), static_cast<int>(out.size()))) {
        ReportRuntimeError(kErrorArrayFileNotCreated);
    }
}

namespace {

// The array from the file's bytes; the name was taken by the media-file path.
void LoadArrayFromMedia(vantor::core::MediaFile& file, DynamicArray array) {
    if (!array) return;
    DynamicArrayHeader* header = ArrayHeader(array);
    if (header->elementType >= kFirstUnsaveableType) {
        ReportRuntimeError(kErrorTypeNotSaveable);
        return;
    }
    // The file is read before the array is touched, so a failure here leaves its contents as they
    // were.
    if (!file.NameFits() || !file.Read(kMaxArrayFileBytes)) {
        ReportRuntimeError(kErrorArrayFileNotOpened);
        return;
    }
    const unsigned char* bytes = file.Data();
    const size_t size = file.Size();
    if (header->elementType == kStringElement) {
        LoadStrings(array, bytes, size);
    } else {
        std::vector<ArrayFileRecord> records;
        switch (ReadArrayFile(vantor::platform::ByteReader(bytes, size), header->elementType, header->count,
                              header->elementSize, records)) {
            case ArrayFileResult::Damaged: ReportRuntimeError(kErrorArrayFileNotOpened); break;
            // A file for a different array is skipped without an error, and the array keeps its
            // contents.
            case ArrayFileResult::OtherArray: break;
            case ArrayFileResult::Records:
                // Cleared only once the records have been accepted; elements with no record end up
                // as 0.
                std::memset(ArrayData(array), 0, size_t(header->count) * header->elementSize);
                for (const ArrayFileRecord& record : records)
                    std::memcpy(array[record.index], record.bytes, header->elementSize);
                break;
        }
    }
}

}  // namespace

void LoadArrayFromFile(const char* path, DynamicArray array) {
    vantor::core::MediaFile file(path, nullptr);
    LoadArrayFromMedia(file, array);
}

// Differs from LoadArrayFromFile only in giving MediaFile the core record instead of null.
void LoadArrayWithHooks(const char* path, DynamicArray array) {
    vantor::core::MediaFile file(path, GetCoreRecord());
    LoadArrayFromMedia(file, array);
}

void ListFirst(DynamicArray array) {
    if (array) SetCurrent(array, 0);
}

// On an empty list this stores -1, which ListIndexValid rejects.
void ListLast(DynamicArray array) {
    if (array) SetCurrent(array, int64_t(ArrayHeader(array)->count) - 1);
}

void ListNext(DynamicArray array) {
    if (!array) return;
    int64_t next = int64_t(Current(array)) + 1;
    int64_t count = ArrayHeader(array)->count;
    // The position may rest one past the end: with 3 elements it goes 2, 3, 3. A loop using
    // ListIndexValid therefore terminates.
    SetCurrent(array, next > count ? count : next);
}

void ListPrevious(DynamicArray array) {
    if (array) SetCurrent(array, int64_t(Current(array)) - 1);
}

int ListIndexValid(DynamicArray array) {
    if (!array) return 0;
    const DynamicArrayHeader* header = ArrayHeader(array);
    // One unsigned comparison rejects both ends: the position equal to count, and -1, which is
    // stored as 0xFFFFFFFF.
    return header->currentIndex < header->count ? 1 : 0;
}

int ListLastIndex(DynamicArray array) {
    if (!array) return 0;
    // An empty list gives -1 through unsigned wraparound, whereas a null handle gives 0.
    return static_cast<int>(ArrayHeader(array)->count - 1);
}

DynamicArray ListAddOne(DynamicArray array) { return ListAddMany(array, 1); }

DynamicArray ListAppend(DynamicArray array) { return ListAddOne(array); }

DynamicArray ListAddMany(DynamicArray array, int n) {
    if (!array) return nullptr;
    if (!IsList(array)) return array;
    if (n <= 0) n = 1;
    uint32_t oldCount = ArrayHeader(array)->count;
    DynamicArray grown = GrowArray(array, n);
    if (grown == array) return array;
    // Both branches select the first new element: adding 3 to a list of 5 sets the position to 5.
    SetCurrent(grown, n == 1 ? int64_t(ArrayHeader(grown)->count) - 1 : int64_t(oldCount));
    return grown;
}

DynamicArray ListInsertFirst(DynamicArray array) { return ListInsertManyFirst(array, 1); }

DynamicArray ListInsertManyFirst(DynamicArray array, int n) {
    if (!array) return nullptr;
    if (!IsList(array)) return array;
    if (n <= 0) n = 1;
    uint32_t oldCount = ArrayHeader(array)->count;
    DynamicArray grown = GrowArray(array, n);
    if (grown == array) return array;
    // The new slots were added at the end; rotating their pointers to the front renumbers the
    // elements without moving data.
    MovePointersToFront(grown, 0, oldCount, static_cast<uint32_t>(n));
    SetCurrent(grown, 0);
    return grown;
}

DynamicArray ListInsertAt(DynamicArray array, int index) {
    if (!array) return nullptr;
    if (!IsList(array)) return array;
    uint32_t oldCount = ArrayHeader(array)->count;
    // An index equal to the count is refused, so this cannot append, and an empty list has no
    // valid index.
    if (index < 0 || uint32_t(index) >= oldCount) {
        ReportRuntimeError(kErrorIndexOutsideList);
        return array;
    }
    DynamicArray grown = GrowArray(array, 1);
    if (grown == array) return array;
    // Inserting at 1 in A B C first gives A B C x, then A x B C.
    MovePointersToFront(grown, static_cast<uint32_t>(index), oldCount, 1);
    SetCurrent(grown, index);
    return grown;
}

// Deletes in place, keeping the block at its allocated size. Example: the table holds slots 3 0 1
// 2 and index 1 is deleted. Slot 0 goes, the table becomes 3 1 2 and then 2 0 1, and the data of
// slots 1 to 3 moves down one.
void ListDeleteAt(DynamicArray array, int index) {
    if (!array || !IsList(array)) return;
    DynamicArrayHeader* header = ArrayHeader(array);
    uint32_t count = header->count;
    if (count == 0) return;
    if (index < 0 || uint32_t(index) >= count) {
        ReportRuntimeError(kErrorIndexOutsideList);
        return;
    }
    size_t size = header->elementSize;
    unsigned char* oldData = ArrayData(array);
    // Slot numbers are kept in the pointer table itself while the data moves; no
    // allocation needed.
    for (uint32_t k = 0; k < count; ++k) SetSlotWord(array, k, SlotOf(array, array[k]));
    uintptr_t removed = SlotWord(array, uint32_t(index));
    std::memmove(array + index, array + index + 1, (count - 1 - uint32_t(index)) * sizeof(unsigned char*));
    uint32_t remaining = count - 1;
    for (uint32_t k = 0; k < remaining; ++k) {
        uintptr_t slot = SlotWord(array, k);
        // Slots above the removed one move down by one, so the table again holds each number from
        // 0 to remaining - 1 once.
        if (slot > removed) SetSlotWord(array, k, slot - 1);
    }
    if (size && removed + 1 < count) {
        std::memmove(oldData + removed * size, oldData + (removed + 1) * size, (count - 1 - removed) * size);
    }
    // Must precede the calls below, which derive their offsets from it. Going from 4 to 3 elements
    // with 8-byte pointers, the data start moves from 96 to 88, which is why the data is shifted a
    // second time.
    header->count = remaining;
    unsigned char* newData = ArrayData(array);
    if (size && remaining) std::memmove(newData, oldData, size_t(remaining) * size);
    unsigned char* inUse = ArrayInUse(array);
    for (uint32_t k = 0; k < remaining; ++k) {
        // The entries turn from slot numbers back into pointers, now relative to the new data
        // start.
        array[k] = newData + SlotWord(array, k) * size;
        inUse[k] = 1;
    }
    // Deleting at the end leaves the position on the new last element, or at -1 when nothing
    // remains.
    if (int64_t(Current(array)) >= int64_t(remaining)) SetCurrent(array, int64_t(remaining) - 1);
}

// A position outside a non-empty list is reported as error 52 by ListDeleteAt. After a deletion in
// the middle, the position names the element that followed.
void ListDeleteCurrent(DynamicArray array) {
    if (array && ArrayHeader(array)->count > 0) ListDeleteAt(array, Current(array));
}

void ListDeleteFirst(DynamicArray array) {
    if (!array || !IsList(array)) return;
    if (ArrayHeader(array)->count == 0) return;
    ListDeleteAt(array, 0);
    SetCurrent(array, 0);
}

void ListDeleteLast(DynamicArray array) {
    if (!array || !IsList(array)) return;
    uint32_t count = ArrayHeader(array)->count;
    if (count == 0) return;
    ListDeleteAt(array, static_cast<int>(count - 1));
    // count is the value before the deletion, so count - 2 is the new last index; removing the
    // only element gives -1.
    SetCurrent(array, int64_t(count) - 2);
}

void ListEmpty(DynamicArray array) {
    if (!array || !IsList(array)) return;
    DynamicArrayHeader* header = ArrayHeader(array);
    uint32_t count = header->count;
    // The three clears come before the count is reset, because the addresses and lengths depend on
    // it.
    std::memset(ArrayData(array), 0, size_t(count) * header->elementSize);
    std::memset(ArrayInUse(array), 0, count);
    std::memset(array, 0, size_t(count) * sizeof(unsigned char*));
    header->count = 0;
    header->currentIndex = 0;
}
