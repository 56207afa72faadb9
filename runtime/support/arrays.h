// Run-time support for arrays of up to nine dimensions, one-dimensional arrays used as lists
// with a current position, and array files.
//
// An array is one block: a header, a table of element pointers, one in-use byte per
// element, then the element data (count x element size bytes, contiguous, aligned to 8).
// The handle is the address of the pointer table. List operations reorder pointers, never
// the data; operations that grow the array return a new handle that replaces the old one.
#pragma once

#include <cstdint>

#include "runtime/support/array_limits.h"

struct DynamicArrayHeader {
    // Dimension products: P1 = E1, Pk = Pk-1 x Ek, 0 from the first missing dimension on.
    uint32_t products[9];
    uint32_t kept;  // carried along, not used by the run-time
    uint32_t count;
    uint32_t elementSize;
    uint32_t elementType;   // 0..9; 2 is a string element holding a char*
    uint32_t currentIndex;  // the list position; -1 before the first element
};
static_assert(sizeof(DynamicArrayHeader) == 56, "array header is 14 words");

using DynamicArray = unsigned char**;

namespace vantor::support {

// The header in front of the pointer table; null for a null handle.
DynamicArrayHeader* ArrayHeader(DynamicArray array);
// The first byte of the element data (slot 0) and of the in-use bytes.
unsigned char* ArrayData(DynamicArray array);
unsigned char* ArrayInUse(DynamicArray array);

}  // namespace vantor::support

// String elements always hold a full pointer, whatever smaller size is asked for. Counts
// or sizes whose block cannot be addressed report 56, a failed allocation 57; both give null.
// A negative type code is refused as too large.
DynamicArray CreateArray(uint32_t count, uint32_t elementSize, uint32_t elementType);
void FreeArray(DynamicArray array);
DynamicArray UndimArray(DynamicArray array);
DynamicArray DimArray(DynamicArray old, int typeCode, int d1, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0,
                      int d6 = 0, int d7 = 0, int d8 = 0, int d9 = 0);
DynamicArray RedimArray(DynamicArray old, int typeCode, int d1, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0,
                        int d6 = 0, int d7 = 0, int d8 = 0, int d9 = 0);
DynamicArray DimOrRedimArray(DynamicArray old, int typeCode, int d1, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0,
                             int d6 = 0, int d7 = 0, int d8 = 0, int d9 = 0);
// A new block with n more elements; on failure the old handle, unchanged.
DynamicArray GrowArray(DynamicArray array, int n);
void ClearArrayElements(DynamicArray array, int first, int n);

void SaveArrayToFile(const char* path, DynamicArray array);
void LoadArrayFromFile(const char* path, DynamicArray array);
void LoadArrayWithHooks(const char* path, DynamicArray array);

// Lists (one-dimensional arrays).
void ListFirst(DynamicArray array);
void ListLast(DynamicArray array);
void ListNext(DynamicArray array);
void ListPrevious(DynamicArray array);
int ListIndexValid(DynamicArray array);
int ListLastIndex(DynamicArray array);
DynamicArray ListAddOne(DynamicArray array);
DynamicArray ListAppend(DynamicArray array);
DynamicArray ListAddMany(DynamicArray array, int n);
DynamicArray ListInsertFirst(DynamicArray array);
DynamicArray ListInsertManyFirst(DynamicArray array, int n);
DynamicArray ListInsertAt(DynamicArray array, int index);
void ListDeleteAt(DynamicArray array, int index);
void ListDeleteCurrent(DynamicArray array);
void ListDeleteFirst(DynamicArray array);
void ListDeleteLast(DynamicArray array);
void ListEmpty(DynamicArray array);
