// Vertex layouts by table, set-up limits, topology, copies, single vertices and backups.
#include <vector>

#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

struct LayoutCase {
    DWORD fvf;
    bool valid;
    int strideBytes;
    // An entry may be listed with offset 0 either because the field starts the vertex or because
    // the format lacks it, so 0 alone does not tell the two apart.
    std::vector<std::pair<int, int>> entries;  // entry, float offset
};

TEST(FvfLayoutTest, FormatsLayOutByTable) {
    // For 0x112 the vertex is three floats of position, three of normal and two of texture
    // coordinates: 8 floats or 32 bytes. The normal starts at float 3 and the coordinates at float
    // 6, and entry 0 holds the total of 8.
    const LayoutCase cases[] = {
        {0x002, true, 12, {{3, 0}, {4, 1}, {5, 2}, {12, 0}, {16, 0}}},
        {0x112, true, 32, {{3, 0}, {5, 2}, {10, 3}, {12, 5}, {16, 6}, {24, 7}, {0, 8}}},
        {0x152, true, 36, {{10, 3}, {14, 6}, {16, 7}, {24, 8}, {0, 9}}},
        {0x212, true, 40, {{16, 6}, {24, 7}, {17, 8}, {25, 9}}},
        {0x006, true, 16, {{6, 3}}},
        {0x1C2 | 0x30000, true, 24, {{14, 3}, {15, 4}, {16, 5}, {24, 0}}},  // one-coordinate set
        {0x004, false, 4, {}},
    };
    for (const LayoutCase& c : cases) {
        FvfLayout layout;
        EXPECT_EQ(GetFvfLayout(c.fvf, layout), c.valid) << std::hex << c.fvf;
        // The stride is checked for the refused format too, so a false result still leaves a
        // computed stride in the layout.
        EXPECT_EQ(layout.StrideBytes(), c.strideBytes) << std::hex << c.fvf;
        EXPECT_EQ(layout.StrideFloats() * 4, c.strideBytes);
        for (auto [entry, offset] : c.entries)
            EXPECT_EQ(layout.entry[entry], offset) << std::hex << c.fvf << " " << entry;
    }
}

TEST(FvfLayoutTest, DeclarationsLayOutTangentAndBinormalAsSetsOneAndTwo) {
    MeshRecord mesh;
    // The offsets are in bytes, and the last element ends at 52 + 16 = 68, which is the stride
    // passed below.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 36, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TANGENT, 0},
        {0, 52, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BINORMAL, 0},
        D3DDECL_END(),
    };
    ASSERT_TRUE(SetupMeshFromDeclaration(&mesh, elements, 68, 3, 0));
    // A mesh set up from a declaration has no FVF code, so its layout has to be worked out from
    // the stored elements.
    EXPECT_EQ(mesh.fvf, 0u);
    // Six elements and the end marker, which is stored as well so that the list still ends by
    // itself.
    EXPECT_EQ(mesh.declaration.size(), 7u);
    FvfLayout layout;
    ASSERT_TRUE(GetMeshVertexLayout(mesh, layout));
    // Byte offsets become float offsets by dividing by 4: the tangent at byte 36 starts at float 9
    // and the binormal at byte 52 at float 13. Entries 0 and 1 hold the stride, as 17 floats and
    // as 68 bytes.
    const std::pair<int, int> expected[] = {{0, 17},  {1, 68},  {5, 2},   {10, 3},  {12, 5},  {14, 6},
                                            {16, 7},  {24, 8},  {17, 9},  {25, 10}, {33, 11}, {41, 12},
                                            {18, 13}, {26, 14}, {34, 15}, {42, 16}};
    for (auto [entry, offset] : expected) EXPECT_EQ(layout.entry[entry], offset) << entry;
    // A stride too short for the elements, and a declaration without its end, are refused.
    MeshRecord other;
    // The binormal alone reaches from byte 52 to 68, so a stride of 60 would let it run into the
    // next vertex.
    EXPECT_FALSE(SetupMeshFromDeclaration(&other, elements, 60, 3, 0));
    // Seventy elements exceed the 64 that Direct3D 9 allows in a declaration. The search for the
    // end has to stop by count, or it would read past the vector.
    std::vector<D3DVERTEXELEMENT9> endless(70, elements[0]);
    EXPECT_FALSE(SetupMeshFromDeclaration(&other, endless.data(), 68, 3, 0));
    EXPECT_EQ(other.stride, 0);
}

TEST(MeshSetupTest, CallerSizesAreCheckedAndLeaveTheMeshAsItWas) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x112, 4, 6));
    // A marker byte: a refused set-up that had reallocated or cleared the data would lose it.
    mesh.vertexData[0] = 7;
    struct Refused {
        const char* name;
        DWORD fvf;
        int vertices, indices;
        IndexWidth width;
    };
    // Each row breaks one limit. 0x7FFFFFFF vertices of 32 bytes, or as many indices of 4 bytes,
    // no longer fit a 32-bit size, so the product must be checked before anything is allocated.
    const Refused cases[] = {
        {"65536 indices", 0x112, 4, 65536, IndexWidth::k16},
        {"negative vertices", 0x112, -1, 0, IndexWidth::k16},
        {"negative indices", 0x112, 4, -3, IndexWidth::k16},
        {"vertex bytes past 32 bits", 0x112, 0x7FFFFFFF, 0, IndexWidth::k16},
        {"index bytes past 32 bits", 0x112, 4, 0x7FFFFFFF, IndexWidth::k32},
        {"layout check fails", 0x004, 4, 0, IndexWidth::k16},
    };
    for (const Refused& c : cases) {
        // The same mesh goes through every case, so the checks below also show that one refusal
        // leaves nothing behind for the next.
        EXPECT_FALSE(SetupMesh(&mesh, c.fvf, c.vertices, c.indices, c.width)) << c.name;
        EXPECT_EQ(mesh.fvf, 0x112u) << c.name;
        EXPECT_EQ(mesh.vertexCount, 4) << c.name;
        EXPECT_EQ(mesh.indexCount, 6) << c.name;
        // Four vertices of 32 bytes.
        EXPECT_EQ(mesh.vertexData.size(), 128u) << c.name;
        EXPECT_EQ(mesh.vertexData[0], 7) << c.name;
    }
    EXPECT_FALSE(AllocateMeshData(nullptr, 1, 1));
    // A count of zero indices is valid and clears the six from before, which makes the mesh
    // unindexed.
    ASSERT_TRUE(SetupMesh(&mesh, 0x112, 5, 0));
    EXPECT_TRUE(mesh.indexData.empty());
    EXPECT_EQ(mesh.indexCount, 0);
    EXPECT_EQ(mesh.vertexData[0], 0);  // new data is zeroed
    // Wide indices for loaders of large meshes.
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 70000, 70002, IndexWidth::k32));
    EXPECT_EQ(mesh.indexCount, 70002);
}

// A strip of n corners gives n - 2 triangles, and every second one has its first two corners
// swapped so that all face the same way: 0 1 2, then 2 1 3. A fan repeats its first corner in
// every triangle.
TEST(MeshTopologyTest, StripsAndFansBecomeLists) {
    struct Case {
        const char* name;
        int type;
        int vertices;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> list;
    };
    const Case cases[] = {
        {"indexed strip", D3DPT_TRIANGLESTRIP, 4, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"strip of six", D3DPT_TRIANGLESTRIP, 6, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {"unindexed fan", D3DPT_TRIANGLEFAN, 5, {}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"indexed fan", D3DPT_TRIANGLEFAN, 11, {7, 8, 9, 10}, {7, 8, 9, 7, 9, 10}},
    };
    for (const Case& c : cases) {
        MeshRecord mesh;
        // Without indices the corners are the vertices in order. With them the index count
        // decides: the indexed fan has 11 vertices but four indices, so it gives two triangles.
        ASSERT_TRUE(SetupMesh(&mesh, 0x002, c.vertices, int(c.indices.size())));
        std::copy(c.indices.begin(), c.indices.end(), mesh.indexData.begin());
        mesh.primitiveType = c.type;
        EXPECT_TRUE(ConvertToTriangleList(&mesh)) << c.name;
        EXPECT_EQ(mesh.indexData, c.list) << c.name;
        EXPECT_EQ(mesh.indexCount, int(c.list.size()));
        EXPECT_EQ(mesh.primitiveType, D3DPT_TRIANGLELIST);
        // The index data was rewritten, so batches built from the old topology no longer fit.
        EXPECT_EQ(mesh.needsRebatch, 1);
        EXPECT_FALSE(ConvertToTriangleList(&mesh)) << "a list needs nothing";
        EXPECT_EQ(mesh.indexData, c.list);
    }
}

TEST(MeshTopologyTest, UnindexingCopiesCornersAndLeavesTheRemapTable) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 4, 6));
    // Vertex v lies at x = v and y = 10v, so a copied corner shows which vertex it came from.
    for (int v = 0; v < 4; ++v) WriteMeshVertex(&mesh, v, float(v), 10.0f * v, 0, 0, 0, 0, 0, 0, 0);
    const std::uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    std::copy(std::begin(indices), std::end(indices), mesh.indexData.begin());
    // The backup is taken while the mesh has four vertices, so unindexing has to expand it to six
    // along with the live data.
    BackupMeshVertices(&mesh);
    UnindexMesh(&mesh);
    EXPECT_EQ(mesh.vertexCount, 6);
    EXPECT_TRUE(mesh.indexData.empty());
    EXPECT_EQ(mesh.indexCount, 0);
    EXPECT_EQ(mesh.drawVertexCount, 6);
    EXPECT_EQ(mesh.drawPrimitiveCount, 2);
    // Each old vertex maps to the last corner that used it: vertex 1 is at corners 1 and 4 and
    // gives 4, vertex 2 is at corners 2 and 3 and gives 3.
    EXPECT_EQ(VertexRemapTable(), (std::vector<int>{0, 4, 3, 5}));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(VertexFloat(mesh, k, 0), float(indices[k])) << k;
    // The backup follows the vertices, so a restore gives the unindexed rest pose.
    EXPECT_EQ(mesh.vertexBackup.size(), mesh.vertexData.size());
    EXPECT_TRUE(RestoreMeshVertices(&mesh));
    // Corner 5 came from vertex 3, whose y is 30.
    EXPECT_EQ(VertexFloat(mesh, 5, 1), 30.0f);
}

TEST(MeshTopologyTest, LargeMeshesUnindexThroughWideIndices) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 70000, 3, IndexWidth::k32));
    WriteMeshVertex(&mesh, 69999, 1, 2, 3, 0, 0, 0, 0, 0, 0);
    // Two of these do not fit 16 bits. Cut short, 69999 would become 4463 and read a vertex of
    // zeros instead of the one written above.
    mesh.indexData = {69999, 0, 65536};
    UnindexMesh(&mesh);
    EXPECT_EQ(mesh.vertexCount, 3);
    EXPECT_EQ(VertexFloat(mesh, 0, 2), 3.0f);
    // An index past the vertices leaves the mesh as it is.
    MeshRecord bad;
    ASSERT_TRUE(SetupMesh(&bad, 0x002, 3, 3));
    // Three vertices allow indices 0 to 2. Every index has to be checked before the vertices are
    // replaced, or the mesh would be left half converted.
    bad.indexData = {0, 1, 3};
    UnindexMesh(&bad);
    EXPECT_EQ(bad.vertexCount, 3);
    EXPECT_EQ(bad.indexCount, 3);
}

TEST(MeshTopologyTest, SixteenBitCopiesOnlyWhereIndicesFit) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 70000, 3, IndexWidth::k32));
    // 65535 is the largest value that fits 16 bits; the 65536 tried below would wrap to 0.
    mesh.indexData = {1, 2, 65535};
    std::vector<std::uint16_t> narrow;
    EXPECT_TRUE(CopyIndices16(mesh, narrow));
    EXPECT_EQ(narrow, (std::vector<std::uint16_t>{1, 2, 65535}));
    mesh.indexData[0] = 65536;
    EXPECT_FALSE(CopyIndices16(mesh, narrow));
    // A refused copy empties the output, so the indices of the earlier call cannot be taken for
    // the result.
    EXPECT_TRUE(narrow.empty());
}

TEST(MeshCopyTest, GeometryCopiesReserveRoomAndRangeCopiesStayInside) {
    MeshRecord from;
    ASSERT_TRUE(SetupMesh(&from, 0x112, 3, 3));
    for (int v = 0; v < 3; ++v) WriteMeshVertex(&from, v, float(v + 1), 0, 0, 0, 0, 1, 0, 0, 0);
    from.indexData = {0, 1, 2};
    // The two draw counts disagree on purpose. The copy works out its primitive count from the
    // vertices, 9 / 3 = 3, and does not take over the zero.
    from.drawVertexCount = 9;
    from.drawPrimitiveCount = 0;
    MeshRecord to;
    // The index count comes before the vertex count. Both may exceed the source, which leaves room
    // for the second copy appended below.
    ASSERT_TRUE(CopyMeshGeometry(&to, &from, 6, 6));
    EXPECT_EQ(to.drawPrimitiveCount, 3);
    EXPECT_EQ(to.vertexCount, 6);
    EXPECT_FALSE(CopyMeshGeometry(&to, &from, 2, 6)) << "fewer indices than the source";
    EXPECT_FALSE(CopyMeshGeometry(&from, &from, 6, 6)) << "onto itself";
    // Append a second copy behind the first.
    EXPECT_TRUE(CopyMeshVertices(&to, &from, 3, 3));
    EXPECT_TRUE(CopyMeshIndices(&to, &from, 3, 3));
    // The appended indices still read 0, 1, 2 and would draw the first copy again. Adding 3 points
    // them at the vertices placed from 3 on.
    EXPECT_TRUE(OffsetMeshIndices(&to, 3, 3, 3));
    EXPECT_EQ(to.indexData, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(VertexFloat(to, 5, 0), 3.0f);
    struct Refused {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so each row can hold its
        // own call.
        bool (*act)(MeshRecord&, MeshRecord&);
    };
    // In the offset past the vertices, 3 and 4 would still fit as 4 and 5, and only 5 fails by
    // becoming 6. The whole range must therefore be checked before the first index is written.
    const Refused refused[] = {
        {"vertices past the end", [](MeshRecord& t, MeshRecord& f) { return CopyMeshVertices(&t, &f, 4, 3); }},
        {"negative first vertex", [](MeshRecord& t, MeshRecord& f) { return CopyMeshVertices(&t, &f, -1, 1); }},
        {"more vertices than the source", [](MeshRecord& t, MeshRecord& f) { return CopyMeshVertices(&t, &f, 0, 4); }},
        {"indices past the end", [](MeshRecord& t, MeshRecord& f) { return CopyMeshIndices(&t, &f, 5, 2); }},
        {"offset past the end", [](MeshRecord& t, MeshRecord&) { return OffsetMeshIndices(&t, 4, 3, 1); }},
        {"offset past the vertices", [](MeshRecord& t, MeshRecord&) { return OffsetMeshIndices(&t, 3, 3, 1); }},
        {"offset below zero", [](MeshRecord& t, MeshRecord&) { return OffsetMeshIndices(&t, 0, 3, -1); }},
    };
    for (const Refused& c : refused) {
        EXPECT_FALSE(c.act(to, from)) << c.name;
        EXPECT_EQ(to.indexData, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5})) << c.name;
    }
    MeshRecord narrow;
    ASSERT_TRUE(SetupMesh(&narrow, 0x002, 3, 3));
    // Position-only vertices take 12 bytes and the source's take 32, so a byte copy would scatter
    // the fields.
    EXPECT_FALSE(CopyMeshVertices(&narrow, &from, 0, 1)) << "strides differ";
}

TEST(MeshCopyTest, TheOldSixteenBitWrapIsRefused) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 65531, 1));
    // The sum is 65540, which would wrap to 4 in 16 bits. It is compared with the vertex count
    // instead: refused with 65531 vertices, accepted with 65541, where it is the last valid index.
    mesh.indexData[0] = 65530;
    EXPECT_FALSE(OffsetMeshIndices(&mesh, 0, 1, 10));
    EXPECT_EQ(mesh.indexData[0], 65530u);
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 65541, 1));
    mesh.indexData[0] = 65530;
    EXPECT_TRUE(OffsetMeshIndices(&mesh, 0, 1, 10));
    EXPECT_EQ(mesh.indexData[0], 65540u);
}

TEST(MeshCopyTest, TransformedCopiesMovePointsAndTurnNormals) {
    MeshRecord from;
    ASSERT_TRUE(SetupMesh(&from, 0x112, 2, 0));
    WriteMeshVertex(&from, 0, 1, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f);
    WriteMeshVertex(&from, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0);
    D3DXMATRIX turn, move, m;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    // The turn acts first, then the move: (1, 0, 0) goes to (0, 1, 0) and on to (10, 1, 0), and
    // (0, 2, 0) goes to (-2, 0, 0) and on to (8, 0, 0). Normals take the turn without the move.
    m = turn * move;
    MeshRecord to;
    ASSERT_TRUE(CopyMeshWithMatrix(&to, &from, &m));
    EXPECT_TRUE(NearVector(VertexPosition(to, 0), {10, 1, 0}));
    EXPECT_TRUE(NearVector(VertexPosition(to, 1), {8, 0, 0}));
    EXPECT_TRUE(Near(VertexFloat(to, 0, 4), 1.0f));  // the normal (1, 0, 0) turned to (0, 1, 0)
    EXPECT_EQ(VertexFloat(to, 0, 6), 0.5f);          // texture coordinates untouched
    // The bounds belong to the moved points, so the copy has to compute them anew and not take
    // them from the source.
    EXPECT_TRUE(NearVector(to.bounds.minimum, {8, 0, 0}));
    EXPECT_TRUE(NearVector(to.bounds.maximum, {10, 1, 0}));
}

TEST(MeshVertexTest, WritesFollowTheFormat) {
    // Filled with -1 so that floats the writer leaves alone can be told from floats it sets to
    // zero.
    std::vector<float> data(10, -1.0f);
    EXPECT_TRUE(WriteVertex(0x212, data.data(), 0, 1, 2, 3, 4, 5, 6, 0, 7, 8));
    EXPECT_EQ(data, (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1, -1, -1}));  // no coordinates with two sets
    std::vector<float> coloured(9, 0);
    EXPECT_TRUE(WriteVertex(0x152, coloured.data(), 0, 1, 2, 3, 0, 0, 1, 0xFF00FF00u, 0.25f, 0.75f));
    DWORD colour;
    // The colour sits in the seventh float as a packed DWORD, so its bits are copied out and not
    // converted as a number.
    std::memcpy(&colour, &coloured[6], 4);
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(coloured[7], 0.25f);
    EXPECT_EQ(coloured[8], 0.75f);
    EXPECT_FALSE(WriteVertex(0x112, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x112, 2, 0));
    EXPECT_FALSE(WriteMeshVertex(&mesh, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)) << "past the vertices";
    EXPECT_FALSE(WriteMeshVertex(&mesh, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(MeshBackupTest, SetUpFreesTheBackupAndRestoresNeedMatchingSizes) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x112, 3, 0));
    WriteMeshVertex(&mesh, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0);
    BackupMeshVertices(&mesh);
    WriteMeshVertex(&mesh, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0);
    // Were this to replace the first backup, the restore would bring back the moved x of 9 and the
    // rest pose would be lost.
    BackupMeshVertices(&mesh);  // an existing backup stays
    EXPECT_TRUE(RestoreMeshVertices(&mesh));
    EXPECT_EQ(VertexFloat(mesh, 0, 0), 5.0f);
    // The restore marks the vertices as changed, the sign that copies made from them are out of
    // date.
    EXPECT_EQ(mesh.verticesChanged, 1);
    // More vertices, or another format: the old backup is no longer this mesh's rest pose.
    ASSERT_TRUE(SetupMesh(&mesh, 0x112, 6, 0));
    EXPECT_TRUE(mesh.vertexBackup.empty());
    EXPECT_FALSE(RestoreMeshVertices(&mesh));
    BackupMeshVertices(&mesh);
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 6, 0));
    EXPECT_TRUE(mesh.vertexBackup.empty());
    // A backup of another size (left by code that changed the data by hand) is not copied.
    mesh.vertexBackup.assign(8, 0xAB);
    EXPECT_FALSE(RestoreMeshVertices(&mesh));
    EXPECT_EQ(mesh.vertexData[0], 0);
}

TEST(MeshBoundsTest, BoundsOverThePositions) {
    MeshRecord mesh;
    // With no vertices the bounds keep their starting values, minimum above maximum. The first
    // real position then replaces both, and a reader can tell an empty mesh by the inverted box.
    ComputeMeshBounds(&mesh);
    EXPECT_EQ(mesh.bounds.minimum.x, 1000000.0f);
    EXPECT_EQ(mesh.bounds.maximum.z, -1000000.0f);
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 2, 0));
    WriteMeshVertex(&mesh, 0, -1, -2, -3, 0, 0, 0, 0, 0, 0);
    WriteMeshVertex(&mesh, 1, 3, 2, 1, 0, 0, 0, 0, 0, 0);
    ComputeMeshBounds(&mesh);
    EXPECT_TRUE(NearVector(mesh.bounds.centre, {1, 0, -1}));
    // The centre lies 2 away from each vertex on every axis, so the radius is the square root of 4
    // + 4 + 4.
    EXPECT_TRUE(Near(mesh.bounds.radius, std::sqrt(12.0f)));
}

TEST(MeshWeldTest, CornersNearAnEarlierCornerTakeItsIndex) {
    MeshRecord mesh;
    ASSERT_TRUE(SetupMesh(&mesh, 0x002, 6, 6));
    // With a tolerance of 0.01, vertex 3 at 1.001 is close enough to vertex 1 to take its index,
    // while vertex 4 at 5 has no neighbour and keeps its own.
    const float xs[] = {0, 1, 0, 1.001f, 5, 0.0005f};
    for (int v = 0; v < 6; ++v) WriteMeshVertex(&mesh, v, xs[v], 0, 0, 0, 0, 0, 0, 0, 0);
    mesh.indexData = {0, 1, 2, 3, 4, 5};
    WeldMeshIndices(&mesh, 0.01f);
    // Vertex 5 is near both 0 and 2 (both at the origin): the last match wins.
    EXPECT_EQ(mesh.indexData, (std::vector<std::uint32_t>{0, 1, 2, 1, 4, 2}));
}

}  // namespace
}  // namespace model_test
