// The particle container and the snowstorm: slots, emission, flake movement and drawing.
#include "scene/particles/snowstorm.h"

#include <new>

#include "runtime/support/maths_commands.h"
#include "scene/particles/particle_limits.h"

namespace vantor::particles {
namespace {

// The difference of two draws over the generator's top: within -1..1.
float RandomSpan() {
    // Separate statements fix the order of the draws, which one expression would leave open. The
    // difference of two draws favours values near 0, so flakes gather towards the middle of the
    // box.
    const int first = vantor::support::DrawRandom();
    const int second = vantor::support::DrawRandom();
    return static_cast<float>(first - second) / static_cast<float>(kRandomTop);
}

// Laid out as kFlakeVertexFormat demands, position first and then one texture coordinate pair.
struct FlakeVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(FlakeVertex) == 20);
constexpr DWORD kFlakeVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;

}  // namespace

// Adds flakes behind those in use and returns how many found no room: asking for 10 with 3 slots
// left returns 7.
int CParticleSystem::Emit(int n) {
    int left = n;
    while (left > 0 && count_ < maximum_ && particles_) {
        const int index = count_++;
        ResetParticle(index);
        --left;
    }
    return left;
}

bool CParticleSystem::Allocate() {
    particles_.reset();
    count_ = 0;
    accumulator_ = 0;
    // No slots are wanted, so having no array counts as success; Emit checks for the array itself.
    if (maximum_ <= 0) return true;
    particles_.reset(new (std::nothrow) SnowParticle[static_cast<size_t>(maximum_)]);
    return particles_ != nullptr;
}

void CParticleSystem::Free() {
    particles_.reset();
    // A count of 0 keeps Update and Render from reaching into the released array.
    count_ = 0;
}

CSnowstorm::~CSnowstorm() { ReleaseTexture(); }

void CSnowstorm::ReleaseTexture() { texture_.Reset(); }

bool CSnowstorm::SetTexture(int image, const vantor::core::ImageLinks& images) {
    texture_ = vantor::core::HoldImageTexture(images, image);
    // The result tells only whether the slots were allocated, not whether the image had a texture.
    return Allocate();
}

void CSnowstorm::Free() { CParticleSystem::Free(); }

void CSnowstorm::ResetParticle(int index) {
    SnowParticle& p = particles_[static_cast<size_t>(index)];
    p.position.y = rising_ ? -halfHeight_ : halfHeight_;
    p.position.x = RandomSpan() * halfWidth_ + originX_;
    p.position.z = RandomSpan() * halfDepth_ + originZ_;
    p.size = kFlakeSize;
    p.velocity.x = RandomSpan() * 1.2f;
    // Gives -4.5 to -1.5, so a flake always moves down; the negation below turns that into 1.5 to
    // 4.5 for a rising storm.
    p.velocity.y = RandomSpan() * 1.5f - 3.0f;
    p.velocity.z = RandomSpan() * 1.2f;
    if (rising_) p.velocity.y = -p.velocity.y;
}

void CSnowstorm::Update(float dt, int rate) {
    int i = 0;
    while (i < count_) {
        SnowParticle& p = particles_[static_cast<size_t>(i)];
        p.position.x += p.velocity.x * dt;
        p.position.y += p.velocity.y * dt;
        p.position.z += p.velocity.z * dt;
        // Rising flakes leave at the top of the box, falling ones at a fixed height that does not
        // depend on the box.
        const bool gone = rising_ ? p.position.y >= halfHeight_ : p.position.y <= kFallingFlakeFloor;
        if (!gone) {
            ++i;
            continue;
        }
        // The last flake in use takes the slot and moves in this same update.
        --count_;
        // When the flake that left was itself the last, there is nothing to copy and the loop
        // ends.
        if (i < count_) p = particles_[static_cast<size_t>(count_)];
    }
    accumulator_ += dt;
    // Only whole flakes are emitted and the unused time is carried over. With dt 0.005 and rate
    // 250, 1.25 flakes are due: one is made and 0.001 remains.
    const int n = static_cast<int>(accumulator_ * static_cast<float>(rate));
    // The time is spent even if Emit finds no free slot, so a full storm builds up no backlog. A
    // rate of 0 or less would make the division meaningless, so the carry is cleared.
    accumulator_ = rate <= 0 ? 0.0f : accumulator_ - static_cast<float>(n) / static_cast<float>(rate);
    Emit(n);
}

void CSnowstorm::Render(vantor::display::PassStateScope& pass) {
    IDirect3DDevice9* d = device_;
    // Draws only on the device the storm was bound to, the one its texture belongs to.
    if (!d || d != pass.Device()) return;
    pass.SetFVF(kFlakeVertexFormat);
    pass.SetTexture(0, texture_.Get());
    pass.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    pass.SetRenderState(D3DRS_DITHERENABLE, FALSE);
    pass.SetRenderState(D3DRS_LIGHTING, FALSE);
    pass.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pass.SetRenderState(D3DRS_FOGENABLE, FALSE);
    pass.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pass.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    pass.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pass.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    pass.SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    pass.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    pass.SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    pass.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    pass.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    pass.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pass.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pass.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pass.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    pass.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    pass.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    pass.SetStageBlend(0, vantor::display::kModulateTexture);
    for (int i = 0; i < count_; ++i) {
        const SnowParticle& p = particles_[static_cast<size_t>(i)];
        const float x = p.position.x, y = p.position.y, z = p.position.z, s = p.size;
        // The position is one corner, and the flake extends from it by its size along x and down
        // y. It lies flat in the system's xy plane and does not turn to the camera.
        const FlakeVertex quad[4] = {
            {x, y, z, 0, 1}, {x + s, y, z, 0, 0}, {x, y - s, z, 1, 1}, {x + s, y - s, z, 1, 0}};
        // This call leaves stream 0 unbound, which does no harm to emitters drawn later because
        // DrawEmitter binds its own buffer each time.
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FlakeVertex));
        // Two triangles for each flake.
        if (polygonCounter_) *polygonCounter_ += 2;
    }
}

}  // namespace vantor::particles
