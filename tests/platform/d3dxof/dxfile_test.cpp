// The X-file interface: text and binary files, templates built in and declared, data layout,
// children and references, and the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3dxof/dxfile.h"
#include "tests/platform/d3dxof/xfile_test_support.h"

namespace {

using namespace xfile_test;

// Each test starts from a file object that already knows the retained-mode templates, because
// NewFile registers them. The fixture owns both raw COM pointers. A test that releases one itself
// must null it, or TearDown would release it a second time.
class XFileTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but gtest still runs TearDown, so both pointers
    // are checked there before they are released.
    void SetUp() override {
        file_ = NewFile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (enum_) enum_->Release();
        if (file_) file_->Release();
    }
    // Overwrites enum_ without releasing what it held, so a test should open successfully through
    // it at most once. Refused opens may come before that, as in the deep nesting test.
    HRESULT OpenText(const std::string& text) { return Open(file_, text, &enum_); }
    HRESULT OpenBytes(const std::vector<uint8_t>& bytes) { return Open(file_, bytes.data(), bytes.size(), &enum_); }
    // Hands the caller a reference to release. Null stands for any failure, so the end of the file
    // and an error look the same here. A test that needs the exact code calls GetNextDataObject
    // directly.
    IDirectXFileData* Next() {
        IDirectXFileData* d = nullptr;
        return SUCCEEDED(enum_->GetNextDataObject(&d)) ? d : nullptr;
    }

    IDirectXFile* file_ = nullptr;
    // Null until a test opens something, and owned by the fixture from then on.
    IDirectXFileEnumObject* enum_ = nullptr;
};

// One mesh named tri: three vertices, one face that carries its own index count, and a nested
// MeshTextureCoords child. The third vertex has the values 1.5 and -2.0 so that a shifted or
// swapped component shows. The binary test writes the same numbers as tokens, so a change here
// must be made there too.
const char kTriangleText[] =
    "xof 0303txt 0032\n"
    "// a comment\n"
    "Mesh tri {\n"
    " 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.5;-2.0;;\n"
    " 1; 3;0,1,2;;\n"
    " MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }\n"
    "}\n";

TEST_F(XFileTest, TextMeshIsLaidOutByItsTemplate) {
    ASSERT_EQ(OpenText(kTriangleText), DXFILE_OK);
    IDirectXFileData* mesh = Next();
    ASSERT_NE(mesh, nullptr);
    const GUID* type = nullptr;
    ASSERT_EQ(mesh->GetType(&type), DXFILE_OK);
    // GetType yields a pointer to the template's GUID, so the GUIDs are compared by value and not
    // by address.
    EXPECT_TRUE(*type == TID_D3DRMMesh);
    EXPECT_EQ(NameOf(mesh), "tri");
    DWORD size = 0;
    void* data = nullptr;
    // A null member name asks for the data of the whole object. That is 60 bytes here: the face
    // takes 16 because its count precedes three 4-byte indices, and the nested MeshTextureCoords
    // adds nothing, since children are reached through GetNextObject.
    ASSERT_EQ(mesh->GetData(nullptr, &size, &data), DXFILE_OK);
    // nVertices, 3 vectors, nFaces, one face of 3 indices.
    EXPECT_EQ(size, 4u + 36u + 4u + 16u);
    ASSERT_EQ(mesh->GetData("vertices", &size, &data), DXFILE_OK);
    ASSERT_EQ(size, 36u);
    float v[9];
    std::memcpy(v, data, sizeof v);
    // Vertices are stored as x, y, z in turn, so index 7 is 2 * 3 + 1, the y of the third vertex,
    // and index 8 is its z.
    EXPECT_FLOAT_EQ(v[7], 1.5f);
    EXPECT_FLOAT_EQ(v[8], -2.0f);
    EXPECT_EQ(Dword(mesh, "nFaces"), 1u);
    // A member name the template lacks gets its own error code, apart from those for malformed
    // files.
    EXPECT_EQ(mesh->GetData("nothing", &size, &data), DXFILEERR_NOTFOUND);

    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(mesh->GetNextObject(&child), DXFILE_OK);
    IDirectXFileData* coords = nullptr;
    // GetNextObject gives a general object, and QueryInterface finds out which kind it is. A
    // successful query adds a reference of its own, so both coords and child are released below.
    ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&coords)), S_OK);
    EXPECT_EQ(Dword(coords, "nTextureCoords"), 3u);
    coords->Release();
    child->Release();
    // The end of the children has its own code, which tells it apart from a failed read.
    EXPECT_EQ(mesh->GetNextObject(&child), DXFILEERR_NOMOREOBJECTS);
    mesh->Release();
    // The nested MeshTextureCoords must not turn up again as a top-level object, so the enumerator
    // is finished after the mesh.
    EXPECT_EQ(Next(), nullptr);
}

TEST_F(XFileTest, BinaryAndTextOfOneMeshGiveTheSameData) {
    // The same triangle in binary tokens, with 32- and 64-bit floats.
    for (bool doubles : {false, true}) {
        BinaryWriter w(doubles);
        // The first name picks the template and the second names the object. Binary lists need no
        // separators and need not end where a member ends.
        w.Name("Mesh").Name("tri").Open().Integers({3});
        // The integer list runs across members: 1 is nFaces, 3 is the index count of that face,
        // and 0, 1, 2 are its indices.
        w.Floats({0, 0, 0, 1, 0, 0, 0, 1.5, -2}).Integers({1, 3, 0, 1, 2});
        w.Name("MeshTextureCoords").Open().Integers({3}).Floats({0, 0, 1, 0, 0, 1}).Close().Close();
        // The binary file gets a file object of its own, so both meshes are alive together when
        // their data is compared.
        IDirectXFile* binaryFile = NewFile();
        IDirectXFileEnumObject* binaryEnum = nullptr;
        ASSERT_EQ(Open(binaryFile, w.Bytes().data(), w.Bytes().size(), &binaryEnum), DXFILE_OK) << doubles;
        IDirectXFileData* binaryMesh = nullptr;
        ASSERT_EQ(binaryEnum->GetNextDataObject(&binaryMesh), DXFILE_OK);

        // A local enumerator is used because the loop opens the text twice and the fixture's enum_
        // could hold only the last one.
        IDirectXFileEnumObject* textEnum = nullptr;
        ASSERT_EQ(Open(file_, kTriangleText, &textEnum), DXFILE_OK);
        IDirectXFileData* textMesh = nullptr;
        ASSERT_EQ(textEnum->GetNextDataObject(&textMesh), DXFILE_OK);

        DWORD a = 0, b = 0;
        void *pa = nullptr, *pb = nullptr;
        binaryMesh->GetData(nullptr, &a, &pa);
        textMesh->GetData(nullptr, &b, &pb);
        // This has to be a fatal check: memcmp below reads a bytes from both buffers and would run
        // past the shorter one.
        ASSERT_EQ(a, b);
        // The mesh members are 32-bit floats, so the pass with doubles must narrow them. The
        // numbers used, such as 1.5 and -2, are exact in both widths, so the bytes can be compared
        // directly.
        EXPECT_EQ(std::memcmp(pa, pb, a), 0);
        EXPECT_EQ(NameOf(binaryMesh), "tri");
        binaryMesh->Release();
        textMesh->Release();
        binaryEnum->Release();
        textEnum->Release();
        binaryFile->Release();
    }
}

TEST_F(XFileTest, TemplatesDeclaredByTheFileAreUsedAndStringsPoint) {
    // The template gives the array w its first dimension through the member n, which is read
    // before it. With n = 2 the array is w[2][2], so the four values 1, 2, 3, 4 fill it.
    ASSERT_EQ(OpenText("xof 0303txt 0032\n"
                       "template Pair { <26e6b1c3-3d4d-4a1d-a437-b33668ffa1c2> STRING key; DWORD n; "
                       "array WORD w[n][2]; }\n"
                       "Pair { \"colour\"; 2; 1,2,3,4;; }\n"),
              DXFILE_OK);
    IDirectXFileData* pair = Next();
    ASSERT_NE(pair, nullptr);
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(pair->GetData("key", &size, &data), DXFILE_OK);
    // The data of a STRING member is a char pointer and not the characters, so its size is that of
    // a pointer. The text is read through it while pair is still held.
    ASSERT_EQ(size, sizeof(char*));
    const char* key = nullptr;
    std::memcpy(&key, data, sizeof key);
    EXPECT_STREQ(key, "colour");
    ASSERT_EQ(pair->GetData("w", &size, &data), DXFILE_OK);
    // Four WORDs of 2 bytes each, which also shows that the array is packed at its declared width
    // and not widened to DWORD.
    ASSERT_EQ(size, 8u);
    uint16_t w[4];
    std::memcpy(w, data, 8);
    EXPECT_EQ(w[3], 4);
    const GUID* type = nullptr;
    pair->GetType(&type);
    // Data1 is the first group of the GUID in the template declaration, so the type comes from the
    // file's own template.
    EXPECT_EQ(type->Data1, 0x26e6b1c3u);
    pair->Release();
}

TEST_F(XFileTest, ReferencesResolveByNameForwardAndBackward) {
    // Frame a refers forward to b, to itself, and to a name that does not exist. The file still
    // opens: a dangling reference is reported when it is resolved, not while parsing.
    ASSERT_EQ(OpenText("xof 0303txt 0032\n"
                       "Frame a { { b } { a } { missing } }\n"
                       "Frame b { Frame inner { } }\n"
                       "Frame c { { inner } }\n"),
              DXFILE_OK);
    IDirectXFileData* a = Next();
    ASSERT_NE(a, nullptr);
    // In the order of the references inside Frame a. The null entry marks the one that must fail
    // to resolve.
    const char* expected[] = {"b", "a", nullptr};
    for (const char* name : expected) {
        IDirectXFileObject* child = nullptr;
        ASSERT_EQ(a->GetNextObject(&child), DXFILE_OK);
        IDirectXFileDataReference* reference = nullptr;
        ASSERT_EQ(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)), S_OK);
        IDirectXFileData* target = nullptr;
        if (name) {
            // Frame b has not been returned by the enumerator yet at this point, so resolving must
            // not depend on how far the enumeration has come.
            ASSERT_EQ(reference->Resolve(&target), DXFILE_OK);
            EXPECT_EQ(NameOf(target), name);
            target->Release();
        } else {
            EXPECT_EQ(reference->Resolve(&target), DXFILEERR_BADDATAREFERENCE);
        }
        reference->Release();
        child->Release();
    }
    a->Release();
    IDirectXFileData* b = Next();
    // Nothing in b is looked at. It is fetched to move the enumerator on to c.
    b->Release();
    IDirectXFileData* c = Next();
    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(c->GetNextObject(&child), DXFILE_OK);
    IDirectXFileDataReference* reference = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)), S_OK);
    IDirectXFileData* inner = nullptr;
    // The target is nested inside Frame b and was never handed out by Next, so names are looked up
    // below the top level as well.
    ASSERT_EQ(reference->Resolve(&inner), DXFILE_OK);
    EXPECT_EQ(NameOf(inner), "inner");
    inner->Release();
    reference->Release();
    child->Release();
    c->Release();
}

TEST_F(XFileTest, ObjectsOutliveTheirEnumeratorAndFile) {
    ASSERT_EQ(OpenText(kTriangleText), DXFILE_OK);
    IDirectXFileData* mesh = Next();
    enum_->Release();
    // Nulled so that TearDown does not release it again, and the same goes for file_ below.
    enum_ = nullptr;
    file_->Release();
    file_ = nullptr;
    // The first read of the mesh comes after both owners are gone, so the object itself must keep
    // its data and template alive.
    EXPECT_EQ(Dword(mesh, "nVertices"), 3u);
    mesh->Release();
}

// One input and the exact code it must produce. bytes is the entire file, header included, and
// what labels a failed check.
struct Refusal {
    const char* what;
    std::string bytes;
    HRESULT error;
};

TEST_F(XFileTest, BadFilesAreRefusedWithTheirReason) {
    const std::string header = "xof 0303txt 0032\n";
    // The first seven cases fail on the 16-byte header, and the others follow a valid header. The
    // float size and version cases consist of the header alone, so nothing in a body can cause
    // their error. The count 4000000000 still fits in a DWORD, but at 12 bytes a vector it asks
    // for 48 billion bytes, and the refusal must name the array size and not a parse error.
    const Refusal cases[] = {
        {"empty", "", DXFILEERR_BADFILETYPE},
        {"short header", "xof 03", DXFILEERR_BADFILETYPE},
        {"not an X file", "hello world, this is text", DXFILEERR_BADFILETYPE},
        {"compressed text", "xof 0303tzip0032" + std::string(20, 'x'), DXFILEERR_BADFILECOMPRESSIONTYPE},
        {"compressed binary", "xof 0303bzip0032" + std::string(20, 'x'), DXFILEERR_BADFILECOMPRESSIONTYPE},
        {"float size", "xof 0303txt 0016", DXFILEERR_BADFILEFLOATSIZE},
        {"version", "xof 0203txt 0032", DXFILEERR_BADFILEVERSION},
        {"undeclared template", header + "SkinWeights { \"a\"; 0;;; }", DXFILEERR_NOTEMPLATE},
        {"unclosed object", header + "Frame a {", DXFILEERR_PARSEERROR},
        {"stray brace", header + "}", DXFILEERR_PARSEERROR},
        {"word for a number", header + "Vector v { 1.0; x; 2.0; }", DXFILEERR_PARSEERROR},
        {"missing values", header + "Vector v { 1.0; }", DXFILEERR_PARSEERROR},
        {"array past the input", header + "Mesh m { 4000000000; 1;2;3;; }", DXFILEERR_BADARRAYSIZE},
        {"unterminated string", header + "TextureFilename { \"abc }", DXFILEERR_PARSEERROR},
        {"bad guid", header + "template T { <1234> DWORD a; }", DXFILEERR_PARSEERROR},
        {"template of unknown member", header + "template T { <26e6b1c3-3d4d-4a1d-a437-b33668ffa1c2> Nope a; }",
         DXFILEERR_NOTEMPLATE},
    };
    // One file object takes all the cases in turn, so a refusal must leave it fit for the next
    // open. The checks are not fatal, so one wrong code does not hide the rest.
    for (const Refusal& c : cases) {
        IDirectXFileEnumObject* e = nullptr;
        EXPECT_EQ(Open(file_, c.bytes, &e), c.error) << c.what;
        // A refused open hands out no enumerator, which is why nothing is released here.
        EXPECT_EQ(e, nullptr) << c.what;
    }
}

TEST_F(XFileTest, DeepNestingIsRefusedNotOverflowed) {
    std::string text = "xof 0303txt 0032\n";
    // Goes five levels past the limit. The braces balance, so depth is the one thing wrong with
    // the text and the code is BADVALUE, not PARSEERROR.
    for (int i = 0; i < vantor::platform::xfile::kMaxXNesting + 5; ++i) text += "Frame {";
    for (int i = 0; i < vantor::platform::xfile::kMaxXNesting + 5; ++i) text += "}";
    EXPECT_EQ(OpenText(text), DXFILEERR_BADVALUE);
    std::string fine = "xof 0303txt 0032\n";
    // The limit must leave room for 100 levels, so lowering kMaxXNesting below that breaks this
    // half of the test.
    for (int i = 0; i < 100; ++i) fine += "Frame {";
    for (int i = 0; i < 100; ++i) fine += "}";
    EXPECT_EQ(Open(file_, fine, &enum_), DXFILE_OK);
}

TEST_F(XFileTest, BinaryListsLongerThanTheInputAreRefused) {
    BinaryWriter w;
    // Token 7 starts a float list. The count is added by hand below, since Floats would write a
    // count that matches its elements.
    w.Name("Vector").Open().Token(7);
    std::vector<uint8_t> bytes = w.Bytes();
    // At 4 bytes an element, 0x40000000 elements make exactly 2^32 bytes, which wraps to 0 in
    // 32-bit arithmetic. A length check done in 32 bits would let this list through.
    const uint32_t huge = 0x40000000u;
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
    EXPECT_EQ(OpenBytes(bytes), DXFILEERR_PARSEERROR);
    // A list with elements left over when the object closes.
    BinaryWriter extra;
    // Vector takes three floats, so the fourth is still pending when the closing token arrives.
    extra.Name("Vector").Open().Floats({1, 2, 3, 4}).Close();
    EXPECT_EQ(OpenBytes(extra.Bytes()), DXFILEERR_PARSEERROR);
}

TEST_F(XFileTest, RegisteringDataObjectsIsRefused) {
    const std::string text = std::string("xof 0303txt 0032\n") + "Frame a { }";
    // The text is valid as a file to open but holds an object where templates are expected. The
    // length is passed without a terminator.
    EXPECT_EQ(file_->RegisterTemplates(text.data(), DWORD(text.size())), DXFILEERR_PARSEERROR);
    // The set registered before stays.
    EXPECT_EQ(OpenText(kTriangleText), DXFILE_OK);
}

// The X files of Debian's assimp test models, where installed.
const char kModels[] = "/usr/share/assimp/models/X/";

// Frames, meshes, vertices and faces as the file declares them. `assimp info` reports the same
// faces for every file, one node more than frames (its root), and more vertices where it splits
// vertices by normal or texture coordinate (fromtruespace 4554, BCN_Epileptic 3613, Testwuson
// 4637) and more meshes where it splits them by material (kwxport 3).
struct RealFile {
    // Relative to kModels. One entry climbs out of that directory with a leading "../".
    const char* name;
    // The code that CreateEnumObject must return for the file.
    HRESULT result;
    // Zero frames marks a row whose counts are not compared, as for the refused files.
    int frames, meshes;
    // Sums over all the meshes of a file, not values for a single mesh.
    long vertices, faces;
};

// Writers spell template names in other cases (TextureFileName): a name that no template
// has exactly takes the template of that name in any case.
TEST_F(XFileTest, TemplateNamesMatchInAnyCaseWhenNoneMatchesExactly) {
    // The top-level object and its child both use a spelling that differs from the registered one,
    // so the lookup is tested at both depths.
    ASSERT_EQ(OpenText("xof 0303txt 0032\nFRAME a { textureFileName { \"x.png\"; } }\n"), DXFILE_OK);
    IDirectXFileData* frame = Next();
    ASSERT_NE(frame, nullptr);
    const GUID* type = nullptr;
    ASSERT_EQ(frame->GetType(&type), DXFILE_OK);
    // Callers identify objects by GUID, so a different spelling in the file must still give the
    // registered template's type.
    EXPECT_TRUE(*type == TID_D3DRMFrame);
    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(frame->GetNextObject(&child), DXFILE_OK);
    IDirectXFileData* texture = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&texture)), S_OK);
    ASSERT_EQ(texture->GetType(&type), DXFILE_OK);
    EXPECT_TRUE(*type == TID_D3DRMTextureFilename);
    texture->Release();
    child->Release();
    frame->Release();
}

// With the templates of the mesh loaders registered, the files that use them undeclared open.
TEST_F(XFileTest, FilesUsingTheMeshTemplatesOpenWhenTheyAreRegistered) {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // Adds to the retained-mode templates that SetUp has already registered on this file object.
    ASSERT_EQ(vantor::platform::xfile::RegisterMeshTemplates(file_), DXFILE_OK);
    // The test below expects these same two files to be refused with DXFILEERR_NOTEMPLATE, so the
    // extra registration alone makes the difference.
    const RealFile files[] = {{"test.x", DXFILE_OK, 1, 1, 24, 12}, {"anim_test.x", DXFILE_OK, 4, 1, 1720, 840}};
    for (const RealFile& f : files) {
        const std::string path = std::string(kModels) + f.name;
        IDirectXFileEnumObject* e = nullptr;
        // Fatal, because CountAll would otherwise be called with a null enumerator.
        ASSERT_EQ(file_->CreateEnumObject(path.c_str(), DXFILELOAD_FROMFILE, &e), f.result) << f.name;
        const Counts c = CountAll(e);
        EXPECT_EQ(c.frames, f.frames) << f.name;
        EXPECT_EQ(c.meshes, f.meshes) << f.name;
        EXPECT_EQ(c.vertices, f.vertices) << f.name;
        EXPECT_EQ(c.faces, f.faces) << f.name;
        e->Release();
    }
}

TEST_F(XFileTest, RealFilesOpenOrAreRefusedForTheirReason) {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const RealFile files[] = {
        // Uses DeclData and VertexDuplicationIndices without declaring them.
        {"test.x", DXFILEERR_NOTEMPLATE, 0, 0, 0, 0},
        {"test_cube_text.x", DXFILE_OK, 2, 1, 24, 12},
        {"test_cube_binary.x", DXFILE_OK, 2, 1, 24, 12},
        {"test_cube_compressed.x", DXFILEERR_BADFILECOMPRESSIONTYPE, 0, 0, 0, 0},
        {"fromtruespace_bin32.x", DXFILE_OK, 1, 1, 4132, 6656},
        {"kwxport_test_cubewithvcolors.x", DXFILE_OK, 1, 1, 24, 12},
        // Uses AnimTicksPerSecond, XSkinMeshHeader, SkinWeights, DeclData, ... without declaring them.
        {"anim_test.x", DXFILEERR_NOTEMPLATE, 0, 0, 0, 0},
        {"BCN_Epileptic.X", DXFILE_OK, 57, 3, 3014, 5126},
        {"Testwuson.X", DXFILE_OK, 39, 1, 3205, 3732},
        {"../invalid/empty.x", DXFILEERR_BADFILETYPE, 0, 0, 0, 0},
    };
    // All rows go through one file object, so neither a refusal nor the templates of an earlier
    // file may disturb a later row.
    for (const RealFile& f : files) {
        const std::string path = std::string(kModels) + f.name;
        IDirectXFileEnumObject* e = nullptr;
        ASSERT_EQ(file_->CreateEnumObject(path.c_str(), DXFILELOAD_FROMFILE, &e), f.result) << f.name;
        // A file refused as expected leaves no enumerator, so there is nothing to count or
        // release.
        if (!e) continue;
        const Counts c = CountAll(e);
        if (f.frames) {
            EXPECT_EQ(c.frames, f.frames) << f.name;
            EXPECT_EQ(c.meshes, f.meshes) << f.name;
            EXPECT_EQ(c.vertices, f.vertices) << f.name;
            EXPECT_EQ(c.faces, f.faces) << f.name;
        }
        e->Release();
    }
}

}  // namespace

namespace {

// Text numbers of every shape a writer uses, seeded: each DOUBLE member holds what strtod
// reads from the same text, bit for bit, and each FLOAT member that rounded to float.
TEST(XFileNumbers, TextNumbersReadAsTheCLibraryReadsThem) {
    // The fixed seed gives the same list on each run with a given standard library, so a failing
    // number can be reproduced.
    std::mt19937 random(65);
    // Chosen edges come before the random numbers: signed zero, a bare leading or trailing point,
    // and digit strings around what a double can hold. 1e22 is the largest power of ten that a
    // double holds exactly, so 1e23 already needs correct rounding.
    std::vector<std::string> numbers = {"0",
                                        "-0",
                                        "1",
                                        "+2.5",
                                        "1e22",
                                        "1e23",
                                        "123456789012345678",
                                        "0.1",
                                        "-0.000001",
                                        "3.4028234663852886e38",
                                        "1.",
                                        ".5",
                                        "1E-5",
                                        "0.30000000000000004",
                                        "123456789012345",
                                        "1234567890123456"};
    std::uniform_int_distribution<int> digits(1, 18), point(0, 18), exponent(-30, 30), digit(0, 9), sign(0, 3);
    for (int i = 0; i < 3000; ++i) {
        std::string n = sign(random) == 0 ? "-" : "";
        // At least one digit is written, so a number is never just a sign or a point.
        const int count = digits(random), at = point(random);
        for (int d = 0; d < count; ++d) {
            // The point goes in before digit number at. With three digits and at = 1 the shape is
            // d.dd, with at = 0 it is .ddd, and with at of 3 or more there is no point at all. A
            // trailing point therefore occurs only in the fixed list.
            if (d == at) n += '.';
            n += char('0' + digit(random));
        }
        // A second draw from the same distribution, so about a quarter of the numbers get an
        // exponent, independently of their sign.
        if (sign(random) == 1) n += "e" + std::to_string(exponent(random));
        numbers.push_back(n);
    }
    for (const char* type : {"DOUBLE", "FLOAT"}) {
        SCOPED_TRACE(type);
        // The count in front fixes the length of the array, so it must equal the number of values
        // written below.
        std::string text = std::string(
                               "xof 0303txt 0032\ntemplate Numbers { <01020304-0506-0708-090A-0B0C0D0E0F10> "
                               "DWORD n; array ") +
                           type + " values[n]; }\nNumbers { " + std::to_string(numbers.size()) + ";\n";
        // Commas part the elements. At the end the first semicolon closes the last value and the
        // second closes the array.
        for (std::size_t i = 0; i < numbers.size(); ++i) text += numbers[i] + (i + 1 < numbers.size() ? ",\n" : ";;\n");
        text += "}\n";
        // Both passes declare Numbers under the same GUID with a different element type, so each
        // pass gets a file object of its own.
        IDirectXFile* file = xfile_test::NewFile();
        ASSERT_NE(file, nullptr);
        IDirectXFileEnumObject* e = nullptr;
        ASSERT_EQ(xfile_test::Open(file, text, &e), DXFILE_OK);
        IDirectXFileData* data = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&data), DXFILE_OK);
        DWORD size = 0;
        void* bytes = nullptr;
        ASSERT_EQ(data->GetData("values", &size, &bytes), DXFILE_OK);
        const bool doubles = std::string(type) == "DOUBLE";
        // Guards the offsets in the loop below. The list has 16 fixed and 3000 random numbers, so
        // 3016 * 8 = 24128 bytes for DOUBLE and 12064 for FLOAT.
        ASSERT_EQ(size, numbers.size() * (doubles ? 8 : 4));
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const double expected = std::strtod(numbers[i].c_str(), nullptr);
            if (doubles) {
                double got;
                std::memcpy(&got, static_cast<const uint8_t*>(bytes) + 8 * i, 8);
                // Comparing bytes tells -0 from 0, which == would treat as equal.
                EXPECT_EQ(std::memcmp(&got, &expected, 8), 0) << numbers[i] << " " << got;
            } else {
                float got;
                std::memcpy(&got, static_cast<const uint8_t*>(bytes) + 4 * i, 4);
                // Values beyond the float range are held at 3.4e38, a little under the largest
                // float, so 3.4028234663852886e38 from the list is also expected as 3.4e38. The
                // number is rounded to double and then to float. strtof rounds once and could
                // differ in the last bit, so it would not do here.
                const float want = float(std::clamp(expected, -3.4e38, 3.4e38));
                EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << numbers[i] << " " << got;
            }
        }
        data->Release();
        e->Release();
        file->Release();
    }
}

}  // namespace
