/*
 * Checks the dynamic arrays: making and re-dimensioning them, walking and editing them as lists,
 * and saving and loading them. An array is a table of pointers to slots in one data area, and list
 * insertions rearrange the pointers, so an element's position and its slot can differ. Calls that
 * may move the array return the one to use from then on, so the tests store the result. The
 * fixture's List and Values build and read arrays, ExpectSound checks the pointers against the
 * data area, and failures arrive in errorWord.
 */
#include "runtime/support/arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/support/media_files.h"
#include "tests/support/long_paths.h"

// The out-of-memory case asks for terabytes; the sanitizer build must answer with null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;
using namespace vantor::support;

// A type code is the element size times 10 plus the type: 41 is 4 bytes of type 1, 49 is 4 bytes
// of type 9, and 100000001 is 10,000,000 bytes of type 1.
constexpr int kIntCode = 41;     // 4-byte elements of type 1
constexpr int kStringCode = 42;  // string elements

// Gives each test an error word and a temporary folder of its own, with helpers that read and
// write elements through the pointer table.
class DynamicArrays : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::core::SetErrorHandler(&errorWord);
        std::string pattern = vantor::platform::TemporaryRoot() + "/vantor-arrays-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and
        // afterwards pattern is the name of the new folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        fs::remove_all(folder);
        // The core record is shared by the whole process, and the media test points it at a folder
        // that has just been removed.
        GetCoreRecord()->mediaFolder[0] = 0;
    }

    static int& At(DynamicArray array, uint32_t k) { return *reinterpret_cast<int*>(array[k]); }
    // Reads through the pointers, so the result is in list order whatever slots the elements lie
    // in.
    static std::vector<int> Values(DynamicArray array) {
        std::vector<int> values;
        for (uint32_t k = 0; k < ArrayHeader(array)->count; ++k) values.push_back(At(array, k));
        return values;
    }
    static DynamicArray List(const std::vector<int>& values) {
        // DimArray takes the highest index and not the count: three values ask for 2. The vector
        // must hold at least one value, since an empty one would ask for -1.
        DynamicArray array = DimArray(nullptr, kIntCode, int(values.size()) - 1);
        for (size_t k = 0; k < values.size(); ++k) At(array, uint32_t(k)) = values[k];
        return array;
    }
    // Every pointer lies on its own slot of the contiguous data area; in-use bytes are 1.
    static void ExpectSound(DynamicArray array) {
        const DynamicArrayHeader* header = ArrayHeader(array);
        unsigned char* data = ArrayData(array);
        // The data area starts on an 8-byte boundary, so elements that hold pointers are aligned
        // too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        std::set<unsigned char*> seen;
        for (uint32_t k = 0; k < header->count; ++k) {
            ASSERT_GE(array[k], data);
            // The bound uses the present count, so after a deletion no pointer may still lead to a
            // slot beyond the shrunken area.
            ASSERT_LT(array[k], data + size_t(header->count) * header->elementSize);
            EXPECT_EQ((array[k] - data) % header->elementSize, 0);
            // The insert fails if two positions share a slot, which would make writing one element
            // change the other.
            EXPECT_TRUE(seen.insert(array[k]).second);
            EXPECT_EQ(ArrayInUse(array)[k], 1);
        }
    }
    std::string Path(const char* name) const { return folder + "/" + name; }
    static void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a test loads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static std::vector<unsigned char> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Replaces the string held by an element: the new copy is made first, then the old one is
    // freed, and null just leaves the element empty. The pointer goes in and out by memcpy because
    // a slot is plain bytes.
    static void PutString(DynamicArray array, uint32_t k, const char* text) {
        char* copy = nullptr;
        if (text) {
            AllocOrFreeString(&copy, int(std::strlen(text) + 1));
            std::strcpy(copy, text);
        }
        char* old;
        std::memcpy(&old, array[k], sizeof old);
        if (old) AllocOrFreeString(&old, 0);
        std::memcpy(array[k], &copy, sizeof copy);
    }
    static std::string GetString(DynamicArray array, uint32_t k) {
        char* text;
        std::memcpy(&text, array[k], sizeof text);
        // A null pointer gets a text of its own, so the tests can tell it from an empty string.
        return text ? text : "(null)";
    }
    // Frees the strings one by one before the array goes, since their only pointers lie in its
    // slots.
    static void FreeStrings(DynamicArray array) {
        for (uint32_t k = 0; k < ArrayHeader(array)->count; ++k) PutString(array, k, nullptr);
        FreeArray(array);
    }

    int errorWord = 0;
    std::string folder;
};

TEST_F(DynamicArrays, DimensionsProductsAndLayout) {
    struct Case {
        int d1, d2, d3;
        // The dimensions are highest indexes, and the products build up from them: {2, 3} makes 3
        // x 4, so the products are 3 and 12 and the count is 12. A dimension given as 0 after the
        // first is unused and leaves its product 0.
        uint32_t count, p1, p2, p3;
    } cases[] = {{9, 0, 0, 10, 10, 0, 0}, {2, 3, 0, 12, 3, 12, 0}, {1, 1, 1, 8, 2, 4, 8}, {0, 0, 0, 1, 1, 0, 0}};
    for (const Case& c : cases) {
        DynamicArray array = DimArray(nullptr, kIntCode, c.d1, c.d2, c.d3);
        ASSERT_NE(array, nullptr);
        const DynamicArrayHeader* header = ArrayHeader(array);
        EXPECT_EQ(header->count, c.count);
        EXPECT_EQ(header->products[0], c.p1);
        EXPECT_EQ(header->products[1], c.p2);
        EXPECT_EQ(header->products[2], c.p3);
        EXPECT_EQ(header->products[3], 0u);
        EXPECT_EQ(header->elementSize, 4u);
        EXPECT_EQ(header->elementType, 1u);
        EXPECT_EQ(header->currentIndex, 0u);
        for (uint32_t k = 0; k < header->count; ++k) {
            // In a new array position and slot agree, so the pointers lie 4 bytes apart in order.
            EXPECT_EQ(array[k], ArrayData(array) + 4 * k);
            EXPECT_EQ(At(array, k), 0);
        }
        ExpectSound(array);
        FreeArray(array);
    }
    EXPECT_EQ(errorWord, 0);
    FreeArray(nullptr);
    // UndimArray answers null, so assigning its result leaves no pointer to the freed array.
    EXPECT_EQ(UndimArray(List({1})), nullptr);
}

// A negative type code read unsigned asks for elements of hundreds of megabytes: refused.
TEST_F(DynamicArrays, NegativeTypeCodesAreRefused) {
    // INT32_MIN read unsigned gives elements of 214,748,364 bytes. Four of them take 858,993,456,
    // which is under 2^31 - 1, so a limit on the total alone would let this code through.
    for (int code : {-1, -10, -41, INT32_MIN}) {
        SCOPED_TRACE(code);
        errorWord = 0;
        EXPECT_EQ(DimArray(nullptr, code, 3), nullptr);
        EXPECT_EQ(errorWord, kErrorArrayTooLarge);
        errorWord = 0;
        EXPECT_EQ(DimOrRedimArray(nullptr, code, 3), nullptr);
        EXPECT_EQ(errorWord, kErrorArrayTooLarge);
        DynamicArray old = List({1, 2});
        errorWord = 0;
        // DimArray answers null on failure, but here the caller's array comes back, so storing the
        // result does not lose it.
        EXPECT_EQ(DimOrRedimArray(old, code, 3), old);  // the old array stays
        EXPECT_EQ(Values(old), (std::vector<int>{1, 2}));
        FreeArray(old);
    }
}

// Whatever the code and the dimensions, an array's elements take at most 2^31 - 1 bytes, all
// a 32-bit program could address; larger ones are refused before anything is asked for.
TEST_F(DynamicArrays, ArraysOfMoreThanTwoGigabytesAreRefused) {
    struct Case {
        int code, d1, d2;
    } cases[] = {
        {INT32_MAX, 10, 0},   // 11 elements of 214,748,364 bytes
        {1000000001, 21, 0},  // 22 elements of 100,000,000 bytes
        {1000000001, 4, 4},   // 25 of them in two dimensions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errorWord = 0;
        DynamicArray array = DimArray(nullptr, c.code, c.d1, c.d2);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(errorWord, kErrorArrayTooLarge);
        // FreeArray accepts null, so this does nothing after a correct refusal.
        FreeArray(array);
    }
    // Large elements in a small number are still made.
    errorWord = 0;
    DynamicArray big = DimArray(nullptr, 100000001, 3);  // 4 elements of 10,000,000 bytes
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(ArrayHeader(big)->elementSize, 10000000u);
    EXPECT_EQ(errorWord, 0);
    FreeArray(big);
}

TEST_F(DynamicArrays, TooLargeAndOutOfMemoryAreReported) {
    // 65536 x 65536 would wrap to 0 in 32 bits and pass as an empty array, so the product has to
    // be checked in a wider type.
    EXPECT_EQ(DimArray(nullptr, kIntCode, 65535, 65535), nullptr);  // 2^32 elements
    EXPECT_EQ(errorWord, kErrorArrayTooLarge);
    errorWord = 0;
    EXPECT_EQ(DimArray(nullptr, kIntCode, -1), nullptr);  // -1 + 1 read unsigned: 2^32
    EXPECT_EQ(errorWord, kErrorArrayTooLarge);
    errorWord = 0;
    EXPECT_EQ(CreateArray(0xFFFFFFFFu, 0xFFFFFFFFu, 1), nullptr);
    EXPECT_EQ(errorWord, kErrorArrayTooLarge);
    errorWord = 0;
    // 2^20 x 2^22 = 2^42 bytes. CreateArray called directly does not refuse this as too large, so
    // the request reaches the allocator and fails there, with the other error number.
    EXPECT_EQ(CreateArray(1u << 20, 1u << 22, 1), nullptr);  // 4 TiB
    EXPECT_EQ(errorWord, kErrorArrayNoMemory);

    // A failed growth keeps the list as it was.
    DynamicArray list = List({1, 2, 3});
    errorWord = 0;
    // Both a negative count and one too large answer with the same list, so a caller that stores
    // the result keeps its data.
    EXPECT_EQ(GrowArray(list, -1), list);
    EXPECT_EQ(GrowArray(list, 0x7FFFFFFF), list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    FreeArray(list);
}

TEST_F(DynamicArrays, RedimKeepsTheOverlap) {
    DynamicArray ten = List({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The old array is used up by a successful call: only the returned one may be used or freed
    // afterwards.
    DynamicArray five = RedimArray(ten, kIntCode, 4);
    EXPECT_EQ(Values(five), (std::vector<int>{0, 1, 2, 3, 4}));
    DynamicArray again = RedimArray(five, kIntCode, 9);
    // The elements cut off by the first call do not come back; new positions are zeroed.
    EXPECT_EQ(Values(again), (std::vector<int>{0, 1, 2, 3, 4, 0, 0, 0, 0, 0}));
    // A different element type is not re-dimensioned.
    EXPECT_EQ(RedimArray(again, 81, 3), again);
    EXPECT_EQ(RedimArray(nullptr, kIntCode, 3), nullptr);

    // 3 x 4 to 4 x 3: element (i, j) = i + j * 3 before, i + j * 4 after.
    DynamicArray grid = DimArray(nullptr, kIntCode, 2, 3);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) At(grid, uint32_t(i + j * 3)) = 10 * i + j + 1;
    // Highest indexes 3 and 2 make 4 x 3. Elements keep their coordinates and not their place: (2,
    // 1) holds 22 and goes from 2 + 1 * 3 = 5 to 2 + 1 * 4 = 6. Column j = 3 is dropped, and row i
    // = 3 is new and zero.
    DynamicArray reshaped = RedimArray(grid, kIntCode, 3, 2);
    ASSERT_EQ(ArrayHeader(reshaped)->count, 12u);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) {
            int expected = (i < 3 && j < 4) ? 10 * i + j + 1 : 0;
            EXPECT_EQ(At(reshaped, uint32_t(i + j * 4)), expected) << i << "," << j;
        }
    }
    FreeArray(reshaped);

    // A list grown past its dimensions keeps all of its elements.
    DynamicArray list = ListAddOne(List({1, 2}));
    At(list, 2) = 3;
    // The list has 3 elements but was dimensioned for 2, so the copy has to go by the count and
    // not by the dimensions.
    DynamicArray bigger = DimOrRedimArray(list, kIntCode, 5);
    EXPECT_EQ(Values(bigger), (std::vector<int>{1, 2, 3, 0, 0, 0}));
    FreeArray(bigger);
    DynamicArray fresh = DimOrRedimArray(nullptr, kIntCode, 1);
    EXPECT_EQ(ArrayHeader(fresh)->count, 2u);
    // A failing re-dimension leaves the old array in place.
    EXPECT_EQ(DimOrRedimArray(fresh, kIntCode, 65535, 65535), fresh);
    FreeArray(fresh);
    FreeArray(again);
}

TEST_F(DynamicArrays, GrowKeepsOrderAndHeader) {
    DynamicArray list = List({5, 6, 7});
    // The new element gets the last slot and its pointer goes to the front, so position 0 now
    // leads to slot 3.
    list = ListInsertFirst(list);
    At(list, 0) = 4;
    ArrayHeader(list)->kept = 99;
    unsigned char* oldSlot = list[1];
    // Growing may move the whole array, so the slot is remembered as an offset into the data area
    // and not as an address.
    size_t slotOffset = size_t(oldSlot - ArrayData(list));
    DynamicArray grown = GrowArray(list, 2);
    ASSERT_NE(grown, nullptr);
    const DynamicArrayHeader* header = ArrayHeader(grown);
    EXPECT_EQ(header->count, 6u);
    // Growing raises the count but leaves the dimensions alone: 3 elements were dimensioned, one
    // was inserted and two were added, and products[0] still says 3.
    EXPECT_EQ(header->products[0], 3u);
    // The kept field has to survive the move to a larger array, just as the elements do.
    EXPECT_EQ(header->kept, 99u);
    EXPECT_EQ(header->currentIndex, 0u);
    EXPECT_EQ(Values(grown), (std::vector<int>{4, 5, 6, 7, 0, 0}));
    EXPECT_EQ(size_t(grown[1] - ArrayData(grown)), slotOffset);
    ExpectSound(grown);
    FreeArray(grown);
}

TEST_F(DynamicArrays, ListWalk) {
    DynamicArray list = List({1, 2, 3});
    ListLast(list);
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 2u);
    ListNext(list);
    ListNext(list);
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 3u);  // stops one past the last
    // The walk may rest one place beyond either end; only 0 to count - 1 is valid.
    EXPECT_EQ(ListIndexValid(list), 0);
    ListFirst(list);
    EXPECT_EQ(ListIndexValid(list), 1);
    ListPrevious(list);
    // The index is stored unsigned, so one before the first is 0xFFFFFFFF, and the next step
    // forward has to bring it back to 0.
    EXPECT_EQ(int(ArrayHeader(list)->currentIndex), -1);
    EXPECT_EQ(ListIndexValid(list), 0);
    ListNext(list);
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 0u);
    EXPECT_EQ(ListLastIndex(list), 2);
    // A null array answers 0, the same as a list of one element; ListIndexValid is what tells them
    // apart.
    EXPECT_EQ(ListLastIndex(nullptr), 0);
    EXPECT_EQ(ListIndexValid(nullptr), 0);
    ListFirst(nullptr);
    ListNext(nullptr);
    FreeArray(list);
}

TEST_F(DynamicArrays, ListInsertions) {
    DynamicArray list = List({1, 2, 3});
    list = ListAddOne(list);
    At(list, 3) = 4;
    // Every insertion makes its first new element the current one, here position 3.
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 3u);
    list = ListAppend(list);
    At(list, 4) = 5;
    list = ListAddMany(list, 2);
    // Five elements were there, so the first of the two new ones is at position 5.
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 5u);
    list = ListAddMany(list, 0);  // counts as one
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));

    list = ListInsertFirst(list);
    At(list, 0) = -1;
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 0u);
    list = ListInsertManyFirst(list, 2);
    At(list, 0) = -3;
    At(list, 1) = -2;
    // The new element goes before the one at position 4, so the 2 that was there moves to 5.
    list = ListInsertAt(list, 4);
    At(list, 4) = 100;
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 4u);
    EXPECT_EQ(Values(list), (std::vector<int>{-3, -2, -1, 1, 100, 2, 3, 4, 5, 0, 0, 0}));
    ExpectSound(list);

    errorWord = 0;
    // An index equal to the count is refused, so adding at the end is left to ListAddOne,
    // ListAppend and ListAddMany.
    DynamicArray same = ListInsertAt(list, int(ArrayHeader(list)->count));
    EXPECT_EQ(same, list);
    EXPECT_EQ(errorWord, kErrorIndexOutsideList);
    errorWord = 0;
    EXPECT_EQ(ListInsertAt(list, -1), list);
    EXPECT_EQ(errorWord, kErrorIndexOutsideList);
    EXPECT_EQ(ListAddOne(nullptr), nullptr);
    EXPECT_EQ(ListInsertFirst(nullptr), nullptr);
    FreeArray(list);
}

TEST_F(DynamicArrays, ListDeletions) {
    DynamicArray list = List({10, 20, 30, 40, 50});
    list = ListInsertFirst(list);  // pointer order now differs from slot order
    At(list, 0) = 5;
    // The 5 lies in the last slot, 5, and the 20 in slot 1. With only five slots left after the
    // deletion, the 5 has to move down into a slot that remains, which ExpectSound confirms.
    ListDeleteAt(list, 2);
    EXPECT_EQ(Values(list), (std::vector<int>{5, 10, 30, 40, 50}));
    ExpectSound(list);

    // Position 4 is deleted and four elements remain, so the current index becomes 3.
    ListLast(list);
    ListDeleteCurrent(list);  // deleting the last position moves to the new last element
    EXPECT_EQ(Values(list), (std::vector<int>{5, 10, 30, 40}));
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 3u);
    ListDeleteFirst(list);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 30, 40}));
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 0u);
    ListDeleteLast(list);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 30}));
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 1u);
    ExpectSound(list);

    errorWord = 0;
    // With two elements left, index 2 is the first one outside; the error leaves the list as it
    // is.
    ListDeleteAt(list, 2);
    EXPECT_EQ(errorWord, kErrorIndexOutsideList);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 30}));

    // Grows correctly after shrinking in place.
    list = ListAddOne(list);
    At(list, 2) = 70;
    EXPECT_EQ(Values(list), (std::vector<int>{10, 30, 70}));
    ExpectSound(list);

    // An emptied list is still an array that can be added to, unlike the null that UndimArray
    // answers.
    ListEmpty(list);
    EXPECT_EQ(ArrayHeader(list)->count, 0u);
    EXPECT_EQ(ArrayHeader(list)->currentIndex, 0u);
    errorWord = 0;
    ListDeleteAt(list, 0);  // nothing to delete, nothing reported
    ListDeleteLast(list);
    EXPECT_EQ(errorWord, 0);
    list = ListAddOne(list);
    EXPECT_EQ(Values(list), (std::vector<int>{0}));
    ListDeleteAt(nullptr, 0);
    FreeArray(list);
}

TEST_F(DynamicArrays, ListOperationsRefuseGrids) {
    // Two dimensions make a grid. Moving its pointers would break the link between coordinates and
    // positions, so the list commands report and leave all 9 elements alone.
    DynamicArray grid = DimArray(nullptr, kIntCode, 2, 2);
    At(grid, 4) = 7;
    EXPECT_EQ(ListAddOne(grid), grid);
    EXPECT_EQ(errorWord, kErrorNotAList);
    errorWord = 0;
    ListDeleteAt(grid, 0);
    EXPECT_EQ(errorWord, kErrorNotAList);
    errorWord = 0;
    ListEmpty(grid);
    EXPECT_EQ(errorWord, kErrorNotAList);
    EXPECT_EQ(ArrayHeader(grid)->count, 9u);
    EXPECT_EQ(At(grid, 4), 7);
    FreeArray(grid);

    // An element one byte over the limit makes the array no list either, even with a single
    // dimension.
    DynamicArray wide = CreateArray(2, kMaxListElementSize + 1, 1);
    errorWord = 0;
    EXPECT_EQ(ListInsertFirst(wide), wide);
    EXPECT_EQ(errorWord, kErrorNotAList);
    FreeArray(wide);
}

TEST_F(DynamicArrays, ClearElementsBySlot) {
    DynamicArray list = List({1, 2, 3, 4});
    list = ListInsertFirst(list);  // slot 4 now at position 0
    At(list, 0) = 9;
    // The range names slots, not positions: slot 3 holds the 4 at the end and slot 4 the 9 at the
    // front, so both ends of the list become 0.
    ClearArrayElements(list, 3, 10);  // clamped to the slots that exist
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 0}));
    ClearArrayElements(list, -1, 2);
    ClearArrayElements(list, 0, 1);
    // The last argument is a count and not an end index: clearing 1 from slot 0 removes the 1 but
    // leaves the 2 in slot 1.
    EXPECT_EQ(Values(list), (std::vector<int>{0, 0, 2, 3, 0}));
    ClearArrayElements(nullptr, 0, 1);
    FreeArray(list);
}

TEST_F(DynamicArrays, BinaryFileExactBytesAndRoundTrip) {
    // The last value has four different bytes, so the bytes below also fix their order: 0x01020304
    // is stored as 4, 3, 2, 1.
    DynamicArray list = List({7, -1, 0x01020304});
    std::string path = Path("numbers.arr");
    SaveArrayToFile(path.c_str(), list);
    const std::vector<unsigned char> expected = {
        1,    0,    0,    0,    3,    0,    0,    0,     // type, count
        0,    0,    0,    0,    7,    0,    0,    0,     // record 0
        1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,  // record 1
        2,    0,    0,    0,    4,    3,    2,    1,     // record 2
        0xFF, 0xFF, 0xFF, 0xFF,                          // end marker
    };
    EXPECT_EQ(ReadBytes(path), expected);

    // Loading does not resize, so the array has to be made with the file's count beforehand.
    DynamicArray loaded = List({9, 9, 9});
    LoadArrayFromFile(path.c_str(), loaded);
    EXPECT_EQ(Values(loaded), (std::vector<int>{7, -1, 0x01020304}));
    EXPECT_EQ(errorWord, 0);

    // Records are written in list order.
    list = ListInsertFirst(list);
    At(list, 0) = 42;
    SaveArrayToFile(path.c_str(), list);
    std::vector<unsigned char> bytes = ReadBytes(path);
    // 8 bytes of header, four records of 8 and the end marker of 4 make 44.
    ASSERT_EQ(bytes.size(), 8u + 4 * 8 + 4);
    EXPECT_EQ(bytes[4], 4);
    // The first record's value starts at 8 + 4 = 12. It is the 42 from the front of the list,
    // although that element lies in the last slot.
    EXPECT_EQ(bytes[12], 42);

    // A count that differs loads nothing and reports nothing.
    LoadArrayFromFile(path.c_str(), loaded);
    EXPECT_EQ(Values(loaded), (std::vector<int>{7, -1, 0x01020304}));
    EXPECT_EQ(errorWord, 0);
    FreeArray(list);
    FreeArray(loaded);
}

TEST_F(DynamicArrays, BinaryFileWithSomeRecordsZeroesTheRest) {
    std::string path = Path("partial.arr");
    WriteBytes(path, {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0});  // no end marker: file end
    DynamicArray list = List({1, 2, 3});
    LoadArrayFromFile(path.c_str(), list);
    // Only record 2 is in the file, with the value 5; positions without a record become 0 and do
    // not keep their old values.
    EXPECT_EQ(Values(list), (std::vector<int>{0, 0, 5}));
    WriteBytes(path, {1, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB});  // bytes after the marker
    LoadArrayFromFile(path.c_str(), list);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(errorWord, 0);
    FreeArray(list);
}

TEST_F(DynamicArrays, DamagedBinaryFilesAreRefusedAndChangeNothing) {
    // Type 1 and count 3 match the array in every case, so a refusal can only come from the tail
    // that follows.
    const std::vector<unsigned char> header = {1, 0, 0, 0, 3, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<unsigned char> tail;
        bool withHeader;
    } cases[] = {
        {"record outside the array", {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 9}, true},
        {"huge record index", {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, true},
        {"short record", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0}, true},
        {"short index", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, true},
        {"truncated header", {1, 0, 0, 0, 3}, false},
        {"empty file", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = c.withHeader ? header : std::vector<unsigned char>{};
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        std::string path = Path("bad.arr");
        WriteBytes(path, bytes);
        DynamicArray list = List({1, 2, 3});
        errorWord = 0;
        LoadArrayFromFile(path.c_str(), list);
        // A damaged file reports the same error as one that cannot be opened.
        EXPECT_EQ(errorWord, kErrorArrayFileNotOpened);
        // Positions without a record would have become 0, so the 2 and 3 still in place show that
        // the file's good first record was not applied either.
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
        FreeArray(list);
    }
}

TEST_F(DynamicArrays, FileErrors) {
    DynamicArray list = List({1});
    LoadArrayFromFile(Path("missing.arr").c_str(), list);
    EXPECT_EQ(errorWord, kErrorArrayFileNotOpened);
    errorWord = 0;
    // Saving does not create missing folders.
    SaveArrayToFile(Path("no/such/folder/a.arr").c_str(), list);
    EXPECT_EQ(errorWord, kErrorArrayFileNotCreated);
    FreeArray(list);

    DynamicArray odd = DimArray(nullptr, 49, 1);  // type 9
    errorWord = 0;
    SaveArrayToFile(Path("odd.arr").c_str(), odd);
    EXPECT_EQ(errorWord, kErrorTypeNotSaveable);
    // The type is checked before the file is created, so a refused save leaves no empty file
    // behind.
    EXPECT_FALSE(fs::exists(Path("odd.arr")));
    errorWord = 0;
    LoadArrayFromFile(Path("odd.arr").c_str(), odd);
    // The file does not exist, yet the type is what gets reported, so loading checks that first as
    // well.
    EXPECT_EQ(errorWord, kErrorTypeNotSaveable);
    FreeArray(odd);
    // A null array has to be accepted by both calls without a crash.
    SaveArrayToFile(Path("null.arr").c_str(), nullptr);
    LoadArrayFromFile(Path("null.arr").c_str(), nullptr);
}

TEST_F(DynamicArrays, StringFileExactBytesAndLoad) {
    DynamicArray names = DimArray(nullptr, kStringCode, 2);
    EXPECT_EQ(ArrayHeader(names)->elementSize, sizeof(char*));  // widened to hold a pointer
    PutString(names, 0, "alpha");
    PutString(names, 2, "gamma");
    std::string path = Path("names.txt");
    SaveArrayToFile(path.c_str(), names);
    // Element 1 was never given a string and is written as an empty line, so the later lines keep
    // their positions.
    std::string text = "alpha\r\n\r\ngamma\r\n";
    EXPECT_EQ(ReadBytes(path), std::vector<unsigned char>(text.begin(), text.end()));

    // Four elements for a file of three lines: unlike the binary form, a text file may differ from
    // the array in its count.
    DynamicArray loaded = DimArray(nullptr, kStringCode, 3);
    PutString(loaded, 3, "kept");
    LoadArrayFromFile(path.c_str(), loaded);
    EXPECT_EQ(GetString(loaded, 0), "alpha");
    // The null element comes back as an empty string, so the file does not keep the difference
    // between the two.
    EXPECT_EQ(GetString(loaded, 1), "");
    EXPECT_EQ(GetString(loaded, 2), "gamma");
    EXPECT_EQ(GetString(loaded, 3), "kept");  // beyond the last line

    // A zero byte ends a line, the file end ends the last; lines beyond the count are ignored.
    WriteBytes(path, {'a', 0, 'b', '\r', 'c', '\r', '\n', 'd', '\r', '\n', 'e', '\r', '\n', 'f'});
    LoadArrayFromFile(path.c_str(), loaded);
    EXPECT_EQ(GetString(loaded, 0), "a");
    // A carriage return ends a line only when a line feed follows; alone, it stays in the text.
    EXPECT_EQ(GetString(loaded, 1), "b\rc");
    EXPECT_EQ(GetString(loaded, 2), "d");
    // "e" is the fourth and last line that fits, and the "f" after it is dropped without an error.
    EXPECT_EQ(GetString(loaded, 3), "e");
    EXPECT_EQ(errorWord, 0);
    FreeStrings(names);
    FreeStrings(loaded);
}

TEST_F(DynamicArrays, LoadThroughTheMediaHooks) {
    CoreRecord* record = GetCoreRecord();
    // LoadArrayWithHooks goes through services held in the core record, so they have to be
    // installed before the call.
    vantor::support::InstallMediaServices(record);
    std::strcpy(record->mediaFolder, folder.c_str());
    fs::create_directories(folder + "/media");
    DynamicArray saved = List({3, 4});
    SaveArrayToFile((folder + "/media/pair.arr").c_str(), saved);
    DynamicArray loaded = List({0, 0});
    // The bare name is looked up in the "media" folder below mediaFolder, where the array was
    // saved by its full path.
    LoadArrayWithHooks("pair.arr", loaded);
    EXPECT_EQ(Values(loaded), (std::vector<int>{3, 4}));
    EXPECT_EQ(errorWord, 0);
    FreeArray(saved);
    FreeArray(loaded);
}

// A name of 260 characters or more is refused and loads nothing, even when its first 259
// name an array file.
TEST_F(DynamicArrays, NamesOfTheBufferLengthOrMoreAreRefused) {
    // 259 characters and the closing zero fill a buffer of 260, so this is the longest name that
    // may load.
    const std::string fits = vantor::test::PathOfLength(folder, 259, ".arr");
    DynamicArray saved = List({7, 8});
    SaveArrayToFile(fits.c_str(), saved);
    DynamicArray loaded = List({1, 2});
    LoadArrayWithHooks(fits.c_str(), loaded);
    EXPECT_EQ(Values(loaded), (std::vector<int>{7, 8}));
    EXPECT_EQ(errorWord, 0);
    // The names have 260 and 359 characters. Cut to 259, both would find the saved file and load 7
    // and 8, so the unchanged 1 and 2 below show that the name was refused and not shortened.
    for (const std::string& longer : {fits + "x", fits + std::string(100, 'x')}) {
        DynamicArray kept = List({1, 2});
        errorWord = 0;
        LoadArrayWithHooks(longer.c_str(), kept);
        EXPECT_EQ(errorWord, 105) << longer.size();
        EXPECT_EQ(Values(kept), (std::vector<int>{1, 2}));
        FreeArray(kept);
    }
    FreeArray(saved);
    FreeArray(loaded);
}

}  // namespace
