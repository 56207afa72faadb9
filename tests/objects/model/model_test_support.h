// The object records and tables with the error word in place; nothing else is set up.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "runtime/core/errors.h"

namespace model_test {

// Tests that touch the tables derive from this fixture, so that entries made by one test do not
// reach the next.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::core::SetErrorHandler(&errorWord);
        vantor::objects::model::ResetTables();
        errorWord = 0;
    }
    void TearDown() override {
        vantor::objects::model::ResetTables();
        vantor::objects::model::FreeVertexRemapTable();
        // The handler points at a member of this fixture, so it must be taken away before the
        // fixture is destroyed.
        vantor::core::SetErrorHandler(nullptr);
    }
    int errorWord = 0;
};

// The comparison is strict, so a NaN on either side fails.
inline bool Near(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) < tolerance; }
inline bool NearVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
    return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance);
}
inline bool NearMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        if (!Near(a.m[i / 4][i % 4], b.m[i / 4][i % 4], tolerance)) return false;
    }
    return true;
}

// A float of a vertex by float position.
inline float VertexFloat(const vantor::objects::model::MeshRecord& mesh, int vertex, int at) {
    float f;
    // The data is a byte array, so the float is copied out and not read through a cast. With a
    // stride of 32, float 1 of vertex 2 lies at byte 68. The caller keeps both indices in range.
    std::memcpy(&f, mesh.vertexData.data() + vertex * mesh.stride + at * 4, 4);
    return f;
}

}  // namespace model_test
