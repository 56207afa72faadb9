/*
 * Fills numbered media items with fixed byte patterns, passes them to the multiplayer send calls
 * and turns a received message back into an item. MakeMedia on one side and DescribeMedia on the
 * other use the same checksum code, so their printed numbers can be compared. Sounds and meshes
 * are summed through a scratch memory block, images from their own pixels. StartMediaEngine has to
 * run first, as it also sets the error pointer that DescribeMedia writes through.
 */
#include "tests/services/multiplayer_driver/driver_media.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/sound/sound_commands.h"
#include "objects/object/object_library.h"
#include "runtime/core/core_record.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_library.h"
#include "tests/support/engine_fixture.h"

#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"

namespace vantor::testing {
namespace {

// Sounds and meshes are copied into this block to be summed and the block is then deleted, so no
// memory block item may use this number.
constexpr int kProbeBlock = 250;
int* word = nullptr;

// Starts from the size, so the length counts even when the bytes are zeros; a missing block gives
// 0. Bytes 3 and 10 give 2, then 2 * 131 + 3 = 265, then 265 * 131 + 10 = 34725. Longer blocks
// wrap modulo 2^64.
unsigned long long Sum(int block) {
    if (!MemoryBlockExists(block)) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(static_cast<intptr_t>(GetMemoryBlockPointer(block)));
    const int n = GetMemoryBlockSize(block);
    unsigned long long sum = static_cast<unsigned long long>(n);
    for (int i = 0; i < n; ++i) sum = sum * 131 + p[i];
    return sum;
}

// An image's checksum from its own pixels, read back from the image library.
unsigned long long ImageSum(int image) {
    DWORD width = 0, height = 0, depth = 0, size = 0;
    BYTE* pixels = nullptr;
    GetImageData(image, &width, &height, &depth, &pixels, &size, 1);
    if (!pixels) return 0;
    // The dimensions seed the sum: 12 by 5 at depth 32 starts at (12 * 1000 + 5) * 100 + 32 =
    // 1200532.
    unsigned long long sum = (static_cast<unsigned long long>(width) * 1000 + height) * 100 + depth;
    for (DWORD i = 0; i < size; ++i) sum = sum * 131 + pixels[i];
    // This call with 0 pairs with the one with 1 above, so pixel reads have to stay between them.
    GetImageData(image, &width, &height, &depth, &pixels, &size, 0);
    return sum;
}

unsigned long long SumOf(const std::string& kind, int number) {
    if (kind == "memblock") return Sum(number);
    if (kind == "image") return ImageSum(number);
    if (kind == "sound") MakeMemoryBlockFromSound(kProbeBlock, number);
    if (kind == "mesh") MakeMemoryBlockFromMesh(kProbeBlock, number);
    const unsigned long long sum = Sum(kProbeBlock);
    if (MemoryBlockExists(kProbeBlock)) DeleteMemoryBlock(kProbeBlock);
    return sum;
}

void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int StartMediaEngine(int* errorWord) {
    word = errorWord;
    const int result = StartHeadlessEngine();
    vantor::memblock::SetErrorHandler(errorWord);
    vantor::memblock::PassCoreData(GetCoreRecord());
    vantor::multiplayer::SetErrorHandler(errorWord);
    vantor::multiplayer::PassCoreData(GetCoreRecord());
    return result;
}

void MakeMedia(const std::string& kind, int number) {
    if (kind == "memblock") {
        CreateMemoryBlock(number, 1000);
        auto* p = reinterpret_cast<unsigned char*>(static_cast<intptr_t>(GetMemoryBlockPointer(number)));
        // The cast keeps the low byte: byte 36 is 255, and byte 37 is 262 - 256 = 6.
        for (int i = 0; p && i < 1000; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
    } else if (kind == "sound") {
        std::vector<BYTE> samples(400);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<BYTE>(i * 13);
        WAVEFORMATEX format{};
        format.wFormatTag = 1;
        format.nChannels = 1;
        format.nSamplesPerSec = 8000;
        format.wBitsPerSample = 16;
        // One 16-bit channel takes 2 bytes a frame, so 8000 * 2 = 16000 bytes a second and the 400
        // bytes last 25 ms; these fields have to change together.
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 16000;
        MakeSoundFromData(number, 1, 1, 8000, samples.data(), static_cast<DWORD>(samples.size()), format);
    } else if (kind == "mesh") {
        std::vector<float> vertices(6 * 8);
        // Six vertices of 8 floats, 32 bytes each. Quarter steps from -2.0 to 9.75 are exact in
        // binary, so the bytes don't depend on rounding.
        for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>(i) * 0.25f - 2.0f;
        vantor::objects::object::MakeMeshFromData(number, 0x112, 32, reinterpret_cast<const BYTE*>(vertices.data()), 6);
    } else if (kind == "image") {
        constexpr DWORD kWidth = 12, kHeight = 5;
        std::vector<BYTE> pixels(kWidth * kHeight * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 11 + 1);
        SetImageData(number, kWidth, kHeight, 32, pixels.data());
    }
    Print("made " + kind + " " + std::to_string(number) + " sum " + std::to_string(SumOf(kind, number)));
}

void SendMedia(int player, const std::string& kind, int number) {
    if (kind == "memblock") SendNetMessageMemblock(player, number, 1);
    if (kind == "sound") SendNetMessageSound(player, number, 1);
    if (kind == "image") SendNetMessageImage(player, number, 1);
    if (kind == "bitmap") SendNetMessageBitmap(player, number, 1);
    if (kind == "mesh") SendNetMessageMesh(player, number, 1);
}

std::string DescribeMedia(int type, int item) {
    if (type == 4) {
        NetMessageMemblock(item);
        const std::string first = "memblock sum " + std::to_string(Sum(item));
        *word = 0;
        // Reads the same message a second time; the word was cleared just before, so the number
        // reported belongs to this read alone.
        NetMessageMemblock(item);
        return first + " again error " + std::to_string(*word);
    }
    if (type == 7) {
        NetMessageSound(item);
        const std::string first = "sound sum " + std::to_string(SumOf("sound", item));
        NetMessageSound(item);
        return first + " scratch " + std::to_string(MemoryBlockExists(257));
    }
    if (type == 5) {
        NetMessageImage(item);
        const std::string first = "image sum " + std::to_string(ImageSum(item));
        // With the image gone, a non-zero second sum shows that the message could be read again
        // into item.
        if (ImageExists(item)) DeleteImage(item);
        NetMessageImage(item);
        return first + " again " + std::to_string(ImageSum(item));
    }
    if (type == 8) {
        NetMessageMesh(item);
        return "mesh sum " + std::to_string(SumOf("mesh", item));
    }
    return "media " + std::to_string(type) + " " + std::to_string(item);
}

}  // namespace vantor::testing
