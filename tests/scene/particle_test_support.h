// The particle library set up on a real device beside the terrain-grid fixture's stand-in
// images and camera helpers, with the error word cleared before each command under test.
#pragma once

#include "runtime/support/maths_commands.h"
#include "scene/particles/particle_commands.h"
#include "scene/particles/particle_library.h"
#include "scene/particles/particle_limits.h"
#include "tests/scene/matrix_test_support.h"

namespace scene_test {

class ParticleTest : public MatrixTest {
protected:
    void SetUp() override {
        MatrixTest::SetUp();
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshParticle, vantor::particles::RefreshD3D);
        vantor::core::ImageLinks links;
        links.getImageTexture = StandInTexture;
        vantor::core::PublishImageLinks(links);  // the set-up takes the published links
        vantor::particles::Constructor(nullptr, nullptr);
        vantor::particles::SetErrorHandler(&errorWord);
        vantor::particles::PassCoreData(core);
        SeedRandom(7);
        errorWord = 0;
    }
    void TearDown() override {
        vantor::particles::Destructor();
        MatrixTest::TearDown();
    }

    static vantor::particles::ParticleRecord& Record(int system) {
        vantor::particles::ParticleRecord* r = vantor::particles::FindParticleRecord(system);
        EXPECT_NE(r, nullptr);
        return *r;
    }
    static int ListLength(const vantor::particles::PointParticle* p) {
        int n = 0;
        for (; p; p = p->next) ++n;
        return n;
    }
};

}  // namespace scene_test
