// The engine started headless with the object library wired, and cubes made the way the
// make-object commands make them.
#pragma once

#include <gtest/gtest.h>

#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "runtime/core/errors.h"
#include "tests/support/engine_fixture.h"

namespace object_test {

namespace model = vantor::objects::model;

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        Error() = 0;
    }
    static int& Error() { return *vantor::core::RuntimeErrorWordAddress(); }
};

// A cube of the given size, finished with half its size as radius; false when any step fails.
inline bool MakeCube(int object, float size) {
    model::ObjectRecord* r = model::NewObject(object, "box");
    if (!r) return false;
    const float h = size / 2;
    if (!model::BuildBoxMesh(true, r->root->mesh, -h, -h, -h, h, h, h, 0x112, model::kWhite)) return false;
    return vantor::objects::object::FinishNewObject(object, h);
}

inline model::ObjectRecord* Record(int object) { return model::FindObjectRecord(object); }

}  // namespace object_test
