// Shader scripts: every script of the OpenArena packages, the keywords in tables, and the
// parser's edge cases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "levels/shaders/shader_scripts.h"
#include "levels/zip/pk3.h"

namespace {

using namespace vantor::levels::shaders;

// Parses the text into a fresh list under made-up package and script names. The ScriptResult of
// Parse is dropped here, so tests that check its counters call Parse on a list of their own.
ShaderList ParseText(const std::string& text) {
    ShaderList list;
    list.Parse(text.data(), text.size(), "test.pk3", "scripts/test.shader");
    return list;
}

// One shader holding one stage with the given lines.
WorldShaderStage StageOf(const std::string& lines) {
    // The line break after the given lines ends the last keyword's line, so callers can pass
    // "blendfunc add" without one and put "\n" only between keywords.
    ShaderList list = ParseText("s\n{\n {\n" + lines + "\n }\n}\n");
    EXPECT_EQ(list.Size(), 1u);
    // ASSERT_ macros need a void function, so the sizes are tested again by hand. A wrong count is
    // reported with the offending lines, and a default stage goes back instead of an index past
    // the end.
    if (list.Size() != 1 || list.Shaders()[0].stages.size() != 1) {
        ADD_FAILURE() << "no stage for: " << lines;
        return {};
    }
    // Returned by value, because the list that owns the stage ends with this function.
    return list.Shaders()[0].stages[0];
}

// An independent count of a script's shaders and their stages: the text cut into tokens
// (space, "//" and "/* */" comments, quoted names, braces), then the braces counted. A name
// seen before is not counted again.
struct Counted {
    // The name keeps its spelling from the script; only the copy put into the set of seen names is
    // in lower case.
    std::string name;
    // Counts the blocks opened directly inside the shader's braces; blocks nested deeper add
    // nothing.
    std::size_t stages = 0;
};

// Works in two passes, first tokens, then brace depth. The set is read and added to, so a caller
// that hands in the same one again carries known names from script to script. For "a { { } { } } A
// { { } }" the result is one entry, a with 2 stages: A lowers to a name already in the set.
std::vector<Counted> CountShaders(const std::string& text, std::set<std::string>& seen) {
    std::vector<std::string> tokens;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // for spaces.
    auto space = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    // Each branch moves i forward by at least one character, which is what ends the loop on
    // malformed text too.
    while (i < n) {
        const char c = text[i];
        if (space(c)) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string::npos ? n : close + 2;
        } else if (c == '{' || c == '}') {
            tokens.emplace_back(1, c);
            ++i;
        } else if (c == '"') {
            // A quoted name ends at its closing quote or, if that is lacking, at the line end, so
            // one stray quote cannot swallow the following lines. The quotes are not part of the
            // token.
            std::size_t close = text.find_first_of("\"\r\n", i + 1);
            if (close == std::string::npos) close = n;
            tokens.push_back(text.substr(i + 1, close - i - 1));
            i = close < n && text[close] == '"' ? close + 1 : close;
        } else {
            // A word also ends at a brace, so "second{" gives "second" and "{". Comment marks are
            // looked for only where a token starts; "a//b" therefore stays one word.
            const std::size_t from = i;
            while (i < n && !space(text[i]) && text[i] != '{' && text[i] != '}') ++i;
            tokens.push_back(text.substr(from, i - from));
        }
    }
    std::vector<Counted> out;
    int depth = 0;
    // The last word read outside the braces. A further word replaces it, so the one nearest the
    // opening brace becomes the name.
    std::string pending;
    // Tells whether the open block is a new shader. Stages of a repeated or unnamed one must not
    // be added to the entry before it.
    bool counting = false;
    for (const std::string& token : tokens) {
        if (token == "{") {
            if (depth == 0) {
                std::string lower = pending;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The order of the two tests matters: a block without a name stops at the first
                // and leaves the set untouched. The insert reports false for a known name, which
                // makes the block a duplicate.
                counting = !pending.empty() && seen.insert(lower).second;
                if (counting) out.push_back({pending, 0});
                // Cleared so that a following block without a name does not take over this one.
                pending.clear();
            } else if (depth == 1 && counting) {
                // There is an entry to add to, because counting is true only after one was pushed
                // for this very block.
                ++out.back().stages;
            }
            // Depth also rises for blocks that are not counted; otherwise their closing braces
            // would end the wrong block.
            ++depth;
        } else if (token == "}") {
            // A closing brace too many is ignored. A negative depth would keep later shaders from
            // being seen at depth 0.
            if (depth > 0) --depth;
        } else if (depth == 0) {
            pending = token;
        }
    }
    return out;
}

// Holds the parser against the independent count, script by script: the same names in the same
// order, each with the same number of stages. It needs the installed game packages and is skipped
// when no script turns up.
TEST(ShaderScriptsReal, EveryShippedShaderAndStageIsRead) {
    const std::string base = "/usr/share/games/openarena/baseoa/";
    std::size_t scripts = 0, shaders = 0, stages = 0;
    for (const char* package : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3", "pak6-patch085.pk3", "pak5-TA.pk3",
                                "pak6-misc.pk3", "pak2-players.pk3"}) {
        const std::string path = base + package;
        vantor::levels::zip::MemberList list;
        vantor::levels::zip::ListPk3Members(path.c_str(), ".shader", list);
        for (const auto& member : list.members) {
            SCOPED_TRACE(path + ":" + member.memberName);
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            // Fatal on failure, since the text below would be made from bytes that were not read.
            ASSERT_EQ(vantor::levels::zip::ReadPk3Member(path.c_str(), member.memberName.c_str(), bytes, size), 1);
            // Built from pointer and size, so a zero byte in the script does not cut the text
            // short.
            const std::string text(reinterpret_cast<const char*>(bytes.data()), size);
            // The set and the parsed list are both new for each script, so only repeats within one
            // script are dropped on either side. A name that two scripts define counts twice in
            // the totals.
            std::set<std::string> seen;
            const std::vector<Counted> expected = CountShaders(text, seen);
            ShaderList parsed;
            const ScriptResult result = parsed.Parse(text.data(), text.size(), path, member.memberName);
            EXPECT_FALSE(result.endedInsideBlock);
            // Must be fatal, because the loop below indexes both lists by the same i.
            ASSERT_EQ(parsed.Size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(parsed.Shaders()[i].name, expected[i].name);
                EXPECT_EQ(parsed.Shaders()[i].stages.size(), expected[i].stages) << expected[i].name;
                stages += expected[i].stages;
            }
            shaders += expected.size();
            ++scripts;
        }
    }
    // Comes before the lower limits, which could not hold on a machine without the packages.
    if (scripts == 0) GTEST_SKIP() << "openarena-data is not installed";
    std::printf("%zu scripts, %zu shaders, %zu stages\n", scripts, shaders, stages);
    // Guards against both sides agreeing on next to nothing, which the comparison alone would let
    // pass.
    EXPECT_GT(shaders, 500u);
    EXPECT_GT(stages, shaders);
}

// Each row puts one line straight into a shader's block and checks all four fields, so a keyword
// that sets a neighbour's field shows up as well. Keywords and values are read in any case.
// Unknown values, such as "cull twosided", leave the defaults: flags 0 and counter-clockwise
// culling.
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

// Any blend other than one and zero turns depth writes off, and "depthwrite" turns them on. The
// later line wins: before the blendfunc it has no effect, after it the stage blends and writes
// depth. GL_SRC_COLOR is known only as a destination and GL_DST_COLOR only as a source, hence the
// two rows with an unknown factor.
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

// The map name picks the default coordinates: "$lightmap" takes the light map's, other names the
// base ones. A tcgen line after it overrides that choice either way. Of two depthfunc lines the
// last one counts.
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
        // Parsing records names only; the reference stays at -1.
        EXPECT_EQ(stage.textureRefs[0], -1);
    }
}

// Scroll speeds beyond 100 lose their whole hundreds and keep their sign: 250 becomes 50 and -130
// becomes -30, while exactly 100 stays. A turb line still takes an entry in the list, with every
// field 0.
TEST(ShaderScripts, TexCoordModifiers) {
    struct Case {
        const char* line;
        // The values stand in the order rotate speed, scale S and T, scroll S and T. Fields a
        // modifier does not set are 0, and that includes the scales, which are not 1.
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
    // Modifiers are not merged: a scale and a scroll on separate lines give two entries.
    const WorldShaderStage two = StageOf("map x.tga\n tcmod scale 2 2\n tcmod scroll 1 0");
    EXPECT_EQ(two.modifiers.size(), 2u);
}

TEST(ShaderScripts, AnimatedMapsAndAlphaFunctions) {
    // The first value is the frequency and the rest of the line is names. The tab between two of
    // them checks that it separates like a space.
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
    // GE64 is not a known value, so the alpha test stays off with reference 0 and the function
    // that always passes.
    for (const Case& c : cases) {
        const WorldShaderStage stage = StageOf(std::string("map x.tga\n alphafunc ") + c.value);
        EXPECT_EQ(stage.alphaTest, c.test) << c.value;
        EXPECT_EQ(stage.alphaReference, c.reference) << c.value;
        EXPECT_EQ(stage.alphaFunction, c.function) << c.value;
    }
}

// Names are compared without regard to case, so "Wall" and "wall" are one shader and the first
// definition stays. Find follows the same rule and gives -1 for a name it does not hold.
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
    // The counters belong to this one call: the duplicate skipped by the first parse is not in
    // them. The new shader goes behind the present ones, so indices already handed out stay valid.
    const ScriptResult result = list.Parse(second.data(), second.size(), "b.pk3", "scripts/b.shader");
    EXPECT_EQ(result.duplicatesSkipped, 1u);
    EXPECT_EQ(result.shadersAdded, 1u);
    EXPECT_EQ(list.Shaders()[0].sky, 0);
    EXPECT_EQ(list.Shaders()[1].name, "next");
}

TEST(ShaderScripts, ABraceOnTheNameLineOpensTheBlock) {
    // The second shader has its brace right against the name and its whole body on one line, so
    // braces must end words and open blocks without a line break.
    ShaderList list = ParseText("first {\nsurfaceparm nonsolid\n}\nsecond{ { map x.tga } }\n");
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Shaders()[0].name, "first");
    EXPECT_EQ(list.Shaders()[0].nonSolid, 1);
    EXPECT_EQ(list.Shaders()[1].name, "second");
    ASSERT_EQ(list.Shaders()[1].stages.size(), 1u);
    EXPECT_EQ(list.Shaders()[1].stages[0].textureNames, std::vector<std::string>{"x.tga"});
}

// One script written with each kind of line end and comment reads the same.
TEST(ShaderScripts, LineEndsAndCommentsReadAlike) {
    // In order: line feeds, carriage returns, both together, comments in every position, and a mix
    // with a quoted map name. The braces inside comments must not open blocks, and the name b
    // directly follows the end of a comment.
    const char* scripts[] = {
        "a\n{\n surfaceparm sky\n {\n  map one.tga\n  blendfunc add\n }\n}\nb\n{\n {\n  map two.tga\n }\n}\n",
        "a\r{\r surfaceparm sky\r {\r  map one.tga\r  blendfunc add\r }\r}\rb\r{\r {\r  map two.tga\r }\r}\r",
        "a\r\n{\r\n surfaceparm sky\r\n {\r\n  map one.tga\r\n  blendfunc add\r\n }\r\n}\r\nb\r\n{\r\n {\r\n  map "
        "two.tga\r\n }\r\n}\r\n",
        "/* a shader\n   { not a block }\n*/\na // the first\n{ surfaceparm sky /* in line */\n { map one.tga\n "
        "blendfunc add // added\n }\n}\n/*\nold\n{\n}\n*/b { { map two.tga } }",
        "a\n{\n surfaceparm sky\r\n {\r  map one.tga\n  blendfunc add\n }\r}\r\nb\n{\n/* two\r\nlines */ {\n  map "
        "\"two.tga\"\n }\n}",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        ShaderList list = ParseText(script);
        ASSERT_EQ(list.Size(), 2u);
        const WorldShader& a = list.Shaders()[0];
        const WorldShader& b = list.Shaders()[1];
        EXPECT_EQ(a.name, "a");
        EXPECT_EQ(a.sky, 1);
        ASSERT_EQ(a.stages.size(), 1u);
        EXPECT_EQ(a.stages[0].textureNames, std::vector<std::string>{"one.tga"});
        // One differs from the default of zero, so this fails if a line end or a trailing comment
        // hides the value of "blendfunc add".
        EXPECT_EQ(a.stages[0].destBlend, kBlendOne);
        EXPECT_EQ(b.name, "b");
        ASSERT_EQ(b.stages.size(), 1u);
        EXPECT_EQ(b.stages[0].textureNames, std::vector<std::string>{"two.tga"});
    }
}

TEST(ShaderScripts, TextEndingInsideABlockKeepsWhatWasRead) {
    ShaderList list;
    const std::string text = "a\n{\n surfaceparm sky\n}\nb\n{\n {\n map x.tga";
    // The text stops in the middle of a stage, without even a line end after the map name. Shader
    // and stage must be in the list although neither was closed, and the result flags the cut.
    const ScriptResult result = list.Parse(text.data(), text.size(), "p", "s");
    EXPECT_TRUE(result.endedInsideBlock);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Shaders()[0].sky, 1);
    ASSERT_EQ(list.Shaders()[1].stages.size(), 1u);
    EXPECT_EQ(list.Shaders()[1].stages[0].textureNames[0], "x.tga");
}

// The input goes beyond each limit, and the excess is cut off rather than the shader refused: the
// long name keeps its first part, and surplus texture names and modifiers are dropped.
TEST(ShaderScripts, LongTokensManyNamesAndModifiersStayBounded) {
    const std::string longName(1000, 'n');
    std::string names;
    for (int i = 0; i < 40; ++i) names += " t" + std::to_string(i) + ".tga";
    std::string mods;
    for (int i = 0; i < 200; ++i) mods += " tcmod scale 1 1\n";
    ShaderList list = ParseText(longName + "\n{\n {\n animmap 1" + names + "\n" + mods + " }\n}\n");
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Shaders()[0].name.size(), kMaxTokenLength);
    // The checked access throws when the stage is lacking, so the test fails cleanly instead of
    // reading past the end.
    const WorldShaderStage& stage = list.Shaders()[0].stages.at(0);
    EXPECT_EQ(stage.textureNames.size(), kMaxStageNames);
    EXPECT_EQ(stage.modifiers.size(), kMaxStageModifiers);
}

TEST(ShaderScripts, IndicesOutsideTheListAreNoShader) {
    ShaderList list = ParseText("a\n{\n}\n");
    const ShaderList& seen = list;  // as drawing and collision see it
    // With one shader in the list, 1 is the first index past the end. The extreme values would
    // catch a bounds test that overflows or treats negative numbers as large ones.
    for (int32_t index : {1, 7, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(list.At(index), nullptr) << index;
        EXPECT_EQ(seen.At(index), nullptr) << index;
    }
    EXPECT_NE(list.At(0), nullptr);
    EXPECT_NE(seen.At(0), nullptr);
    // Index 0 was valid a moment ago; after Clear it must give null through both the plain and the
    // const access.
    list.Clear();
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(seen.At(0), nullptr);
}

}  // namespace
