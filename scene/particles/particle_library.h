// The particle library: numbered particle systems, each a point-sprite emitter (a fountain
// of coloured points that rise, fall under gravity, fade and may burst into sparks at the
// floor) or a snowstorm (textured flakes falling or rising through a box), placed by its own
// entity transform and simulated and drawn in one per-frame pass between the object passes.
// A system holds a reference of its texture, so deleting the image it came from leaves the
// system a live texture.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/types.h"
#include "runtime/core/core_record.h"
#include "runtime/core/entity_transform.h"
#include "runtime/core/image_links.h"
#include "scene/particles/snowstorm.h"
#include "scene/transform/entity_transforms.h"

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::particles {

struct PointParticle {
    int spark = 0;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    D3DXVECTOR3 startPosition{0, 0, 0};
    D3DXVECTOR3 startVelocity{0, 0, 0};
    float birthTime = 0;
    D3DXCOLOR colour{0, 0, 0, 0};
    D3DXCOLOR fadeColour{0, 0, 0, 0};
    float fade = 0;
    PointParticle* next = nullptr;
};

struct PointVertex {
    float x, y, z;
    DWORD colour;
};
static_assert(sizeof(PointVertex) == 16);
constexpr DWORD kPointVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct ParticleRecord {
    vantor::core::EntityTransform transform;
    IDirect3DDevice9* device = nullptr;
    float particleSize = 0;
    uint64_t batchStart = 0;
    uint64_t batchSize = 0;
    uint64_t capacity = 0;
    int liveCount = 0;
    int maximum = 0;
    PointParticle* live = nullptr;
    PointParticle* free = nullptr;
    ComRef<IDirect3DVertexBuffer9> vertices;
    ComRef<IDirect3DTexture9> texture;  // a reference the system holds
    float timeStep = 0;
    int emissionRate = 0;
    float speedFactor = 0;
    D3DXVECTOR3 emitterPosition{0, 0, 0};
    D3DXCOLOR colour{0, 0, 0, 0};
    float time = 0;
    BYTE snowstormFlag = 0;
    std::unique_ptr<CSnowstorm> snowstorm;
    BYTE visible = 0;
    float gravity = 0;
    int fade = 0;
    int floor = 0;
    float jitter = 0;
    BYTE blend = 0;
    int blendMode = 0;
    float alpha = 0;

    ParticleRecord() = default;
    ParticleRecord(const ParticleRecord&) = delete;
    ParticleRecord& operator=(const ParticleRecord&) = delete;
    ~ParticleRecord();

    // Moves the batch start on one batch, back to 0 where the next batch would not fit.
    void AdvanceBatch() {
        batchStart += batchSize;
        if (batchStart + batchSize > capacity) batchStart = 0;
    }
};

void Constructor(HMODULE first, HMODULE second);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
// The per-frame pass: advances and draws every visible system.
void UpdateParticles();
void Wire(vantor::core::LibrarySlotTable& table);

// The system of a number without reports (null when there is none); for tests and diagnostics.
ParticleRecord* FindParticleRecord(int number);
// The transform command set over the systems (PositionEntity, TurnEntityLeft, ...).
vantor::transform::EntityCommands& ParticleTransforms();
// Simulates one step of an emitter (false when memory for a particle ran out).
bool SimulateEmitter(ParticleRecord& r);
// Points drawn for a particle of that squared speed.
int TrailPoints(float squaredSpeed);
// A colour channel as a byte: 255 from 1 up, 0 from 0 down, else rounded.
DWORD ChannelByte(float c);

}  // namespace vantor::particles
