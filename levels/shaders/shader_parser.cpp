// The shader-script parser: a read position over the text, the brace depth, and one shader
// and stage being filled.
#include <strings.h>
#include <cctype>
#include <cstdlib>

#include "levels/shaders/shader_scripts.h"
#include "levels/zip/pk3.h"

namespace vantor::levels::shaders {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Is(const std::string& token, const char* word) { return strcasecmp(token.c_str(), word) == 0; }

bool IsLineSpace(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
public:
    Parser(const char* text, std::size_t length) : text_(text), length_(length) {}

    bool AtEnd() const { return pos_ >= length_; }
    int Depth() const { return depth_; }

    // Spaces, line ends and "//" comments.
    void SkipSpaceAndComments() {
        while (pos_ < length_) {
            if (IsSpace(text_[pos_])) {
                ++pos_;
            } else if (text_[pos_] == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
                SkipRestOfLine();
            } else {
                break;
            }
        }
    }
    void SkipRestOfLine() {
        while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
        if (pos_ < length_) ++pos_;
    }
    // One brace after spaces: +1 or -1 on the depth; 0 when the next character is none.
    int BraceStep() {
        while (pos_ < length_ && IsSpace(text_[pos_])) ++pos_;
        if (pos_ >= length_) return 0;
        if (text_[pos_] == '{') {
            ++pos_;
            ++depth_;
            return 1;
        }
        if (text_[pos_] == '}') {
            ++pos_;
            --depth_;
            return -1;
        }
        return 0;
    }
    // A token at the read position, after spaces and tabs of the same line.
    std::string Token() {
        while (pos_ < length_ && IsLineSpace(text_[pos_])) ++pos_;
        std::string token;
        while (pos_ < length_) {
            const char c = text_[pos_];
            if (IsSpace(c) || c == '{') break;
            if (token.size() < kMaxTokenLength) token.push_back(c);
            ++pos_;
        }
        return token;
    }
    float Number() {
        while (pos_ < length_ && IsLineSpace(text_[pos_])) ++pos_;
        std::string run;
        while (pos_ < length_) {
            const char c = text_[pos_];
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.')) break;
            if (run.size() < kMaxTokenLength) run.push_back(c);
            ++pos_;
        }
        return std::strtof(run.c_str(), nullptr);
    }
    // The remaining names of the line, separated by spaces or tabs.
    std::vector<std::string> NamesToLineEnd(std::size_t limit) {
        std::vector<std::string> names;
        while (true) {
            while (pos_ < length_ && IsLineSpace(text_[pos_])) ++pos_;
            if (pos_ >= length_ || text_[pos_] == '\r' || text_[pos_] == '\n' || text_[pos_] == '{') break;
            std::string name = Token();
            if (names.size() < limit) names.push_back(std::move(name));
        }
        return names;
    }
    // From a duplicate's name: on past its block, counting braces back to depth 0.
    void SkipBlock() {
        int depth = 0;
        bool opened = false;
        while (pos_ < length_) {
            const char c = text_[pos_++];
            if (c == '{') {
                ++depth;
                opened = true;
            } else if (c == '}' && opened) {
                if (--depth == 0) return;
            }
        }
    }

private:
    const char* text_;
    std::size_t length_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

int32_t SourceFactor(const std::string& name) {
    if (Is(name, "GL_ONE")) return kBlendOne;
    if (Is(name, "GL_ZERO")) return kBlendZero;
    if (Is(name, "GL_DST_COLOR")) return kBlendDestColor;
    if (Is(name, "GL_ONE_MINUS_DST_COLOR")) return kBlendInvDestColor;
    if (Is(name, "GL_SRC_ALPHA")) return kBlendSrcAlpha;
    if (Is(name, "GL_ONE_MINUS_SRC_ALPHA")) return kBlendInvSrcAlpha;
    return 0;
}

int32_t DestFactor(const std::string& name) {
    if (Is(name, "GL_ONE")) return kBlendOne;
    if (Is(name, "GL_ZERO")) return kBlendZero;
    if (Is(name, "GL_SRC_COLOR")) return kBlendSrcColor;
    if (Is(name, "GL_ONE_MINUS_SRC_COLOR")) return kBlendInvSrcColor;
    if (Is(name, "GL_SRC_ALPHA")) return kBlendSrcAlpha;
    if (Is(name, "GL_ONE_MINUS_SRC_ALPHA")) return kBlendInvSrcAlpha;
    return 0;
}

float WrapScroll(float speed) {
    // Far values would take forever a hundred at a time.
    if (!(std::abs(speed) < 1e9f)) return 0.0f;
    while (speed > kScrollWrap) speed -= kScrollWrap;
    while (speed < -kScrollWrap) speed += kScrollWrap;
    return speed;
}

void ShaderKeyword(Parser& p, WorldShader& shader) {
    const std::string keyword = p.Token();
    if (Is(keyword, "surfaceparm")) {
        const std::string value = p.Token();
        if (Is(value, "sky")) shader.sky = 1;
        if (Is(value, "nonsolid")) shader.nonSolid = 1;
        if (Is(value, "playerclip")) shader.playerClip = 1;
    } else if (Is(keyword, "cull")) {
        const std::string value = p.Token();
        if (Is(value, "front")) shader.cullMode = kCullClockwise;
        if (Is(value, "back")) shader.cullMode = kCullCounterClockwise;
        if (Is(value, "disable") || Is(value, "none")) shader.cullMode = kCullNone;
    }
}

void StageKeyword(Parser& p, WorldShaderStage& stage) {
    const std::string keyword = p.Token();
    if (Is(keyword, "map")) {
        stage.textureNames = {p.Token()};
        if (Is(stage.textureNames[0], "$lightmap")) stage.coordSource = kCoordLightmap;
    } else if (Is(keyword, "clampmap")) {
        stage.textureNames = {p.Token()};
    } else if (Is(keyword, "animmap")) {
        stage.frequency = p.Number();
        stage.textureNames = p.NamesToLineEnd(kMaxStageNames);
    } else if (Is(keyword, "blendfunc")) {
        const std::string first = p.Token();
        if (Is(first, "add")) {
            stage.sourceBlend = kBlendOne;
            stage.destBlend = kBlendOne;
        } else if (Is(first, "filter")) {
            stage.sourceBlend = kBlendDestColor;
            stage.destBlend = kBlendZero;
        } else if (Is(first, "blend")) {
            stage.sourceBlend = kBlendSrcAlpha;
            stage.destBlend = kBlendInvSrcAlpha;
        } else if (int32_t source = SourceFactor(first)) {
            stage.sourceBlend = source;
            if (int32_t dest = DestFactor(p.Token())) stage.destBlend = dest;
        }
        if (!(stage.sourceBlend == kBlendOne && stage.destBlend == kBlendZero)) stage.depthWrite = 0;
    } else if (Is(keyword, "depthfunc")) {
        const std::string value = p.Token();
        if (Is(value, "lequal")) stage.depthFunction = kCmpLessEqual;
        if (Is(value, "equal")) stage.depthFunction = kCmpEqual;
    } else if (Is(keyword, "depthwrite")) {
        stage.depthWrite = 1;
    } else if (Is(keyword, "tcgen")) {
        const std::string value = p.Token();
        if (Is(value, "base")) stage.coordSource = kCoordBase;
        if (Is(value, "lightmap")) stage.coordSource = kCoordLightmap;
        if (Is(value, "environment")) stage.coordSource = kCoordEnvironment;
    } else if (Is(keyword, "tcmod")) {
        const std::string kind = p.Token();
        ShaderTexMod mod;
        if (Is(kind, "rotate")) {
            mod.rotateSpeed = p.Number();
        } else if (Is(kind, "scale")) {
            mod.scaleS = p.Number();
            mod.scaleT = p.Number();
        } else if (Is(kind, "scroll")) {
            mod.scrollS = WrapScroll(p.Number());
            mod.scrollT = WrapScroll(p.Number());
        }
        if (stage.modifiers.size() < kMaxStageModifiers) stage.modifiers.push_back(mod);
    } else if (Is(keyword, "alphafunc")) {
        const std::string value = p.Token();
        if (Is(value, "GT0")) {
            stage.alphaTest = 1;
            stage.alphaReference = 0;
            stage.alphaFunction = kCmpGreater;
        } else if (Is(value, "LT128")) {
            stage.alphaTest = 1;
            stage.alphaReference = 128;
            stage.alphaFunction = kCmpLess;
        } else if (Is(value, "GE128")) {
            stage.alphaTest = 1;
            stage.alphaReference = 128;
            stage.alphaFunction = kCmpGreaterEqual;
        }
    }
}

}  // namespace

ScriptResult ShaderList::Parse(const char* text, std::size_t length, const std::string& package,
                               const std::string& script) {
    ScriptResult result;
    if (!text) return result;
    Parser p(text, length);
    WorldShader* shader = nullptr;  // the block being filled; null inside no block of ours
    auto braces = [&] {
        while (true) {
            p.SkipSpaceAndComments();
            const int before = p.Depth();
            const int step = p.BraceStep();
            if (step == 0) break;
            if (step > 0 && before == 1 && p.Depth() == 2 && shader) shader->stages.emplace_back();
        }
    };
    braces();
    while (!p.AtEnd()) {
        if (p.Depth() == 0) {
            const std::string name = p.Token();
            if (name.empty()) {
                p.SkipRestOfLine();
            } else if (byName_.count(Lower(name))) {
                ++result.duplicatesSkipped;
                shader = nullptr;
                p.SkipBlock();
            } else {
                WorldShader added;
                added.package = package;
                added.script = script;
                added.name = name;
                byName_.emplace(Lower(name), static_cast<int32_t>(shaders_.size()));
                shaders_.push_back(std::move(added));
                shader = &shaders_.back();
                ++result.shadersAdded;
                p.SkipRestOfLine();
            }
        } else if (p.Depth() == 1 && shader) {
            ShaderKeyword(p, *shader);
            p.SkipRestOfLine();
        } else if (p.Depth() == 2 && shader && !shader->stages.empty()) {
            StageKeyword(p, shader->stages.back());
            p.SkipRestOfLine();
        } else {
            p.SkipRestOfLine();
        }
        braces();
    }
    result.endedInsideBlock = p.Depth() > 0;
    return result;
}

void ShaderList::Clear() {
    shaders_.clear();
    byName_.clear();
}

int32_t ShaderList::Find(const std::string& name) const {
    auto it = byName_.find(Lower(name));
    return it == byName_.end() ? -1 : it->second;
}

const WorldShader* ShaderList::At(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < shaders_.size() ? &shaders_[index] : nullptr;
}

WorldShader* ShaderList::At(int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < shaders_.size() ? &shaders_[index] : nullptr;
}

void ShaderList::ResetTextureReferences() {
    for (WorldShader& shader : shaders_) {
        shader.resolved = 0;
        for (WorldShaderStage& stage : shader.stages)
            for (int32_t& ref : stage.textureRefs) ref = -1;
    }
}

std::size_t ParsePackageShaderScripts(const char* packagePath, ShaderList& list) {
    zip::MemberList members;
    zip::ListPk3Members(packagePath, ".shader", members);
    std::size_t read = 0;
    for (const zip::MemberListEntry& member : members.members) {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        if (zip::ReadPk3Member(packagePath, member.memberName.c_str(), bytes, size) != 1) continue;
        list.Parse(reinterpret_cast<const char*>(bytes.data()), size, packagePath, member.memberName);
        ++read;
    }
    return read;
}

}  // namespace vantor::levels::shaders
