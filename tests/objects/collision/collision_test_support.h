// Objects made straight on the records for the collision tests: boxes and spheres centred on
// their origin, finished as the make commands finish them, without a device.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "objects/collision/box_tests.h"
#include "objects/collision/object_collision.h"
#include "objects/model/bounds.h"
#include "objects/model/builders.h"
#include "objects/model/frames.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "runtime/core/errors.h"

namespace collision_test {

namespace model = vantor::objects::model;
namespace collision = vantor::objects::collision;
using model::ObjectRecord;

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::core::SetErrorHandler(&errorWord);
        model::ResetTables();
    }
    void TearDown() override {
        model::ResetTables();
        vantor::core::SetErrorHandler(nullptr);
    }
    int errorWord = 0;
};

inline ObjectRecord* Finish(ObjectRecord* r) {
    if (!r || !model::BuildFrameList(r) || !model::ComputeObjectBounds(r)) return nullptr;
    model::ResetObjectTransform(r);
    return r;
}

// A box of the given half extents; it collides as an oriented box.
inline ObjectRecord* MakeBox(int number, float hx, float hy, float hz) {
    ObjectRecord* r = model::NewObject(number, "box");
    if (!r || !model::BuildBoxMesh(true, r->root->mesh, -hx, -hy, -hz, hx, hy, hz, 0x112, model::kWhite)) {
        return nullptr;
    }
    if (!Finish(r)) return nullptr;
    collision::SetCollisionToBoxes(*r);
    return r;
}

inline ObjectRecord* MakeSphere(int number, float radius) {
    ObjectRecord* r = model::NewObject(number, "sphere");
    if (!r || !model::BuildSphereMesh(true, r->root->mesh, 0, 0, 0, radius, 12, 12, 0x112, model::kWhite)) {
        return nullptr;
    }
    if (!Finish(r)) return nullptr;
    collision::SetCollisionToSpheres(*r);
    return r;
}

// Placed as a program places it: the previous position is kept.
inline void Place(ObjectRecord* r, float x, float y, float z) { model::SetObjectPosition(r, x, y, z); }
inline void Turn(ObjectRecord* r, float x, float y, float z) { model::SetObjectAngles(r, x, y, z); }

inline bool Near(float a, float b, float tolerance = 1e-3f) { return std::fabs(a - b) < tolerance; }

}  // namespace collision_test
