// Memory blocks: the error order of every access command, copies, arrays, and media blocks
// with exact headers (a picture through a stand-in data service, a real sound through the
// sound library), and hostile headers refused before any medium is made.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media2d/sound/sound_commands.h"
#include "media2d/sound/sound_library.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/support/arrays.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"
#include "tests/support/engine_fixture.h"

namespace {

// Checks the memory block commands through the error codes they report and the bytes they leave in
// blocks. The fixture registers this variable as the place where errors are written, and its Error
// method reads and clears it between checks. The media tests turn an image, sound or mesh into a
// block and back, and compare header and data on both sides. The tests that need the engine start
// it first and then register an error word, so that later reports land where the test looks.
int errorWord = 0;

class MemblockTest : public ::testing::Test {
protected:
    // The tests reuse low block numbers such as 1, and creating a block that exists is an error,
    // so each test relies on the constructor and destructor pair to begin with no blocks.
    void SetUp() override {
        errorWord = 0;
        vantor::memblock::Constructor(nullptr);
        vantor::memblock::SetErrorHandler(&errorWord);
    }
    void TearDown() override { vantor::memblock::Destructor(); }
    // Reads the last error and sets it back to 0 in one go, so a code seen by one check cannot be
    // mistaken for the result of the next command.
    int Error() { return std::exchange(errorWord, 0); }
};

TEST_F(MemblockTest, ErrorOrderOfTheAccessCommands) {
    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // Block 1 has offsets 0 to 7, and the cases below are built around that. A word fits at 6 but
    // not at 7, a dword at 4 but not at 5. The cases run in order on the same blocks.
    CreateMemoryBlock(1, 8);
    const std::vector<Case> cases = {
        {"create 257", [] { CreateMemoryBlock(257, 1); }, 0},
        {"create 258", [] { CreateMemoryBlock(258, 1); }, 5101},
        {"create exists", [] { CreateMemoryBlock(1, 4); }, 5102},
        {"create size 0", [] { CreateMemoryBlock(2, 0); }, 5106},
        {"create negative", [] { CreateMemoryBlock(2, -5); }, 5106},
        {"word at 6", [] { WriteMemoryBlockWord(1, 6, 1); }, 0},
        {"word at 7", [] { WriteMemoryBlockWord(1, 7, 1); }, 5105},
        {"dword at 4", [] { WriteMemoryBlockDword(1, 4, 1); }, 0},
        {"dword at 5", [] { WriteMemoryBlockDword(1, 5, 1); }, 5105},
        {"byte 256", [] { WriteMemoryBlockByte(1, 0, 256); }, 5107},
        {"byte -1", [] { WriteMemoryBlockByte(1, 0, -1); }, 5107},
        {"word 65536", [] { WriteMemoryBlockWord(1, 0, 65536); }, 5108},
        {"byte at -1", [] { ReadMemoryBlockByte(1, -1); }, 5105},
        {"missing block", [] { ReadMemoryBlockByte(3, 0); }, 5103},
        {"block 0", [] { ReadMemoryBlockByte(0, 0); }, 5101},
        {"copy from 256", [] { CopyMemoryBlock(256, 1, 0, 0, 1); }, 5101},
        {"copy 0 bytes", [] { CopyMemoryBlock(1, 1, 0, 4, 0); }, 0},
        {"copy negative bytes", [] { CopyMemoryBlock(1, 1, 4, 0, -3); }, 5105},
        {"copy past the end", [] { CopyMemoryBlock(1, 1, 4, 0, 5); }, 5105},
        {"size of missing", [] { GetMemoryBlockSize(9); }, 5103},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // The low-byte form does not refuse large or negative values as the plain one does. It keeps
    // the lowest eight bits: 256 becomes 0 and -1 becomes 255.
    WriteMemoryBlockByteLow(1, 0, 256);
    EXPECT_EQ(ReadMemoryBlockByte(1, 0), 0);
    WriteMemoryBlockByteLow(1, 0, -1);
    EXPECT_EQ(ReadMemoryBlockByte(1, 0), 255);
    WriteMemoryBlockFloat(1, 4, 2.5f);
    EXPECT_EQ(ReadMemoryBlockFloat(1, 4), 2.5f);
    WriteMemoryBlockDword(1, 0, 0x04030201);
    CopyMemoryBlock(1, 1, 0, 1, 3);  // overlapping, as through a buffer
    // The bytes 01 02 03 04 become 01 01 02 03, which reads as 0x03020101 with the lowest byte
    // first. Copying upwards one byte at a time without a buffer would repeat the first byte and
    // give 0x01010101.
    EXPECT_EQ(ReadMemoryBlockDword(1, 0), 0x03020101);
    DeleteMemoryBlock(1);
    EXPECT_EQ(MemoryBlockExists(1), 0);
    GetMemoryBlockSize(1);
    EXPECT_EQ(Error(), 5103);
    EXPECT_EQ(Error(), 0);
}

// Picture data standing in for the image library's, through its published links.
struct Picture {
    int width = 0, height = 0, depth = 0;
    std::vector<unsigned char> pixels;
};
// Serves as both source and target: GetPicture copies out of it and SetPicture replaces it, and
// both ignore the image number.
Picture picture;
// Counts the calls that reach the image side, so a refused block can be shown to have made none.
int setCalls = 0;

// Mode 1 hands out a malloc copy that the caller owns. A call with another mode frees that copy
// and nulls the pointer, so allocation and release stay on the same side.
void GetPicture(int, DWORD* w, DWORD* h, DWORD* d, BYTE** data, DWORD* count, int mode) {
    if (mode != 1) {
        std::free(*data);
        *data = nullptr;
        return;
    }
    *w = static_cast<DWORD>(picture.width);
    *h = static_cast<DWORD>(picture.height);
    *d = static_cast<DWORD>(picture.depth);
    *count = static_cast<DWORD>(picture.pixels.size());
    *data = static_cast<BYTE*>(std::malloc(picture.pixels.size()));
    std::memcpy(*data, picture.pixels.data(), picture.pixels.size());
}
void SetPicture(int, DWORD w, DWORD h, DWORD d, BYTE* data, size_t count) {
    ++setCalls;
    picture = Picture{int(w), int(h), int(d), std::vector<unsigned char>(data, data + count)};
}

TEST_F(MemblockTest, PictureBlocksAndHostileHeaders) {
    vantor::core::ImageLinks links;
    links.getImageData = GetPicture;
    links.setImageData = SetPicture;
    vantor::core::PublishImageLinks(links);
    picture = Picture{64, 32, 32, std::vector<unsigned char>(64 * 32 * 4)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<unsigned char>(i * 7);
    const Picture original = picture;
    MakeMemoryBlockFromImage(5, 1);
    // The header is three dwords, width, height and bits per pixel, which take 12 bytes. The
    // pixels take 64 * 32 * 4 = 8,192.
    ASSERT_EQ(GetMemoryBlockSize(5), 12 + 8192);
    EXPECT_EQ(ReadMemoryBlockDword(5, 0), 64);
    EXPECT_EQ(ReadMemoryBlockDword(5, 4), 32);
    EXPECT_EQ(ReadMemoryBlockDword(5, 8), 32);
    // The picture is emptied first, so the match below can come only from the block's contents.
    picture = Picture{};
    MakeImageFromMemoryBlock(2, 5);
    EXPECT_EQ(picture.pixels, original.pixels);
    EXPECT_EQ(picture.width, 64);

    // Headers that promise more than the block holds, or nonsense, make nothing.
    struct Bad {
        int width, height, depth, size;
    };
    // The first case is one byte short of its pixels. In the third, 65536 * 65536 * 4 is 2 to the
    // power 34, which wraps to 0 in 32 bits and would then seem to fit any block. The last block
    // is smaller than the header itself.
    for (const Bad& b : {Bad{64, 32, 32, 12 + 8191}, Bad{-1, 32, 32, 4096}, Bad{65536, 65536, 32, 4096},
                         Bad{4, 4, 7, 4096}, Bad{0, 4, 32, 4096}, Bad{4, 4, 32, 8}}) {
        DeleteMemoryBlock(6);
        // Drops whatever the delete reported, since block 6 does not exist on the first round.
        Error();
        CreateMemoryBlock(6, b.size);
        if (b.size >= 12) {
            WriteMemoryBlockDword(6, 0, b.width);
            WriteMemoryBlockDword(6, 4, b.height);
            WriteMemoryBlockDword(6, 8, b.depth);
        }
        setCalls = 0;
        MakeImageFromMemoryBlock(2, 6);
        EXPECT_EQ(Error(), 5105) << b.width << "x" << b.height << "x" << b.depth;
        EXPECT_EQ(setCalls, 0);
    }
    MakeImageFromMemoryBlock(0, 5);
    EXPECT_EQ(Error(), 501);
    // With empty links there is nothing to supply image data, and the command reports 502 instead
    // of calling through a null link.
    vantor::core::PublishImageLinks({});
    MakeMemoryBlockFromImage(7, 1);
    EXPECT_EQ(Error(), 502);
}

TEST_F(MemblockTest, ArraysCopyAtMostTheSmallerSize) {
    DynamicArray array = CreateArray(4, 4, 0);
    ASSERT_NE(array, nullptr);
    for (int i = 0; i < 4; ++i) reinterpret_cast<int32_t*>(vantor::support::ArrayData(array))[i] = i + 10;
    MakeMemoryBlockFromArray(1, array);
    // Arrays are copied without a header: four elements of 4 bytes make 16 bytes, and element 3
    // sits at offset 12.
    EXPECT_EQ(GetMemoryBlockSize(1), 16);
    EXPECT_EQ(ReadMemoryBlockDword(1, 12), 13);
    CreateMemoryBlock(2, 6);
    WriteMemoryBlockDword(2, 0, 99);
    MakeArrayFromMemoryBlock(array, 2);
    EXPECT_EQ(reinterpret_cast<int32_t*>(vantor::support::ArrayData(array))[0], 99);
    // The block holds 6 bytes, so the copy ends inside element 1 and element 2 keeps its 12.
    EXPECT_EQ(reinterpret_cast<int32_t*>(vantor::support::ArrayData(array))[2], 12);
    MakeArrayFromMemoryBlock(array, 30);  // no block: nothing, no report
    EXPECT_EQ(Error(), 0);
    MakeMemoryBlockFromArray(3, nullptr);
    EXPECT_EQ(Error(), 109);
    FreeArray(array);
}

TEST_F(MemblockTest, SoundBlockRoundTripKeepsItsFormat) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    // Registered again after the engine start, so the reports go to errorWord whatever the start
    // has set.
    vantor::memblock::SetErrorHandler(&errorWord);
    // A 16-bit stereo sound at 44,100 samples per second, made from a block.
    const int samples = 441;
    CreateMemoryBlock(1, 28 + samples * 4);
    // The seven dwords take 28 bytes. The values depend on each other: two channels of 16 bits
    // make 4 bytes per sample, and 44,100 * 4 gives the 176,400 bytes per second.
    const int header[7] = {1, 2, 44100, 176400, 4, 16, 0};
    for (int i = 0; i < 7; ++i) WriteMemoryBlockDword(1, 4 * i, header[i]);
    // The largest value is 881 * 37 = 32,597, within the 0 to 65,535 that the word command
    // accepts.
    for (int i = 0; i < samples * 2; ++i) WriteMemoryBlockWord(1, 28 + 2 * i, (i * 37) & 0xFFFF);
    MakeSoundFromMemoryBlock(3, 1);
    EXPECT_EQ(Error(), 0);
    MakeMemoryBlockFromSound(2, 3);
    ASSERT_EQ(GetMemoryBlockSize(2), 28 + samples * 4);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ReadMemoryBlockDword(2, 4 * i), header[i]) << i;
    // Steps of 97 leave a remainder of 1 when divided by 4, so the spot checks rotate through both
    // bytes of both channels.
    for (int i = 0; i < samples * 4; i += 97) EXPECT_EQ(ReadMemoryBlockByte(2, 28 + i), ReadMemoryBlockByte(1, 28 + i));
    // A block too short for its header makes no sound.
    CreateMemoryBlock(4, 20);
    MakeSoundFromMemoryBlock(5, 4);
    EXPECT_EQ(Error(), 5105);
    MakeMemoryBlockFromSound(6, 99);
    EXPECT_EQ(Error(), 3004);
}

}  // namespace

#include "media2d/image/image_commands.h"

namespace {

// Uses the engine's own image library where the fixture's picture test uses substitute functions,
// so it also covers the real path for setting and getting pixels.
TEST(MemblockEngineTest, ImageRoundTripsThroughABlockWithItsHeader) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    int word = 0;
    vantor::memblock::SetErrorHandler(&word);
    std::vector<BYTE> pixels(64 * 32 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 13 + 1);
    SetImageData(1, 64, 32, 32, pixels.data());
    MakeMemoryBlockFromImage(5, 1);
    ASSERT_EQ(word, 0);
    ASSERT_EQ(GetMemoryBlockSize(5), 12 + 8192);
    EXPECT_EQ(ReadMemoryBlockDword(5, 0), 64);
    EXPECT_EQ(ReadMemoryBlockDword(5, 4), 32);
    EXPECT_EQ(ReadMemoryBlockDword(5, 8), 32);
    MakeImageFromMemoryBlock(2, 5);
    DWORD w = 0, h = 0, d = 0, size = 0;
    BYTE* back = nullptr;
    GetImageData(2, &w, &h, &d, &back, &size, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(std::vector<BYTE>(back, back + size), pixels);
    // Mode 0 gives back the buffer that mode 1 handed out, so the comparison has to come before
    // it.
    GetImageData(2, &w, &h, &d, &back, &size, 0);
}

}  // namespace

#include "objects/model/tables.h"
#include "objects/object/object_library.h"

namespace {

TEST(MemblockEngineTest, MeshRoundTripsThroughABlockWithItsHeader) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    int word = 0;
    vantor::memblock::SetErrorHandler(&word);
    // Two triangles, position, normal and one texture pair (32 bytes each).
    std::vector<float> vertices(6 * 8);
    // The values are multiples of 0.5 from -3 to 20.5, which floats hold exactly.
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = float(i) * 0.5f - 3.0f;
    vantor::objects::object::MakeMeshFromData(3, 0x112, 32, reinterpret_cast<const BYTE*>(vertices.data()), 6);
    ASSERT_NE(vantor::objects::model::Tables().meshes.Find(3), nullptr);
    MakeMemoryBlockFromMesh(5, 3);
    ASSERT_EQ(word, 0);
    // The mesh header is also 12 bytes: vertex format, bytes per vertex and vertex count. With 6 *
    // 32 = 192 bytes of vertices the block has 204.
    ASSERT_EQ(GetMemoryBlockSize(5), 12 + 6 * 32);
    EXPECT_EQ(ReadMemoryBlockDword(5, 0), 0x112);
    EXPECT_EQ(ReadMemoryBlockDword(5, 4), 32);
    EXPECT_EQ(ReadMemoryBlockDword(5, 8), 6);
    MakeMeshFromMemoryBlock(4, 5);
    ASSERT_EQ(word, 0);
    const vantor::objects::model::MeshRecord* back = vantor::objects::model::Tables().meshes.Find(4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->fvf, 0x112u);
    EXPECT_EQ(back->vertexCount, 6);
    // vertexData is counted in bytes, so the 48 floats must give 192. This is asserted first
    // because the comparison below takes its length from the new mesh.
    ASSERT_EQ(back->vertexData.size(), vertices.size() * 4);
    EXPECT_EQ(std::memcmp(back->vertexData.data(), vertices.data(), back->vertexData.size()), 0);
    MakeMemoryBlockFromMesh(6, 9);
    EXPECT_EQ(word, 7003);
}

}  // namespace
