// A load takes the converter's object without writing and reading its native block: for every
// model file of assimp-testmodels and every OpenArena player, the object handed over writes the
// very bytes the converter's block holds, and a file one way refuses the other way refuses too.
// The block's own reading, moved instead of read, also gives those bytes and the block's size.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/formats/md2_converter.h"
#include "objects/formats/md3_converter.h"
#include "objects/formats/mdl_converter.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/vxo_format.h"
#include "objects/formats/x_converter.h"
#include "platform/base/regular_file.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;
using Object = std::unique_ptr<model::ObjectRecord>;

// The first differing byte, or -1 when the two are equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Only the common length is compared byte by byte, so the shorter block is not read past its
    // end.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    // When one block is the start of the other, the difference is at the shorter one's end: 10
    // bytes against 12 gives 10.
    return a.size() == b.size() ? -1 : long(n);
}

// What the block does not write but its reading makes (the counts beside the lists, the first
// vertex format, the parent links), frame by frame and pose by pose.
void ExpectSameMadeFields(const model::FrameRecord* a, const model::FrameRecord* b, const model::FrameRecord* parentA,
                          const model::FrameRecord* parentB) {
    // Walks both sibling lists in step and stops when either ends. A list longer than the other is
    // caught after the loop, where one pointer is null and the other is not.
    for (; a && b; a = a->sibling, b = b->sibling) {
        // The two trees have different addresses, so parents can't be compared directly. Each
        // frame is compared with the parent expected in its own tree, and the two answers must
        // agree.
        EXPECT_EQ(a->parent == parentA, b->parent == parentB) << a->name;
        // Must hold before both meshes are dereferenced. A failed ASSERT leaves this call only, so
        // the outer levels of the recursion still go on.
        ASSERT_EQ(a->mesh != nullptr, b->mesh != nullptr) << a->name;
        if (a->mesh) {
            const model::MeshRecord& m = *a->mesh;
            const model::MeshRecord& n = *b->mesh;
            EXPECT_EQ(m.poseCount, n.poseCount) << a->name;
            EXPECT_EQ(m.boneCount, n.boneCount) << a->name;
            EXPECT_EQ(m.textureCount, n.textureCount) << a->name;
            EXPECT_EQ(m.materialGroupCount, n.materialGroupCount) << a->name;
            EXPECT_EQ(m.originalFvf, n.originalFvf) << a->name;
            EXPECT_EQ(m.declaration.size(), n.declaration.size()) << a->name;
            // Equal sizes are needed first, since the loop indexes both lists with the count of
            // one.
            ASSERT_EQ(m.poseFrames.size(), n.poseFrames.size());
            for (std::size_t i = 0; i < m.poseFrames.size(); ++i)
                ExpectSameMadeFields(m.poseFrames[i].get(), n.poseFrames[i].get(), nullptr, nullptr);
        }
        // The children are checked with the current pair as their expected parents.
        ExpectSameMadeFields(a->child, b->child, a, b);
    }
    EXPECT_EQ(a == nullptr, b == nullptr);
}

// The block the converter made against the object handed over, and the block read back and
// moved again; counts the files both take.
void ExpectSameObject(bool converted, const std::vector<uint8_t>& block, bool loaded, model::ObjectRecord* object,
                      int& taken) {
    // Both ways must agree on taking or refusing the file. When both refuse there is no object to
    // look at, so the function returns before object is dereferenced.
    ASSERT_EQ(converted, loaded);
    if (!converted) return;
    // Counts files that were really compared. The callers require a minimum, so a converter
    // refusing all its files both ways can't pass unnoticed.
    ++taken;
    std::vector<uint8_t> written;
    ASSERT_TRUE(formats::BuildVxoBlock(*object, written));
    EXPECT_EQ(FirstDifference(block, written), -1) << block.size() << " bytes against " << written.size();

    Object parsed, moved;
    ASSERT_TRUE(formats::ParseVxoBlock(block.data(), block.size(), parsed));
    // Has to come before TakeVxoObject, which moves the contents out of parsed.
    ExpectSameMadeFields(parsed->root, object->root, nullptr, nullptr);
    std::size_t bytes = 0;
    ASSERT_TRUE(formats::TakeVxoObject(*parsed, moved, &bytes));
    // The move also reports how long the block would be, without a block being written.
    EXPECT_EQ(bytes, block.size());
    // Emptied so that the second comparison rests on the bytes of the moved object alone.
    written.clear();
    ASSERT_TRUE(formats::BuildVxoBlock(*moved, written));
    EXPECT_EQ(FirstDifference(block, written), -1);
}

// Ignores case, so "a.X" ends with ".x". The name must be longer than the ending: a file called
// just ".x" does not count.
bool EndsWith(std::string name, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

TEST(ObjectHandOff, EveryAssimpModelFileGivesTheObjectOfItsBlock) {
    const std::string models = "/usr/share/assimp/models";
    if (!std::filesystem::exists(models)) GTEST_SKIP() << "assimp-testmodels is not installed";
    formats::Set3DSTrace(nullptr);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(models))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // The iterator gives files in no set order; sorting makes runs and their failures repeatable.
    std::sort(files.begin(), files.end());
    int seen = 0, taken = 0;
    for (const std::string& path : files) {
        using Convert = bool (*)(const uint8_t*, std::size_t, std::vector<uint8_t>&);
        using Load = bool (*)(const uint8_t*, std::size_t, Object&);
        // The converters are overloaded on their last parameter, a block or an object. Assigning
        // the same name to these two pointer types picks one overload for each.
        Convert convert = nullptr;
        Load load = nullptr;
        if (EndsWith(path, ".x")) convert = formats::ConvertXBytes, load = formats::ConvertXBytes;
        else if (EndsWith(path, ".md2")) convert = formats::ConvertMD2Bytes, load = formats::ConvertMD2Bytes;
        else if (EndsWith(path, ".mdl")) convert = formats::ConvertMDLBytes, load = formats::ConvertMDLBytes;
        else if (EndsWith(path, ".3ds")) convert = formats::Convert3DSBytes, load = formats::Convert3DSBytes;
        else continue;
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes, block;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 26, bytes));
        // Counts files with a known ending, including those the converters refuse. Refusals are
        // allowed, which is why this has a higher minimum than taken.
        ++seen;
        const bool converted = convert(bytes.data(), bytes.size(), block);
        Object object;
        const bool loaded = load(bytes.data(), bytes.size(), object);
        ExpectSameObject(converted, block, loaded, object.get(), taken);
    }
    EXPECT_GE(seen, 50);
    EXPECT_GE(taken, 25);
}

TEST(ObjectHandOff, EveryOpenArenaPlayerGivesTheObjectOfItsBlock) {
    const char* players = "/usr/share/games/openarena/baseoa/pak2-players.pk3";
    vantor::levels::zip::MemberList list;
    vantor::levels::zip::ListPk3Members(players, "lower.md3", list);
    if (list.members.empty()) GTEST_SKIP() << "openarena-data is not installed";
    int taken = 0;
    for (const auto& entry : list.members) {
        const std::string& lower = entry.memberName;
        // Keeps lower.md3 members under models/players/. The rest of the path becomes the player's
        // folder: "models/players/p/lower.md3" gives "models/players/p".
        if (lower.rfind("models/players/", 0) != 0 || lower.find("/lower.md3") == std::string::npos) continue;
        const std::string player = lower.substr(0, lower.size() - std::strlen("/lower.md3"));
        SCOPED_TRACE(player);
        // The parts hold pointers into these buffers, so the buffers must live and keep their size
        // until both conversions are done.
        std::vector<uint8_t> bytes[3];
        formats::MD3PartBytes parts[3];
        const char* names[3] = {"/lower.md3", "/upper.md3", "/head.md3"};
        for (int i = 0; i < 3; ++i) {
            uint32_t size = 0;
            // A part that can't be read stays as it was constructed, and both conversions get the
            // same incomplete set.
            if (vantor::levels::zip::ReadPk3Member(players, (player + names[i]).c_str(), bytes[i], size) != 1) continue;
            // Cut to the size read before the pointer is taken, because a later resize could move
            // the buffer.
            bytes[i].resize(size);
            parts[i] = {bytes[i].data(), bytes[i].size()};
        }
        // Both calls get the same parts and the same player path, so a difference can only come
        // from the way the result is handed over.
        std::vector<uint8_t> block;
        const bool converted = formats::ConvertMD3Parts(parts, player, block);
        Object object;
        const bool loaded = formats::ConvertMD3Parts(parts, player, object);
        ExpectSameObject(converted, block, loaded, object.get(), taken);
    }
    EXPECT_GE(taken, 10);
}

}  // namespace
