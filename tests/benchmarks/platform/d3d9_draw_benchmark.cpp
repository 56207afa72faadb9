// The device's per-draw cost beside minimal direct OpenGL doing the same work in the same
// context: 32 x 32 blended sprites one DrawPrimitiveUP each and all in one call, and lit
// 12-triangle meshes each with its own world matrix. Each iteration is one frame into an
// 800 x 600 target, finished (glFinish) before the next.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_shader.h"
#include "tests/benchmarks/platform/direct_gl.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// The members follow the order that kSpriteFvf prescribes: position with rhw, colour, one pair of
// texture coordinates, 28 bytes in all. Changing one means changing the other, and the attribute
// setup in RawSprites takes its layout from this type too.
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Position then normal, 24 bytes, as D3DFVF_XYZ | D3DFVF_NORMAL lays them out. RawMeshes relies on
// the normal starting at byte 12.
struct MeshVertex {
    float x, y, z, nx, ny, nz;
};

// A device of the benchmark's size, its context current; null (and the state skipped) when
// none can be made.
struct DeviceFixture {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    explicit DeviceFixture(benchmark::State& state, bool depth = false) {
        // The last argument 0 leaves a value already in the environment alone, so a run can choose
        // another video setting. It has to be set before the device is made.
        setenv("VANTOR_VIDEO", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = depth;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Immediate presentation keeps waits for the display's refresh out of the timings.
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // On failure the state is marked as skipped but the constructor still returns, so every
        // user must test device and leave before its loop.
        if (!d3d ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
            state.SkipWithError("no device");
    }
    // The device goes before the interface that made it. Users declare the fixture first, so it
    // outlives their other locals, and their clean-up runs while the context still exists.
    ~DeviceFixture() {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

std::vector<SpriteVertex> SpriteStrips(int count) {
    std::vector<SpriteVertex> v;
    // The fixed seed gives the device and the direct OpenGL runs the same sprite positions, so
    // both fill the same pixels.
    std::srand(7);
    for (int i = 0; i < count; ++i) {
        // Left edges run from -0.5 to 766.5... and with the 32 added stay inside the 800-wide
        // target. The half pixel lines texels up with Direct3D 9's pixel centres, which lie at
        // whole coordinates.
        float x = float(std::rand() % (kWidth - 32)) - 0.5f, y = float(std::rand() % (kHeight - 32)) - 0.5f;
        D3DCOLOR c = 0x80FFFFFF;
        v.push_back({x, y, 0.5f, 1, c, 0, 0});
        v.push_back({x + 32, y, 0.5f, 1, c, 1, 0});
        v.push_back({x, y + 32, 0.5f, 1, c, 0, 1});
        v.push_back({x + 32, y + 32, 0.5f, 1, c, 1, 1});
    }
    return v;
}

// Turns each strip of four corners into two separate triangles, 0 1 2 and 2 1 3, so that one call
// can draw them all: 2,000 sprites grow from 8,000 to 12,000 vertices. Fewer than four vertices
// left at the end are dropped.
std::vector<SpriteVertex> StripsToList(const std::vector<SpriteVertex>& strips) {
    std::vector<SpriteVertex> list;
    for (size_t i = 0; i + 3 < strips.size(); i += 4)
        for (int k : {0, 1, 2, 2, 1, 3}) list.push_back(strips[i + size_t(k)]);
    return list;
}

// The caller owns the returned texture and has to release it before the device goes.
IDirect3DTexture9* SpriteTexture(IDirect3DDevice9* device) {
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Rows are stepped by Pitch, which may be wider than 32 texels. Bit 2 of x ^ y makes a checker
    // of 4 x 4 squares: (4, 0) gives 4 and an opaque texel, (4, 4) gives 0 and a half-transparent
    // one.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = ((x ^ y) & 4)
                                                                                                         ? 0xFFFF8040
                                                                                                         : 0x8040A0FF;
    texture->UnlockRect(0);
    return texture;
}

// The draws that follow depend on these states and on the vertex format set at the end. Texture
// and vertex colour are multiplied, so the vertex alpha of 0x80 halves the texture's alpha before
// blending.
void SpriteStates(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetFVF(kSpriteFvf);
}

// Both forms draw the same triangles with the same states; they differ only in the number of
// calls. The gap between them is therefore the cost of a call, not of filling pixels.
void DeviceSprites(benchmark::State& state, bool batched) {
    DeviceFixture f(state);
    if (!f.device) return;
    const int count = int(state.range(0));
    IDirect3DTexture9* texture = SpriteTexture(f.device);
    SpriteStates(f.device, texture);
    // Both layouts are built before the loop, so neither form is charged for the conversion.
    std::vector<SpriteVertex> strips = SpriteStrips(count), list = StripsToList(strips);
    for (auto _ : state) {
        f.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        f.device->BeginScene();
        if (batched) {
            f.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(count * 2), list.data(), sizeof(SpriteVertex));
        } else {
            for (int i = 0; i < count; ++i)
                f.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &strips[size_t(i) * 4], sizeof(SpriteVertex));
        }
        f.device->EndScene();
        // Without the wait an iteration could end with its drawing still queued, and the time
        // would cover little more than issuing the calls.
        glFinish();
    }
    state.counters["sprites"] = double(count);
    // A bound texture is still referenced by the device, so it is unbound before the last release
    // here.
    f.device->SetTexture(0, nullptr);
    texture->Release();
}

using vantor::benchmarks::LinkProgram;

// The same sprites drawn by hand: one program, one streamed buffer, one texture.
void RawSprites(benchmark::State& state, bool batched) {
    DeviceFixture f(state);  // for its context and target only
    if (!f.device) return;
    const int count = int(state.range(0));
    // Draw into the device's back buffer (its framebuffer is bound after a clear).
    f.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    // The name is kept because each frame below binds this framebuffer again before clearing and
    // drawing.
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    std::vector<SpriteVertex> strips = SpriteStrips(count), list = StripsToList(strips);
    GLuint program = vantor::benchmarks::LinkSpriteProgram();
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "uSize"), float(kWidth), float(kHeight));
    GLuint vao, vbo, texture;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    vantor::benchmarks::SpriteVertexAttributes<SpriteVertex>();
    // These must stay the same texels as in SpriteTexture, or the two sides would no longer blend
    // the same picture.
    std::vector<uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) texels[size_t(y * 32 + x)] = ((x ^ y) & 4) ? 0xFFFF8040 : 0x8040A0FF;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_BGRA with bytes reads a 0xAARRGGBB value in little-endian memory order, so no channel
    // swap is needed.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter expects mipmaps; with a single level the texture would be
    // incomplete and would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vantor::benchmarks::SpriteDrawState(kWidth, kHeight);
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (batched) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.size() * sizeof(SpriteVertex)), list.data(), GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(list.size()));
        } else {
            for (int i = 0; i < count; ++i) {
                // Each sprite's vertices are uploaded anew, as DrawPrimitiveUP takes them from
                // user memory on every call. Specifying the store afresh also lets the driver hand
                // out new memory instead of waiting for the previous draw.
                glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(SpriteVertex), &strips[size_t(i) * 4], GL_STREAM_DRAW);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
        }
        glFlush();
        glFinish();
    }
    state.counters["sprites"] = double(count);
    // The fixture is still alive here, so its context is current when these names are deleted.
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

// A unit cube: 24 vertices with face normals, 36 indices.
void Cube(std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Faces do not share vertices, because each corner needs a different normal on each of its
    // three faces.
    for (int f = 0; f < 6; ++f) {
        float nx = n[f][0], ny = n[f][1], nz = n[f][2];
        // Two axes across the face.
        float ux = ny != 0 || nz != 0 ? 1.f : 0.f, uy = nx != 0 ? 1.f : 0.f, uz = 0;
        // The second axis is the normal crossed with the first, which makes all six faces wind the
        // same way seen from outside, as culling needs. Normal (0, 0, -1) has first axis (1, 0, 0)
        // and gets second axis (0, -1, 0).
        float vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
        uint16_t base = uint16_t(vertices.size());
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k picks the side along the first axis and bit 1 the side along the second:
            // k = 1 is (0.5, -0.5), k = 2 is (-0.5, 0.5).
            float a = (k & 1) ? 0.5f : -0.5f, b = (k & 2) ? 0.5f : -0.5f;
            vertices.push_back(
                {nx * 0.5f + ux * a + vx * b, ny * 0.5f + uy * a + vy * b, nz * 0.5f + uz * a + vz * b, nx, ny, nz});
        }
        for (int k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(base + k));
    }
}

D3DMATRIX MeshWorld(int i) {
    D3DMATRIX m{};
    float s = 0.3f;
    m._11 = m._22 = m._33 = s;
    m._44 = 1;
    m._41 = float(i % 40) * 0.5f - 10.f;
    m._42 = float((i / 40) % 30) * 0.5f - 7.5f;
    // The division is on integers on purpose of the layout: depth moves in whole steps, one per
    // 1,200 cubes.
    m._43 = 20.f + float(i / 1200);
    return m;
}

D3DMATRIX Projection() {
    // Perspective, 60 degrees vertically, 4:3, near 1, far 100 (Direct3D's left-handed form).
    D3DMATRIX p{};
    // 0.5236 is half of 60 degrees in radians, giving a yScale of about 1.732 and, times 3/4 for
    // the aspect, an xScale of about 1.299.
    float yScale = 1.f / std::tan(0.5236f), xScale = yScale * 0.75f;
    // These terms map depth to 0..1: at z = 1 the two hundred-ninety-ninths cancel to 0, and at z
    // = 100 the result is 9,900 / 99 / 100 = 1.
    p._11 = xScale, p._22 = yScale, p._33 = 100.f / 99.f, p._34 = 1.f, p._43 = -100.f / 99.f;
    return p;
}

// The same lighting as a vertex shader: c0..c3 the transposed world-view-projection, c4..c6
// the transposed world, c8 the light direction, c10 the material diffuse, c11 the ambient.
const char* kLitMeshShader =
    "vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\nm3x3 r0.xyz, v1, c4\ndp3 r1.x, r0, -c8\n"
    "max r1.x, r1.x, c9.x\nmul r2, c10, r1.x\nmad oD0, c11, c10, r2\n";

// Gives null when the text does not assemble. Otherwise the caller owns the shader; the assembled
// code is needed only until the shader is made and is released here.
IDirect3DVertexShader9* MakeShader(IDirect3DDevice9* device, const char* text) {
    ID3DXBuffer* code = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
        device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
        code->Release();
    }
    return shader;
}

// Transposed a x b: the rows m4x4 takes as constant registers.
void TransposedProduct(const D3DMATRIX& a, const D3DMATRIX& b, float out[16]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            // Swapping i and j on writing puts column j of the product into register j. Each
            // component of a row vector times a matrix is a dot product with one column, which is
            // what m4x4 computes per register.
            out[j * 4 + i] = sum;
        }
}

// One body serves both vertex paths, so geometry, target and draw calls are shared. With shader
// false the device's own lighting runs from the light, material and world transform; with it true
// the constants replace them.
void DeviceMeshes(benchmark::State& state, bool shader = false) {
    DeviceFixture f(state, true);
    if (!f.device) return;
    const int count = int(state.range(0));
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    Cube(vertices, indices);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    f.device->CreateVertexBuffer(UINT(vertices.size() * sizeof(MeshVertex)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                 &vb, nullptr);
    f.device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(MeshVertex));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 2);
    ib->Unlock();
    D3DMATRIX projection = Projection();
    f.device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.5f, 0.8f};
    f.device->SetLight(0, &light);
    f.device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {0.8f, 0.6f, 0.4f, 1};
    f.device->SetMaterial(&material);
    // 0x20 of 255 is about 0.125, the ambient value that the shader constants and the direct
    // OpenGL program use.
    f.device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    f.device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    f.device->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
    f.device->SetIndices(ib);
    // No texture is used, so the stage passes the lit vertex colour through unchanged.
    f.device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    f.device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    std::vector<D3DMATRIX> worlds;
    for (int i = 0; i < count; ++i) worlds.push_back(MeshWorld(i));
    IDirect3DVertexShader9* vertexShader = shader ? MakeShader(f.device, kLitMeshShader) : nullptr;
    if (shader) {
        if (!vertexShader) return state.SkipWithError("the shader was refused");
        f.device->SetVertexShader(vertexShader);
        // These four rows fill c8 to c11 in order. Only x of c9 is read, as the zero below which
        // the light term may not fall.
        const float constants[4][4] = {
            {0.3f, -0.5f, 0.8f, 0}, {0, 0, 0, 0}, {0.8f, 0.6f, 0.4f, 1}, {0.125f, 0.125f, 0.125f, 1}};
        f.device->SetVertexShaderConstantF(8, &constants[0][0], 4);
    }
    // Multiplying by the identity lets TransposedProduct transpose the world matrix alone.
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    for (auto _ : state) {
        f.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        f.device->BeginScene();
        for (int i = 0; i < count; ++i) {
            if (shader) {
                float rows[32];
                TransposedProduct(worlds[size_t(i)], projection, rows);
                TransposedProduct(worlds[size_t(i)], identity, rows + 16);
                // Seven registers are sent from 32 floats: four for the full product in c0 to c3,
                // then the first three rows of the transposed world in c4 to c6. Its fourth row is
                // left out, since m3x3 reads just three.
                f.device->SetVertexShaderConstantF(0, rows, 7);
            } else {
                f.device->SetTransform(D3DTS_WORLD, &worlds[size_t(i)]);
            }
            f.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        }
        f.device->EndScene();
        glFinish();
    }
    state.counters["meshes"] = double(count);
    // The shader, stream and indices are taken off the device before their last release, so it
    // holds no reference to them.
    if (vertexShader) {
        f.device->SetVertexShader(nullptr);
        vertexShader->Release();
    }
    f.device->SetStreamSource(0, nullptr, 0, 0);
    f.device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

const char* kMeshVs = R"(#version 330 core
in vec3 inPosition; in vec3 inNormal;
uniform mat4 uWorldViewProj; uniform mat3 uNormalMatrix; uniform vec3 uLight; uniform vec4 uDiffuse; uniform vec4 uAmbient;
out vec4 vColor;
void main() {
    vec4 clip = uWorldViewProj * vec4(inPosition, 1.0);
    gl_Position = vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w);
    vec3 n = uNormalMatrix * inNormal;
    vColor = vec4(clamp(uAmbient.rgb * uDiffuse.rgb + uDiffuse.rgb * max(dot(n, uLight), 0.0), 0.0, 1.0), uDiffuse.a);
})";
const char* kMeshFs = R"(#version 330 core
in vec4 vColor; out vec4 outColor; void main() { outColor = vColor; })";

// The order is that of row vectors: a is applied first, then b, so the world matrix comes before
// the projection. The result starts at zero because the terms are added into it.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The inverse transpose of the upper 3 x 3, laid out for GLSL's column-major mat3.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, k = m._33;
    // The matrix has to be invertible, since every entry is divided by this value. MeshWorld's
    // uniform scale of 0.3 gives 0.027.
    float det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    float inv[3][3] = {{(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det},
                       {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det},
                       {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    // OpenGL reads out column by column, so the shader sees the plain inverse. Applied to a column
    // vector, that equals the inverse transpose applied to a row vector, the form the Direct3D
    // matrices use.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = inv[j][i];
}

void RawMeshes(benchmark::State& state) {
    DeviceFixture f(state, true);
    if (!f.device) return;
    const int count = int(state.range(0));
    // The clear makes the device bind its back buffer, whose name is then read back for the loop.
    f.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    Cube(vertices, indices);
    GLuint program = LinkProgram(kMeshVs, kMeshFs, {"inPosition", "inNormal"});
    glUseProgram(program);
    GLint wvp = glGetUniformLocation(program, "uWorldViewProj"),
          normal = glGetUniformLocation(program, "uNormalMatrix");
    // The device's light direction negated, so it points toward the light and its dot product with
    // a lit face's normal is positive. It is brought to unit length below.
    const float l[3] = {-0.3f, 0.5f, -0.8f};
    float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    glUniform3f(glGetUniformLocation(program, "uLight"), l[0] / length, l[1] / length, l[2] / length);
    glUniform4f(glGetUniformLocation(program, "uDiffuse"), 0.8f, 0.6f, 0.4f, 1.f);
    glUniform4f(glGetUniformLocation(program, "uAmbient"), 0.125f, 0.125f, 0.125f, 1.f);
    GLuint vao, buffers[2];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(MeshVertex)), vertices.data(), GL_STATIC_DRAW);
    // The vertex array keeps the index buffer binding, so it must be bound before this line.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(12));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // OpenGL takes counter-clockwise faces as front by default. The cubes' outer faces are
    // clockwise in Direct3D's view and become counter-clockwise through the program's y flip, so
    // the inner ones are culled.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kWidth, kHeight);
    D3DMATRIX projection = Projection();
    std::vector<D3DMATRIX> worlds;
    for (int i = 0; i < count; ++i) worlds.push_back(MeshWorld(i));
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        glClearColor(0, 0, 0, 1);
        // glClear leaves the depth buffer untouched while depth writes are off, so they are
        // enabled first.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < count; ++i) {
            D3DMATRIX m = Multiply(worlds[size_t(i)], projection);
            // No transpose is asked for: OpenGL reads the stored rows as columns, which turns a
            // matrix for row vectors into the same one for column vectors.
            glUniformMatrix4fv(wvp, 1, GL_FALSE, &m.m[0][0]);
            float n3[9];
            // Both matrices are worked out per cube inside the loop, so the direct side also pays
            // for processor work that each world change brings.
            NormalMatrix(worlds[size_t(i)], n3);
            glUniformMatrix3fv(normal, 1, GL_FALSE, n3);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFlush();
        glFinish();
    }
    state.counters["meshes"] = double(count);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

void BM_DeviceSpritesOneDrawEach(benchmark::State& state) { DeviceSprites(state, false); }
void BM_RawGlSpritesOneDrawEach(benchmark::State& state) { RawSprites(state, false); }
void BM_DeviceSpritesBatched(benchmark::State& state) { DeviceSprites(state, true); }
void BM_RawGlSpritesBatched(benchmark::State& state) { RawSprites(state, true); }
void BM_DeviceLitMeshes(benchmark::State& state) { DeviceMeshes(state); }
void BM_RawGlLitMeshes(benchmark::State& state) { RawMeshes(state); }

// Each device benchmark is paired with a direct one at the same counts, so their rows can be
// compared directly. Two counts show whether the time grows in step with the number of draws.
BENCHMARK(BM_DeviceSpritesOneDrawEach)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGlSpritesOneDrawEach)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceSpritesBatched)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGlSpritesBatched)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceLitMeshes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGlLitMeshes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
// The same cubes through a vertex shader: its constants set per cube instead of the world.
void BM_DeviceShaderLitMeshes(benchmark::State& state) { DeviceMeshes(state, true); }
BENCHMARK(BM_DeviceShaderLitMeshes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A shader's making (its stream translated to GLSL and linked with the generated pixel side
// for the current state) and its first draw, timed apart: the first draw is the frame's
// stall. Every iteration makes a shader of its own (a constant differs), so nothing is cached.
void BM_ShaderTranslateAndLink(benchmark::State& state) {
    DeviceFixture f(state);
    if (!f.device) return;
    const float quad[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    f.device->SetFVF(D3DFVF_XYZ);
    int n = 0;
    double making = 0;
    for (auto _ : state) {
        // The making is kept out of the benchmark's own time and measured by a separate clock, so
        // the reported time is the first draw and the counter is the making.
        state.PauseTiming();
        // The added constant changes with n, so no two texts are equal. No instruction reads c20,
        // so the work of the shader stays the same.
        std::string text = std::string(kLitMeshShader) + "def c20, " + std::to_string(++n) + ", 0, 0, 0\n";
        auto start = std::chrono::steady_clock::now();
        IDirect3DVertexShader9* vertexShader = MakeShader(f.device, text.c_str());
        // The wait is inside the measured span, so work the driver put off while making the shader
        // is counted there and not in the first draw.
        glFinish();
        making += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!vertexShader) return state.SkipWithError("the shader was refused");
        state.ResumeTiming();
        f.device->SetVertexShader(vertexShader);
        f.device->BeginScene();
        f.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        f.device->EndScene();
        glFinish();
        f.device->SetVertexShader(nullptr);
        vertexShader->Release();
    }
    // The sum over all iterations is divided by their number, giving milliseconds per shader.
    state.counters["making_ms"] = benchmark::Counter(making, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShaderTranslateAndLink)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Texture switches: 100 frames of 200 sprites, each from one of 50 textures. The minor page
// faults of the process per 100 frames are the counter: a driver that maps and unmaps its
// texture scratch memory per switch shows here.
void BM_DeviceTextureSwitchFaults(benchmark::State& state) {
    DeviceFixture f(state);
    if (!f.device) return;
    std::vector<IDirect3DTexture9*> textures;
    for (int i = 0; i < 50; ++i) {
        IDirect3DTexture9* texture = nullptr;
        f.device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // memset keeps the low byte of the value, so texture 49 at row 63 gets 308 - 256 = 52.
        // Rows are 256 bytes of texels, stepped by Pitch.
        for (int y = 0; y < 64; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, i * 5 + y, 64 * 4);
        texture->UnlockRect(0);
        textures.push_back(texture);
    }
    SpriteStates(f.device, textures[0]);
    std::vector<SpriteVertex> strips = SpriteStrips(200);
    double faults = 0;
    for (auto _ : state) {
        // The counts are for the whole process since its start, so only the difference between the
        // two readings belongs to these frames.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        for (int frame = 0; frame < 100; ++frame) {
            f.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
            f.device->BeginScene();
            for (int i = 0; i < 200; ++i) {
                // 7 and 50 share no factor, so neighbouring sprites never have the same texture
                // and any 50 in a row use all 50. Each frame shifts the sequence by one: sprite 0
                // has texture 0 in frame 0 and texture 1 in frame 1.
                f.device->SetTexture(0, textures[size_t((i * 7 + frame) % 50)]);
                f.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &strips[size_t(i) * 4], sizeof(SpriteVertex));
            }
            f.device->EndScene();
            f.device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        // Waiting before the second reading brings the faults of still queued drawing into this
        // iteration.
        glFinish();
        getrusage(RUSAGE_SELF, &after);
        faults += double(after.ru_minflt - before.ru_minflt);
    }
    // One iteration is 100 frames, so the average per iteration is already the figure the name
    // promises.
    state.counters["faults_per_100_frames"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    f.device->SetTexture(0, nullptr);
    for (auto* texture : textures) texture->Release();
}

// Three iterations are enough for a count and keep the run short: each one makes 20,000 draws.
BENCHMARK(BM_DeviceTextureSwitchFaults)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
