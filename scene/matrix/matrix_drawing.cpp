// The two per-frame passes: opaque grids before the 3D objects, late grids after them, each
// grid with its own fill, cull, fog, blend, sampler and lighting settings.
#include <iterator>

#include "platform/d3d9/d3d9.h"
#include "scene/matrix/matrix_internal.h"

namespace vantor::matrix {
namespace {

constexpr int kReflectionPass = 2;

struct BlendFactors {
    DWORD source, destination;
};
constexpr BlendFactors kBlendModes[] = {{D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
                                        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
                                        {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
                                        {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
                                        {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}};

void DrawGrid(IDirect3DDevice9* d, CoreRecord& core, MatrixRecord& r, DWORD savedFog, DWORD savedAmbient) {
    const bool reflection = core.specialPass == kReflectionPass && core.renderPassIndex == 1;
    d->SetRenderState(D3DRS_FILLMODE, r.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, !r.cull ? D3DCULL_NONE : reflection ? D3DCULL_CW : D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZENABLE, r.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
    if (core.fogOn) {
        d->SetRenderState(D3DRS_FOGENABLE, r.fog ? TRUE : FALSE);
        d->SetRenderState(D3DRS_FOGCOLOR, r.fog && r.blend ? 0 : savedFog);
    }
    d->SetRenderState(D3DRS_AMBIENT, r.ambient ? savedAmbient : 0xFFFFFFFFu);
    if (r.transparency) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        d->SetRenderState(D3DRS_ALPHAREF, 0);
    } else {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    }
    if (r.blend) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        if (r.blendMode >= 0 && r.blendMode < static_cast<int>(std::size(kBlendModes))) {
            d->SetRenderState(D3DRS_SRCBLEND, kBlendModes[r.blendMode].source);
            d->SetRenderState(D3DRS_DESTBLEND, kBlendModes[r.blendMode].destination);
        }
    }
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(r.addressMode));
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(r.addressMode));
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(r.filter));
    d->SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(r.filter));
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, static_cast<DWORD>(r.mipFilter));
    d->SetTransform(D3DTS_WORLD, &r.transform.world);
    d->SetVertexShader(nullptr);
    d->SetFVF(kMatrixVertexFormat);
    d->SetStreamSource(0, r.vertices, 0, sizeof(MatrixVertex));
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (r.textures[0] && !r.wireframe) {
        d->SetTexture(0, r.textures[0]);
        if (r.textures[1]) d->SetTexture(1, r.textures[1]);
    } else {
        d->SetTexture(0, nullptr);
    }
    if (r.lighting) {
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        d->SetMaterial(&material);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
    } else {
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    const UINT tiles = static_cast<UINT>(r.TileCount());
    if (r.indices) {
        d->SetIndices(r.indices);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, tiles * 4, 0, tiles * 2);
        core.polygonCounter += static_cast<int>(tiles * 2);
    } else {
        UINT drawn = 0;
        for (size_t i = 0; i < r.chunks.size(); ++i) {
            const UINT triangles = r.chunkTriangles[i];
            d->SetIndices(r.chunks[i]);
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(drawn * 2), 0, triangles * 2, 0,
                                    triangles);
            core.polygonCounter += static_cast<int>(triangles);
            drawn += triangles;
        }
    }
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
}

void DrawMatrices(int pass) {
    Library& s = State();
    IDirect3DDevice9* d = s.device;
    if (!d || !s.core) return;
    CoreRecord& core = *s.core;
    DWORD savedFog = 0, savedAmbient = 0;
    d->GetRenderState(D3DRS_FOGCOLOR, &savedFog);
    d->GetRenderState(D3DRS_AMBIENT, &savedAmbient);
    if (pass == 1 && core.specialPass == kReflectionPass && core.renderPassIndex == 1) return;
    s.records.ForEach([&](int, MatrixRecord& r) {
        if (r.latePass != (pass == 1 ? 1 : 0) || !r.vertices) return;
        DrawGrid(d, core, r, savedFog, savedAmbient);
    });
    d->SetRenderState(D3DRS_AMBIENT, savedAmbient);
    d->SetRenderState(D3DRS_FOGCOLOR, savedFog);
}

}  // namespace

void DrawMatricesPass0() { DrawMatrices(0); }
void DrawMatricesPass1() { DrawMatrices(1); }

}  // namespace vantor::matrix
