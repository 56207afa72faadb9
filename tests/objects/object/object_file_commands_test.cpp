// Loading, saving, copying and deleting objects in the started engine.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objects/formats/formats_limits.h"
#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"
#include "tests/support/bmp_pictures.h"
#include "tests/support/long_paths.h"
#include "tests/support/test_folder.h"

namespace object_test {
namespace {

namespace formats = vantor::objects::formats;

// Corners run from -1 to 1 and the six faces are quads. The texture test searches for the closing
// "0;0;0;; } }" of the material and replaces it, so the spacing there must stay as it is.
const char kCube[] =
    "xof 0303txt 0032\n"
    "Frame body { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    " Mesh box { 8; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;\n"
    "  6; 4;0,1,2,3;, 4;4,5,6,7;, 4;0,1,5,4;, 4;2,3,7,6;, 4;1,2,6,5;, 4;0,3,7,4;;\n"
    "  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } } }\n";

// The length comes from the string, so the terminating zero of a literal such as kCube is not part
// of the bytes.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty vector, not as a failure. The save tests use this
// to see that nothing was written.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ObjectFileTest : public ObjectTest {
protected:
    vantor::testing::TestFolder folder{"object_files"};
};

// The .x file is not compared with the saved one, since the formats differ. The model is saved
// natively, loaded again and saved a second time, and these two native files must match.
TEST_F(ObjectFileTest, AnXFileLoadsAndItsNativeCopyRoundTripsByteForByte) {
    const std::string x = folder.Write("cube.x", Bytes(kCube));
    ASSERT_FALSE(x.empty());
    LoadObject(x.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    model::ObjectRecord* r = Record(1);
    ASSERT_EQ(r->meshList.size(), 1u);
    // Six quads of two triangles each: 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(r->meshList[0]->indexCount, 36);
    EXPECT_EQ(r->bounds.maximum, D3DXVECTOR3(1, 1, 1));

    const std::string saved = folder.File("cube.vxo");
    SaveObject(saved.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    LoadObject(saved.c_str(), 2);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(2), 1);
    // The upper-case ending shows that SaveObject accepts .VXO as well as .vxo.
    const std::string again = folder.File("again.VXO");
    SaveObject(again.c_str(), 2);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(ReadAll(saved), ReadAll(again));
    // Two files that could not be read would both be empty and compare equal, so the comparison
    // above needs this check.
    EXPECT_FALSE(ReadAll(saved).empty());
}

struct LoadFailure {
    const char* what;
    std::string name;
    int error;
};

TEST_F(ObjectFileTest, LoadsThatFailStoreTheirErrorAndLeaveNoObject) {
    const std::string noEnding = folder.Write("cube", Bytes(kCube));
    const std::string notX = folder.Write("bad.x", Bytes("xof 0303txt 0032\nFrame a {"));
    const std::string notVxo = folder.Write("bad.vxo", Bytes("MAGICVXQ and more bytes here"));
    // A name that leads to no file gives the file error; a file that is there but yields no model
    // gives kErrorObjectNotMade. "no ending" holds the same text as a good cube, so it fails for
    // its name alone. The last name has 262 characters with its ending.
    const LoadFailure cases[] = {
        {"missing", folder.File("missing.x"), formats::kErrorFileNotFound},
        {"no ending", noEnding, model::kErrorObjectNotMade},
        {"bad X", notX, model::kErrorObjectNotMade},
        {"bad native", notVxo, model::kErrorObjectNotMade},
        {"name of 260 characters", std::string(260, 'a') + ".x", formats::kErrorFileNotFound},
    };
    for (const LoadFailure& c : cases) {
        Error() = 0;
        LoadObject(c.name.c_str(), 3);
        EXPECT_EQ(Error(), c.error) << c.what;
        EXPECT_EQ(ObjectExist(3), 0) << c.what;
    }
}

// A name of 260 characters or more is refused (105), even when its first 259 name a model.
TEST_F(ObjectFileTest, NamesOfTheBufferLengthOrMoreAreRefused) {
    const std::string fits = vantor::test::PathOfLength(folder.path(), 259, ".x");
    const std::string whole = vantor::test::PathOfLength(folder.path(), 260, ".x");
    for (const std::string& path : {fits, whole}) {
        std::ofstream out(path, std::ios::binary);
        out << kCube;
    }
    LoadObject(fits.c_str(), 3);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(ObjectExist(3), 1);
    // The first path has 260 characters and its first 259 name the model loaded above, so cutting
    // it to fit would wrongly load that one. The second names an existing file of 260 characters,
    // and the third has 360.
    for (const std::string& longer : {fits + "x", whole, whole + std::string(100, 'x')}) {
        Error() = 0;
        LoadObject(longer.c_str(), 4);
        EXPECT_EQ(Error(), formats::kErrorFileNotFound) << longer.size();
        EXPECT_EQ(ObjectExist(4), 0) << longer.size();
    }
}

TEST_F(ObjectFileTest, SavesRefuseOtherEndingsAndExistingFiles) {
    ASSERT_TRUE(MakeCube(1, 2));
    const std::string other = folder.File("cube.dat");
    SaveObject(other.c_str(), 1);
    EXPECT_EQ(Error(), formats::kErrorSaveNeedsVxo);
    EXPECT_TRUE(ReadAll(other).empty());
    Error() = 0;
    const std::string existing = folder.Write("there.vxo", Bytes("keep me"));
    SaveObject(existing.c_str(), 1);
    EXPECT_EQ(Error(), formats::kErrorFileExists);
    // The old content must survive: a save that opened the file for writing before checking that
    // it exists would already have emptied it.
    EXPECT_EQ(ReadAll(existing), Bytes("keep me"));
}

TEST_F(ObjectFileTest, ACloneIsAFullCopyStandingWhereTheSourceStands) {
    ASSERT_TRUE(MakeCube(1, 2));
    Record(1)->transform.position = D3DXVECTOR3(5, 6, 7);
    CloneObject(2, 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(2), 1);
    // Different mesh records with equal vertex data: the clone has its own copy and does not share
    // the source's mesh.
    EXPECT_NE(Record(2)->meshList[0], Record(1)->meshList[0]);
    EXPECT_EQ(Record(2)->meshList[0]->vertexData, Record(1)->meshList[0]->vertexData);
    EXPECT_EQ(Record(2)->transform.position, D3DXVECTOR3(5, 6, 7));
    InstanceObject(3, 1);
    // Object 3 is an instance of 1, yet cloning it gives a mesh with the source's vertex data.
    CloneObject(4, 3);
    ASSERT_EQ(ObjectExist(4), 1);
    EXPECT_EQ(Record(4)->meshList[0]->vertexData, Record(1)->meshList[0]->vertexData);
    CloneObject(2, 1);
    EXPECT_EQ(Error(), model::kErrorObjectExists);
    // Deleting the source takes its instance 3 along, whereas clone 2 stays because it does not
    // depend on the source.
    DeleteObject(1);
    EXPECT_EQ(ObjectExist(3), 0);
    EXPECT_EQ(ObjectExist(2), 1);
}

TEST_F(ObjectFileTest, TexturesNamedByTheModelAreFoundBesideIt) {
    ASSERT_FALSE(folder.Write("tex.bmp", vantor::testing::OneColourBmp(0x808080)).empty());
    std::string text = kCube;
    // The 11 characters replaced are the last colour and the braces that close the material and
    // its list; the new text closes both again after the texture name. The folder in that name is
    // not where the picture lies, so it has to be found by its file name beside the model.
    text.replace(text.find("0;0;0;; } }"), 11, "0;0;0;; TextureFilename { \"C:\\\\art\\\\tex.bmp\"; } } }");
    const std::string x = folder.Write("textured.x", Bytes(text));
    LoadObject(x.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    const model::MeshRecord* m = Record(1)->meshList[0];
    ASSERT_EQ(m->textures.size(), 1u);
    EXPECT_EQ(m->textures[0].name, "C:\\\\art\\\\tex.bmp");
    EXPECT_NE(m->textures[0].image, 0);
    EXPECT_NE(m->textures[0].texture, nullptr);
    EXPECT_EQ(m->textures[0].colourOperation, 4);
    EXPECT_EQ(m->material.Diffuse.r, 1.0f);
    // Deleting an image clears the references objects hold to its texture.
    const vantor::core::ImageLinks& images = vantor::objects::object::ImageServices();
    images.loadImage(folder.File("tex.bmp").c_str(), 7, 0);
    ASSERT_NE(images.getImageTexture(7), nullptr);
    // The mesh is pointed at image 7's texture by hand. Deleting the image must then reset this
    // pointer, which would otherwise refer to a texture that is gone.
    Record(1)->meshList[0]->textures[0].texture = images.getImageTexture(7);
    images.deleteImage(7);
    EXPECT_EQ(m->textures[0].texture, nullptr);
}

// The callbacks are plain functions and carry no state, so they record here. The list outlives a
// test and must be cleared before use.
std::vector<int> calls;
void Note(int object, int value) { calls.push_back(object * 100 + value); }
// Deletes the object again while its deletion is already running. The call is noted first, so
// callbacks run a second time would show up as extra entries.
void DeleteSelf(int object, int value) {
    calls.push_back(object * 100 + value);
    DeleteObject(object);
}

TEST_F(ObjectFileTest, DeleteCallbacksRunOnceEachInOrder) {
    calls.clear();
    ASSERT_TRUE(MakeCube(1, 2));
    AddObjectDeleteCallback(1, Note, 1);
    AddObjectDeleteCallback(1, DeleteSelf, 2);
    AddObjectDeleteCallback(1, Note, 3);
    DeleteObject(1);
    // Object 1 with values 1, 2 and 3 gives 101, 102 and 103. The 103 also shows that the nested
    // delete does not cut off the callbacks still to come.
    EXPECT_EQ(calls, (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(ObjectExist(1), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectFileTest, DeleteObjectsTakesTheRangeThatIsThere) {
    ASSERT_TRUE(MakeCube(2, 2));
    ASSERT_TRUE(MakeCube(5, 2));
    // A range whose first number is above its last deletes nothing; the ends are not swapped, or
    // object 5 would be gone.
    DeleteObjects(5, 3);
    EXPECT_EQ(ObjectExist(5), 1);
    // Numbers 1 and 3 hold no object and are passed over; like the single delete of 9 below, this
    // stores no error.
    DeleteObjects(1, 3);
    EXPECT_EQ(ObjectExist(2), 0);
    EXPECT_EQ(ObjectExist(5), 1);
    DeleteObject(9);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace object_test
