// Shader scripts: every script of the OpenArena packages, the keywords in tables, and the
// parser's edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "levels/shaders/shader_scripts.h"
#include "levels/zip/pk3.h"

namespace {

using namespace vantor::levels::shaders;

ShaderList ParseText(const std::string& text) {
    ShaderList list;
    list.Parse(text.data(), text.size(), "test.pk3", "scripts/test.shader");
    return list;
}

// One shader holding one stage with the given lines.
WorldShaderStage StageOf(const std::string& lines) {
    ShaderList list = ParseText("s\n{\n {\n" + lines + "\n }\n}\n");
    EXPECT_EQ(list.Size(), 1u);
    if (list.Size() != 1 || list.Shaders()[0].stages.size() != 1) {
        ADD_FAILURE() << "no stage for: " << lines;
        return {};
    }
    return list.Shaders()[0].stages[0];
}

TEST(ShaderScriptsReal, EveryOpenArenaScriptParsesToClosedBlocks) {
    const std::string base = "/usr/share/games/openarena/baseoa/";
    std::size_t scripts = 0;
    ShaderList all;
    for (const char* package : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3", "pak6-patch085.pk3", "pak5-TA.pk3",
                                "pak6-misc.pk3", "pak2-players.pk3"}) {
        const std::string path = base + package;
        vantor::levels::zip::MemberList list;
        vantor::levels::zip::ListPk3Members(path.c_str(), ".shader", list);
        for (const auto& member : list.members) {
            SCOPED_TRACE(path + ":" + member.memberName);
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            ASSERT_EQ(vantor::levels::zip::ReadPk3Member(path.c_str(), member.memberName.c_str(), bytes, size), 1);
            const ScriptResult result = all.Parse(reinterpret_cast<const char*>(bytes.data()), size, path,
                                                  member.memberName);
            EXPECT_FALSE(result.endedInsideBlock);
            EXPECT_GT(result.shadersAdded + result.duplicatesSkipped, 0u);
            ++scripts;
        }
    }
    if (scripts == 0) GTEST_SKIP() << "openarena-data is not installed";
    EXPECT_GT(all.Size(), 500u);
    std::size_t stages = 0;
    for (const WorldShader& shader : all.Shaders()) stages += shader.stages.size();
    EXPECT_GT(stages, all.Size());
}

TEST(ShaderScripts, ShaderKeywords) {
    struct Case {
        const char* line;
        int32_t sky, nonSolid, playerClip, cull;
    } cases[] = {
        {"surfaceparm sky", 1, 0, 0, kCullCounterClockwise},
        {"surfaceparm nonsolid", 0, 1, 0, kCullCounterClockwise},
        {"SurfaceParm PlayerClip", 0, 0, 1, kCullCounterClockwise},
        {"surfaceparm trans", 0, 0, 0, kCullCounterClockwise},
        {"cull front", 0, 0, 0, kCullClockwise},
        {"cull back", 0, 0, 0, kCullCounterClockwise},
        {"cull disable", 0, 0, 0, kCullNone},
        {"cull none", 0, 0, 0, kCullNone},
        {"cull twosided", 0, 0, 0, kCullCounterClockwise},
        {"qer_editorimage x.tga", 0, 0, 0, kCullCounterClockwise},
    };
    for (const Case& c : cases) {
        ShaderList list = ParseText(std::string("s\n{\n") + c.line + "\n}\n");
        ASSERT_EQ(list.Size(), 1u) << c.line;
        const WorldShader& s = list.Shaders()[0];
        EXPECT_EQ(s.sky, c.sky) << c.line;
        EXPECT_EQ(s.nonSolid, c.nonSolid) << c.line;
        EXPECT_EQ(s.playerClip, c.playerClip) << c.line;
        EXPECT_EQ(s.cullMode, c.cull) << c.line;
    }
}

TEST(ShaderScripts, BlendFunctionsAndDepthWrites) {
    struct Case {
        const char* lines;
        int32_t source, dest, depthWrite;
    } cases[] = {
        {"map x.tga", kBlendOne, kBlendZero, 1},
        {"blendfunc add", kBlendOne, kBlendOne, 0},
        {"blendfunc filter", kBlendDestColor, kBlendZero, 0},
        {"blendFunc Blend", kBlendSrcAlpha, kBlendInvSrcAlpha, 0},
        {"blendfunc GL_ONE GL_ZERO", kBlendOne, kBlendZero, 1},
        {"blendfunc gl_dst_color gl_zero", kBlendDestColor, kBlendZero, 0},
        {"blendfunc GL_ONE_MINUS_DST_COLOR GL_ONE_MINUS_SRC_COLOR", kBlendInvDestColor, kBlendInvSrcColor, 0},
        {"blendfunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", kBlendSrcAlpha, kBlendInvSrcAlpha, 0},
        {"blendfunc GL_ONE_MINUS_SRC_ALPHA GL_SRC_COLOR", kBlendInvSrcAlpha, kBlendSrcColor, 0},
        {"blendfunc GL_ZERO GL_SRC_ALPHA", kBlendZero, kBlendSrcAlpha, 0},
        // An unknown source leaves both; an unknown destination leaves the destination.
        {"blendfunc GL_SRC_COLOR GL_ONE", kBlendOne, kBlendZero, 1},
        {"blendfunc GL_DST_COLOR GL_DST_COLOR", kBlendDestColor, kBlendZero, 0},
        {"depthwrite\n blendfunc GL_ONE GL_ONE", kBlendOne, kBlendOne, 0},
        {"blendfunc GL_ONE GL_ONE\n depthwrite", kBlendOne, kBlendOne, 1},
    };
    for (const Case& c : cases) {
        const WorldShaderStage stage = StageOf(c.lines);
        EXPECT_EQ(stage.sourceBlend, c.source) << c.lines;
        EXPECT_EQ(stage.destBlend, c.dest) << c.lines;
        EXPECT_EQ(stage.depthWrite, c.depthWrite) << c.lines;
    }
}

TEST(ShaderScripts, MapsCoordinatesAndDepthFunctions) {
    struct Case {
        const char* lines;
        const char* firstName;
        uint8_t coordSource;
        int32_t depthFunction;
    } cases[] = {
        {"map textures/base/wall.tga", "textures/base/wall.tga", kCoordBase, kCmpLessEqual},
        {"map $lightmap", "$lightmap", kCoordLightmap, kCmpLessEqual},
        {"clampmap textures/x.tga", "textures/x.tga", kCoordBase, kCmpLessEqual},
        {"map x.tga\n tcgen environment", "x.tga", kCoordEnvironment, kCmpLessEqual},
        {"map $lightmap\n tcgen base", "$lightmap", kCoordBase, kCmpLessEqual},
        {"map x.tga\n tcGen lightmap", "x.tga", kCoordLightmap, kCmpLessEqual},
        {"map x.tga\n depthfunc equal", "x.tga", kCoordBase, kCmpEqual},
        {"map x.tga\n depthfunc equal\n depthfunc lequal", "x.tga", kCoordBase, kCmpLessEqual},
    };
    for (const Case& c : cases) {
        const WorldShaderStage stage = StageOf(c.lines);
        ASSERT_EQ(stage.textureNames.size(), 1u) << c.lines;
        EXPECT_EQ(stage.textureNames[0], c.firstName);
        EXPECT_EQ(stage.coordSource, c.coordSource) << c.lines;
        EXPECT_EQ(stage.depthFunction, c.depthFunction) << c.lines;
        EXPECT_EQ(stage.textureRefs[0], -1);
    }
}

TEST(ShaderScripts, TexCoordModifiers) {
    struct Case {
        const char* line;
        ShaderTexMod expected;
    } cases[] = {
        {"tcmod rotate 30", {30, 0, 0, 0, 0}},
        {"tcmod scale 2 0.5", {0, 2, 0.5f, 0, 0}},
        {"tcmod scroll 0.5 -0.25", {0, 0, 0, 0.5f, -0.25f}},
        {"tcmod scroll 250 -130", {0, 0, 0, 50, -30}},
        {"tcmod scroll 100 -100", {0, 0, 0, 100, -100}},
        {"tcMod turb 0 0.1 0 1", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const WorldShaderStage stage = StageOf(std::string("map x.tga\n ") + c.line);
        ASSERT_EQ(stage.modifiers.size(), 1u) << c.line;
        const ShaderTexMod& m = stage.modifiers[0];
        EXPECT_FLOAT_EQ(m.rotateSpeed, c.expected.rotateSpeed) << c.line;
        EXPECT_FLOAT_EQ(m.scaleS, c.expected.scaleS) << c.line;
        EXPECT_FLOAT_EQ(m.scaleT, c.expected.scaleT) << c.line;
        EXPECT_FLOAT_EQ(m.scrollS, c.expected.scrollS) << c.line;
        EXPECT_FLOAT_EQ(m.scrollT, c.expected.scrollT) << c.line;
    }
    const WorldShaderStage two = StageOf("map x.tga\n tcmod scale 2 2\n tcmod scroll 1 0");
    EXPECT_EQ(two.modifiers.size(), 2u);
}

TEST(ShaderScripts, AnimatedMapsAndAlphaFunctions) {
    const WorldShaderStage anim = StageOf("animmap 2.5 a.tga b.tga\tc.tga d.tga");
    EXPECT_FLOAT_EQ(anim.frequency, 2.5f);
    EXPECT_EQ(anim.textureNames, (std::vector<std::string>{"a.tga", "b.tga", "c.tga", "d.tga"}));
    struct Case {
        const char* value;
        int32_t test;
        uint8_t reference;
        int32_t function;
    } cases[] = {
        {"GT0", 1, 0, kCmpGreater},
        {"lt128", 1, 128, kCmpLess},
        {"GE128", 1, 128, kCmpGreaterEqual},
        {"GE64", 0, 0, kCmpAlways},
    };
    for (const Case& c : cases) {
        const WorldShaderStage stage = StageOf(std::string("map x.tga\n alphafunc ") + c.value);
        EXPECT_EQ(stage.alphaTest, c.test) << c.value;
        EXPECT_EQ(stage.alphaReference, c.reference) << c.value;
        EXPECT_EQ(stage.alphaFunction, c.function) << c.value;
    }
}

TEST(ShaderScripts, StagesCommentsAndDuplicates) {
    const std::string text =
        "// leading comment\n"
        "textures/base/Wall\n"
        "{\n"
        "  // a comment between keywords\n"
        "  surfaceparm nonsolid\n"
        "  {\n    map $lightmap\n  }\n"
        "  {\n    map textures/base/wall.tga\n    blendfunc filter\n  }\n"
        "}\n"
        "textures/base/wall\n{\n  surfaceparm sky\n  {\n map other.tga\n }\n}\n";
    ShaderList list = ParseText(text);
    ASSERT_EQ(list.Size(), 1u);
    const WorldShader& s = list.Shaders()[0];
    EXPECT_EQ(s.nonSolid, 1);
    EXPECT_EQ(s.sky, 0);  // the second definition is skipped whole
    ASSERT_EQ(s.stages.size(), 2u);
    EXPECT_EQ(s.stages[0].coordSource, kCoordLightmap);
    EXPECT_EQ(s.stages[1].sourceBlend, kBlendDestColor);
    EXPECT_EQ(list.Find("TEXTURES/BASE/WALL"), 0);
    EXPECT_EQ(list.Find("textures/base/floor"), -1);
    // Across scripts the first parsed stays too.
    const std::string second = "textures/base/wall\n{\n surfaceparm sky\n}\nnext\n{\n}\n";
    const ScriptResult result = list.Parse(second.data(), second.size(), "b.pk3", "scripts/b.shader");
    EXPECT_EQ(result.duplicatesSkipped, 1u);
    EXPECT_EQ(result.shadersAdded, 1u);
    EXPECT_EQ(list.Shaders()[0].sky, 0);
    EXPECT_EQ(list.Shaders()[1].name, "next");
}

TEST(ShaderScripts, ABraceOnTheNameLineIsLost) {
    ShaderList list = ParseText("first {\nsurfaceparm nonsolid\n}\n");
    // The keywords of the block became shader names.
    ASSERT_GE(list.Size(), 2u);
    EXPECT_EQ(list.Shaders()[0].name, "first");
    EXPECT_EQ(list.Shaders()[0].nonSolid, 0);
    EXPECT_EQ(list.Shaders()[1].name, "surfaceparm");
}

TEST(ShaderScripts, TextEndingInsideABlockKeepsWhatWasRead) {
    ShaderList list;
    const std::string text = "a\n{\n surfaceparm sky\n}\nb\n{\n {\n map x.tga";
    const ScriptResult result = list.Parse(text.data(), text.size(), "p", "s");
    EXPECT_TRUE(result.endedInsideBlock);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Shaders()[0].sky, 1);
    ASSERT_EQ(list.Shaders()[1].stages.size(), 1u);
    EXPECT_EQ(list.Shaders()[1].stages[0].textureNames[0], "x.tga");
}

TEST(ShaderScripts, LongTokensManyNamesAndModifiersStayBounded) {
    const std::string longName(1000, 'n');
    std::string names;
    for (int i = 0; i < 40; ++i) names += " t" + std::to_string(i) + ".tga";
    std::string mods;
    for (int i = 0; i < 200; ++i) mods += " tcmod scale 1 1\n";
    ShaderList list = ParseText(longName + "\n{\n {\n animmap 1" + names + "\n" + mods + " }\n}\n");
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Shaders()[0].name.size(), kMaxTokenLength);
    const WorldShaderStage& stage = list.Shaders()[0].stages.at(0);
    EXPECT_EQ(stage.textureNames.size(), kMaxStageNames);
    EXPECT_EQ(stage.modifiers.size(), kMaxStageModifiers);
}

TEST(ShaderScripts, IndicesOutsideTheListAreNoShader) {
    ShaderList list = ParseText("a\n{\n}\n");
    const ShaderList& seen = list;  // as drawing and collision see it
    for (int32_t index : {1, 7, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(list.At(index), nullptr) << index;
        EXPECT_EQ(seen.At(index), nullptr) << index;
    }
    EXPECT_NE(list.At(0), nullptr);
    EXPECT_NE(seen.At(0), nullptr);
    list.Clear();
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(seen.At(0), nullptr);
}

}  // namespace
