// The tangent mender by small meshes made here: its checks, normals and cylindrical
// coordinates made when missing, crease splits, wrap seams and the frames summed per vertex.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/geometry/tangent_mender.h"

namespace {

namespace geometry = vantor::objects::geometry;
using geometry::VertexAttribute;

// What one call of the mender gave back, with lookups by attribute name. A name that is absent
// yields an empty attribute, so Vertices() is then 0.
struct Result {
    bool ok;
    std::vector<std::string> errors;
    std::vector<VertexAttribute> out;
    const VertexAttribute& Get(const char* name) const {
        for (const VertexAttribute& a : out)
            if (a.name == name) return a;
        // Static because Get returns a reference, which must stay valid after the call.
        static VertexAttribute none;
        return none;
    }
    int Vertices() const { return int(Get("position").floats.size() / 3); }
    // Reads three floats at v * 3 without a range check: v must be below the vertex count and the
    // attribute present and filled.
    D3DXVECTOR3 At(const char* name, int v) const {
        const std::vector<float>& f = Get(name).floats;
        return D3DXVECTOR3(f[size_t(v) * 3], f[size_t(v) * 3 + 1], f[size_t(v) * 3 + 2]);
    }
};

// The caller names the attributes it wants and leaves them empty; the mender finds them by name
// and fills them in place.
std::vector<VertexAttribute> SixOutputs() {
    return {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
            {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
}

// Runs the mender with a crease angle of 1.0471976 radians, which is 60 degrees. The outputs are
// taken by value and moved into the result, so each call starts from fresh ones.
Result Mend(const std::vector<VertexAttribute>& in, int noSplit = 0, int seams = 3,
            std::vector<VertexAttribute> out = SixOutputs()) {
    Result r;
    r.out = std::move(out);
    r.ok = geometry::MendMeshTangents(r.errors, in, r.out, 1.0471976f, nullptr, noSplit, seams, 4);
    return r;
}

// Two triangles sharing the edge 1-2: a flat unit square in z = 0 (u along x, v along y), or
// with the second triangle folded up to stand at 90 degrees.
std::vector<VertexAttribute> Quad(bool folded = false, bool withTex = true) {
    // The order matters: tests replace the coordinates through index 2. When folded, vertex 3 is
    // (0.5, 0.5, 1), straight above the middle of the edge from (1, 0, 0) to (0, 1, 0), so the
    // second triangle stands upright.
    std::vector<VertexAttribute> in = {
        {"position", {}, {0, 0, 0, 1, 0, 0, 0, 1, 0, folded ? 0.5f : 1.f, folded ? 0.5f : 1.f, folded ? 1.f : 0.f}},
        {"indices", {0, 1, 2, 2, 1, 3}, {}}};
    // Each vertex's u and v equal its flat x and y, which makes the expected tangent +x and the
    // expected binormal +y.
    if (withTex) in.push_back({"tex0", {}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}});
    return in;
}

bool Finite(const Result& r) {
    for (const VertexAttribute& a : r.out)
        for (float f : a.floats)
            if (!std::isfinite(f)) return false;
    return true;
}

TEST(TangentMender, RefusesMissingAttributesInOrderAndBadIndices) {
    struct Case {
        const char* name;
        std::vector<VertexAttribute> in, out;
        const char* message;
    };
    const std::vector<VertexAttribute> positions = {{"position", {}, {0, 0, 0, 1, 0, 0, 0, 1, 0}}};
    // Each of the first four cases supplies what the one before lacked, which pins down the order
    // of the checks: input indices, output indices, input position, output position.
    const Case cases[] = {
        {"no input indices, checked first", {}, {}, "Missing indices from input"},
        {"no output indices", {{"indices", {0, 1, 2}, {}}}, {}, "Missing indices from output"},
        {"no input position", {{"indices", {0, 1, 2}, {}}}, {{"indices", {}, {}}}, "Missing position from input"},
        {"no output position",
         {{"indices", {0, 1, 2}, {}}, positions[0]},
         {{"indices", {}, {}}},
         "Missing position from output"},
        {"an index past the vertices",
         {{"indices", {0, 1, 3}, {}}, positions[0]},
         SixOutputs(),
         "Index out of range in input"},
        {"a negative index", {{"indices", {0, -1, 2}, {}}, positions[0]}, SixOutputs(), "Index out of range in input"},
        {"texture coordinates for fewer vertices",
         {{"indices", {0, 1, 2}, {}}, positions[0], {"tex0", {}, {0, 0, 0}}},
         SixOutputs(),
         "Attribute size differs from position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Mend(c.in, 0, 3, c.out);
        EXPECT_FALSE(r.ok);
        // Exactly one message, even where several things are missing: the mender stops at the
        // first check that fails.
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0], c.message);
    }
}

TEST(TangentMender, AFlatQuadKeepsItsVerticesAndSharesItsTangents) {
    Result r = Mend(Quad());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Vertices(), 4);
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(r.At("tangent", v).x, 1, 1e-5);
        EXPECT_NEAR(r.At("binormal", v).y, 1, 1e-5);
        // Only the size of z is checked, so a normal made from the faces may point to either side.
        EXPECT_NEAR(std::fabs(r.At("normal", v).z), 1, 1e-5) << "normals made from the faces";
    }
}

TEST(TangentMender, ACreaseSplitsUnlessSplittingIsOff) {
    struct Case {
        const char* name;
        std::vector<VertexAttribute> in;
        int noSplit;
        int vertices;
    };
    // Reversing v on the second triangle reverses its binormal exactly: |B.B'| = 1, no split.
    std::vector<VertexAttribute> reversed = Quad();
    reversed[2].floats = {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"90 degrees, crease 60: the second triangle gets two new vertices", Quad(true), 0, 6},
        {"90 degrees with splitting off", Quad(true), 1, 4},
        {"a frame reversed across the edge", reversed, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Mend(c.in, c.noSplit);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.Vertices(), c.vertices);
        for (const VertexAttribute& a : r.out) {
            if (a.name == "indices") continue;
            // All the float attributes must grow together when vertices are added; with 6 vertices
            // each holds 18 floats.
            EXPECT_EQ(a.floats.size(), size_t(c.vertices) * 3) << a.name;
        }
        if (c.vertices == 6) {
            // The second triangle was 2, 1, 3. Its two corners on the crease now use copies 4 and
            // 5, while vertex 3 belongs to no other triangle and keeps its number.
            EXPECT_EQ(r.Get("indices").ints, (std::vector<int32_t>{0, 1, 2, 4, 5, 3}));
        }
    }
}

TEST(TangentMender, AWrappingTextureGetsASeamCopyOneUnitOn) {
    std::vector<VertexAttribute> in = Quad();
    // u runs from 0.9 to 0.1 across each triangle. Read as a wrap, 0.1 means 1.1, a step of 0.2
    // instead of 0.8 backwards.
    in[2].floats = {0.9f, 0, 0, 0.1f, 0, 0, 0.9f, 1, 0, 0.1f, 1, 0};
    // Splitting is off, so vertices beyond the first four can come only from the seam repair.
    Result r = Mend(in, 1, geometry::kMendRepairSeams);
    ASSERT_TRUE(r.ok);
    // Stops here when no copy was made, since the lines below read vertex 4.
    ASSERT_GT(r.Vertices(), 4);
    EXPECT_NEAR(r.At("tex0", 4).x, 1.1f, 1e-6);
    EXPECT_EQ(r.At("position", 4), r.At("position", 1));
}

TEST(TangentMender, SeamSumsAreTheSameOnBothSidesOfTheSeam) {
    // Three triangles across a u wrap, each with its own frame: every copy made at the seam
    // must end with the same tangent as the vertex it copies, whichever is processed first.
    std::vector<VertexAttribute> in = {
        {"position", {}, {0, 0, 0, 1, 0, 0.3f, 0, 1, 0, 1, 1, 1, 2, 0, -1}},
        {"indices", {0, 1, 2, 2, 1, 3, 1, 4, 3}, {}},
        {"tex0", {}, {0.8f, 0, 0, 0.1f, 0, 0, 0.8f, 0.4f, 0, 0.1f, 0.4f, 0, 0.3f, 0, 0}}};
    // Triangle 1-4-3 has u values 0.1, 0.3 and 0.1 and does not wrap itself, yet it touches
    // vertices 1 and 3 on the seam. Its frame therefore has to reach their copies too, or the two
    // sides would end with different sums.
    Result r = Mend(in, 1, geometry::kMendRepairSeams);
    ASSERT_TRUE(r.ok);
    // Vertices from 5 on are copies. The five input positions all differ, so an equal position
    // identifies the one vertex a copy came from.
    for (int copy = 5; copy < r.Vertices(); ++copy)
        for (int v = 0; v < 5; ++v)
            if (r.At("position", copy) == r.At("position", v)) {
                SCOPED_TRACE(testing::Message() << "copy " << copy << " of " << v);
                const D3DXVECTOR3 a = r.At("tangent", copy), b = r.At("tangent", v);
                EXPECT_NEAR(a.x, b.x, 1e-5);
                EXPECT_NEAR(a.y, b.y, 1e-5);
                EXPECT_NEAR(a.z, b.z, 1e-5);
            }
}

TEST(TangentMender, DegenerateTexturesGiveAFrameNotNaN) {
    // Every corner at the same texture coordinate: each triangle's frame is zero.
    std::vector<VertexAttribute> in = Quad();
    // All texture edges become zero, so the coordinates give no direction from which to derive a
    // tangent.
    in[2].floats.assign(12, 0.5f);
    Result r = Mend(in);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Finite(r));
    for (int v = 0; v < r.Vertices(); ++v) {
        const D3DXVECTOR3 t = r.At("tangent", v), b = r.At("binormal", v);
        // The squared length must be 1, which rules out both a zero vector left as it was and a
        // NaN, since a NaN fails the comparison.
        EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1, 1e-5);
        EXPECT_NEAR(b.x * b.x + b.y * b.y + b.z * b.z, 1, 1e-5);
    }
}

TEST(TangentMender, MissingCoordinatesAreCylindrical) {
    Result r = Mend(Quad(false, false));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Finite(r));
    // The quad's own coordinates have 0 as their third value, so a 1 here shows they were made by
    // the mender.
    for (int v = 0; v < r.Vertices(); ++v) EXPECT_EQ(r.At("tex0", v).z, 1.0f);
}

}  // namespace
