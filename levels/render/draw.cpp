// Device work of a level draw: render states, stage set-ups, groups and faces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "levels/render/level_render.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/display/pass_states.h"

namespace vantor::levels::render {
namespace {

using bsp::LevelVertex;
using bsp::WorldFace;
using display::PassStateScope;

void SetWorldRenderStates(PassStateScope& states, bool fog) {
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    states.SetMaterial(material);
    states.SetRenderState(D3DRS_LIGHTING, TRUE);
    states.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // The level is fogged while the scene's fog is on, as the objects are.
    states.SetRenderState(D3DRS_FOGENABLE, fog);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    states.SetRenderState(D3DRS_ZENABLE, TRUE);
    states.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    states.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    states.SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    states.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    states.SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    states.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    states.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// A scroll offset reduced by whole turns while above 1 (a wrapped texture shows the same).
float Turned(float offset) {
    if (offset > 1) {
        offset -= std::floor(offset);
        if (offset == 0) offset = 1;
    }
    return offset;
}

void Sampler(PassStateScope& states, DWORD stage) {
    states.SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    states.SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    states.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    states.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    states.SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
}

// Mode 0: texture, then times the light map; mode 1: texture times the vertex colour.
void SetLevelStageStates(PassStateScope& states, int mode) {
    if (mode == 0) {
        states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        states.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        Sampler(states, 0);
        Sampler(states, 1);
    } else {
        states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        for (DWORD stage : {1u, 2u}) {
            states.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            states.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
        Sampler(states, 0);
    }
    // Plain groups replace what is behind them (one, zero): blending would change nothing.
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Only the vertex-coloured stages read the lit diffuse colour; the others spare the lighting.
    states.SetRenderState(D3DRS_LIGHTING, mode == 1);
}

class FaceDrawer {
public:
    explicit FaceDrawer(const DrawContext& c) : c_(c), level_(*c.level) {}

    // Draws a face from the level's vertices, or from a copy holding changed coordinates.
    void Draw(const WorldFace& face, const LevelVertex* vertices = nullptr, int shares = 1) {
        IDirect3DDevice9* d = c_.device;
        int triangles = 0;
        if (face.type == bsp::kFacePolygon && face.vertexCount >= 3 && face.indexCount < 3) {
            const LevelVertex* v = vertices ? vertices : &level_.vertices[face.firstVertex];
            triangles = face.vertexCount - 2;
            d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, triangles, v, sizeof(LevelVertex));
        } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
            const bsp::PatchMesh& patch = level_.patches[face.patch];
            const LevelVertex* v = vertices ? vertices : patch.vertices.data();
            triangles = static_cast<int>(patch.indices.size() / 3);
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(patch.vertices.size()), triangles,
                                      patch.indices.data(), D3DFMT_INDEX16, v, sizeof(LevelVertex));
        } else if ((face.type == bsp::kFaceMesh || face.type == bsp::kFacePolygon) && face.indexCount >= 3) {
            const LevelVertex* v = vertices ? vertices : &level_.vertices[face.firstVertex];
            triangles = face.indexCount / 3;
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, face.vertexCount, triangles,
                                      &level_.indices[face.firstIndex], D3DFMT_INDEX16, v, sizeof(LevelVertex));
        }
        if (c_.polygonCounter) *c_.polygonCounter += shares * triangles;
    }

    // The face's vertices with the stage's coordinates; null when the stage changes none.
    const LevelVertex* StageCopy(const WorldFace& face, const shaders::WorldShaderStage& stage) {
        if (stage.coordSource != shaders::kCoordEnvironment && stage.modifiers.empty()) return nullptr;
        const bool patch = face.type == bsp::kFacePatch;
        if (patch && face.patch < 0) return nullptr;
        const LevelVertex* from = patch ? level_.patches[face.patch].vertices.data()
                                        : &level_.vertices[face.firstVertex];
        const std::size_t count = patch ? level_.patches[face.patch].vertices.size() : face.vertexCount;
        scratch_.assign(from, from + count);
        const float seconds = static_cast<float>(c_.milliseconds) / 1000.0f;
        const float scrollTime = static_cast<float>(c_.milliseconds % 100000) / 1000.0f;
        for (LevelVertex& v : scratch_) {
            float u = v.texCoord[0], w = v.texCoord[1];
            if (stage.coordSource == shaders::kCoordEnvironment) {
                D3DXVECTOR3 dir(c_.environmentCamera.x - v.position[0], c_.environmentCamera.y - v.position[1],
                                c_.environmentCamera.z - v.position[2]);
                D3DXVec3Normalize(&dir, &dir);
                u = v.normal[0] + dir.x;
                w = v.normal[1] + dir.y;
            }
            for (const shaders::ShaderTexMod& m : stage.modifiers) {
                if (!patch && seconds * m.rotateSpeed != 0) {
                    const float a = seconds * m.rotateSpeed * D3DX_PI / 180.0f;
                    D3DXMATRIX rx, ry, rz, s, t, mat;
                    D3DXMatrixRotationX(&rx, a);
                    D3DXMatrixRotationY(&ry, 0);
                    D3DXMatrixRotationZ(&rz, 1.0f);
                    D3DXMatrixScaling(&s, 1, 1, 1);
                    D3DXMatrixTranslation(&t, 0.5f, 0.5f, 0);
                    mat = rx * ry * rz * s * t;
                    D3DXVECTOR4 out;
                    const D3DXVECTOR4 in(u, w, 0, 1);
                    D3DXVec4Transform(&out, &in, &mat);
                    u += u * out.x;
                    w += w * out.y;
                }
                if (m.scaleS != 0 || m.scaleT != 0) {
                    u *= m.scaleS;
                    w *= m.scaleT;
                }
                float os = scrollTime * m.scrollS, ot = scrollTime * m.scrollT;
                if (!patch) os = Turned(os), ot = Turned(ot);
                if (os != 0 || ot != 0) {
                    u += os;
                    w += ot;
                }
            }
            v.texCoord[0] = u;
            v.texCoord[1] = w;
        }
        return scratch_.data();
    }

    // The marked faces of a batch with the stage's coordinates, copied into one list and drawn
    // in as few calls as 16-bit indices allow (face order kept, so blending is unchanged).
    void DrawCopied(const std::vector<int32_t>& faces, const std::vector<uint8_t>& marks,
                    const shaders::WorldShaderStage& stage) {
        vertices_.clear();
        indices_.clear();
        for (int32_t f : faces) {
            if (!marks[std::size_t(f)]) continue;
            const WorldFace& face = level_.worldFaces[std::size_t(f)];
            const LevelVertex* copy = StageCopy(face, stage);
            if (!copy) {
                Draw(face);
                continue;
            }
            if (vertices_.size() + scratch_.size() > kMaxBatchVertices) Flush();
            const std::size_t base = vertices_.size();
            vertices_.insert(vertices_.end(), scratch_.begin(), scratch_.end());
            auto add = [&](std::size_t i) { indices_.push_back(static_cast<uint16_t>(base + i)); };
            if (face.type == bsp::kFacePatch) {
                for (uint16_t i : level_.patches[face.patch].indices) add(i);
            } else if (face.indexCount >= 3) {
                for (int32_t i = 0; i < face.indexCount / 3 * 3; ++i) add(level_.indices[face.firstIndex + i]);
            } else {
                for (int32_t i = 0; i + 2 < face.vertexCount; ++i) add(0), add(i + 1), add(i + 2);
            }
        }
        Flush();
    }

private:
    // 16-bit indices reach this many vertices.
    static constexpr std::size_t kMaxBatchVertices = 65536;

    void Flush() {
        if (!indices_.empty()) {
            const int triangles = static_cast<int>(indices_.size() / 3);
            c_.device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices_.size()), triangles,
                                              indices_.data(), D3DFMT_INDEX16, vertices_.data(), sizeof(LevelVertex));
            if (c_.polygonCounter) *c_.polygonCounter += triangles;
        }
        vertices_.clear();
        indices_.clear();
    }

    const DrawContext& c_;
    const bsp::LevelData& level_;
    std::vector<LevelVertex> scratch_;
    std::vector<LevelVertex> vertices_;
    std::vector<uint16_t> indices_;
};

// Draws the batches' faces: one call from the buffers, or face by face without them.
class BatchDrawer {
public:
    BatchDrawer(const DrawContext& c, FaceDrawer& faces, const std::vector<uint8_t>& marks)
        : c_(c), faces_(faces), marks_(marks), buffered_(c.buffers && c.buffers->Ready()) {}
    bool buffered() const { return buffered_; }
    // shares: the stages the draw stands for, each counted in the polygon counter.
    void Draw(const FaceBatch& batch, const BatchRange& range, int shares = 1) {
        if (!buffered_) {
            for (int32_t f : batch.faces)
                if (marks_[std::size_t(f)]) faces_.Draw(c_.level->worldFaces[std::size_t(f)], nullptr, shares);
            return;
        }
        c_.buffers->Draw(c_.device, range);
        if (c_.polygonCounter) *c_.polygonCounter += shares * static_cast<int>(range.indexCount / 3);
    }

private:
    const DrawContext& c_;
    FaceDrawer& faces_;
    const std::vector<uint8_t>& marks_;
    bool buffered_;
};

// The faces of a batch that a frame draws, counted from the marks (without buffers).
int MarkedFaces(const FaceBatch& batch, const std::vector<uint8_t>& marks) {
    int n = 0;
    for (int32_t f : batch.faces) n += marks[std::size_t(f)];
    return n;
}

// The picture a stage shows at a time: its animation frame's texture, or the batch's light map.
struct StagePicture {
    int32_t ref = -1;
    bool lightmap = false;
    bool Drawable() const { return ref >= 0 || lightmap; }
};

StagePicture PictureOf(const shaders::WorldShaderStage& stage, uint32_t milliseconds) {
    const std::size_t count = stage.textureNames.size();
    std::size_t frame = 0;
    if (stage.frequency > 0) {
        const double turns = milliseconds / 1000.0 * stage.frequency * static_cast<double>(count) / 10;
        // A frequency too large for the frames to be counted shows the first picture.
        if (turns < 9.0e18) frame = static_cast<std::size_t>(static_cast<int64_t>(turns) % int64_t(count));
    }
    StagePicture picture;
    picture.ref = stage.textureRefs[frame];
    picture.lightmap = picture.ref < 0 && stage.textureNames[frame] == "$lightmap";
    return picture;
}

// Whether a texture matrix gives the stage's coordinates: scales and scrolls are affine, the
// environment's direction to the camera and the rotation are worked out per vertex.
bool MatrixCoordinates(const shaders::WorldShaderStage& stage) {
    if (stage.coordSource == shaders::kCoordEnvironment) return false;
    for (const shaders::ShaderTexMod& m : stage.modifiers)
        if (m.rotateSpeed != 0) return false;
    return true;
}

// How a stage drawn over an earlier one of the same faces changes it, when the change is a
// product a texture stage computes: a filter multiplies by its picture, a detail stage (each
// colour times the other, added) by twice its picture, saturated. 0 for any other blend.
DWORD Multiplying(const shaders::WorldShaderStage& b) {
    using namespace shaders;
    if ((b.sourceBlend == kBlendDestColor && b.destBlend == kBlendZero) ||
        (b.sourceBlend == kBlendZero && b.destBlend == kBlendSrcColor))
        return D3DTOP_MODULATE;
    if ((b.sourceBlend == kBlendDestColor && b.destBlend == kBlendSrcColor) ||
        (b.sourceBlend == kBlendSrcColor && b.destBlend == kBlendDestColor))
        return D3DTOP_MODULATE2X;
    return 0;
}

// How a stage drawn over an opaque one of the same faces mixes in its picture, when texture
// stages can compute it: blended by the picture's alpha (where its alpha test passes), or added.
enum class Mixing { kNone, kBlend, kTestedBlend, kAdd };

Mixing MixingOf(const shaders::WorldShaderStage& b) {
    using namespace shaders;
    if (b.sourceBlend == kBlendOne && b.destBlend == kBlendOne && !b.alphaTest) return Mixing::kAdd;
    if (b.sourceBlend != kBlendSrcAlpha || b.destBlend != kBlendInvSrcAlpha) return Mixing::kNone;
    if (!b.alphaTest) return Mixing::kBlend;
    // The test's step is made for "alphaFunc GE128" alone (see JoinStage).
    return b.alphaFunction == kCmpGreaterEqual && b.alphaReference == 128 ? Mixing::kTestedBlend : Mixing::kNone;
}

// The texture stages a joined stage takes: one, or five for an alpha-tested blend.
std::size_t UnitsOf(const shaders::WorldShaderStage& b) {
    return Multiplying(b) == 0 && MixingOf(b) == Mixing::kTestedBlend ? 5 : 1;
}

// Whether stage b, drawn after the pass headed by stage a, can join that pass as texture
// stages: b multiplies, blends or adds (after an opaque head) or filters (after a filtering
// head), and meets the pixels the head drew: its own depth (written), or the same test.
bool Collapses(const shaders::WorldShaderStage& a, const shaders::WorldShaderStage& b) {
    using namespace shaders;
    if (a.textureNames.empty() || b.textureNames.empty() || !MatrixCoordinates(a) || !MatrixCoordinates(b))
        return false;
    const DWORD op = Multiplying(b);
    const Mixing mixing = op ? Mixing::kNone : MixingOf(b);
    const bool opaque = a.sourceBlend == kBlendOne && a.destBlend == kBlendZero;
    if (!(opaque ? op != 0 || mixing != Mixing::kNone : Multiplying(a) == D3DTOP_MODULATE && op == D3DTOP_MODULATE))
        return false;
    if (b.depthWrite || (b.alphaTest && mixing != Mixing::kTestedBlend)) return false;
    if (a.depthWrite && b.depthFunction == kCmpEqual) return true;
    return !a.alphaTest && b.depthFunction == a.depthFunction;
}

// The stage's scales and scrolls as texture stage unit's matrix (2-D coordinates: the offset in
// the third row), or no transform for a stage without them or on light map coordinates.
void SetStageMatrix(PassStateScope& states, DWORD unit, const shaders::WorldShaderStage& stage, uint32_t milliseconds) {
    if (stage.modifiers.empty() || stage.coordSource != shaders::kCoordBase) {
        states.SetTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        return;
    }
    const float scrollTime = static_cast<float>(milliseconds % 100000) / 1000.0f;
    float su = 1, ou = 0, sv = 1, ov = 0;  // u' = su u + ou, v' = sv v + ov
    for (const shaders::ShaderTexMod& m : stage.modifiers) {
        if (m.scaleS != 0 || m.scaleT != 0) {
            su *= m.scaleS, ou *= m.scaleS;
            sv *= m.scaleT, ov *= m.scaleT;
        }
        ou += Turned(scrollTime * m.scrollS);
        ov += Turned(scrollTime * m.scrollT);
    }
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    matrix._11 = su;
    matrix._22 = sv;
    matrix._31 = ou;
    matrix._32 = ov;
    states.SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit), matrix);
    states.SetTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

// The most stages after an opaque (or filtering) one that join its pass.
constexpr std::size_t kJoinedStages = 7;

// Texture stage unit (1 or more) and the ones after it as a joined stage, with the stage's
// coordinates; returns the units taken. What came before is multiplied by the picture (twice
// that for a detail stage), blended with it by its alpha, or has it added; the alpha is passed on.
// An alpha-tested blend works in the temporary register: the blend and 2 (a + 77/255 - 1/2),
// then three times 12 (250/255 - 1/2) (y - 1/2) (clamped, as every stage result is), which is
// 0 up to the texel alpha 127 and 1 from 128 (a step about a fifth of a level wide between),
// and then chooses the blend or what came before by it.
std::size_t JoinStage(PassStateScope& states, DWORD unit, const shaders::WorldShaderStage& stage,
                      uint32_t milliseconds) {
    const DWORD op = Multiplying(stage);
    const Mixing mixing = op ? Mixing::kNone : MixingOf(stage);
    const DWORD colourOps[] = {op, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD};
    states.SetTextureStageState(unit, D3DTSS_COLOROP, colourOps[int(mixing)]);
    states.SetTextureStageState(unit, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(unit, D3DTSS_COLORARG2, D3DTA_CURRENT);
    states.SetTextureStageState(unit, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(unit, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    states.SetTextureStageState(unit, D3DTSS_TEXCOORDINDEX, stage.coordSource == shaders::kCoordLightmap ? 1 : 0);
    Sampler(states, unit);
    SetStageMatrix(states, unit, stage, milliseconds);
    if (mixing != Mixing::kTestedBlend) return 1;
    states.SetTextureStageState(unit, D3DTSS_RESULTARG, D3DTA_TEMP);
    states.SetTextureStageState(unit, D3DTSS_ALPHAOP, D3DTOP_ADDSIGNED2X);
    states.SetTextureStageState(unit, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(unit, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
    states.SetTextureStageState(unit, D3DTSS_CONSTANT, D3DCOLOR_ARGB(77, 0, 0, 0));
    for (DWORD u = unit + 1; u < unit + 4; ++u) {
        states.SetTexture(u, nullptr);
        states.SetTextureStageState(u, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states.SetTextureStageState(u, D3DTSS_COLORARG1, D3DTA_TEMP);
        states.SetTextureStageState(u, D3DTSS_ALPHAOP, D3DTOP_DOTPRODUCT3);
        states.SetTextureStageState(u, D3DTSS_ALPHAARG1, D3DTA_TEMP | D3DTA_ALPHAREPLICATE);
        states.SetTextureStageState(u, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
        states.SetTextureStageState(u, D3DTSS_CONSTANT, D3DCOLOR_ARGB(0, 250, 250, 250));
        states.SetTextureStageState(u, D3DTSS_RESULTARG, D3DTA_TEMP);
        states.SetTextureStageState(u, D3DTSS_TEXCOORDINDEX, 0);
        states.SetTextureStageState(u, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    const DWORD last = unit + 4;
    states.SetTexture(last, nullptr);
    states.SetTextureStageState(last, D3DTSS_COLOROP, D3DTOP_LERP);
    states.SetTextureStageState(last, D3DTSS_COLORARG0, D3DTA_TEMP | D3DTA_ALPHAREPLICATE);
    states.SetTextureStageState(last, D3DTSS_COLORARG1, D3DTA_TEMP);
    states.SetTextureStageState(last, D3DTSS_COLORARG2, D3DTA_CURRENT);
    states.SetTextureStageState(last, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(last, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    states.SetTextureStageState(last, D3DTSS_RESULTARG, D3DTA_CURRENT);
    states.SetTextureStageState(last, D3DTSS_TEXCOORDINDEX, 0);
    states.SetTextureStageState(last, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    return 5;
}

// A group whose first drawn stage replaces what is behind it (plain groups, and shaders whose
// first stage has no blending).
bool OpaqueGroup(const bsp::TextureGroup& group, const shaders::ShaderList& list) {
    if (group.key >= -1) return group.key >= 0;
    const shaders::WorldShader* shader = list.At(-2 - group.key);
    if (!shader) return false;
    for (const shaders::WorldShaderStage& stage : shader->stages)
        if (!stage.textureNames.empty())
            return stage.sourceBlend == shaders::kBlendOne && stage.destBlend == shaders::kBlendZero;
    return false;
}

// Whether a group draws in one pass that writes the depth of every face it is given: plain
// groups, and shaders whose first stage is opaque, writes depth under "less or equal" with no
// alpha test, and takes every later stage into its pass. Such a group's faces can go in any
// order between other such groups' (each pixel keeps the nearest), so it is drawn band by band.
bool OnePassDepthWriting(const bsp::TextureGroup& group, const shaders::ShaderList& list, std::size_t stageBudget) {
    if (group.key >= -1) return group.key >= 0;
    const shaders::WorldShader* shader = list.At(-2 - group.key);
    if (!shader) return false;
    const std::vector<shaders::WorldShaderStage>& stages = shader->stages;
    std::size_t s = 0;
    while (s < stages.size() && stages[s].textureNames.empty()) ++s;
    if (s == stages.size()) return false;
    const shaders::WorldShaderStage& head = stages[s];
    if (head.sourceBlend != shaders::kBlendOne || head.destBlend != shaders::kBlendZero || !head.depthWrite ||
        head.alphaTest || head.depthFunction != D3DCMP_LESSEQUAL || !MatrixCoordinates(head))
        return false;
    // The joining rule of DrawLevel, with every picture present (a missing one splits the pass
    // there too, which only the drawn pictures of a frame tell).
    std::size_t joined = 0, units = 1;
    for (; s + 1 < stages.size(); ++s) {
        if (joined == kJoinedStages || !Collapses(head, stages[s + 1]) || units + UnitsOf(stages[s + 1]) > stageBudget)
            return false;
        units += UnitsOf(stages[s + 1]);
        ++joined;
    }
    return true;
}

}  // namespace

int DrawLevel(const DrawContext& c) {
    if (!c.device || !c.level || !c.shaders || !c.textures || c.level->vertices.empty()) return 0;
    IDirect3DDevice9* d = c.device;
    // Every state the level sets is put back when the draw ends.
    PassStateScope states(d);
    const bsp::LevelData& level = *c.level;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    states.SetTransform(D3DTS_WORLD, identity);
    SetWorldRenderStates(states, c.fog);

    D3DMATRIX view;
    d->GetTransform(D3DTS_VIEW, &view);
    static thread_local std::vector<uint8_t> marks;
    static thread_local std::vector<std::vector<BatchRange>> ranges;
    static thread_local std::vector<uint8_t> opaque;
    struct DrawItem {
        float nearest;
        std::size_t group;
        int band;  // -1: the whole group
    };
    static thread_local std::vector<DrawItem> order;
    D3DMATRIX projection;
    d->GetTransform(D3DTS_PROJECTION, &projection);
    MarkVisibleFaces(level, *c.shaders, bsp::EngineToLevelPoint(c.eyeEngine), ViewVolumeOf(view, projection), marks);
    LevelBuffers* buffers = c.buffers && c.buffers->Ready() ? c.buffers : nullptr;
    DrawContext context = c;
    opaque.assign(level.groups.size(), 0);
    for (std::size_t g = 0; g < level.groups.size(); ++g) opaque[g] = OpaqueGroup(level.groups[g], *c.shaders);
    if (buffers && !buffers->Gather(marks, opaque, c.eyeEngine, ranges)) buffers = nullptr;
    D3DCAPS9 caps{};
    d->GetDeviceCaps(&caps);
    const std::size_t stageBudget = std::min<std::size_t>(
        {caps.MaxTextureBlendStages, caps.MaxSimultaneousTextures, kJoinedStages + 1});
    // Opaque groups nearest first (their nearest face), so that depth tests spare the faces
    // they hide; the one-pass depth-writing ones band by band (a group reaching far away does
    // not go wholly before the nearer walls that hide most of it); then the others in the
    // level's order from the last.
    order.clear();
    for (std::size_t g = level.groups.size(); g-- > 0;) {
        const bool banded = buffers && opaque[g] && OnePassDepthWriting(level.groups[g], *c.shaders, stageBudget);
        for (int band = banded ? 0 : -1; band < (banded ? kDistanceBands : 0); ++band) {
            float nearest = 0;
            bool any = false;
            if (buffers && opaque[g])
                for (const BatchRange& whole : ranges[g]) {
                    const BatchRange range = whole.Band(band);
                    if ((range.faces > 0 || range.indexCount > 0) && (!any || range.nearest < nearest))
                        nearest = range.nearest, any = true;
                }
            if (banded && !any) continue;
            order.push_back({any ? nearest : -1.0f, g, band});
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const DrawItem& a, const DrawItem& b) {
        const bool aFirst = a.nearest >= 0, bFirst = b.nearest >= 0;
        if (aFirst != bFirst) return aFirst;
        return aFirst && a.nearest < b.nearest;
    });
    context.buffers = buffers;

    states.SetFVF(bsp::kLevelVertexFvf);
    // Saved here, so that the pass puts back the buffers it binds.
    states.SetStreamSource(0, nullptr, 0, 0);
    states.SetIndices(nullptr);
    SetLevelStageStates(states, 0);
    FaceDrawer drawer(context);
    BatchDrawer batches(context, drawer, marks);
    int drawn = 0;
    for (const auto& [distance, g, band] : order) {
        auto rangeOf = [&, g = g, band = band](std::size_t b) {
            return buffers ? ranges[g][b].Band(band) : BatchRange{};
        };
        auto facesOf = [&, g = g, band = band](std::size_t b, const FaceBatch& batch) {
            return buffers ? ranges[g][b].Band(band).faces : MarkedFaces(batch, marks);
        };
        const bsp::TextureGroup& group = level.groups[g];
        const std::vector<FaceBatch>* groupBatches = buffers ? &buffers->Batches(g) : nullptr;
        std::vector<FaceBatch> unbuffered;
        if (!groupBatches) {
            // Without buffers: the group's faces as they stand, one batch per face.
            for (int32_t f : group.faces) {
                const WorldFace& face = level.worldFaces[std::size_t(f)];
                unbuffered.push_back({face.lightmap, group.key >= -1 && face.type == bsp::kFaceMesh, {f}});
            }
            groupBatches = &unbuffered;
        }
        if (group.key >= -1) {
            if (group.key == -1) continue;  // faces without a texture are not drawn
            states.SetTexture(0, c.textures->Texture(group.key));
            states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            states.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            states.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            for (std::size_t b = 0; b < groupBatches->size(); ++b) {
                const FaceBatch& batch = (*groupBatches)[b];
                const int faces = facesOf(b, batch);
                if (faces == 0 && rangeOf(b).indexCount == 0) continue;  // a band may hold only later pieces
                IDirect3DTexture9* lightmap = c.textures->Lightmap(batch.lightmap);
                states.SetTexture(1, lightmap);
                // Without a light map stage 1 passes the texture on (an empty stage would read black).
                if (!lightmap) states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                if (batch.vertexColour) SetLevelStageStates(states, 1);
                batches.Draw(batch, rangeOf(b));
                if (batch.vertexColour || !lightmap) SetLevelStageStates(states, 0);
                drawn += faces;
            }
            continue;
        }
        const shaders::WorldShader* shader = c.shaders->At(-2 - group.key);
        if (!shader) continue;  // an index kept from an older list
        states.SetRenderState(D3DRS_CULLMODE, shader->cullMode);
        states.SetTexture(1, nullptr);
        // Stage 1 holds no texture here: it passes stage 0 on.
        states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        bool anyDrawn = false;
        const std::vector<shaders::WorldShaderStage>& stages = shader->stages;
        for (std::size_t s = 0; s < stages.size(); ++s) {
            const shaders::WorldShaderStage& stage = stages[s];
            if (stage.textureNames.empty()) continue;
            const StagePicture first = PictureOf(stage, c.milliseconds);
            // The stages after it that multiply, blend or add to it: one pass over the device's
            // texture stages.
            std::size_t joined = 0, units = 1;
            StagePicture pictures[kJoinedStages];
            DWORD unitOf[kJoinedStages] = {};
            const shaders::WorldShaderStage* followers[kJoinedStages] = {};
            while (joined < kJoinedStages && s + 1 < stages.size() && Collapses(stage, stages[s + 1]) &&
                   units + UnitsOf(stages[s + 1]) <= stageBudget) {
                const StagePicture next = PictureOf(stages[s + 1], c.milliseconds);
                if (!first.Drawable() || !next.Drawable()) break;
                pictures[joined] = next;
                unitOf[joined] = DWORD(units);
                units += UnitsOf(stages[s + 1]);
                followers[joined++] = &stages[++s];
            }
            // Coordinates a matrix cannot move (environment, rotation) are drawn from copies.
            const bool copied = !MatrixCoordinates(stage);
            if (first.ref >= 0) states.SetTexture(0, c.textures->Texture(first.ref));
            const bool opaque = stage.sourceBlend == shaders::kBlendOne && stage.destBlend == shaders::kBlendZero;
            states.SetRenderState(D3DRS_ALPHABLENDENABLE, !opaque);
            states.SetRenderState(D3DRS_SRCBLEND, stage.sourceBlend);
            states.SetRenderState(D3DRS_DESTBLEND, stage.destBlend);
            states.SetRenderState(D3DRS_ZFUNC, stage.depthFunction);
            states.SetRenderState(D3DRS_ZWRITEENABLE, stage.depthWrite);
            states.SetRenderState(D3DRS_ALPHATESTENABLE, stage.alphaTest);
            states.SetRenderState(D3DRS_ALPHAREF, stage.alphaReference);
            states.SetRenderState(D3DRS_ALPHAFUNC, stage.alphaFunction);
            states.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, stage.coordSource == shaders::kCoordLightmap ? 1 : 0);
            states.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            if (!copied) SetStageMatrix(states, 0, stage, c.milliseconds);
            for (std::size_t j = 0; j < joined; ++j) {
                if (pictures[j].ref >= 0) states.SetTexture(unitOf[j], c.textures->Texture(pictures[j].ref));
                JoinStage(states, unitOf[j], *followers[j], c.milliseconds);
            }
            for (std::size_t b = 0; b < groupBatches->size(); ++b) {
                const FaceBatch& batch = (*groupBatches)[b];
                const int faces = facesOf(b, batch);
                if (faces == 0 && rangeOf(b).indexCount == 0) continue;  // a band may hold only later pieces
                if (first.lightmap) states.SetTexture(0, c.textures->Lightmap(batch.lightmap));
                for (std::size_t j = 0; j < joined; ++j)
                    if (pictures[j].lightmap) states.SetTexture(unitOf[j], c.textures->Lightmap(batch.lightmap));
                if (copied) {
                    drawer.DrawCopied(batch.faces, marks, stage);
                } else {
                    // The polygon count keeps one share per stage, as a pass each gave.
                    batches.Draw(batch, rangeOf(b), static_cast<int>(joined + 1));
                }
                anyDrawn = true;
                drawn += faces;
            }
            states.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
            states.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            for (DWORD unit = DWORD(units); unit-- > 1;) {
                states.SetTexture(unit, nullptr);
                states.SetTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
                states.SetTextureStageState(unit, D3DTSS_RESULTARG, D3DTA_CURRENT);
                states.SetTextureStageState(unit, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                states.SetTextureStageState(unit, D3DTSS_COLORARG2, D3DTA_CURRENT);
                states.SetTextureStageState(unit, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
                // Stage 1 passes stage 0 on; the ones after it end the chain.
                states.SetTextureStageState(unit, D3DTSS_COLOROP, unit == 1 ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE);
                states.SetTextureStageState(unit, D3DTSS_ALPHAOP, unit == 1 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            }
            states.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            if (!anyDrawn) break;
        }
        SetLevelStageStates(states, 0);
    }
    return drawn;
}

}  // namespace vantor::levels::render
