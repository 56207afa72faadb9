// Generated normals against the normals the modeller wrote, beside libassimp's generator on the
// same file: the share of vertices whose generated normal lies more than 10 degrees from the
// file's, ours (the D3DX mesh loaded from the file, its normals computed again) and assimp's
// (the file read by libassimp in this process, its normals dropped and generated again).
#include <gtest/gtest.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/d3dxmesh/d3dx_mesh.h"

namespace {

// The comparisons are strict, so a normal at exactly this angle still counts as near.
constexpr double kFarDegrees = 10.0;

// The angle between two vectors of any length: (0,0,1) and (0,1,1) give 1 / 1.414 = 0.707, or 45
// degrees.
double Degrees(double ax, double ay, double az, double bx, double by, double bz) {
    const double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz);
    // Written as a negation so that NaN lengths are caught as well as zero ones. Both count as
    // opposite, so a missing normal falls on the far side.
    if (!(la > 0) || !(lb > 0)) return 180.0;
    // Rounding can push the cosine just past 1, where acos returns NaN; NaN > 10 is false, and the
    // vertex would silently count as near.
    const double c = std::clamp((ax * bx + ay * by + az * bz) / (la * lb), -1.0, 1.0);
    return std::acos(c) * 180.0 / 3.14159265358979;
}

struct Share {
    int far = 0, all = 0;
    // With nothing compared the share is the worst possible, not a perfect zero.
    double Fraction() const { return all ? double(far) / double(all) : 1.0; }
};

Share Ours(const char* file) {
    Share s;
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXLoadMeshFromXA(file, D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &mesh)))
        return s;
    // A fixed layout of 24 bytes, whatever else the file's vertices hold, so the loop below can
    // step through plain floats.
    const D3DVERTEXELEMENT9 layout[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        D3DDECL_END(),
    };
    ID3DXMesh* file_ = nullptr;
    ID3DXMesh* made = nullptr;
    // The second clone is taken from the first and only its normals are recomputed, so both keep
    // the same vertex order and can be compared index by index. If a step fails, the later
    // pointers stay null, which the releases below allow for.
    if (SUCCEEDED(mesh->CloneMesh(D3DXMESH_32BIT, layout, nullptr, &file_)) &&
        SUCCEEDED(file_->CloneMesh(D3DXMESH_32BIT, layout, nullptr, &made)) &&
        SUCCEEDED(D3DXComputeNormals(made, nullptr))) {
        const float* a = nullptr;
        const float* b = nullptr;
        file_->LockVertexBuffer(0, reinterpret_cast<void**>(const_cast<float**>(&a)));
        made->LockVertexBuffer(0, reinterpret_cast<void**>(const_cast<float**>(&b)));
        for (DWORD v = 0; v < made->GetNumVertices(); ++v) {
            // Six floats per vertex with the normal after the position: vertex 2 starts at float
            // 12, its normal at 15.
            const float* n = a + v * 6 + 3;
            const float* m = b + v * 6 + 3;
            ++s.all;
            if (Degrees(n[0], n[1], n[2], m[0], m[1], m[2]) > kFarDegrees) ++s.far;
        }
        file_->UnlockVertexBuffer();
        made->UnlockVertexBuffer();
    }
    if (made) made->Release();
    if (file_) file_->Release();
    mesh->Release();
    return s;
}

Share Assimps(const char* file) {
    Share s;
    // Each importer owns the scene it returns, so both must live until the comparison ends.
    Assimp::Importer withFile, generated;
    const aiScene* a = withFile.ReadFile(file, 0);
    // Has to be set before the read that uses it. Removing the file's normals is what makes the
    // smoothing step generate new ones, as it leaves meshes that already have normals alone.
    generated.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
    const aiScene* b = generated.ReadFile(file, aiProcess_RemoveComponent | aiProcess_GenSmoothNormals);
    // Different mesh counts would pair unrelated meshes, so the empty share is returned.
    if (!a || !b || a->mNumMeshes != b->mNumMeshes) return s;
    for (unsigned i = 0; i < a->mNumMeshes; ++i) {
        const aiMesh* ma = a->mMeshes[i];
        const aiMesh* mb = b->mMeshes[i];
        if (!ma->mNormals || !mb->mNormals || ma->mNumVertices != mb->mNumVertices) continue;
        for (unsigned v = 0; v < ma->mNumVertices; ++v) {
            const aiVector3D& n = ma->mNormals[v];
            const aiVector3D& m = mb->mNormals[v];
            ++s.all;
            if (Degrees(n.x, n.y, n.z, m.x, m.y, m.z) > kFarDegrees) ++s.far;
        }
    }
    return s;
}

TEST(D3DXNormals, GeneratedNormalsFollowTheFilesAsCloselyAsAssimpsDo) {
    const char* file = "/usr/share/assimp/models/X/Testwuson.X";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const Share ours = Ours(file), theirs = Assimps(file);
    // These guards matter: if both sides compared nothing, both shares would be 1.0 and the final
    // check would pass.
    ASSERT_GT(ours.all, 3000);
    ASSERT_GT(theirs.all, 3000);
    std::printf("more than %.0f degrees off: ours %d of %d (%.1f %%), assimp's %d of %d (%.1f %%)\n", kFarDegrees,
                ours.far, ours.all, 100 * ours.Fraction(), theirs.far, theirs.all, 100 * theirs.Fraction());
    // The slack is two percentage points: with 5 % far for assimp, up to 7 % is accepted here.
    EXPECT_LE(ours.Fraction(), theirs.Fraction() + 0.02);
}

}  // namespace
