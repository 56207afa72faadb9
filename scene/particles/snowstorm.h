// The particle container behind snowstorm systems: a fixed array of slots whose first
// `count` are in use, an emission accumulator that turns a rate into whole particles per
// update, and CSnowstorm, whose flakes appear at the top (or, rising, the bottom) of a box
// around the origin, drift, and are replaced when they leave it. A snowstorm holds a
// reference of its flake texture, so deleting the image leaves it a live texture.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/d3d9.h"
#include "runtime/core/image_links.h"
#include "runtime/display/pass_states.h"

namespace vantor::particles {

// One slot as a snowstorm uses it.
struct SnowParticle {
    D3DVECTOR position;
    D3DVECTOR velocity;
    float size;
};

class CParticleSystem {
public:
    CParticleSystem(int maximum, float originX, float originY, float originZ)
        : maximum_(maximum), originX_(originX), originY_(originY), originZ_(originZ) {}
    virtual ~CParticleSystem() = default;
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    virtual void Update(float dt, int rate) = 0;
    virtual void Render(vantor::display::PassStateScope& pass) = 0;
    // Emits up to n particles while slots are free; answers how many of the n were not.
    virtual int Emit(int n);
    // A new array of `maximum` slots, none in use (false when memory runs out).
    virtual bool Allocate();
    virtual void Free();
    virtual void ResetParticle(int index) = 0;

    int Maximum() const { return maximum_; }
    int Count() const { return count_; }
    float Accumulator() const { return accumulator_; }
    const SnowParticle* Particles() const { return particles_.get(); }
    SnowParticle* Particles() { return particles_.get(); }

protected:
    std::unique_ptr<SnowParticle[]> particles_;
    int maximum_;
    int count_ = 0;
    float originX_, originY_, originZ_;
    float accumulator_ = 0;
};

class CSnowstorm : public CParticleSystem {
public:
    CSnowstorm(int maximum, float originX, float originY, float originZ, float halfHeight, float halfWidth,
               float halfDepth, bool rising)
        : CParticleSystem(maximum, originX, originY, originZ),
          halfHeight_(halfHeight),
          halfWidth_(halfWidth),
          halfDepth_(halfDepth),
          rising_(rising) {}
    ~CSnowstorm() override;

    // The device the flakes draw on and the per-frame polygon counter they add to (either
    // may be null: nothing is drawn or counted).
    void BindDevice(IDirect3DDevice9* device, int* polygonCounter) {
        device_ = device;
        polygonCounter_ = polygonCounter;
    }
    // Takes the image's texture (a reference of its own), then allocates the slots.
    bool SetTexture(int image, const vantor::core::ImageLinks& images);
    IDirect3DTexture9* Texture() const { return texture_.Get(); }
    void ReleaseTexture();

    void Update(float dt, int rate) override;
    // Draws the flakes, setting its states through the pass's scope.
    void Render(vantor::display::PassStateScope& pass) override;
    void Free() override;
    void ResetParticle(int index) override;

    float HalfHeight() const { return halfHeight_; }
    float HalfWidth() const { return halfWidth_; }
    float HalfDepth() const { return halfDepth_; }
    bool Rising() const { return rising_; }

private:
    float halfHeight_, halfWidth_, halfDepth_;
    bool rising_;
    ComRef<IDirect3DTexture9> texture_;
    IDirect3DDevice9* device_ = nullptr;
    int* polygonCounter_ = nullptr;
};

}  // namespace vantor::particles
