// Memory blocks: two fixed tables by block number (the layout GetMemoryBlockTables hands
// out), checked access, and media conversions: bitmaps and sounds through their libraries'
// data commands, images through the published image links. A header read from a block is
// checked against the block's size in 64-bit arithmetic before any medium is made.
#include "services/memblock/memblock_library.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/sound/sound_commands.h"
#include "objects/object/object_library.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/core/library_slots.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_errors.h"

namespace vantor::memblock {
namespace {

// Keeps up to 257 numbered heap buffers in two parallel tables and moves data between them and
// other media. The checked commands go through Existing and then Fits, which report the error
// themselves; the command then does nothing or returns 0. A null address is what marks a block as
// absent. Conversions from a medium fetch its data, rebuild the block through Remake, copy header
// and bytes, and give the fetched buffer back. Conversions to a medium test the recorded size
// first and then pass on a pointer into the block. Constructor belongs before the first block, and
// Destructor frees those left.
struct Tables {
    int sizes[kHighestBlock + 1] = {};
    unsigned char* addresses[kHighestBlock + 1] = {};
};

Tables tables;

// mode 1: writes the three header values, hands out a new buffer of pixels (or vertices) in
// *data and its byte count (1 with no buffer when a lock failed); any other mode frees *data.
using GetDataService = void (*)(int number, int* first, int* second, int* third, unsigned char** data, int* byteCount,
                                int mode);
// Makes the medium from the three header values and byteCount bytes of data.
using SetDataService = void (*)(int number, int first, int second, int third, const unsigned char* data, int byteCount);

// The image library's packed pixels, through its published links, in the block's int form.
void GetImagePixels(int image, int* width, int* height, int* depth, unsigned char** data, int* count, int mode) {
    // Without a published link *data stays null, which MakeFromMedium reports as a missing image.
    const auto get = vantor::core::GetImageLinks().getImageData;
    if (!get) return;
    // Takes over the caller's count so that the freeing call hands back the size together with the
    // buffer.
    DWORD w = 0, h = 0, d = 0, size = static_cast<DWORD>(*count);
    BYTE* pixels = *data;
    get(image, &w, &h, &d, &pixels, &size, mode);
    // A freeing call leaves the caller's values as they were.
    if (mode != 1) return;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *depth = static_cast<int>(d);
    *data = pixels;
    *count = static_cast<int>(size);
}

// Does nothing when the link is not published, and the calling command reports nothing either. The
// const_cast is there because the link takes a plain BYTE pointer.
void SetImagePixels(int image, int width, int height, int depth, const unsigned char* pixels, int count) {
    const auto set = vantor::core::GetImageLinks().setImageData;
    if (!set) return;
    set(image, static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(depth),
        const_cast<BYTE*>(pixels), count > 0 ? static_cast<size_t>(count) : 0);
}

// Number 0 is refused although the tables have an entry for it.
bool InRange(int block, int highest) { return block >= 1 && block <= highest; }

// Does no range check, so callers must have tested the number. An empty entry is fine, since free
// accepts null.
void Release(int block) {
    std::free(tables.addresses[block]);
    tables.addresses[block] = nullptr;
    tables.sizes[block] = 0;
}

// The block a command reads or writes: number and existence checked (with reports).
unsigned char* Existing(int block, int highest = kHighestBlock) {
    if (!InRange(block, highest)) {
        ReportRuntimeError(kErrorBlockNumber);
        return nullptr;
    }
    // Existence goes by the address alone: after DeleteMemoryBlock the size table still holds the
    // old size.
    if (!tables.addresses[block]) {
        ReportRuntimeError(kErrorBlockMissing);
        return nullptr;
    }
    return tables.addresses[block];
}

// A position where width bytes fit: 0 <= position and position + width <= size.
bool Fits(int block, int position, int width) {
    // The sum is made in 64 bits, so a position near the int limit cannot wrap to a negative
    // number. In a block of 10 bytes a width of 4 fits at position 6 (6 + 4 = 10) but not at 7.
    // The block number must have passed Existing, because the table is read unchecked.
    if (position < 0 || static_cast<long long>(position) + width > tables.sizes[block]) {
        ReportRuntimeError(kErrorPosition);
        return false;
    }
    return true;
}

// Makes block anew with size bytes (the old one released first); reports 5104 on failure.
unsigned char* Remake(int block, long long size) {
    // The old block is gone even when the new one cannot be made, so data to be copied in must
    // never come from the block being remade.
    Release(block);
    // The size table holds ints, so a larger size could not be recorded.
    if (size <= 0 || size > INT32_MAX) {
        ReportRuntimeError(kErrorNoMemory);
        return nullptr;
    }
    // calloc gives the zero-filled bytes that a new block promises.
    auto* bytes = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size), 1));
    if (!bytes) {
        ReportRuntimeError(kErrorNoMemory);
        return nullptr;
    }
    tables.addresses[block] = bytes;
    tables.sizes[block] = static_cast<int>(size);
    return bytes;
}

// memcpy because a block position need not be a multiple of 4; a cast to int* would be undefined
// there. The bytes are in the machine's own order, and GetInt reads them back the same way.
void PutInt(unsigned char* at, int value) { std::memcpy(at, &value, 4); }
int GetInt(const unsigned char* at) {
    int value;
    std::memcpy(&value, at, 4);
    return value;
}

// A mesh's vertex data as a block's three header values (format, stride, count) and bytes.
void GetMeshBytes(int mesh, int* fvf, int* stride, int* count, unsigned char** data, int* bytes, int mode) {
    DWORD f = 0, s = 0, c = 0, size = 0;
    BYTE* vertices = *data;
    vantor::objects::object::GetMeshData(mesh, &f, &s, &c, &vertices, &size, mode);
    *data = vertices;
    // Without vertices the header values stay at the caller's zeros, and MakeFromMedium sees the
    // null data.
    if (mode != 1 || !vertices) return;
    *fvf = static_cast<int>(f);
    *stride = static_cast<int>(s);
    *count = static_cast<int>(c);
    *bytes = static_cast<int>(size);
}

// A block made from a picture or a mesh: three header values, then the data.
void MakeFromMedium(int block, int number, GetDataService get, int missingError, bool image) {
    int first = 0, second = 0, third = 0, count = 0;
    unsigned char* data = nullptr;
    if (get) get(number, &first, &second, &third, &data, &count, 1);
    if (!data) {
        // For images a count of 1 without a buffer means that the lock failed, which has its own
        // error; for meshes the count is not looked at.
        ReportRuntimeError(image && count == 1 ? kErrorImageLock : missingError);
        return;
    }
    // When Remake fails the copy is skipped, but the closing call with mode 0 still runs and frees
    // the fetched buffer; an early return here would leak it. A negative count leaves the old
    // block in place.
    unsigned char* bytes = count >= 0 ? Remake(block, static_cast<long long>(kImageHeaderBytes) + count) : nullptr;
    if (bytes) {
        PutInt(bytes, first);
        PutInt(bytes + 4, second);
        PutInt(bytes + 8, third);
        // Meshes come through here as well, with the image header size. That works because both
        // headers are 12 bytes; if one changes, this function has to tell them apart.
        std::memcpy(bytes + kImageHeaderBytes, data, static_cast<size_t>(count));
    }
    get(number, &first, &second, &third, &data, &count, 0);
}

// The data bytes a picture header promises, or -1 when the header does not fit its block.
long long PictureBytes(int block) {
    const int size = tables.sizes[block];
    if (size < kImageHeaderBytes) return -1;
    const unsigned char* bytes = tables.addresses[block];
    const long long width = GetInt(bytes), height = GetInt(bytes + 4), depth = GetInt(bytes + 8);
    // The side limit also bounds the result: 16384 * 16384 * 4 is 1073741824, so the cast to int
    // in MakePictureFromBlock cannot overflow.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return -1;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return -1;
    // Rows follow each other without padding. A picture of 4 by 2 at depth 32 needs 4 * 2 * 4 = 32
    // bytes, so its block must have at least 44; in one of 43 the result is -1. Spare bytes at the
    // end are allowed and ignored.
    const long long data = width * height * (depth / 8);
    return kImageHeaderBytes + data <= size ? data : -1;
}

// Shared by bitmaps and images. The caller must have checked with Existing that the block is
// there, because the header is read through its address.
void MakePictureFromBlock(int number, int block, SetDataService set) {
    const long long data = PictureBytes(block);
    if (data < 0) {
        ReportRuntimeError(kErrorPosition);
        return;
    }
    const unsigned char* bytes = tables.addresses[block];
    if (set)
        set(number, GetInt(bytes), GetInt(bytes + 4), GetInt(bytes + 8), bytes + kImageHeaderBytes,
            static_cast<int>(data));
}

}  // namespace

// Overwrites the addresses without freeing them, so it must not run while blocks exist.
void Constructor(HMODULE) { tables = Tables{}; }
// Entry 0 is released too; it is empty, and free ignores its null address.
void Destructor() {
    for (int block = 0; block <= kHighestBlock; ++block) Release(block);
}
// Sets the pointer in vantor::core that the FTP library's handler also sets, so the latest call
// decides.
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }
void PassCoreData(CoreRecord*) {}
void RefreshD3D(int) {}

// Puts the four lifecycle functions into the memory block part of the slot table, through which
// they can then be called.
void Wire(vantor::core::LibrarySlotTable& t) {
    t.memblock.constructor = Constructor;
    t.memblock.destructor = Destructor;
    t.memblock.setErrorHandler = SetErrorHandler;
    t.memblock.passCoreData = PassCoreData;
}

}  // namespace vantor::memblock

using namespace vantor::memblock;

void CreateMemoryBlock(int block, int size) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    // Unlike the conversions, which replace an existing block, this command refuses one; it has to
    // be deleted first.
    if (tables.addresses[block]) return ReportRuntimeError(kErrorBlockExists);
    if (size <= 0) return ReportRuntimeError(kErrorBlockSize);
    Remake(block, size);
}

// Deleting a block that is not there is reported as 5103, so a program should ask
// MemoryBlockExists first; ReleaseMemoryBlock does the same job silently.
void DeleteMemoryBlock(int block) {
    if (!Existing(block)) return;
    // The recorded size stays, so a size query on a deleted block still reports 5103.
    std::free(tables.addresses[block]);
    tables.addresses[block] = nullptr;
}

// A number out of range is an error even in this query; it does not simply count as absent.
int MemoryBlockExists(int block) {
    if (!InRange(block, kHighestBlock)) {
        ReportRuntimeError(kErrorBlockNumber);
        return 0;
    }
    return tables.addresses[block] ? 1 : 0;
}

int64_t GetMemoryBlockPointer(int block) {
    unsigned char* bytes = Existing(block);
    return bytes ? static_cast<int64_t>(reinterpret_cast<intptr_t>(bytes)) : 0;
}

int GetMemoryBlockSize(int block) { return Existing(block) ? tables.sizes[block] : 0; }

// Both blocks must be in 1..255, so a copy can neither read nor change the two above. The source
// is checked first, and only the first fault found is reported.
void CopyMemoryBlock(int fromBlock, int toBlock, int fromPosition, int toPosition, int bytes) {
    unsigned char* from = Existing(fromBlock, kHighestProgramBlock);
    if (!from) return;
    unsigned char* to = Existing(toBlock, kHighestProgramBlock);
    if (!to) return;
    const long long fromSize = tables.sizes[fromBlock], toSize = tables.sizes[toBlock];
    // Both positions must lie inside their blocks even when bytes is 0. From a block of 10 bytes,
    // 2 bytes at position 8 can be copied, but 3 are refused (8 + 3 = 11).
    if (fromPosition < 0 || fromPosition >= fromSize || toPosition < 0 || toPosition >= toSize || bytes < 0 ||
        fromPosition + static_cast<long long>(bytes) > fromSize ||
        toPosition + static_cast<long long>(bytes) > toSize) {
        return ReportRuntimeError(kErrorPosition);
    }
    // memmove because both numbers may name the same block and the two ranges may then overlap.
    std::memmove(to + toPosition, from + fromPosition, static_cast<size_t>(bytes));
}

void WriteMemoryBlockByte(int block, int position, int value) {
    unsigned char* bytes = Existing(block);
    if (!bytes || !Fits(block, position, 1)) return;
    // The cast turns a negative value into a huge one, so one comparison refuses both -1 and 256.
    // The position was tested before, so its error comes first when both are wrong.
    if (static_cast<unsigned>(value) > 255u) return ReportRuntimeError(kErrorByteValue);
    bytes[position] = static_cast<unsigned char>(value);
}
void WriteMemoryBlockByteLow(int block, int position, int value) {
    unsigned char* bytes = Existing(block);
    // Any value is taken here: 300 is stored as 44 and -1 as 255.
    if (bytes && Fits(block, position, 1)) bytes[position] = static_cast<unsigned char>(value & 0xFF);
}
int ReadMemoryBlockByte(int block, int position) {
    unsigned char* bytes = Existing(block);
    return bytes && Fits(block, position, 1) ? bytes[position] : 0;
}

void WriteMemoryBlockWord(int block, int position, int value) {
    unsigned char* bytes = Existing(block);
    if (!bytes || !Fits(block, position, 2)) return;
    if (static_cast<unsigned>(value) > 65535u) return ReportRuntimeError(kErrorWordValue);
    // The low byte goes first whatever the machine: 4660 is stored as 52 and 18, and
    // ReadMemoryBlockWord gives 52 + 18 * 256 = 4660 again.
    bytes[position] = static_cast<unsigned char>(value & 0xFF);
    bytes[position + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}
void WriteMemoryBlockWordLow(int block, int position, int value) {
    unsigned char* bytes = Existing(block);
    if (!bytes || !Fits(block, position, 2)) return;
    // Only the low 16 bits count: 70000 becomes 4464, stored as 112 and 17.
    bytes[position] = static_cast<unsigned char>(value & 0xFF);
    bytes[position + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}
int ReadMemoryBlockWord(int block, int position) {
    unsigned char* bytes = Existing(block);
    if (!bytes || !Fits(block, position, 2)) return 0;
    // The bytes are widened without a sign, so the result lies in 0..65535 and a word written as
    // -1 through the low entry reads back as 65535.
    return bytes[position] | (bytes[position + 1] << 8);
}

void WriteMemoryBlockDword(int block, int position, int value) {
    unsigned char* bytes = Existing(block);
    if (bytes && Fits(block, position, 4)) PutInt(bytes + position, value);
}
int ReadMemoryBlockDword(int block, int position) {
    unsigned char* bytes = Existing(block);
    // A stored 0 and a failed read both return 0; only the report tells them apart.
    return bytes && Fits(block, position, 4) ? GetInt(bytes + position) : 0;
}
void WriteMemoryBlockFloat(int block, int position, float value) {
    unsigned char* bytes = Existing(block);
    // Copies the bit pattern without converting the number: a stored 1.0 read back as a dword
    // gives 1065353216.
    if (bytes && Fits(block, position, 4)) std::memcpy(bytes + position, &value, 4);
}
float ReadMemoryBlockFloat(int block, int position) {
    unsigned char* bytes = Existing(block);
    float value = 0.0f;
    if (bytes && Fits(block, position, 4)) std::memcpy(&value, bytes + position, 4);
    return value;
}

void MakeMemoryBlockFromBitmap(int block, int bitmap) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    // Bitmap 0 is a legal number here, whereas images, sounds and meshes start at 1.
    if (bitmap < 0 || bitmap > kHighestMedium) return ReportRuntimeError(kErrorBitmapNumber);
    int width = 0, height = 0, depth = 0, count = 0;
    unsigned char* data = nullptr;
    GetBitmapData(bitmap, &width, &height, &depth, &data, &count, 1);
    if (!data) {
        // No data for bitmap 0 is passed over without a report; for the others it is an error. In
        // both cases the block keeps its old contents, since Remake has not run.
        if (bitmap != 0) ReportRuntimeError(kErrorBitmapNoPixels);
        return;
    }
    if (unsigned char* bytes = Remake(block, static_cast<long long>(kImageHeaderBytes) + count)) {
        PutInt(bytes, width);
        PutInt(bytes + 4, height);
        PutInt(bytes + 8, depth);
        std::memcpy(bytes + kImageHeaderBytes, data, static_cast<size_t>(count));
    }
    // Frees the fetched buffer, also when Remake failed, so it must stay outside the if.
    GetBitmapData(bitmap, &width, &height, &depth, &data, &count, 0);
}

void MakeBitmapFromMemoryBlock(int bitmap, int block) {
    if (bitmap < 0 || bitmap > kHighestMedium) return ReportRuntimeError(kErrorBitmapNumber);
    if (!Existing(block)) return;
    MakePictureFromBlock(bitmap, block, SetBitmapData);
}

void MakeMemoryBlockFromImage(int block, int image) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumber);
    // The last argument turns on the separate report for a failed lock.
    MakeFromMedium(block, image, GetImagePixels, kErrorImageNoPixels, true);
}

void MakeImageFromMemoryBlock(int image, int block) {
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumber);
    if (!Existing(block)) return;
    MakePictureFromBlock(image, block, SetImagePixels);
}

void MakeMemoryBlockFromSound(int block, int sound) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    if (sound < 1 || sound > kHighestMedium) return ReportRuntimeError(kErrorSoundNumber);
    DWORD bits = 0, samples = 0, seconds = 0, count = 0;
    BYTE* data = nullptr;
    WAVEFORMATEX format{};
    GetSoundData(sound, &bits, &samples, &seconds, &data, &count, 1, &format);
    // Returns before Remake, so a missing sound leaves the block as it was.
    if (!data) return ReportRuntimeError(kErrorSoundNoData);
    if (unsigned char* bytes = Remake(block, static_cast<long long>(kSoundHeaderBytes) + count)) {
        // The 16-bit fields are widened so that each of the seven takes 4 bytes, 28 in all. One
        // second of PCM at 44100 Hz with two channels of 16 bits gives 1, 2, 44100, 176400, 4, 16,
        // 0 and a block of 28 + 176400 = 176428 bytes.
        const int fields[7] = {format.wFormatTag,
                               format.nChannels,
                               static_cast<int>(format.nSamplesPerSec),
                               static_cast<int>(format.nAvgBytesPerSec),
                               format.nBlockAlign,
                               format.wBitsPerSample,
                               format.cbSize};
        for (int i = 0; i < 7; ++i) PutInt(bytes + 4 * i, fields[i]);
        std::memcpy(bytes + kSoundHeaderBytes, data, count);
    }
    GetSoundData(sound, &bits, &samples, &seconds, &data, &count, 0, &format);
}

void MakeSoundFromMemoryBlock(int sound, int block) {
    if (sound < 1 || sound > kHighestMedium) return ReportRuntimeError(kErrorSoundNumber);
    unsigned char* bytes = Existing(block);
    if (!bytes) return;
    // Must come before the header reads and the subtraction below, which would otherwise go under
    // zero and become a huge DWORD.
    if (tables.sizes[block] < kSoundHeaderBytes) return ReportRuntimeError(kErrorPosition);
    WAVEFORMATEX format{};
    // The WORD casts keep only the low 16 bits of a header value. The fields stand in the order in
    // which MakeMemoryBlockFromSound writes them. Everything after the header counts as sound
    // data, so spare bytes at the end of the block are passed on too.
    format.wFormatTag = static_cast<WORD>(GetInt(bytes));
    format.nChannels = static_cast<WORD>(GetInt(bytes + 4));
    format.nSamplesPerSec = static_cast<DWORD>(GetInt(bytes + 8));
    format.nAvgBytesPerSec = static_cast<DWORD>(GetInt(bytes + 12));
    format.nBlockAlign = static_cast<WORD>(GetInt(bytes + 16));
    format.wBitsPerSample = static_cast<WORD>(GetInt(bytes + 20));
    format.cbSize = static_cast<WORD>(GetInt(bytes + 24));
    MakeSoundFromData(sound, format.wFormatTag, format.nChannels, static_cast<int>(format.nSamplesPerSec),
                      bytes + kSoundHeaderBytes, static_cast<DWORD>(tables.sizes[block] - kSoundHeaderBytes), format);
}

void MakeMemoryBlockFromMesh(int block, int mesh) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    if (mesh < 1 || mesh > kHighestMedium) return ReportRuntimeError(kErrorMeshNumber);
    MakeFromMedium(block, mesh, GetMeshBytes, kErrorMeshNoData, false);
}

void MakeMeshFromMemoryBlock(int mesh, int block) {
    if (mesh < 1 || mesh > kHighestMedium) return ReportRuntimeError(kErrorMeshNumber);
    unsigned char* bytes = Existing(block);
    if (!bytes) return;
    const long long size = tables.sizes[block];
    if (size < kMeshHeaderBytes) return ReportRuntimeError(kErrorPosition);
    // The first value, the vertex format, is passed on unchecked; only stride and count decide how
    // many bytes are needed.
    const long long stride = GetInt(bytes + 4), count = GetInt(bytes + 8);
    // A stride of 32 with 3 vertices needs 12 + 96 = 108 bytes. With 64-bit values and a stride of
    // at most 4096 the product cannot overflow. A count of 0 is accepted.
    if (stride <= 0 || count < 0 || stride > 4096 || kMeshHeaderBytes + stride * count > size)
        return ReportRuntimeError(kErrorPosition);
    vantor::objects::object::MakeMeshFromData(mesh, static_cast<DWORD>(GetInt(bytes)), static_cast<DWORD>(stride),
                                              bytes + kMeshHeaderBytes, static_cast<DWORD>(count));
}

void MakeMemoryBlockFromArray(int block, DynamicArray array) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    DynamicArrayHeader* header = vantor::support::ArrayHeader(array);
    if (!header) return ReportRuntimeError(kErrorNoArray);
    // Arrays get no header: 11 elements of 4 bytes make a block of exactly 44. The element count
    // and size are not stored, so a program that needs them must keep them itself.
    const long long bytes = static_cast<long long>(header->count) * header->elementSize;
    if (bytes <= 0) return ReportRuntimeError(kErrorEmptyArray);
    if (unsigned char* copy = Remake(block, bytes))
        std::memcpy(copy, vantor::support::ArrayData(array), static_cast<size_t>(bytes));
}

void MakeArrayFromMemoryBlock(DynamicArray array, int block) {
    if (!InRange(block, kHighestBlock)) return ReportRuntimeError(kErrorBlockNumber);
    DynamicArrayHeader* header = vantor::support::ArrayHeader(array);
    if (!header) return ReportRuntimeError(kErrorNoArray);
    const long long bytes = static_cast<long long>(header->count) * header->elementSize;
    if (bytes <= 0) return ReportRuntimeError(kErrorEmptyArray);
    // A legal number without a block returns quietly and leaves the array unchanged, where the
    // other conversions report 5103.
    if (!tables.addresses[block]) return;
    // Never past either end: the smaller of the two sizes is copied.
    const long long copied = bytes < tables.sizes[block] ? bytes : tables.sizes[block];
    // With an array of 44 bytes and a block of 20, the first 20 are replaced and the other 24 keep
    // their values. The array itself is not resized.
    std::memcpy(vantor::support::ArrayData(array), tables.addresses[block], static_cast<size_t>(copied));
}

// The release comes first because CreateMemoryBlock refuses an existing block. With a size of 0 or
// less the old block is lost, 5106 is reported and the result is null.
unsigned char* RecreateMemoryBlock(int block, int size) {
    if (!InRange(block, kHighestBlock)) return nullptr;
    Release(block);
    CreateMemoryBlock(block, size);
    return tables.addresses[block];
}

// Ignores wrong numbers and empty entries. Unlike DeleteMemoryBlock it also sets the recorded size
// to 0.
void ReleaseMemoryBlock(int block) {
    if (InRange(block, kHighestBlock)) Release(block);
}

int QueryMemoryBlockSize(int block) {
    // The address is tested because the size entry of a deleted block may still hold its old
    // value.
    return InRange(block, kHighestBlock) && tables.addresses[block] ? tables.sizes[block] : 0;
}

// Changes only the recorded number and does not move or grow the buffer. Fits and the conversions
// go by it, so the caller must never set more bytes than were allocated.
void SetMemoryBlockSize(int block, int size) {
    if (InRange(block, kHighestBlock) && tables.addresses[block]) tables.sizes[block] = size;
}

// The pointer still belongs to the block; the caller must not free it or keep it after the block
// is remade.
unsigned char* QueryMemoryBlockPointer(int block) {
    return InRange(block, kHighestBlock) ? tables.addresses[block] : nullptr;
}

// Hands out the live tables, not copies, so later changes show through the pointers and writes
// through them bypass every check. Either argument may be null if it is not wanted.
void GetMemoryBlockTables(int** sizes, unsigned char*** addresses) {
    if (sizes) *sizes = tables.sizes;
    if (addresses) *addresses = tables.addresses;
}
