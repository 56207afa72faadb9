// The pass-state scope on a real device: every kind of state a pass sets is read back as it
// was once the scope ends, whichever way the pass leaves; inside the scope the pass's values
// hold, and what it held is released.
#include <gtest/gtest.h>

#include "runtime/display/pass_states.h"
#include "tests/platform/d3d9_support.h"
#include "tests/support/device_states.h"

namespace {

using vantor::display::PassStateScope;

// Owns one texture, one vertex buffer and one index buffer for a pass to bind, on top of the base
// fixture's device.
class PassStateScopeTest : public d3d9test::D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice();
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, d3d9test::kColorFvf, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
        // A device whose states are not the defaults.
        device->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
        // Pass sets this state to its Direct3D default, so a scope that restored defaults instead
        // of the values found would be noticed.
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetFVF(d3d9test::kScreenFvf);
    }
    // The pointers are checked because a failed assertion in SetUp can leave some null. They are
    // released before the base class tears down.
    void TearDown() override {
        if (texture) texture->Release();
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        D3d9DeviceTest::TearDown();
    }

    // A pass that sets one of everything, twice for some, and returns early when asked.
    void Pass(bool early) {
        // The scope restores in its destructor, so the early return and the normal end are both
        // covered.
        PassStateScope pass(device);
        pass.SetRenderState(D3DRS_FOGCOLOR, 0);
        pass.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        pass.SetRenderState(D3DRS_FOGCOLOR, 0xFF);
        // Fog colour goes from 0x123456 to 0 to 0xFF. The entry value must be the one from before
        // the first set, not the 0 that the second set replaced.
        EXPECT_EQ(pass.EntryRenderState(D3DRS_FOGCOLOR), 0x123456u);
        pass.SetStageBlend(0, vantor::display::kDiffuseOnly);
        pass.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pass.SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        pass.SetTexture(0, texture);
        pass.SetTexture(3, texture);
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = m._44 = 2;
        pass.SetTransform(D3DTS_WORLD, m);
        pass.SetTransform(D3DTS_VIEW, m);
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 0, 0, 1};
        pass.SetMaterial(material);
        pass.SetFVF(d3d9test::kColorFvf);
        pass.SetStreamSource(0, vertices, 0, sizeof(d3d9test::ColorVertex));
        pass.SetIndices(indices);
        pass.SetPixelShader(nullptr);
        // Read from the device, not the scope: values set through the scope must take effect at
        // once.
        DWORD value = 0;
        device->GetRenderState(D3DRS_FOGCOLOR, &value);
        EXPECT_EQ(value, 0xFFu);
        device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
        // Leaving here keeps the texture bound at stage 0, which the full pass clears itself, so
        // the scope has a different end state to undo.
        if (early) return;
        pass.SetRenderState(D3DRS_LIGHTING, FALSE);
        pass.SetTexture(0, nullptr);
    }

    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
};

TEST_F(PassStateScopeTest, EveryStateIsBackAsFoundOnEveryWayOut) {
    for (bool early : {false, true}) {
        // The baseline is read anew for each way out, so the second round does not depend on the
        // first.
        const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(device);
        Pass(early);
        const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(device);
        EXPECT_TRUE(left == found) << found.Difference(left) << (early ? " (early)" : "");
    }
}

TEST_F(PassStateScopeTest, ABoundTextureAndBufferAreGivenBackAndTheirReferencesReleased) {
    // Bound before the scope opens, so the scope has real objects to hold and give back instead of
    // nulls.
    device->SetTexture(0, texture);
    device->SetStreamSource(0, vertices, 0, sizeof(d3d9test::ColorVertex));
    {
        PassStateScope pass(device);
        pass.SetTexture(0, nullptr);
        pass.SetStreamSource(0, nullptr, 0, 0);
    }
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    // GetTexture adds a reference for the caller, which would upset the counts below if kept.
    if (bound) bound->Release();
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    // Only the test's own references remain.
    texture->AddRef();
    // Release returns the count that remains. With the device unbound, 1 is the fixture's own
    // reference; one kept by the scope would make it 2.
    EXPECT_EQ(texture->Release(), 1u);
    vertices->AddRef();
    EXPECT_EQ(vertices->Release(), 1u);
}

}  // namespace
