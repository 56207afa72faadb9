// Primitive mesh builders.
#include "objects/model/builders.h"

#include <cmath>
#include <cstdint>

#include "objects/model/mesh_data.h"
#include "runtime/core/errors.h"

namespace vantor::objects::model {

namespace {

// Holds choices instead of coordinates, so one table serves a box of any size.
struct Corner {
    int x, y, z;  // 0 the minimum corner's coordinate, 1 the maximum's
    float u, v;
};
// The corners run so that the cross product of the edges from corner 0 to 1 and from 0 to 2 points
// along the normal. Changing their order would turn the face round.
struct Face {
    D3DXVECTOR3 normal;
    Corner corner[4];
};

// The box face table: front, back, top, bottom, right, left.
const Face kBoxFaces[6] = {
    {{0, 0, -1}, {{0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 0, 1}}},
    {{0, 0, 1}, {{0, 1, 1, 1, 0}, {0, 0, 1, 1, 1}, {1, 0, 1, 0, 1}, {1, 1, 1, 0, 0}}},
    {{0, 1, 0}, {{0, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}}},
    {{0, -1, 0}, {{0, 0, 1, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 1, 1, 1}}},
    {{1, 0, 0}, {{1, 1, 0, 0, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, 1, 1}, {1, 0, 0, 0, 1}}},
    {{-1, 0, 0}, {{0, 1, 0, 1, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1}, {0, 1, 1, 0, 0}}},
};
// Splits a face's four corners into triangles 0, 1, 2 and 2, 3, 0, which share a diagonal and wind
// the same way.
const int kFaceIndices[6] = {0, 1, 2, 2, 3, 0};

// Set-up, or the check that an in-place rewrite fits the mesh.
bool Prepare(bool setUp, MeshRecord* mesh, DWORD fvf, std::int64_t vertices, std::int64_t indices, int error) {
    // Counts arrive as 64-bit values so that a large sphere is refused before the cast to int
    // could wrap. Without set-up a mesh larger than needed is accepted, and a mismatch returns
    // false without reporting an error.
    if (!mesh) return false;
    if (setUp) {
        if (vertices > INT32_MAX || indices > INT32_MAX || !SetupMesh(mesh, fvf, int(vertices), int(indices))) {
            ReportRuntimeError(error);
            return false;
        }
        return true;
    }
    return mesh->fvf == fvf && mesh->vertexCount >= vertices && mesh->indexCount >= indices &&
           !mesh->vertexData.empty();
}

void Vertex(MeshRecord* mesh, int n, const D3DXVECTOR3& p, const D3DXVECTOR3& normal, DWORD colour, float u, float v) {
    WriteVertex(mesh->fvf, mesh->vertexData.data(), n, p.x, p.y, p.z, normal.x, normal.y, normal.z, colour, u, v);
}

void ListCounts(MeshRecord* mesh, int vertices, int primitives) {
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = vertices;
    mesh->drawPrimitiveCount = primitives;
}

// The 24 vertices and 36 indices of the face table; apex replaces every top corner.
void WriteBox(MeshRecord* mesh, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, DWORD colour, const D3DXVECTOR3* apex) {
    // Each face owns four vertices, because its normal and texture coordinates differ from its
    // neighbours' at the same corner. Face 2 uses vertices 8 to 11 and indices 8, 9, 10, 10, 11,
    // 8.
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            const Corner& k = kBoxFaces[f].corner[c];
            D3DXVECTOR3 p(k.x ? hi.x : lo.x, k.y ? hi.y : lo.y, k.z ? hi.z : lo.z);
            // All four corners of the top face land on the apex, so that face shrinks to a point
            // while the counts stay those of a box. The normals stay those of the box faces.
            if (apex && k.y) p = *apex;
            Vertex(mesh, f * 4 + c, p, kBoxFaces[f].normal, colour, k.u, k.v);
        }
        for (int i = 0; i < 6; ++i) mesh->indexData[std::size_t(f * 6 + i)] = std::uint32_t(f * 4 + kFaceIndices[i]);
    }
    ListCounts(mesh, 24, 12);
}

bool Plain(MeshRecord* mesh, float w, float h, bool reversed) {
    if (!Prepare(true, mesh, 0x112, 6, 0, kErrorMeshSetupFailed)) return false;
    struct P {
        float x, y, u, v;
    };
    // The two tables mirror u: the edge at -w has u 1 in front and 0 in back.
    const P front[6] = {{-w, h, 1, 0}, {w, h, 0, 0}, {-w, -h, 1, 1}, {w, h, 0, 0}, {w, -h, 0, 1}, {-w, -h, 1, 1}};
    const P back[6] = {{-w, h, 0, 0}, {w, h, 1, 0}, {w, -h, 1, 1}, {w, -h, 1, 1}, {-w, -h, 0, 1}, {-w, h, 0, 0}};
    const P* points = reversed ? back : front;
    const D3DXVECTOR3 normal(0, 0, reversed ? -1.0f : 1.0f);
    for (int i = 0; i < 6; ++i)
        Vertex(mesh, i, {points[i].x, points[i].y, 0}, normal, kWhite, points[i].u, points[i].v);
    ListCounts(mesh, 6, 2);
    return true;
}

}  // namespace

bool BuildPlainMesh(MeshRecord* mesh, float halfWidth, float halfHeight) {
    return Plain(mesh, halfWidth, halfHeight, false);
}
bool BuildPlainMeshReversed(MeshRecord* mesh, float halfWidth, float halfHeight) {
    return Plain(mesh, halfWidth, halfHeight, true);
}

// The first point is used as the minimum corner without sorting. Swapping the ends of a single
// axis would mirror the box and turn its faces inward.
bool BuildBoxMesh(bool setUp, MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2, DWORD fvf,
                  DWORD colour) {
    if (!Prepare(setUp, mesh, fvf, 24, 36, kErrorMeshSetupFailed)) return false;
    WriteBox(mesh, {x1, y1, z1}, {x2, y2, z2}, colour, nullptr);
    return true;
}

// The base lies at y = -s and the apex at y = s, so the height is twice s.
bool BuildPyramidMesh(MeshRecord* mesh, bool setUp, float s, DWORD fvf, DWORD colour) {
    if (!Prepare(setUp, mesh, fvf, 24, 36, kErrorMeshSetupFailed)) return false;
    const D3DXVECTOR3 apex(0, s, 0);
    WriteBox(mesh, {-s, -s, -s}, {s, s, s}, colour, &apex);
    return true;
}

// Builds a grid of rings + 1 rows by segments + 1 columns and joins it into one strip. With 8
// rings and 16 segments that is 153 vertices, 272 indices and 270 triangles.
bool BuildSphereMesh(bool setUp, MeshRecord* mesh, float x, float y, float z, float radius, int rings, int segments,
                     DWORD fvf, DWORD colour) {
    // Both numbers are divisors below, so 0 must be refused first. An in-place rewrite fails
    // without a report.
    if (rings < 1 || segments < 1) {
        if (setUp) ReportRuntimeError(kErrorSphereSetupFailed);
        return false;
    }
    const std::int64_t vertices = (std::int64_t(rings) + 1) * (std::int64_t(segments) + 1);
    const std::int64_t indices = std::int64_t(rings) * (std::int64_t(segments) + 1) * 2;
    if (!Prepare(setUp, mesh, fvf, vertices, indices, kErrorSphereSetupFailed)) return false;
    const double pi = 3.14159265358979323846;
    int n = 0;
    for (int j = 0; j <= rings; ++j) {
        const double phi = j * pi / rings;
        // The last column repeats the first one's positions with u 0 instead of 1, so the texture
        // can close at the seam.
        for (int k = 0; k <= segments; ++k) {
            const double theta = k * 2 * pi / segments;
            D3DXVECTOR3 d(float(std::sin(theta) * std::sin(phi)), float(std::cos(phi)),
                          float(std::cos(theta) * std::sin(phi)));
            D3DXVECTOR3 normal;
            D3DXVec3Normalize(&normal, &d);
            Vertex(mesh, n++, D3DXVECTOR3(x, y, z) + d * radius, normal, colour, 1.0f - float(k) / float(segments),
                   float(j) / float(rings));
        }
    }
    std::size_t i = 0;
    // Rows need no extra joining indices. With 4 segments, row 0 ends with 4, 9 and row 1 starts
    // with 5, 10; vertices 9 and 5 meet at the seam, so the two triangles between the rows have
    // practically no area.
    for (int j = 0; j < rings; ++j) {
        for (int k = 0; k <= segments; ++k) {
            mesh->indexData[i++] = std::uint32_t(j * (segments + 1) + k);
            mesh->indexData[i++] = std::uint32_t((j + 1) * (segments + 1) + k);
        }
    }
    mesh->primitiveType = D3DPT_TRIANGLESTRIP;
    mesh->drawVertexCount = int(vertices);
    // A strip makes one triangle per index after the first two.
    mesh->drawPrimitiveCount = int(indices) - 2;
    return true;
}

bool BuildCylinderMesh(MeshRecord* mesh, float size) {
    if (!Prepare(true, mesh, 0x112, 62, 0, kErrorMeshSetupFailed)) return false;
    const float half = size / 2;
    for (int i = 0; i <= 30; ++i) {
        // The step is a thirtieth of a full turn, so column 30 falls on column 0 again, with u
        // near 0 instead of 1.
        const float angle = float(i) * 0.20943952f;
        const float x = std::sin(angle) * half, z = std::cos(angle) * half;
        D3DXVECTOR3 normal(x, 0, z);
        D3DXVec3Normalize(&normal, &normal);
        const float u = 1.0f - float(i) * 0.033333335f;
        Vertex(mesh, 2 * i, {x, half, z}, normal, kWhite, u, 0);
        Vertex(mesh, 2 * i + 1, {x, -half, z}, normal, kWhite, u, 1);
    }
    mesh->primitiveType = D3DPT_TRIANGLESTRIP;
    mesh->drawVertexCount = 62;
    mesh->drawPrimitiveCount = 60;
    return true;
}

bool BuildConeMesh(MeshRecord* mesh, float size) {
    if (!Prepare(true, mesh, 0x112, 23, 33, kErrorMeshSetupFailed)) return false;
    const float half = size / 2;
    const float slope = float(std::atan(size / half) * 57.295776);
    const float ny = (90.0f - slope) / 90.0f;
    int n = 0;
    std::size_t i = 0;
    // Eleven steps of a full turn give 12 rim vertices, and each of the 11 sides has its own apex
    // vertex with its own u: 23 vertices in all.
    for (int k = 0; k <= 11; ++k) {
        const float angle = float(k) * 0.5711987f;
        const float x = std::sin(angle) * half, z = std::cos(angle) * half;
        D3DXVECTOR3 normal(x, ny, z);
        D3DXVec3Normalize(&normal, &normal);
        const float u = k == 11 ? 0.0f : 1.0f - float(k) * 0.09090909f;
        if (k <= 10) {
            const int c = n;
            Vertex(mesh, n++, {0, half, 0}, normal, kWhite, u, 0);
            // Side 0 is 0, 1, 3 because vertex 2 is the next side's apex. After the last apex, 20,
            // only a rim vertex follows, so side 10 is 20, 21, 22.
            const int next = k < 10 ? c + 3 : c + 2;
            mesh->indexData[i++] = std::uint32_t(c);
            mesh->indexData[i++] = std::uint32_t(c + 1);
            mesh->indexData[i++] = std::uint32_t(next);
        }
        Vertex(mesh, n++, {x, -half, z}, normal, kWhite, u, 1);
    }
    ListCounts(mesh, 23, 11);
    return true;
}

// The normal is fixed at -z and not derived from the corners, so it suits a triangle lying in an
// xy plane and facing that way.
bool BuildTriangleMesh(MeshRecord* mesh, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    if (!Prepare(true, mesh, 0x112, 3, 0, kErrorMeshSetupFailed)) return false;
    const D3DXVECTOR3 normal(0, 0, -1);
    Vertex(mesh, 0, a, normal, kWhite, 0, 0);
    Vertex(mesh, 1, b, normal, kWhite, 1, 0);
    Vertex(mesh, 2, c, normal, kWhite, 1, 1);
    ListCounts(mesh, 3, 1);
    return true;
}

bool WriteBoxFaces(MeshRecord* mesh, int& vertexCursor, int& indexCursor, float x1, float y1, float z1, float x2,
                   float y2, float z2, DWORD colour, const BoxFaceFlags& faces) {
    if (!mesh) return false;
    // Must keep the order of kBoxFaces, since the same number selects both the flag and the face.
    const bool wanted[6] = {faces.minusZ, faces.plusZ, faces.plusY, faces.minusY, faces.plusX, faces.minusX};
    int count = 0;
    for (bool w : wanted) count += w ? 1 : 0;
    // Room for all wanted faces is checked before the first write, in 64 bits so the sums cannot
    // overflow. With no flag set and cursors within the mesh, nothing is written and the result is
    // true.
    if (vertexCursor < 0 || indexCursor < 0 || std::int64_t(vertexCursor) + 4 * count > mesh->vertexCount ||
        std::int64_t(indexCursor) + 6 * count > mesh->indexCount)
        return false;
    for (int f = 0; f < 6; ++f) {
        if (!wanted[f]) continue;
        for (int c = 0; c < 4; ++c) {
            const Corner& k = kBoxFaces[f].corner[c];
            const D3DXVECTOR3& n = kBoxFaces[f].normal;
            WriteMeshVertex(mesh, vertexCursor + c, k.x ? x2 : x1, k.y ? y2 : y1, k.z ? z2 : z1, n.x, n.y, n.z, colour,
                            k.u, k.v);
        }
        // Indices count from the start of the mesh, not of this box: a vertex cursor of 24 gives
        // 24, 25, 26, 26, 27, 24.
        for (int i = 0; i < 6; ++i)
            mesh->indexData[std::size_t(indexCursor + i)] = std::uint32_t(vertexCursor + kFaceIndices[i]);
        // The cursors belong to the caller and move past each written face, so successive calls
        // can pack many boxes into one mesh.
        vertexCursor += 4;
        indexCursor += 6;
    }
    return true;
}

}  // namespace vantor::objects::model
