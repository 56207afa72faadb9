// Uniform groups of the fixed-function programs: each uploaded only when its version is newer
// than the program's copy; only enabled lights and the texture matrices a program reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

inline float BitsFloat(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Color(DWORD c, float out[4]) {
    out[0] = ((c >> 16) & 255) / 255.f, out[1] = ((c >> 8) & 255) / 255.f, out[2] = (c & 255) / 255.f,
    out[3] = (c >> 24) / 255.f;
}

}  // namespace

const D3DXMATRIX& IdentityTransform() {
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    // n' = n x (M^-1)^T for the upper 3 x 3; GLSL's "N * n" reads our rows as its columns, so
    // the column-major upload of (M^-1)^T is its rows: out[3 * i + j] = (M^-1)^T[i][j], the
    // cofactor of M's entry (i, j) over the determinant. Single precision, as the normals it
    // turns are.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, k = m._33;
    const float cofactors[9] = {e * k - f * h, f * g - d * k, d * h - e * g, c * h - b * k, a * k - c * g,
                                b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
    const float det = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
    if (!(std::fabs(det) >= 1e-30f)) {
        for (int i = 0; i < 9; ++i) out[i] = (i % 4 == 0) ? 1.f : 0.f;
        return;
    }
    const float inverse = 1.f / det;
    for (int i = 0; i < 9; ++i) out[i] = cofactors[i] * inverse;
}

const D3DXMATRIX& Device::TransformOf(DWORD state) const {
    const D3DXMATRIX* found = state_.transforms.Find(state);
    return found ? *found : IdentityTransform();
}

void Device::PlacementRows(const Program& program, const D3DXMATRIX& world, const D3DXMATRIX* worldView,
                           float (&rows)[7][4]) const {
    const bool normal = program.placementRows > 4, given = worldView != nullptr;
    // Draws one after another often turn alike (unturned scenery, objects facing one way):
    // every row but the fourth comes from the world's first three rows and the view and
    // projection alone, and is kept. The fourth is the world's last row times view x
    // projection, summed as the whole product sums it, so the rows are the product's to the bit.
    PlacementReuse& kept = placementReuse_;
    if (!given && kept.made && kept.version == viewProjectionVersion_ && (kept.normal || !normal) &&
        std::memcmp(kept.turn, &world, sizeof kept.turn) == 0) {
        std::memcpy(rows, kept.rows, sizeof rows);
        D3DXVec4Transform(reinterpret_cast<D3DXVECTOR4*>(rows[3]), reinterpret_cast<const D3DXVECTOR4*>(&world._41),
                          &viewProjection_);
        return;
    }
    // Direct3D's row-major rows are GLSL's columns, so "M * v" computes "v x M".
    D3DXMATRIX worldViewProj;
    D3DXMatrixMultiply(&worldViewProj, &world, &viewProjection_);
    std::memcpy(rows, &worldViewProj.m[0][0], sizeof worldViewProj);
    if (normal) {
        D3DXMATRIX upper;
        if (!worldView) {
            // The normal matrix reads the upper 3 x 3 alone.
            const D3DXMATRIX& view = TransformOf(D3DTS_VIEW);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    upper.m[i][j] = world.m[i][0] * view.m[0][j] + world.m[i][1] * view.m[1][j] +
                                    world.m[i][2] * view.m[2][j] + world.m[i][3] * view.m[3][j];
            worldView = &upper;
        }
        float normalRows[9];
        NormalMatrix(*worldView, normalRows);
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) rows[4 + column][row] = normalRows[3 * column + row];
            rows[4 + column][3] = 0.f;
        }
    }
    // A world x view given by the caller may round apart from the one made here.
    if (given) return;
    kept.made = true;
    kept.version = viewProjectionVersion_;
    kept.normal = normal;
    std::memcpy(kept.turn, &world, sizeof kept.turn);
    std::memcpy(kept.rows, rows, (normal ? 7 : 4) * sizeof rows[0]);
}

void Device::UploadUniforms(Program& program) {
    const auto& rs = state_.renderStates;
    auto stale = [&](UniformGroup group) {
        if (program.uploaded[group] == groupVersions_[group]) return false;
        program.uploaded[group] = groupVersions_[group];
        return true;
    };
    const D3DXMATRIX& view = TransformOf(D3DTS_VIEW);

    // Evaluated apart so that both copies are brought up to date.
    const bool transforms = stale(kTransformGroup);
    const bool worldChanged = stale(kWorldGroup);
    const D3DXMATRIX& projection = TransformOf(D3DTS_PROJECTION);
    if (transforms || worldChanged) {
        const D3DXMATRIX& world = TransformOf(D3DTS_WORLD);
        // Every program places vertices by world x (view x projection), so that a mesh drawn
        // again through another program lands on the same depths; view x projection is made
        // once for each change of either.
        if (viewProjectionVersion_ != groupVersions_[kTransformGroup]) {
            D3DXMatrixMultiply(&viewProjection_, &view, &projection);
            viewProjectionVersion_ = groupVersions_[kTransformGroup];
        }
        D3DXMATRIX worldView;
        if (program.worldView >= 0) D3DXMatrixMultiply(&worldView, &world, &view);
        if (program.placement >= 0) {
            float placement[7][4];
            PlacementRows(program, world, program.worldView >= 0 ? &worldView : nullptr, placement);
            glUniform4fv(program.placement, program.placementRows, &placement[0][0]);
        }
        if (program.worldView >= 0) glUniformMatrix4fv(program.worldView, 1, GL_FALSE, &worldView.m[0][0]);
        if (program.blendWorldView >= 0) {
            float blended[kMaxBlendMatrices][16], normals[kMaxBlendMatrices][9];
            for (int i = 0; i < kMaxBlendMatrices; ++i) {
                D3DXMATRIX wv;
                D3DXMatrixMultiply(&wv, &TransformOf(D3DTS_WORLDMATRIX(i)), &view);
                std::memcpy(blended[i], &wv.m[0][0], sizeof blended[i]);
                NormalMatrix(wv, normals[i]);
            }
            glUniformMatrix4fv(program.blendWorldView, kMaxBlendMatrices, GL_FALSE, &blended[0][0]);
            if (program.blendNormal >= 0)
                glUniformMatrix3fv(program.blendNormal, kMaxBlendMatrices, GL_FALSE, &normals[0][0]);
        }
    }
    if (transforms) {
        if (program.projection >= 0) glUniformMatrix4fv(program.projection, 1, GL_FALSE, &projection.m[0][0]);
        const D3DVIEWPORT9& vp = state_.viewport;
        if (program.viewport >= 0)
            glUniform4f(program.viewport, float(vp.X), float(vp.Y), float(std::max<DWORD>(1, vp.Width)),
                        float(std::max<DWORD>(1, vp.Height)));
        if (program.halfPixel >= 0)
            glUniform2f(program.halfPixel, 1.f / float(std::max<DWORD>(1, vp.Width)),
                        1.f / float(std::max<DWORD>(1, vp.Height)));
        if (program.clipPlanes >= 0) {
            // World-space planes to eye space: p' = p x (V^-1)^T, so that p'.eye = p.world.
            D3DXMATRIX inverseView = IdentityTransform(), inverseTranspose;
            D3DXMatrixInverse(&inverseView, nullptr, &view);
            D3DXMatrixTranspose(&inverseTranspose, &inverseView);
            D3DXPLANE planes[6];
            for (int i = 0; i < 6; ++i) {
                const auto& p = state_.clipPlanes[i];
                D3DXPLANE world(p[0], p[1], p[2], p[3]);
                D3DXPlaneTransform(&planes[i], &world, &inverseTranspose);
            }
            glUniform4fv(program.clipPlanes, 6, &planes[0].a);
        }
    }

    if (stale(kLightGroup)) {
        float c[4];
        Color(rs[D3DRS_AMBIENT], c);
        if (program.ambient >= 0) glUniform4fv(program.ambient, 1, c);
        if (program.sceneAmbient >= 0) {
            // Unattenuated lights: the global ambient and every enabled light's, added once.
            int n = 0;
            for (const auto& [index, slot] : state_.lights) {
                if (!slot.enabled || n == kMaxLights) continue;
                c[0] += slot.light.Ambient.r, c[1] += slot.light.Ambient.g, c[2] += slot.light.Ambient.b;
                ++n;
            }
            glUniform4fv(program.sceneAmbient, 1, c);
        }
    }
    if (program.uploaded[kLightGroup] == groupVersions_[kLightGroup] && program.lightDiffuse >= 0 &&
        program.lightsUploaded != groupVersions_[kLightGroup]) {
        program.lightsUploaded = groupVersions_[kLightGroup];
        float diffuse[kMaxLights][4], specular[kMaxLights][4], ambient[kMaxLights][4], position[kMaxLights][4],
            direction[kMaxLights][4], attenuation[kMaxLights][4], spot[kMaxLights][4], toward[kMaxLights][4];
        GLint types[kMaxLights];
        int n = 0;
        for (const auto& [index, slot] : state_.lights) {
            if (!slot.enabled || n == kMaxLights) continue;
            const D3DLIGHT9& l = slot.light;
            std::memcpy(diffuse[n], &l.Diffuse, sizeof diffuse[n]);
            std::memcpy(specular[n], &l.Specular, sizeof specular[n]);
            std::memcpy(ambient[n], &l.Ambient, sizeof ambient[n]);
            const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
            const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
            for (int j = 0; j < 3; ++j) {
                position[n][j] = p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
                direction[n][j] = d[0] * view.m[0][j] + d[1] * view.m[1][j] + d[2] * view.m[2][j];
            }
            // -normalize(direction), as the program would take it for every vertex.
            const float length = std::sqrt(direction[n][0] * direction[n][0] + direction[n][1] * direction[n][1] +
                                           direction[n][2] * direction[n][2]);
            for (int j = 0; j < 3; ++j) toward[n][j] = length > 0.f ? -direction[n][j] / length : 0.f;
            toward[n][3] = 0.f;
            position[n][3] = l.Range;  // nothing beyond it is lit, range 0 included
            direction[n][3] = l.Falloff;
            attenuation[n][0] = l.Attenuation0, attenuation[n][1] = l.Attenuation1, attenuation[n][2] = l.Attenuation2;
            attenuation[n][3] = 0.f;
            spot[n][0] = std::cos(l.Theta * 0.5f), spot[n][1] = std::cos(l.Phi * 0.5f), spot[n][2] = spot[n][3] = 0.f;
            types[n] = GLint(l.Type);
            ++n;
        }
        if (program.lightCount >= 0) glUniform1i(program.lightCount, n);
        if (n == 0) {
            // The one-light program lights by light 0 without asking the count: no light is a
            // point light of range 0 and no colour, which lights nothing.
            std::memset(diffuse[0], 0, sizeof diffuse[0]);
            std::memset(specular[0], 0, sizeof specular[0]);
            std::memset(ambient[0], 0, sizeof ambient[0]);
            std::memset(position[0], 0, sizeof position[0]);
            std::memset(direction[0], 0, sizeof direction[0]);
            std::memset(spot[0], 0, sizeof spot[0]);
            std::memset(toward[0], 0, sizeof toward[0]);
            std::memset(attenuation[0], 0, sizeof attenuation[0]);
            attenuation[0][0] = 1.f;
            types[0] = GLint(D3DLIGHT_POINT);
            n = 1;
        }
        {
            glUniform1iv(program.lightType, n, types);
            glUniform4fv(program.lightDiffuse, n, &diffuse[0][0]);
            if (program.lightSpecular >= 0) glUniform4fv(program.lightSpecular, n, &specular[0][0]);
            if (program.lightAmbient >= 0) glUniform4fv(program.lightAmbient, n, &ambient[0][0]);
            if (program.lightPosition >= 0) glUniform4fv(program.lightPosition, n, &position[0][0]);
            if (program.lightDirection >= 0) glUniform4fv(program.lightDirection, n, &direction[0][0]);
            if (program.lightAttenuation >= 0) glUniform4fv(program.lightAttenuation, n, &attenuation[0][0]);
            if (program.lightSpot >= 0) glUniform4fv(program.lightSpot, n, &spot[0][0]);
            if (program.lightToward >= 0) glUniform4fv(program.lightToward, n, &toward[0][0]);
        }
    }

    if (stale(kMaterialGroup)) {
        const D3DMATERIAL9& m = state_.material;
        if (program.materialDiffuse >= 0) glUniform4fv(program.materialDiffuse, 1, &m.Diffuse.r);
        if (program.materialAmbient >= 0) glUniform4fv(program.materialAmbient, 1, &m.Ambient.r);
        if (program.materialSpecular >= 0) glUniform4fv(program.materialSpecular, 1, &m.Specular.r);
        if (program.materialEmissive >= 0) glUniform4fv(program.materialEmissive, 1, &m.Emissive.r);
        if (program.materialPower >= 0) glUniform1f(program.materialPower, m.Power);
    }

    if (stale(kRenderValueGroup)) {
        float c[4];
        Color(rs[D3DRS_TEXTUREFACTOR], c);
        if (program.textureFactor >= 0) glUniform4fv(program.textureFactor, 1, c);
        if (program.stageConstants >= 0) {
            float constants[kMaxStages][4];
            for (int i = 0; i < kMaxStages; ++i) Color(state_.stageStates[i][D3DTSS_CONSTANT], constants[i]);
            glUniform4fv(program.stageConstants, kMaxStages, &constants[0][0]);
        }
        if (program.alphaRef >= 0) glUniform1f(program.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
        if (program.alphaFunc >= 0) glUniform1i(program.alphaFunc, GLint(rs[D3DRS_ALPHAFUNC]));
        Color(rs[D3DRS_FOGCOLOR], c);
        if (program.fogColor >= 0) glUniform4fv(program.fogColor, 1, c);
        bool table = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
        GLint mode = GLint(table ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE]);
        // Table fog reads device depth when the projection is affine (its last column 0, 0, 0, 1).
        const D3DMATRIX& p = TransformOf(D3DTS_PROJECTION);
        bool affine = p._14 == 0.f && p._24 == 0.f && p._34 == 0.f && p._44 == 1.f;
        if (program.fogParams >= 0)
            glUniform4f(program.fogParams, BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]),
                        BitsFloat(rs[D3DRS_FOGDENSITY]), affine ? 1.f : 0.f);
        if (program.fogModeVertex >= 0) glUniform1i(program.fogModeVertex, mode);
        if (program.fogModeFragment >= 0 && program.fogModeFragment != program.fogModeVertex)
            glUniform1i(program.fogModeFragment, mode);
        if (program.point >= 0) {
            float maxSize = direct3D_->caps().MaxPointSize;
            glUniform4f(program.point, BitsFloat(rs[D3DRS_POINTSIZE]),
                        std::max(0.f, BitsFloat(rs[D3DRS_POINTSIZE_MIN])),
                        std::min(maxSize, BitsFloat(rs[D3DRS_POINTSIZE_MAX])), 0.f);
        }
        if (program.pointScale >= 0)
            glUniform4f(program.pointScale, BitsFloat(rs[D3DRS_POINTSCALE_A]), BitsFloat(rs[D3DRS_POINTSCALE_B]),
                        BitsFloat(rs[D3DRS_POINTSCALE_C]), 0.f);
    }

    if (stale(kTextureMatrixGroup) && program.textureMatrix >= 0 && program.activeTextureMatrices > 0) {
        float matrices[kMaxStages][16];
        int count = program.activeTextureMatrices;
        for (int i = 0; i < count; ++i)
            std::memcpy(matrices[i], &TransformOf(D3DTS_TEXTURE0 + DWORD(i)).m[0][0], sizeof matrices[i]);
        glUniformMatrix4fv(program.textureMatrix, count, GL_FALSE, &matrices[0][0]);
    }
}

}  // namespace vantor::d3d9
