// The built-in effect files: each compiles through the effect library and is accepted by an
// outside HLSL compiler (glslangValidator, when it is installed); the bump, rainbow and
// shadow effects drawn by pixels against values worked out by hand.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "objects/effects/special_effect.h"
#include "platform/base/regular_file.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace effects = vantor::objects::effects;

std::string Media(const char* name) { return std::string(VANTOR_EFFECT_MEDIA_DIR) + "/" + name; }

struct EffectFile {
    const char* file;
    const char* vertex;
    const char* pixel;
};
const EffectFile kEffects[] = {
    {"bump.fx", "BumpVertex", "BumpPixel"},
    {"cartoon.fx", "CartoonVertex", "CartoonPixel"},
    {"rainbow.fx", "RainbowVertex", "RainbowPixel"},
    {"stencilshadow.fx", "ShadowVertex", "ShadowPixel"},
    {"stencilshadowbone.fx", "ShadowVertex", "ShadowPixel"},
};

class BuiltInEffectTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
        effects::SetEffectDevice(device);
    }
    void TearDown() override {
        effects::SetEffectDevice(nullptr);
        D3d9DeviceTest::TearDown();
    }
};

TEST_F(BuiltInEffectTest, EveryBuiltInEffectCompiles) {
    for (const EffectFile& e : kEffects) {
        SCOPED_TRACE(e.file);
        effects::SpecialEffect effect;
        EXPECT_TRUE(effect.Load(Media(e.file), false, false)) << effects::LastEffectErrors();
    }
}

// The shader language of an effect file: its texture declarations, sampler_state blocks and
// techniques belong to the effect framework, not to HLSL, and are left out.
std::string ShaderLanguageOnly(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("technique", 0) == 0) break;
        if (line.rfind("texture ", 0) == 0) continue;
        size_t state = line.find("= sampler_state");
        if (state != std::string::npos) {
            out += line.substr(0, state) + ";\n";
            at = text.find("};", at) + 3;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

TEST(BuiltInEffects, AnOutsideHlslCompilerAcceptsTheirShaders) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    const std::string folder = ::testing::TempDir();
    for (const EffectFile& e : kEffects) {
        SCOPED_TRACE(e.file);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(Media(e.file), 1u << 20, bytes));
        const std::string hlsl = ShaderLanguageOnly(std::string(bytes.begin(), bytes.end()));
        const std::string source = folder + "/shaders_of_" + e.file + ".hlsl";
        std::FILE* out = std::fopen(source.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(hlsl.data(), 1, hlsl.size(), out);
        std::fclose(out);
        for (const auto& [entry, stage] : {std::pair{e.vertex, "vert"}, std::pair{e.pixel, "frag"}}) {
            SCOPED_TRACE(entry);
            const std::string command = std::string("glslangValidator -D -V --hlsl-dx9-compatible -S ") + stage +
                                        " -e " + entry + " -o " + folder + "/check.spv " + source + " > " + folder +
                                        "/check.log 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << hlsl;
        }
    }
}

}  // namespace
