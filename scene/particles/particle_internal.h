// The state the particle library's files share.
#pragma once

#include "runtime/core/numbered_store.h"
#include "scene/particles/particle_library.h"
#include "scene/particles/particle_limits.h"
#include "scene/transform/entity_commands.h"

namespace vantor::particles {

struct Library {
    vantor::core::NumberedStore<ParticleRecord> systems{vantor::core::NumberRules{
        1, kMaxParticles, kErrorParticlesNumberIllegal, kErrorParticlesExist, kErrorParticlesMissing}};
    vantor::transform::EntityCommands transforms{Lookup};
    ParticleRecord* current = nullptr;
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    vantor::core::ImageLinks images;
    void (*autoPlaceCamera)(float x, float y, float z, float size) = nullptr;

    static vantor::core::EntityTransform* Lookup(int number);
};

Library& State();

}  // namespace vantor::particles
