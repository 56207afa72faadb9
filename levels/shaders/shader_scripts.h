// Level shader scripts: the text members of a level's packages whose names hold ".shader",
// read into a list of shaders with their stages. Only the keywords drawing and collision
// use are understood (surface parameters sky, nonsolid and playerclip; cull; and in stages
// map, clampmap, animmap, blendfunc, depthfunc, depthwrite, tcgen, tcmod, alphafunc); every
// other keyword is passed over. The scripts are read as the Quake-3 tools write them: a
// shader name, then its block in braces (on the same line or a later one), stages as blocks
// inside it; "//" and "/* */" comments (the latter across lines); lines ending in LF, CR or
// CRLF; a keyword's values are the tokens of its line. The first definition of a name wins.
// The parser reads only inside the text it is given and keeps bounded tokens, names and
// modifiers, so any bytes parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "levels/shaders/shader_limits.h"

namespace vantor::levels::shaders {

struct ShaderTexMod {
    float rotateSpeed = 0;  // degrees per second
    float scaleS = 0, scaleT = 0;
    float scrollS = 0, scrollT = 0;
};

struct WorldShaderStage {
    float frequency = 0;  // animmap frames per ten seconds per name; 0: not animated
    std::vector<std::string> textureNames;
    int32_t textureRefs[kMaxStageNames];
    int32_t sourceBlend = kBlendOne;
    int32_t destBlend = kBlendZero;
    int32_t depthFunction = kCmpLessEqual;
    int32_t depthWrite = 1;
    uint8_t coordSource = kCoordBase;
    std::vector<ShaderTexMod> modifiers;
    int32_t alphaTest = 0;
    uint8_t alphaReference = 0;
    int32_t alphaFunction = kCmpAlways;

    WorldShaderStage() {
        for (int32_t& ref : textureRefs) ref = -1;
    }
};

struct WorldShader {
    std::string package;
    std::string script;
    std::string name;
    std::vector<WorldShaderStage> stages;
    int32_t sky = 0;
    int32_t nonSolid = 0;
    int32_t playerClip = 0;
    int32_t cullMode = kCullCounterClockwise;
    int32_t resolved = 0;
};

// What one script gave.
struct ScriptResult {
    std::size_t shadersAdded = 0;
    std::size_t duplicatesSkipped = 0;
    bool endedInsideBlock = false;  // the text ended before its last block closed
};

class ShaderList {
public:
    ScriptResult Parse(const char* text, std::size_t length, const std::string& package, const std::string& script);
    void Clear();
    // Index of the shader of that name (any letter case), or -1.
    int32_t Find(const std::string& name) const;
    // The shader at an index, or null outside the list (an index kept from an older list).
    const WorldShader* At(int32_t index) const;
    WorldShader* At(int32_t index);
    std::size_t Size() const { return shaders_.size(); }
    const std::vector<WorldShader>& Shaders() const { return shaders_; }
    // Before a level is read: every stage texture unresolved again.
    void ResetTextureReferences();

private:
    std::vector<WorldShader> shaders_;
    std::unordered_map<std::string, int32_t> byName_;  // lower-cased name
};

// Parses every member of the package whose lower-cased name holds ".shader", in directory
// order; returns how many scripts were read.
std::size_t ParsePackageShaderScripts(const char* packagePath, ShaderList& list);

}  // namespace vantor::levels::shaders
