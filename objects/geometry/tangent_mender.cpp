// The tangent mender: attributes copied, normals and texture coordinates made when missing,
// wrap seams and creases split, per-triangle frames summed per vertex.
#include "objects/geometry/tangent_mender.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

namespace vantor::objects::geometry {

namespace {

using Vec = D3DXVECTOR3;

// A zero vector stays zero instead of becoming NaN.
Vec Unit(const Vec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec(v.x / length, v.y / length, v.z / length) : Vec(0, 0, 0);
}

Vec Cross(const Vec& a, const Vec& b) {
    Vec c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
}

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Returns the first match, or -1, which callers test to tell an absent attribute from one that is
// present.
int Find(const std::vector<VertexAttribute>& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

// The output's attributes by index, so that appending one never leaves a stale reference.
class Mesh {
public:
    // Holds the caller's list by reference, so copies and new attributes land directly in the
    // output. Set indices and position before using the other members, since Vertices and Copy
    // index through them.
    explicit Mesh(std::vector<VertexAttribute>& out) : out_(out) {}

    int Ensure(const char* name) {
        int i = Find(out_, name);
        if (i >= 0) return i;
        // A new attribute is sized to the present vertex count, copies included, so that later
        // Copy calls find three floats to duplicate. Appending can move the list's elements, but
        // the attribute numbers already handed out still hold.
        out_.push_back({name, {}, std::vector<float>(size_t(Vertices()) * 3, 0.f)});
        return int(out_.size()) - 1;
    }
    Vec Get(int attribute, int vertex) const {
        const float* f = &out_[size_t(attribute)].floats[size_t(vertex) * 3];
        return Vec(f[0], f[1], f[2]);
    }
    void Set(int attribute, int vertex, const Vec& v) {
        float* f = &out_[size_t(attribute)].floats[size_t(vertex) * 3];
        f[0] = v.x, f[1] = v.y, f[2] = v.z;
    }
    int Vertices() const { return int(out_[size_t(position)].floats.size() / 3); }
    // Appends a copy of the vertex to every float attribute; the copy's number.
    int Copy(int vertex) {
        // Read before the loop, because the count comes from the position array, which the loop
        // itself lengthens.
        const int made = Vertices();
        for (VertexAttribute& a : out_) {
            if (int(&a - out_.data()) == indices) continue;
            const size_t at = size_t(vertex) * 3;
            a.floats.insert(a.floats.end(), {a.floats[at], a.floats[at + 1], a.floats[at + 2]});
        }
        return made;
    }
    // Returns a reference, so assigning to it moves one triangle's corner to another vertex and
    // leaves neighbouring triangles as they were.
    int32_t& Corner(int triangle, int corner) { return out_[size_t(indices)].ints[size_t(triangle) * 3 + corner]; }

    int indices = -1, position = -1;

private:
    std::vector<VertexAttribute>& out_;
};

// Sums face normals at the vertices and then normalises. Edges are made unit length first, so a
// face weighs by the sine of its angle at corner 0 and not by its area: 90 degrees gives 1, 30
// degrees gives 0.5. With normaliseFaces each face that has an area weighs 1. A vertex no triangle
// uses keeps a zero normal.
void GenerateNormals(Mesh& mesh, int normal, int triangles, bool normaliseFaces) {
    const int vertices = mesh.Vertices();
    // The array may arrive filled with positions as a placeholder, so it must be zeroed before
    // anything is summed into it.
    for (int v = 0; v < vertices; ++v) mesh.Set(normal, v, Vec(0, 0, 0));
    for (int t = 0; t < triangles; ++t) {
        const int a = mesh.Corner(t, 0), b = mesh.Corner(t, 1), c = mesh.Corner(t, 2);
        const Vec p0 = mesh.Get(mesh.position, a);
        Vec n = Cross(Unit(mesh.Get(mesh.position, b) - p0), Unit(mesh.Get(mesh.position, c) - p0));
        if (normaliseFaces) n = Unit(n);
        for (int v : {a, b, c}) mesh.Set(normal, v, mesh.Get(normal, v) + n);
    }
    for (int v = 0; v < vertices; ++v) mesh.Set(normal, v, Unit(mesh.Get(normal, v)));
}

// Wraps the mesh in a cylinder along the longest side of its bounding box. The angle around that
// axis gives the first coordinate and the height along it the second, from 0 at the low end to 1
// at the high end.
void GenerateCylindricalCoordinates(Mesh& mesh, int tex0) {
    const int vertices = mesh.Vertices();
    Vec low(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), high(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (int v = 0; v < vertices; ++v) {
        const Vec p = mesh.Get(mesh.position, v);
        low = Vec(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vec(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    const float e[3] = {std::fabs(high.x - low.x), std::fabs(high.y - low.y), std::fabs(high.z - low.z)};
    const Vec centre = (low + high) * 0.5f;
    int axis, a, b;
    if (e[0] >= e[1] && e[0] >= e[2]) axis = 0, a = e[2] >= e[1] ? 2 : 1;
    else if (e[2] >= e[1] && e[2] >= e[0]) axis = 2, a = e[0] >= e[1] ? 0 : 1;
    else axis = 1, a = e[2] >= e[0] ? 2 : 0;
    // The three axis numbers add up to 3, so this is the one left over. Extents of 2, 6 and 4 give
    // axis 1, a = 2 and b = 0.
    b = 3 - axis - a;
    // When the points all coincide the largest extent is 0; dividing by 1 instead keeps the height
    // at 0.5 rather than NaN.
    const float largest = e[axis] > 0 ? e[axis] : 1.f;
    for (int v = 0; v < vertices; ++v) {
        const Vec p = mesh.Get(mesh.position, v);
        float d[3] = {centre.x - p.x, centre.y - p.y, centre.z - p.z};
        // Keeps the angle's reference component off zero. A point on the axis gets 0.0001 here,
        // hence angle 0, s = 0.5 and a first coordinate of 0.25.
        if (std::fabs(d[a]) < 0.0001f) d[a] = d[a] < 0 ? -0.0001f : 0.0001f;
        float s = std::clamp(std::atan2(d[b], d[a]) / 3.141592654f * 0.5f + 0.5f, 0.f, 1.f);
        const float t = std::clamp(d[axis] / largest + 0.5f, 0.f, 1.f);
        // Turns the wrap by a quarter and brings negatives back into range: s = 0.1 gives -0.15,
        // then 0.85. Triangles that straddle the jump are what RepairSeams looks for.
        float u = s - 0.25f;
        if (u < 0) u += 1.0f;
        mesh.Set(tex0, v, Vec(u, 1 - t, 1.0f));
    }
}

// Corners across a wrap: the vertex with the smaller coordinate gets a copy one unit on.
void RepairSeams(Mesh& mesh, int tex0, int triangles, std::vector<std::vector<int>>& links) {
    for (int component = 0; component < 2; ++component)
        for (int t = 0; t < triangles; ++t)
            for (int edge = 0; edge < 3; ++edge) {
                const int c0 = edge, c1 = (edge + 1) % 3;
                // Read afresh for each edge, because the previous edge or the first component's
                // pass may have moved a corner to a copy.
                const int v0 = mesh.Corner(t, c0), v1 = mesh.Corner(t, c1);
                const Vec t0 = mesh.Get(tex0, v0), t1 = mesh.Get(tex0, v1);
                const float a = component == 0 ? t0.x : t0.y, b = component == 0 ? t1.x : t1.y;
                // A gap of half a unit or more counts as a wrap. Coordinates 0.95 and 0.05 differ
                // by 0.9, so the second corner gets a copy at 1.05 and the gap shrinks to 0.1.
                if (std::fabs(a - b) < 0.5f) continue;
                const int corner = a < b ? c0 : c1;
                const int from = mesh.Corner(t, corner);
                const int copy = mesh.Copy(from);
                Vec moved = mesh.Get(tex0, copy);
                (component == 0 ? moved.x : moved.y) += 1.0f;
                mesh.Set(tex0, copy, moved);
                // Copy appends exactly one vertex, so one new entry keeps links in step with the
                // vertex numbers and makes links[copy] valid. The link later lets both vertices
                // share their tangent sums.
                links.emplace_back();
                links[size_t(from)].push_back(copy);
                links[size_t(copy)].push_back(from);
                mesh.Corner(t, corner) = copy;
            }
}

struct Frame {
    Vec tangent, binormal, normal;
};

// Finds how position changes along each texture direction. For each axis, the plane through the
// three (position, u, v) points has normal k, so the slopes are -k.y/k.x and -k.z/k.x. Corners
// (0,0,0), (2,0,0), (0,3,0) with coordinates (0,0), (1,0), (0,1) give slopes (2,0,0) and (0,3,0),
// then unit tangent x, binormal y and normal z.
Frame TriangleFrame(Mesh& mesh, int tex0, int t) {
    const int v[3] = {mesh.Corner(t, 0), mesh.Corner(t, 1), mesh.Corner(t, 2)};
    Vec p[3], uv[3];
    for (int k = 0; k < 3; ++k) p[k] = mesh.Get(mesh.position, v[k]), uv[k] = mesh.Get(tex0, v[k]);
    float tangent[3], binormal[3];
    for (int c = 0; c < 3; ++c) {
        const float* p0 = &p[0].x;
        const float* p1 = &p[1].x;
        const float* p2 = &p[2].x;
        const Vec e1(p1[c] - p0[c], uv[1].x - uv[0].x, uv[1].y - uv[0].y);
        const Vec e2(p2[c] - p0[c], uv[2].x - uv[0].x, uv[2].y - uv[0].y);
        const Vec k = Cross(e1, e2);
        // k.x is twice the triangle's signed area in texture space and is the same for the three
        // axes. When it is nearly zero the whole frame becomes zero, and the triangle adds nothing
        // to its vertices' sums.
        tangent[c] = std::fabs(k.x) > 1e-6f ? -k.y / k.x : 0;
        binormal[c] = std::fabs(k.x) > 1e-6f ? -k.z / k.x : 0;
    }
    Frame f;
    f.tangent = Unit(Vec(tangent[0], tangent[1], tangent[2]));
    f.binormal = Unit(Vec(binormal[0], binormal[1], binormal[2]));
    // Built from the texture directions, so mirrored coordinates flip it. It serves only the
    // crease test, which ignores sign, and is not written to the normal attribute.
    f.normal = Unit(Cross(f.tangent, f.binormal));
    return f;
}

// Vertices joined by seam links share one sum: the whole linked group's, the same for each.
void ShareSeamSums(std::vector<Vec>& tangents, std::vector<Vec>& binormals,
                   const std::vector<std::vector<int>>& links) {
    // Union-find over the links, so that chains join too: a copy of a copy, made when both
    // coordinates wrap, ends in the same group as its source.
    std::vector<int> group(links.size());
    std::iota(group.begin(), group.end(), 0);
    auto root = [&](int v) {
        while (group[size_t(v)] != v) v = group[size_t(v)] = group[size_t(group[size_t(v)])];
        return v;
    };
    for (size_t v = 0; v < links.size(); ++v)
        for (int w : links[v]) group[size_t(root(int(v)))] = root(w);
    // Totals gather in separate arrays at each group's root and are copied back afterwards, so no
    // member's own sum is overwritten before it has been counted.
    std::vector<Vec> t(links.size(), Vec(0, 0, 0)), b(links.size(), Vec(0, 0, 0));
    for (size_t v = 0; v < links.size(); ++v) {
        t[size_t(root(int(v)))] += tangents[v];
        b[size_t(root(int(v)))] += binormals[v];
    }
    for (size_t v = 0; v < links.size(); ++v) {
        tangents[v] = t[size_t(root(int(v)))];
        binormals[v] = b[size_t(root(int(v)))];
    }
}

// A frame for a vertex whose sums cancel: perpendicular to its normal.
void FallbackFrame(const Vec& normal, Vec& tangent, Vec& binormal) {
    const Vec n = Unit(normal);
    // The helper must not be nearly parallel to the normal, or the cross product would shrink
    // towards zero. A normal of (0,0,1) takes the x axis and gives tangent (0,-1,0) and binormal
    // (1,0,0); a zero normal gets the plain x and y axes.
    const Vec helper = std::fabs(n.x) < 0.9f ? Vec(1, 0, 0) : Vec(0, 1, 0);
    tangent = n == Vec(0, 0, 0) ? Vec(1, 0, 0) : Unit(Cross(helper, n));
    binormal = n == Vec(0, 0, 0) ? Vec(0, 1, 0) : Unit(Cross(n, tangent));
}

}  // namespace

// The names already in output choose what is made; their contents are replaced from input. Asking
// for tangent or binormal yields both, and may append normal and tex0 as well. Vertices can be
// added but the triangle count stays. On false, one message has been added to errors and output
// may already be partly overwritten.
bool MendMeshTangents(std::vector<std::string>& errors, const std::vector<VertexAttribute>& input,
                      std::vector<VertexAttribute>& output, float creaseAngle, const D3DXMATRIX* textureMatrix,
                      int noSplit, int seamOption, int normalWeighting) {
    for (VertexAttribute& a : output) {
        a.ints.clear();
        a.floats.clear();
        if (int i = Find(input, a.name.c_str()); i >= 0) {
            a.ints = input[size_t(i)].ints;
            a.floats = input[size_t(i)].floats;
        }
    }
    auto fail = [&](const char* message) {
        errors.emplace_back(message);
        return false;
    };
    if (Find(input, "indices") < 0) return fail("Missing indices from input");
    if (Find(output, "indices") < 0) return fail("Missing indices from output");
    if (Find(input, "position") < 0) return fail("Missing position from input");
    if (Find(output, "position") < 0) return fail("Missing position from output");
    Mesh mesh(output);
    mesh.indices = Find(output, "indices");
    mesh.position = Find(output, "position");
    // This reference is good only until Ensure appends an attribute, which may move the list's
    // elements; use mesh.Vertices() after that.
    const std::vector<float>& positions = output[size_t(mesh.position)].floats;
    if (positions.size() % 3) return fail("Position floats are not three a vertex");
    const int vertices = int(positions.size() / 3);
    // Every index must name a vertex and every attribute hold three floats a vertex, or the
    // mender would read past them.
    for (int32_t i : output[size_t(mesh.indices)].ints)
        if (i < 0 || i >= vertices) return fail("Index out of range in input");
    for (size_t a = 0; a < output.size(); ++a) {
        if (int(a) == mesh.indices) continue;
        // An attribute without data borrows the positions, which gives it the right size for Copy.
        // The steps below overwrite that filler for normals, texture coordinates, tangents and
        // binormals they make.
        if (output[a].floats.empty()) output[a].floats = output[size_t(mesh.position)].floats;
        else if (output[a].floats.size() != size_t(vertices) * 3) return fail("Attribute size differs from position");
    }
    const int triangles = int(output[size_t(mesh.indices)].ints.size() / 3);
    std::vector<std::vector<int>> links(static_cast<size_t>(vertices));
    const bool wantsFrame = Find(output, "tangent") >= 0 || Find(output, "binormal") >= 0;

    // Runs before any vertex is split, so normals are smoothed across the original shared vertices
    // and later copies inherit them.
    if ((Find(output, "normal") >= 0 || wantsFrame) && Find(input, "normal") < 0)
        GenerateNormals(mesh, mesh.Ensure("normal"), triangles, normalWeighting == kMendNormaliseFaceNormals);

    int tex0 = Find(output, "tex0");
    if (tex0 >= 0 || wantsFrame) {
        if (tex0 < 0) {
            tex0 = mesh.Ensure("tex0");
            if (int i = Find(input, "tex0"); i >= 0) output[size_t(tex0)].floats = input[size_t(i)].floats;
        }
        if (Find(input, "tex0") < 0) GenerateCylindricalCoordinates(mesh, tex0);
        if (seamOption == kMendRepairSeams) RepairSeams(mesh, tex0, triangles, links);
    }
    // Applied after the seam repair, whose half-unit test and one-unit shift hold for
    // untransformed coordinates. With a matrix that scales by 4, a whole wrap would be 4 units.
    // The loop takes in the copies too.
    if (textureMatrix && tex0 >= 0)
        for (int v = 0; v < mesh.Vertices(); ++v) {
            Vec uvw = mesh.Get(tex0, v);
            D3DXVec3TransformCoord(&uvw, &uvw, textureMatrix);
            mesh.Set(tex0, v, uvw);
        }
    if (!wantsFrame) return true;

    const int tangent = mesh.Ensure("tangent");
    const int binormal = mesh.Ensure("binormal");
    // The angle is in radians. At 60 degrees the limit is 0.5, and since the test takes absolute
    // values, directions between 60 and 120 degrees apart split while opposite ones do not.
    const float limit = std::cos(creaseAngle);
    std::vector<Frame> frames(static_cast<size_t>(triangles));
    // Maps an edge, smaller vertex number first so that winding does not matter, to the first
    // triangle that had it. Later triangles on that edge are compared with that one, whose frame
    // is already computed.
    std::map<std::pair<int, int>, int> edges;
    for (int t = 0; t < triangles; ++t) {
        frames[size_t(t)] = TriangleFrame(mesh, tex0, t);
        if (noSplit != 0) continue;
        for (int edge = 0; edge < 3; ++edge) {
            const int c0 = edge, c1 = (edge + 1) % 3;
            const int v0 = mesh.Corner(t, c0), v1 = mesh.Corner(t, c1);
            const auto key = std::make_pair(std::min(v0, v1), std::max(v0, v1));
            auto found = edges.find(key);
            if (found == edges.end()) {
                edges.emplace(key, t);
                continue;
            }
            const Frame& mine = frames[size_t(t)];
            const Frame& other = frames[size_t(found->second)];
            if (std::fabs(Dot(mine.tangent, other.tangent)) < limit ||
                std::fabs(Dot(mine.binormal, other.binormal)) < limit ||
                std::fabs(Dot(mine.normal, other.normal)) < limit) {
                // Only this triangle moves to the copies. They share position and texture
                // coordinates with their sources, so the frame computed above still holds.
                const int first = mesh.Copy(v0);
                mesh.Copy(v1);
                // The crease copies get empty link lists on purpose: a link would make
                // ShareSeamSums blend the two sides together again.
                links.resize(size_t(mesh.Vertices()));
                mesh.Corner(t, c0) = first;
                mesh.Corner(t, c1) = first + 1;
            }
        }
    }
    links.resize(size_t(mesh.Vertices()));
    std::vector<Vec> tangents(links.size(), Vec(0, 0, 0)), binormals(links.size(), Vec(0, 0, 0));
    // Summing waits until the splits are done, so a vertex collects only the triangles that still
    // use it. The frames are unit length, so large and small triangles count alike.
    for (int t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c) {
            tangents[size_t(mesh.Corner(t, c))] += frames[size_t(t)].tangent;
            binormals[size_t(mesh.Corner(t, c))] += frames[size_t(t)].binormal;
        }
    if (seamOption == kMendRepairSeams) ShareSeamSums(tangents, binormals, links);
    const int normal = Find(output, "normal");
    for (int v = 0; v < mesh.Vertices(); ++v) {
        Vec t = Unit(tangents[size_t(v)]), b = Unit(binormals[size_t(v)]);
        // Reached when contributions cancel, when the triangles have no texture area, or when no
        // triangle uses the vertex. Only the missing vector is replaced; one that survived is
        // kept, so the pair need not be perpendicular.
        if (t == Vec(0, 0, 0) || b == Vec(0, 0, 0)) {
            Vec ft, fb;
            FallbackFrame(normal >= 0 ? mesh.Get(normal, v) : Vec(0, 0, 0), ft, fb);
            if (t == Vec(0, 0, 0)) t = ft;
            if (b == Vec(0, 0, 0)) b = fb;
        }
        mesh.Set(tangent, v, t);
        mesh.Set(binormal, v, b);
    }
    return true;
}

}  // namespace vantor::objects::geometry
