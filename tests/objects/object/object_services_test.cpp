// The object library's operations without public commands.
#include "objects/object/object_services.h"
#include "objects/object/object_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

namespace object = vantor::objects::object;

// One test calls the library functions directly and compares their results with the object records
// behind them. Pointers handed out must be the record's own storage and not a copy, and a free
// number makes those getters return false. The order matters: number 2 has to be still free for
// those refusals, and only afterwards becomes an instance of object 1.
TEST_F(ObjectTest, ServicesWithoutCommands) {
    EXPECT_EQ(object::GetColorRed(0xFF804020u), 128);
    EXPECT_EQ(object::GetColorGreen(0xFF804020u), 64);
    EXPECT_EQ(object::GetColorBlue(0xFF804020u), 32);
    vantor::testing::OverrideCaps([](D3DCAPS9& d) {
        // The low bytes 0x01 and 0x04 are the major and minor version, read as 1.4.
        d.PixelShaderVersion = 0xFFFF0104;
        d.PixelShader1xMaxValue = 8.0f;
    });
    object::RefreshD3D(0);
    object::RefreshD3D(1);
    EXPECT_FLOAT_EQ(object::GetPixelShaderVersion(), 1.4f);
    EXPECT_EQ(object::GetPixelShaderMaxValue(), 8.0f);
    vantor::testing::OverrideCaps(nullptr);
    MakeObjectCube(1, 2);
    Record(1)->transform.position = {7, 8, 9};
    model::PositionBlock* block = nullptr;
    ASSERT_TRUE(object::GetObjectTransformBlock(1, &block));
    EXPECT_EQ(block, &Record(1)->transform);
    EXPECT_EQ(block->world._42, 8.0f) << "the matrices are built first";
    EXPECT_FALSE(object::GetObjectTransformBlock(2, &block));
    std::uint8_t* vertices = nullptr;
    int count = 0, *primitives = nullptr;
    ASSERT_TRUE(object::GetRootMeshData(1, &vertices, &count, &primitives));
    EXPECT_EQ(vertices, Record(1)->root->mesh->vertexData.data());
    // Six faces with four corners each; corners are not shared between faces, whose normals
    // differ.
    EXPECT_EQ(count, 24);
    EXPECT_EQ(primitives, &Record(1)->root->mesh->drawPrimitiveCount);
    EXPECT_FALSE(object::GetRootMeshData(2, &vertices, &count, &primitives));
    Record(1)->root->mesh->verticesChanged = 0;
    object::MarkRootMeshChanged(1);
    EXPECT_EQ(Record(1)->root->mesh->verticesChanged, 1);
    ASSERT_TRUE(model::NewInstance(2, Record(1)));
    object::SetObjectCameraMask(2, 0x5u);
    EXPECT_EQ(Record(2)->cameraMask, 0x5u);
    EXPECT_EQ(Record(1)->cameraMask, 0xFFFFFFFFu);
    // Both are excluded first, so that including only the instance can show its source coming back
    // too.
    object::ExcludeObject(1);
    object::ExcludeObject(2);
    EXPECT_EQ(Record(1)->beingDeleted, 1);
    object::IncludeObject(2);
    EXPECT_EQ(Record(2)->beingDeleted, 0);
    EXPECT_EQ(Record(1)->beingDeleted, 0) << "with its instance source";
    object::ExcludeObject(9);
    EXPECT_EQ(Error(), 0) << "no error for a free number";
}

}  // namespace
}  // namespace object_test
