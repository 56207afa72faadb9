// The per-frame particle pass: emitters simulated one fixed step per call and drawn as
// trails of point sprites in batches through their dynamic vertex buffer; snowstorms handed
// to their CSnowstorm. The states the pass changes are put back on every way out, a failed
// lock or draw included.
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/d3d9/d3d9.h"
#include "runtime/display/pass_states.h"
#include "runtime/support/maths_commands.h"
#include "scene/particles/particle_internal.h"

namespace vantor::particles {
namespace {

using vantor::display::PassStateScope;

// Runs one frame of the particle pass. UpdateParticles sets the common device states through a
// PassStateScope, then takes the visible records in turn: it loads the world matrix, texture and
// blending, and either renders and advances a snowstorm or calls SimulateEmitter followed by
// DrawEmitter. The two emitter steps share the record's live list, which SimulateEmitter ages,
// prunes and refills before DrawEmitter turns it into vertices. Dead particles go to the record's
// free list, from which TakeParticle serves new ones. A failure in one system ends the pass, so
// the systems after it are not handled in that frame.
constexpr float kPi = 3.14159265f;

struct BlendFactors {
    DWORD source, destination;
};
// Modes -1 and 0 share the first entry.
constexpr BlendFactors kBlendModes[] = {
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},       {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
    {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};

// SetRenderState takes a DWORD, so float states travel as their raw bits: 1.0f becomes 0x3F800000,
// not 1. Copying with memcpy avoids the undefined behaviour of a pointer cast.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Both ends can occur: a draw of 0 gives 0 and a draw of kRandomTop gives exactly 1.
float Random01() { return static_cast<float>(vantor::support::DrawRandom()) / static_cast<float>(kRandomTop); }

// Reuses a dead particle before asking the heap; null means the heap refused. The result is on
// neither list, so the caller must link it or it leaks.
PointParticle* TakeParticle(ParticleRecord& r) {
    if (PointParticle* p = r.free) {
        // The head has to move on before the reset below, which clears next along with the rest of
        // the particle's former life.
        r.free = p->next;
        *p = PointParticle{};
        return p;
    }
    return new (std::nothrow) PointParticle;
}

// A fresh direction: theta around y, phi from it, and a third draw for the upward speed.
struct Launch {
    float cosTheta, sinTheta, cosPhi, sinPhi, lift;
};
Launch RandomLaunch() {
    const float theta = Random01() * 2 * kPi;
    // At most 45 degrees from the vertical, so sinPhi stays within 0 to about 0.71 and cosPhi
    // within about 0.71 to 1.
    const float phi = Random01() * kPi / 4;
    const float lift = Random01();
    return {std::cos(theta), std::sin(theta), std::cos(phi), std::sin(phi), lift};
}

// Blends linearly from fadeColour at fade 0 to colour at fade 1. Emitted particles get the same
// value for both and keep a constant colour; a spark moves from its parent's colour to the
// record's current one. A starting fade above 1 extrapolates, and ChannelByte clamps the result.
D3DXCOLOR CurrentColour(const PointParticle& p) {
    return D3DXCOLOR(p.fade * (p.colour.r - p.fadeColour.r) + p.fadeColour.r,
                     p.fade * (p.colour.g - p.fadeColour.g) + p.fadeColour.g,
                     p.fade * (p.colour.b - p.fadeColour.b) + p.fadeColour.b,
                     p.fade * (p.colour.a - p.fadeColour.a) + p.fadeColour.a);
}

// Four sparks linked in right after p, so this same step visits them.
bool Burst(ParticleRecord& r, PointParticle& p) {
    for (int k = 0; k < 4; ++k) {
        PointParticle* s = TakeParticle(r);
        if (!s) return false;
        const Launch l = RandomLaunch();
        s->spark = 1;
        // Starts on the floor itself, not at the parent's height, which is already below 0 and
        // would end the spark at once.
        s->startPosition = D3DXVECTOR3(p.position.x, 0, p.position.z);
        s->startVelocity = D3DXVECTOR3(l.cosTheta * l.sinPhi + p.velocity.x * 0.25f, l.cosPhi * l.lift * 1.5f,
                                       l.sinTheta * l.sinPhi + p.velocity.z * 0.25f);
        s->position = s->startPosition;
        s->velocity = s->startVelocity;
        s->colour = CurrentColour(p);
        s->fadeColour = r.colour;
        s->fade = static_cast<float>(r.fade) / 100.0f;
        // Born at the current clock, the spark has age 0 when this step reaches it, so gravity has
        // not yet moved it.
        s->birthTime = r.time;
        s->next = p.next;
        p.next = s;
    }
    return true;
}

void SetTextureColour(PassStateScope& pass, const ParticleRecord& r) {
    // A snowstorm's texture is held by its CSnowstorm and r.texture stays empty, hence the
    // separate test of the flag.
    if (r.texture || r.snowstormFlag) {
        pass.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        pass.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pass.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
        pass.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pass.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }
}

void SetBlending(PassStateScope& pass, const ParticleRecord& r) {
    if (!r.blend) {
        pass.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return;
    }
    pass.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // An alpha of 0 or more takes precedence over blendMode; -1 stands for no constant alpha.
    if (r.alpha >= 0) {
        pass.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        pass.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        pass.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        pass.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        // The factor's top byte is its alpha, and the cast truncates: 50 percent gives 127.5,
        // stored as 127, so the factor is 0x7F000000.
        const DWORD alphaByte = static_cast<DWORD>(r.alpha / 100.0f * 255.0f);
        pass.SetRenderState(D3DRS_TEXTUREFACTOR, alphaByte << 24);
        return;
    }
    const int index = r.blendMode < 0 ? 0 : r.blendMode;
    // Modes outside -1 to 5 leave the source and destination factors as they are, with blending
    // switched on.
    if (r.blendMode >= -1 && index < static_cast<int>(std::size(kBlendModes))) {
        pass.SetRenderState(D3DRS_SRCBLEND, kBlendModes[index].source);
        pass.SetRenderState(D3DRS_DESTBLEND, kBlendModes[index].destination);
    }
}

// Writes the live particles' trails batch by batch; false when a lock or a draw fails.
bool DrawEmitter(PassStateScope& pass, ParticleRecord& r) {
    IDirect3DDevice9* d = pass.Device();
    const float size = r.particleSize;
    pass.SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    pass.SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    pass.SetRenderState(D3DRS_POINTSIZE, FloatBits(size / 10));
    pass.SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
    pass.SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(size));
    // With A and B at 0 and C at 1, the drawn size falls in proportion to the distance from the
    // eye.
    pass.SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
    pass.SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
    pass.SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
    pass.SetStreamSource(0, r.vertices.Get(), 0, sizeof(PointVertex));
    pass.SetFVF(kPointVertexFormat);
    if (!r.vertices) return false;

    PointVertex* out = nullptr;
    auto lock = [&]() {
        // Advancing comes first, so batchStart names the batch being filled until the next lock.
        // With a batch of 100 and a capacity of 500 the starts run 0, 100, 200, 300, 400 and then
        // 0 again.
        r.AdvanceBatch();
        void* p = nullptr;
        // Discarding at the start of the buffer gets fresh memory from the driver; the later
        // batches promise not to touch vertices that the device may still be reading.
        const DWORD flags = r.batchStart == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
        if (FAILED(r.vertices->Lock(static_cast<UINT>(r.batchStart * sizeof(PointVertex)),
                                    static_cast<UINT>(r.batchSize * sizeof(PointVertex)), &p, flags)) ||
            !p)
            return false;
        out = static_cast<PointVertex*>(p);
        return true;
    };
    auto draw = [&](uint64_t count) {
        return SUCCEEDED(d->DrawPrimitive(D3DPT_POINTLIST, static_cast<UINT>(r.batchStart), static_cast<UINT>(count)));
    };
    if (!lock()) return false;
    uint64_t written = 0;
    for (PointParticle* p = r.live; p; p = p->next) {
        const D3DXVECTOR3& v = p->velocity;
        const int n = TrailPoints(v.x * v.x + v.y * v.y + v.z * v.z);
        // Steps backwards along the velocity, covering 0.04 time units in n parts. At speed 5
        // there are 8 points 0.025 apart, the last 0.175 behind the particle. TrailPoints returns
        // at least 2, so the division is sound.
        const D3DXVECTOR3 step = v * (-0.04f / static_cast<float>(n));
        const D3DXCOLOR c = CurrentColour(*p);
        const DWORD colour = ChannelByte(c.a) << 24 | ChannelByte(c.r) << 16 | ChannelByte(c.g) << 8 | ChannelByte(c.b);
        D3DXVECTOR3 at = p->position;
        for (int k = 0; k < n; ++k, at += step) {
            out[written++] = {at.x, at.y, at.z, colour};
            // A full batch is drawn and a new one locked, even in the middle of a trail, so out is
            // not written past batchSize. The buffer must be unlocked before the draw.
            if (written < r.batchSize) continue;
            r.vertices->Unlock();
            if (!draw(written)) return false;
            written = 0;
            if (!lock()) return false;
        }
    }
    // Reached with a lock held even when nothing was written, as with an empty list or a last
    // batch that was exactly full.
    r.vertices->Unlock();
    if (written > 0 && !draw(written)) return false;
    pass.SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    pass.SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    return true;
}

}  // namespace

int TrailPoints(float s) {
    if (s < 1) return 2;
    if (s < 4) return 3;
    if (s < 9) return 4;
    if (s < 12.25f) return 5;
    if (s < 16) return 6;
    if (s < 20.25f) return 7;
    return 8;
}

// The clamping keeps a channel from spilling into its neighbour when DrawEmitter shifts the four
// together. A value of 0.5 gives 128.
DWORD ChannelByte(float c) {
    if (c >= 1) return 255;
    if (c <= 0) return 0;
    return static_cast<DWORD>(c * 255 + 0.5f);
}

bool SimulateEmitter(ParticleRecord& r) {
    // The nudge moves the clock even with a time step of 0; fading uses the time step alone.
    r.time = r.time + kTimeNudge + r.timeStep;
    // Holds the address of the pointer that leads to p, so the head and later particles are
    // unlinked the same way.
    PointParticle** link = &r.live;
    while (PointParticle* p = *link) {
        const float age = r.time - p->birthTime;
        const float g = p->spark ? -r.gravity : -2 * r.gravity;
        // At the default step a particle loses 0.00125 and lasts about 800 steps from a fade of 1;
        // a spark loses 0.01125 and lasts about 89.
        p->fade -= r.timeStep * (p->spark ? 2.25f : 0.25f);
        // Positions are computed from launch values and age rather than added up, so jitter does
        // not accumulate from step to step.
        p->position = p->startPosition + p->startVelocity * age;
        p->position.y += g * age * age / 2;
        p->velocity.y = p->startVelocity.y + g * age;
        if (r.jitter != 0) {
            for (float* axis : {&p->position.x, &p->position.y, &p->position.z})
                *axis += vantor::support::DrawRandom() > kRandomTop / 2 ? r.jitter : -r.jitter;
        }
        if (p->fade < 0) p->fade = 0;
        const bool belowFloor = r.floor && p->position.y < 0;
        if (!belowFloor && p->fade > 0) {
            link = &p->next;
            continue;
        }
        // Burst must run before p is unlinked: it hooks the sparks in behind p, and p->next then
        // carries them into the list. Sparks that fall below the floor do not burst again.
        if (belowFloor && !p->spark && !Burst(r, *p)) return false;
        *link = p->next;
        p->next = r.free;
        r.free = p;
        // Sparks are not counted, so they take no room from maximum.
        if (!p->spark) --r.liveCount;
    }
    if (r.liveCount >= r.maximum) return true;
    // Fixed before the loop, and in 64 bits so that a huge rate cannot overflow. With 2046 alive,
    // a rate of 4 and a maximum of 2048, two are born.
    const int64_t target = static_cast<int64_t>(r.liveCount) + r.emissionRate;
    while (r.liveCount < target && r.liveCount < r.maximum) {
        PointParticle* p = TakeParticle(r);
        if (!p) return false;
        const Launch l = RandomLaunch();
        p->startPosition = r.emitterPosition;
        p->startVelocity = D3DXVECTOR3(l.cosTheta * l.sinPhi * 2.5f, l.cosPhi * l.lift * r.speedFactor,
                                       l.sinTheta * l.sinPhi * 2.5f);
        p->position = p->startPosition;
        p->velocity = p->startVelocity;
        p->colour = r.colour;
        p->fadeColour = r.colour;
        p->fade = static_cast<float>(r.fade) / 100.0f;
        p->birthTime = r.time;
        p->next = r.live;
        r.live = p;
        ++r.liveCount;
    }
    return true;
}

void UpdateParticles() {
    Library& s = State();
    IDirect3DDevice9* d = s.device;
    if (!d) return;
    // Every state the pass or a system sets is put back however the pass ends.
    PassStateScope pass(d);
    pass.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    pass.SetRenderState(D3DRS_LIGHTING, FALSE);
    pass.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pass.SetRenderState(D3DRS_FOGENABLE, TRUE);
    pass.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Blended particles are tested against the scene's depth but leave none, so they cannot cut
    // holes in one another.
    pass.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pass.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    pass.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    pass.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    pass.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    pass.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    pass.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pass.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    pass.SetRenderState(D3DRS_FOGCOLOR, 0);
    for (auto& entry : s.records) {
        ParticleRecord& r = *entry.record;
        // A hidden system is not simulated either; it resumes where it stood.
        if (!r.visible) continue;
        pass.SetTransform(D3DTS_WORLD, r.transform.world);
        SetTextureColour(pass, r);
        SetBlending(pass, r);
        if (r.snowstormFlag) {
            if (!r.snowstorm) return;
            // Drawn before it is advanced, so the first frame shows the state left by the pre-run
            // in BuildSnowstorm.
            r.snowstorm->Render(pass);
            r.snowstorm->Update(kSnowFrameStep, r.emissionRate);
            continue;
        }
        pass.SetTexture(0, r.texture.Get());
        if (!SimulateEmitter(r) || !DrawEmitter(pass, r)) return;
    }
}

}  // namespace vantor::particles
