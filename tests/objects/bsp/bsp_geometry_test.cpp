// Plane tests and their tolerances, the convex split, the square on a plane, vertex counts,
// box overlap and allocation failures of the compiler's geometry.
#include "objects/bsp/bsp_hooks.h"
#include "tests/objects/bsp/bsp_test_support.h"

namespace bsp_test {
namespace {

using bsp::cPlane;
using bsp::cPolygon;
using bsp::cVertex;

// Sets positions alone and keeps their order, which decides the direction of a computed normal and
// the order of the vertices after a split.
cPolygon Polygon(std::initializer_list<cVector3> points) {
    cPolygon p;
    for (const cVector3& q : points) p.vertices.push_back(cVertex(q));
    return p;
}

// The plane y = 0 facing up: a point's signed distance is simply its y, so the expected sides can
// be read off the coordinates.
const cPlane kGround = cPlane::FromNormalDistance({0, 1, 0}, 0);

TEST(BspPlane, PointsAndPolygonsClassifyWithTheirTolerance) {
    struct Case {
        float y;
        bsp::PlaneSide side;
    } points[] = {{0.0101f, bsp::kFront}, {0.01f, bsp::kOnPlane}, {-0.01f, bsp::kOnPlane}, {-0.0101f, bsp::kBack}};
    for (const Case& c : points) EXPECT_EQ(kGround.ClassifyPoint({3, c.y, 4}), c.side) << c.y;
    struct PolygonCase {
        const char* name;
        cPolygon polygon;
        bsp::PlaneSide side;
    } polygons[] = {
        {"within the tolerance", Polygon({{0, 0.01f, 0}, {1, -0.01f, 0}, {0, 0, 1}}), bsp::kOnPlane},
        {"touching at an edge, above", Polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), bsp::kFront},
        {"touching at a vertex, below", Polygon({{0, 0, 0}, {1, -1, 0}, {0, -1, 1}}), bsp::kBack},
        {"across", Polygon({{0, 1, 0}, {1, -1, 0}, {0, -1, 1}}), bsp::kSpanning},
    };
    for (const PolygonCase& c : polygons) {
        // Takes the first vertex, a count and the bytes from one vertex to the next; the count is
        // 3 because each polygon above is a triangle.
        EXPECT_EQ(kGround.ClassifyPolygon(c.polygon.vertices.data(), 3, sizeof(cVertex)), c.side) << c.name;
    }
}

// Planes face the same way when the dot product of their normals is above zero, so perpendicular
// ones, at 0, don't. Comparing sums of components would be fooled by the first case, where both
// sums are 0 but the dot product is about -1.
TEST(BspPlane, SameFacingDecidesByTheDotProduct) {
    struct Case {
        cVector3 a, b;
        bool same;
    } cases[] = {
        {{0.7071f, -0.7071f, 0}, {-0.7071f, 0.7071f, 0}, false},  // opposite, components summing to zero
        {{1, 0, 0}, {0, 0, -1}, false},                           // perpendicular, sums differing by 1
        {{0, 1, 0}, {1, 0, 0}, false},                            // perpendicular, equal sums
        {{1, 0, 0}, {-1, 0, 0}, false},
        {{0, 1, 0}, {0.05f, 0.9987f, 0}, true},
        {{0, 0, 1}, {0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        // The distances 5 and -2 differ on purpose: where the planes lie must have no say in the
        // answer.
        EXPECT_EQ(cPlane::FromNormalDistance(c.a, 5).SameFacing(cPlane::FromNormalDistance(c.b, -2)), c.same)
            << c.a.x << " " << c.a.y << " " << c.a.z << " / " << c.b.x << " " << c.b.y << " " << c.b.z;
    }
}

TEST(BspPlane, EdgesCrossOnlyWhenNotParallelAndWithinTheEdge) {
    cVector3 p;
    float t = -1;
    // t runs from the first vertex to the second: y falls from 1 to -3, so the plane is met after
    // 1 / 4 = 0.25 of the edge.
    EXPECT_TRUE(kGround.IntersectEdge(cVertex({0, 1, 0}), cVertex({0, -3, 0}), p, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_EQ(p, cVector3(0, 0, 0));
    // This edge does reach the plane, at its far end, but it drops by just 0.004 and is turned
    // down as parallel. The next one isn't parallel; its line would meet the plane at t = -1,
    // before the edge starts.
    EXPECT_FALSE(kGround.IntersectEdge(cVertex({0, 0.004f, 0}), cVertex({5, 0, 0}), p, t)) << "nearly parallel";
    EXPECT_FALSE(kGround.IntersectEdge(cVertex({0, 1, 0}), cVertex({0, 2, 0}), p, t)) << "crossing off the edge";
}

// The vertex on the plane goes to both parts, and the edge from (1, 1, 0) to (1, -1, 0) is cut at
// (1, 0, 0). Both parts keep the order of the original, so their facing doesn't flip.
TEST(BspSplit, TriangleThroughAVertexGivesTwoTriangles) {
    cPolygon t = Polygon({{0, 0, 0}, {1, 1, 0}, {1, -1, 0}});
    const cPlane plane = cPlane::FromNormalDistance({0, 1, 0}, 0);
    cPolygon front, back;
    ASSERT_EQ(t.Split(plane, &front, &back), 0);
    ASSERT_EQ(front.VertexCount(), 3);
    ASSERT_EQ(back.VertexCount(), 3);
    EXPECT_EQ(front.vertices[0].position, cVector3(0, 0, 0));
    EXPECT_EQ(front.vertices[1].position, cVector3(1, 1, 0));
    EXPECT_EQ(front.vertices[2].position, cVector3(1, 0, 0));
    EXPECT_EQ(back.vertices[0].position, cVector3(0, 0, 0));
    EXPECT_EQ(back.vertices[1].position, cVector3(1, 0, 0));
    EXPECT_EQ(back.vertices[2].position, cVector3(1, -1, 0));
}

// A polygon on the plane is copied whole to both sides, but one that merely touches it goes to its
// own side and leaves the other empty, not a sliver of two vertices. The quad across is cut twice,
// so each half has two old vertices and two new ones.
TEST(BspSplit, WholePolygonsGoToTheirSides) {
    const cPlane plane = cPlane::FromNormalDistance({0, 1, 0}, 0);
    struct Case {
        const char* name;
        cPolygon polygon;
        int front, back;
    } cases[] = {
        {"on the plane goes to both", Polygon({{0, 0.01f, 0}, {1, -0.01f, 0}, {1, 0, 1}, {0, 0, 1}}), 4, 4},
        {"two in front, two on", Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), 4, 0},
        {"behind", Polygon({{0, -1, 0}, {1, -1, 0}, {1, -2, 0}}), 0, 3},
        {"quad across", Polygon({{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, -1, 0}}), 4, 4},
    };
    for (Case& c : cases) {
        cPolygon front, back;
        EXPECT_EQ(c.polygon.Split(plane, &front, &back), 0) << c.name;
        EXPECT_EQ(front.VertexCount(), c.front) << c.name;
        EXPECT_EQ(back.VertexCount(), c.back) << c.name;
    }
    cPolygon p = Polygon({{0, 1, 0}, {1, -1, 0}, {0, -1, 1}});
    // Both outputs may be null, even for a polygon that spans the plane.
    EXPECT_EQ(p.Split(plane, nullptr, nullptr), 0);
}

TEST(BspSplit, NewVerticesBlendNormalsAndTextureCoordinates) {
    cPolygon p = Polygon({{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}});
    p.vertices[0].normal = {1, 0, 0};
    p.vertices[0].u = 0.0f;
    p.vertices[0].v = 1.0f;
    p.vertices[1].normal = {0, 1, 0};
    p.vertices[1].u = 1.0f;
    p.vertices[1].v = 0.0f;
    // The third vertex lies on the plane, so only the first edge is cut.
    cPolygon front, back;
    ASSERT_EQ(p.Split(cPlane::FromNormalDistance({0, 1, 0}, 0), &front, &back), 0);
    ASSERT_EQ(front.VertexCount(), 3);
    // The front part is vertex 0, the cut and vertex 2, so the new vertex is at index 1.
    const cVertex& made = front.vertices[1];
    EXPECT_EQ(made.position, cVector3(0, 0, 0));
    // Halfway along the edge the normals blend to (0.5, 0.5, 0), which is then brought back to
    // length one: 0.5 / 0.7071 = 0.7071. The texture coordinates are left as blended.
    EXPECT_NEAR(made.normal.x, 0.70710677f, 1e-6f);
    EXPECT_NEAR(made.normal.y, 0.70710677f, 1e-6f);
    EXPECT_FLOAT_EQ(made.u, 0.5f);
    EXPECT_FLOAT_EQ(made.v, 0.5f);
    // A zero vector has no direction and must come back as zero, not as a division by zero.
    // Blending two opposite normals halfway gives just such a vector.
    EXPECT_EQ(bsp::Normalized({0, 0, 0}), cVector3(0, 0, 0));
}

TEST(BspPolygon, SquareOnAPlaneCoversTheBox) {
    bsp::cFace face;
    bsp::cBox box;
    box.AddPoint({-1, -1, -1});
    box.AddPoint({1, 1, 1});
    ASSERT_TRUE(face.GenerateFromPlane(cPlane::FromNormalDistance({0, 1, 0}, 2), box));
    // The square root of 3, half the diagonal of the 2 x 2 x 2 box. No point of the box is farther
    // from its centre, so a square reaching that far each way covers it. The plane at y = 2
    // doesn't even touch the box.
    const float s = 1.7320508f;
    const cVector3 expected[4] = {{s, 2, s}, {-s, 2, s}, {-s, 2, -s}, {s, 2, -s}};
    ASSERT_EQ(face.VertexCount(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(bsp::NearlyEqual(face.vertices[std::size_t(k)].position, expected[k], 1e-6f)) << k;
        EXPECT_EQ(face.vertices[std::size_t(k)].normal, cVector3(0, 1, 0));
    }
    EXPECT_EQ(face.normal, cVector3(0, 1, 0));
}

// SetVertexCount adds to the vertices already there and returns the index of the first new one: 3
// on an empty polygon gives 0, then 2 more give 3 and a total of 5. It returns -1 when asked for
// none or when memory runs out.
TEST(BspPolygon, VertexCountsAppendAndRefuse) {
    cPolygon p;
    EXPECT_EQ(p.SetVertexCount(0), -1);
    EXPECT_EQ(p.SetVertexCount(3), 0);
    p.vertices[2].u = 7;
    EXPECT_EQ(p.SetVertexCount(2), 3);
    EXPECT_EQ(p.VertexCount(), 5);
    EXPECT_EQ(p.vertices[2].u, 7);
    // Makes an allocation inside the compiler fail. The polygon must keep its five vertices, as a
    // half-grown one would break the caller.
    vantor::testing::FailBspAllocations(1);
    EXPECT_EQ(p.SetVertexCount(1), -1);
    EXPECT_EQ(p.VertexCount(), 5);
    vantor::testing::FailBspAllocations(1);
    cPolygon front, back;
    // A split that can't allocate returns 1 and leaves both outputs empty, so no caller can take
    // one half for the whole result.
    EXPECT_EQ(Polygon({{0, 1, 0}, {1, -1, 0}, {0, -1, 1}}).Split(kGround, &front, &back), 1);
    EXPECT_EQ(front.VertexCount() + back.VertexCount(), 0);
    bsp::cMesh mesh;
    vantor::testing::FailBspAllocations(1, 2);
    // A failed AddFaces leaves no faces behind, which is why the later successful call again
    // starts at index 0.
    EXPECT_EQ(mesh.AddFaces(4), -1);
    EXPECT_EQ(mesh.PolygonCount(), 0);
    EXPECT_EQ(mesh.AddFaces(0), -1);
    EXPECT_EQ(mesh.AddFaces(2), 0);
    // The list holds its entries by a more general type, so reaching a face's own fields needs the
    // cast. A new face starts with the attribute -1.
    EXPECT_EQ(static_cast<bsp::cFace*>(mesh.polygons[1].get())->attributeId[0], -1);
}

TEST(BspBox, MarginWidensBothBoxes) {
    bsp::cBox a, b;
    a.AddPoint({0, 0, 0});
    a.AddPoint({1, 1, 1});
    b.AddPoint({1.15f, 0, 0});
    b.AddPoint({2, 1, 1});
    // The gap in x is 0.15 and the margin counts for both boxes: 2 x 0.1 bridges it, 2 x 0.05
    // doesn't.
    EXPECT_TRUE(a.OverlapsWithMargin(b, {0.1f, 0.1f, 0.1f}));
    EXPECT_FALSE(a.OverlapsWithMargin(b, {0.05f, 0.05f, 0.05f}));
    bsp::cBox reset;
    // A new box is inside out, its minimum huge and its maximum hugely negative, so the first
    // point added sets both. A null array must not be read even with a count of 3, and leaves the
    // box in that state.
    EXPECT_EQ(reset.minimum.x, 9999999.0f);
    reset.AddPoints(nullptr, 3, 12, true);
    EXPECT_EQ(reset.maximum.x, -9999999.0f);
}

}  // namespace
}  // namespace bsp_test

namespace bsp_test {
namespace {

TEST(BspVector, BlendsAndTheFourDimensionalCross) {
    const cVector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
    // The weights belong to b and c, and a gets the rest: a + 0.25 (b - a) + 0.5 (c - a).
    EXPECT_EQ(bsp::Barycentric(a, b, c, 0.25f, 0.5f), cVector3(0.25f, 0.5f, 0));
    // The curve passes through the second and third points, while Hermite below runs from its
    // first argument to its third; the other two arguments shape the path between.
    EXPECT_EQ(bsp::CatmullRom(a, b, c, d, 0), b);
    EXPECT_EQ(bsp::CatmullRom(a, b, c, d, 1), c);
    EXPECT_EQ(bsp::Hermite(a, b, c, d, 0), a);
    EXPECT_EQ(bsp::Hermite(a, b, c, d, 1), c);
    EXPECT_EQ(bsp::Lerp(b, c, 0.5f), cVector3(0.5f, 0.5f, 0));
    EXPECT_EQ(bsp::Minimum({1, -2, 3}, {0, 5, 3}), cVector3(0, -2, 3));
    EXPECT_EQ(bsp::Maximum({1, -2, 3}, {0, 5, 3}), cVector3(1, 5, 3));
    EXPECT_EQ(bsp::Multiply({1, 2, 3}, {2, 3, 4}), cVector3(2, 6, 12));
    // Negating 0.0f gives -0.0f, which equals zero but has other bits, so the test has to compare
    // values.
    EXPECT_TRUE((-cVector3(0, 0, 0)).IsZero());
    const bsp::cVector4 x{1, 0, 0, 0}, y{0, 1, 0, 0}, z{0, 0, 1, 0};
    const bsp::cVector4 w = bsp::Cross(x, y, z);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.z, 0);
    // The result must be perpendicular to its three inputs and of length one; its sign is left
    // open.
    EXPECT_EQ(std::fabs(w.w), 1);
    for (const bsp::cVector4& v : {x, y, z}) EXPECT_EQ(v.Dot(w), 0);
}

TEST(BspPolygon, NormalAreaConvexityAndInsertion) {
    cPolygon square = Polygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    EXPECT_EQ(square.ComputeNormal(), cVector3(0, 0, 1));
    EXPECT_TRUE(square.IsConvex());
    // Opposite sides of a square are parallel, yet this is false: what counts is neighbouring
    // edges on one line, as at (1, 0, 0) in the straight polygon below.
    EXPECT_FALSE(square.HasParallelEdges());
    // The corner at (0.5, 0.5, 0) lies inside the line from (2, 0, 0) to (0, 2, 0), which makes a
    // dent.
    cPolygon dart = Polygon({{0, 0, 0}, {2, 0, 0}, {0.5f, 0.5f, 0}, {0, 2, 0}});
    EXPECT_FALSE(dart.IsConvex());
    cPolygon straight = Polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    EXPECT_TRUE(straight.HasParallelEdges());
    bsp::cFace face;
    face.vertices = square.vertices;
    face.normal = {0, 0, 1};
    EXPECT_FLOAT_EQ(face.Area(), 4.0f);
    // The new vertex takes index 1 and pushes the old one, at (2, 0, 0), on to index 2. An index
    // past the end is refused.
    EXPECT_TRUE(square.InsertVertex(1));
    EXPECT_EQ(square.VertexCount(), 5);
    EXPECT_EQ(square.vertices[1].position, cVector3(0, 0, 0));
    EXPECT_EQ(square.vertices[2].position, cVector3(2, 0, 0));
    EXPECT_FALSE(square.InsertVertex(7));
}

TEST(BspBox, ContainmentRaysSidesAndOrder) {
    bsp::cBox box;
    box.minimum = {1, 1, 1};
    box.maximum = {-1, -1, -1};
    // Swaps the corners that were set the wrong way round; the containment and ray checks below
    // rely on the ordered box.
    box.Order();
    EXPECT_EQ(box.minimum, cVector3(-1, -1, -1));
    EXPECT_TRUE(box.Contains({1, 0, 0}));
    EXPECT_FALSE(box.Contains({1.05f, 0, 0}));
    EXPECT_TRUE(box.Contains({1.05f, 0, 0}, {0.1f, 0.1f, 0.1f}));
    float t = -1;
    // The ray starts at x = -5 and enters through the face at x = -1, so t is 4. A ray that starts
    // inside the box hits at 0.
    EXPECT_TRUE(box.RayHits({-5, 0, 0}, {1, 0, 0}, t));
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FALSE(box.RayHits({-5, 2, 0}, {1, 0, 0}, t));
    EXPECT_TRUE(box.RayHits({0, 0, 0}, {0, 0, 1}, t));
    EXPECT_EQ(t, 0.0f);
    const bsp::cPlane top = box.SidePlane(3);
    EXPECT_EQ(top.normal, cVector3(0, 1, 0));
    EXPECT_EQ(top.distance, 1.0f);
    box.Translate({2, 0, 0});
    EXPECT_EQ(box.maximum, cVector3(3, 1, 1));
    bsp::cBox other;
    // A box of a single point at the moved box's corner: touching is enough to overlap.
    other.AddPoint({3, 1, 1});
    EXPECT_TRUE(box.Overlaps(other));
}

}  // namespace
}  // namespace bsp_test
