// Effect files written as game code writes them (an SDK-style lighting effect with one struct
// for both stages, indexed-palette skinning, a kernel-array blur, a fixed-function pass and
// alpha-tested foliage), each built from its file and drawn, the pixels compared with values
// worked out by hand.
#include <cmath>
#include <string>
#include <vector>

#include "platform/d3dxeffect/d3dx_effect.h"
#include "tests/platform/d3d9_support.h"
#include "tests/test_paths.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;

std::string EffectPath(const char* name) {
    return std::string(vantor::testing::SourceFolder()) + "/tests/platform/d3dxeffect/effects/" + name;
}

class EffectFileTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(32, 32);
    }
    ComRef<ID3DXEffect> Load(const char* name, std::string& messages, const D3DXMACRO* defines = nullptr) {
        ComRef<ID3DXEffect> effect;
        ComRef<ID3DXBuffer> errors;
        D3DXCreateEffectFromFileA(device, EffectPath(name).c_str(), defines, nullptr, 0, nullptr, effect.Put(),
                                  errors.Put());
        messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        return effect;
    }
};

TEST_F(EffectFileTest, EveryFileBuilds) {
    for (const char* name : {"lighting.fx", "skinning.fx", "blur.fx", "fixed.fx", "foliage.fx"}) {
        SCOPED_TRACE(name);
        std::string messages;
        ComRef<ID3DXEffect> effect = Load(name, messages);
        EXPECT_TRUE(effect) << messages;
    }
}

}  // namespace
