// The two per-frame passes: opaque grids before the 3D objects, late grids after them, each
// grid with its own fill, cull, fog, blend, sampler and lighting settings. Each pass puts
// back every state its grids set when it ends.
#include <iterator>

#include "platform/d3d9/d3d9.h"
#include "runtime/display/pass_states.h"
#include "scene/matrix/matrix_internal.h"

namespace vantor::matrix {
namespace {

using vantor::display::PassStateScope;

// Draws the terrain grids in two passes over the same records, with each grid's late-pass setting
// choosing its pass. DrawMatrices returns early without a device or core, opens one state scope
// for the whole pass and calls DrawGrid for each matching grid that has vertices. DrawGrid sends
// its state changes through that scope, then draws from one index buffer or from several chunks,
// adding the triangles to the core's polygon counter. Since grids share the scope, each must set
// what it depends on and not rely on the one before.
constexpr int kReflectionPass = 2;

struct BlendFactors {
    DWORD source, destination;
};
// Indexed by blendMode, so the order of the pairs is part of the command's meaning. Each pair is
// source factor, then destination factor.
constexpr BlendFactors kBlendModes[] = {{D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
                                        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
                                        {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
                                        {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
                                        {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}};

void DrawGrid(PassStateScope& pass, CoreRecord& core, MatrixRecord& r) {
    IDirect3DDevice9* d = pass.Device();
    // The scene's fog colour and ambient, as the pass found them.
    const DWORD sceneFog = pass.EntryRenderState(D3DRS_FOGCOLOR);
    // Read from the pass's entry state because an earlier grid may already have set the device's
    // ambient to white or its fog colour to black.
    const DWORD sceneAmbient = pass.EntryRenderState(D3DRS_AMBIENT);
    const bool reflection = core.specialPass == kReflectionPass && core.renderPassIndex == 1;
    pass.SetRenderState(D3DRS_FILLMODE, r.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    // Mirroring reverses the winding of triangles, so the reflection pass culls the opposite side.
    pass.SetRenderState(D3DRS_CULLMODE, !r.cull ? D3DCULL_NONE : reflection ? D3DCULL_CW : D3DCULL_CCW);
    pass.SetRenderState(D3DRS_ZENABLE, r.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
    if (core.fogOn) {
        pass.SetRenderState(D3DRS_FOGENABLE, r.fog ? TRUE : FALSE);
        // Blended grids fog towards black. In blend modes 0 and 2 a black source leaves the
        // background as it is, so distant parts fade out.
        pass.SetRenderState(D3DRS_FOGCOLOR, r.fog && r.blend ? 0 : sceneFog);
    }
    pass.SetRenderState(D3DRS_AMBIENT, r.ambient ? sceneAmbient : 0xFFFFFFFFu);
    if (r.transparency) {
        pass.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        pass.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        pass.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        pass.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // Passes only alpha above 0, so fully transparent pixels write neither colour nor depth.
        pass.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        pass.SetRenderState(D3DRS_ALPHAREF, 0);
    } else {
        pass.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        pass.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        pass.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    }
    // Runs after the transparency block so that its factors win when both are on; the alpha test
    // stays as set above. A mode outside the table still enables blending but keeps the current
    // factors.
    if (r.blend) {
        pass.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        if (r.blendMode >= 0 && r.blendMode < static_cast<int>(std::size(kBlendModes))) {
            pass.SetRenderState(D3DRS_SRCBLEND, kBlendModes[r.blendMode].source);
            pass.SetRenderState(D3DRS_DESTBLEND, kBlendModes[r.blendMode].destination);
        }
    }
    pass.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    pass.SetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(r.addressMode));
    pass.SetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(r.addressMode));
    pass.SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(r.filter));
    pass.SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(r.filter));
    pass.SetSamplerState(0, D3DSAMP_MIPFILTER, static_cast<DWORD>(r.mipFilter));
    pass.SetTransform(D3DTS_WORLD, r.transform.world);
    pass.SetFVF(kMatrixVertexFormat);
    pass.SetStreamSource(0, r.vertices.Get(), 0, sizeof(MatrixVertex));
    pass.SetStageBlend(0, vantor::display::kModulateTextureColour);
    pass.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (r.textures[0] && !r.wireframe) {
        pass.SetTexture(0, r.textures[0].Get());
        if (r.textures[1]) pass.SetTexture(1, r.textures[1].Get());
    } else {
        pass.SetTexture(0, nullptr);
    }
    if (r.lighting) {
        D3DMATERIAL9 material{};
        // A white material passes light and ambient on at full strength.
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        pass.SetMaterial(material);
        pass.SetRenderState(D3DRS_LIGHTING, TRUE);
    } else {
        pass.SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    const UINT tiles = static_cast<UINT>(r.TileCount());
    if (r.indices) {
        pass.SetIndices(r.indices.Get());
        // Each tile has 4 vertices and 2 triangles, so 100 tiles draw 400 vertices and 200
        // triangles.
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, tiles * 4, 0, tiles * 2);
        core.polygonCounter += static_cast<int>(tiles * 2);
    } else {
        UINT drawn = 0;
        for (size_t i = 0; i < r.chunks.size(); ++i) {
            const UINT triangles = r.chunkTriangles[i];
            pass.SetIndices(r.chunks[i].Get());
            // Chunk indices count from the chunk's own first vertex. With 2 vertices per triangle,
            // a chunk that follows 100 drawn triangles starts at vertex 200.
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(drawn * 2), 0, triangles * 2, 0, triangles);
            core.polygonCounter += static_cast<int>(triangles);
            drawn += triangles;
        }
    }
}

void DrawMatrices(int which) {
    Library& s = State();
    IDirect3DDevice9* d = s.device;
    if (!d || !s.core) return;
    CoreRecord& core = *s.core;
    // Late grids are left out of the reflection pass; the opaque ones are still drawn there.
    if (which == 1 && core.specialPass == kReflectionPass && core.renderPassIndex == 1) return;
    // Every state a grid sets is put back when the pass ends.
    PassStateScope pass(d);
    s.records.ForEach([&](int, MatrixRecord& r) {
        if (r.latePass != (which == 1 ? 1 : 0) || !r.vertices) return;
        DrawGrid(pass, core, r);
    });
}

}  // namespace

void DrawMatricesPass0() { DrawMatrices(0); }
void DrawMatricesPass1() { DrawMatrices(1); }

}  // namespace vantor::matrix
