// The state the particle library's files share.
#pragma once

#include "scene/particles/particle_library.h"
#include "scene/particles/particle_limits.h"
#include "scene/transform/entity_library.h"

namespace vantor::particles {

// Gathers the library's shared state in one object: the base receives the legal number range with
// its error codes, and Lookup, through which transform commands turn a number into a system's
// transform.
struct Library : vantor::transform::EntityLibrary<ParticleRecord> {
    Library()
        : EntityLibrary(vantor::core::NumberRules{1, kMaxParticles, kErrorParticlesNumberIllegal, kErrorParticlesExist,
                                                  kErrorParticlesMissing},
                        Lookup) {}

    static vantor::core::EntityTransform* Lookup(int number);
};

Library& State();

}  // namespace vantor::particles
