// The shader-script parser: a read position over the text, the brace depth, and one shader
// and stage being filled.
#include <strings.h>
#include <cctype>
#include <cstdlib>

#include "levels/shaders/shader_scripts.h"
#include "levels/zip/pk3.h"

namespace vantor::levels::shaders {
namespace {

// Turns shader-script text into WorldShader entries that are found by name without regard to case.
// ShaderList::Parse reads the names and opening braces at the top level, then hands the same
// Parser to ParseShader, which hands it to ParseStage for each inner block, so the one read
// position moves forward through all of them. Keyword handlers read their values with Next(false),
// which stops at the line end or a brace, and the block loops then drop what is left of the line.
// An empty token can be an empty quoted name as well as the end of the text, so the loops ask
// AtEnd before they give up.
std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Is(const std::string& token, const char* word) { return strcasecmp(token.c_str(), word) == 0; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
// Every control character counts as space, as the scripts' own tools write them.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsBrace(const std::string& token) { return token == "{" || token == "}"; }

// Tokens of a script: words end at space or a brace, braces are tokens of their own,
// "quoted" names are one token, and "//" (to the line end) and "/* */" (across lines) are
// comments. A line ends at a line feed, a carriage return or both (CR, LF and CRLF files).
class Parser {
public:
    Parser(const char* text, std::size_t length) : text_(text), length_(length) {}

    // The next token; across line ends only when asked. Keyword values (acrossLines false)
    // never take a brace: it stays for the block structure.
    std::string Next(bool acrossLines) {
        // Taken before any space is skipped, so that a refused brace leaves the read position
        // exactly where it was.
        const std::size_t before = pos_;
        if (!SkipSpace(acrossLines) || pos_ >= length_) return {};
        std::string token;
        const char first = text_[pos_];
        if (first == '{' || first == '}') {
            ++pos_;
            if (!acrossLines) {
                pos_ = before;
                return {};
            }
            return std::string(1, first);
        }
        if (first == '"') {
            ++pos_;
            while (pos_ < length_ && text_[pos_] != '"' && !IsLineEnd(text_[pos_])) Keep(token, text_[pos_++]);
            if (pos_ < length_ && text_[pos_] == '"') ++pos_;
            return token;
        }
        // Only space and braces end a word. A "//" inside one is part of it; comments are
        // recognised only where a token could start.
        while (pos_ < length_) {
            const char c = text_[pos_];
            if (IsSpace(c) || c == '{' || c == '}') break;
            // Characters past the length limit are dropped but still passed over, so the tail of a
            // long word does not come back as a token of its own.
            Keep(token, c);
            ++pos_;
        }
        return token;
    }
    // A missing value or one that is not a number reads as 0, and a missing one leaves the line
    // end or brace in place.
    float Number() { return std::strtof(Next(false).c_str(), nullptr); }
    // The remaining values of the line, up to a brace.
    void SkipRestOfLine() {
        while (!Next(false).empty()) {
        }
    }
    // From just inside a block: on past its closing brace; false when the text ends first.
    bool SkipBlock() {
        // The caller has already taken the opening brace, so the count starts at 1. For the rest
        // "a { b } }" it goes 1, 2, 1, 0 and stops after the last brace.
        int depth = 1;
        while (depth > 0) {
            const std::string token = Next(true);
            if (token.empty() && AtEnd()) return false;
            if (token == "{") ++depth;
            if (token == "}") --depth;
        }
        return true;
    }
    // This moves the read position past space, line ends and comments. Call it only where the next
    // token is read across lines; between the values of a keyword it would lose the line end that
    // stops them.
    bool AtEnd() {
        SkipSpace(true);
        return pos_ >= length_;
    }

private:
    static void Keep(std::string& token, char c) {
        if (token.size() < kMaxTokenLength) token.push_back(c);
    }
    // False when a line end comes first and acrossLines is false (the line end is kept).
    bool SkipSpace(bool acrossLines) {
        while (pos_ < length_) {
            const char c = text_[pos_];
            if (IsSpace(c)) {
                // The line end stays unread, so further Next(false) calls keep returning an empty
                // token until Next(true) moves on. A "//" comment also stops in front of its line
                // end, so a keyword's values end there with or without a comment.
                if (IsLineEnd(c) && !acrossLines) return false;
                ++pos_;
            } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
                while (pos_ < length_ && !IsLineEnd(text_[pos_])) ++pos_;
            } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
                pos_ += 2;
                while (pos_ < length_ && !(text_[pos_] == '*' && pos_ + 1 < length_ && text_[pos_ + 1] == '/')) ++pos_;
                // The loop stops on the '*' of the closing mark, so two characters are passed; an
                // unclosed comment runs to the end of the text.
                pos_ = pos_ < length_ ? pos_ + 2 : length_;
            } else {
                return true;
            }
        }
        return true;
    }

    const char* text_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// Returns 0 for a name that is no source factor. The Direct3D factors start at 1, so callers can
// use the result directly as a condition.
int32_t SourceFactor(const std::string& name) {
    if (Is(name, "GL_ONE")) return kBlendOne;
    if (Is(name, "GL_ZERO")) return kBlendZero;
    if (Is(name, "GL_DST_COLOR")) return kBlendDestColor;
    if (Is(name, "GL_ONE_MINUS_DST_COLOR")) return kBlendInvDestColor;
    if (Is(name, "GL_SRC_ALPHA")) return kBlendSrcAlpha;
    if (Is(name, "GL_ONE_MINUS_SRC_ALPHA")) return kBlendInvSrcAlpha;
    return 0;
}

// The colour factors differ from those of SourceFactor: here they are taken from the source
// colour, there from the destination colour.
int32_t DestFactor(const std::string& name) {
    if (Is(name, "GL_ONE")) return kBlendOne;
    if (Is(name, "GL_ZERO")) return kBlendZero;
    if (Is(name, "GL_SRC_COLOR")) return kBlendSrcColor;
    if (Is(name, "GL_ONE_MINUS_SRC_COLOR")) return kBlendInvSrcColor;
    if (Is(name, "GL_SRC_ALPHA")) return kBlendSrcAlpha;
    if (Is(name, "GL_ONE_MINUS_SRC_ALPHA")) return kBlendInvSrcAlpha;
    return 0;
}

// Brings a speed into -100..100 by whole hundreds, keeping the sign: 250 becomes 150, then 50, and
// exactly 100 stays. The negated comparison is also true for NaN, so NaN, infinities and huge
// values become 0.
float WrapScroll(float speed) {
    // Far values would take forever a hundred at a time.
    if (!(std::abs(speed) < 1e9f)) return 0.0f;
    while (speed > kScrollWrap) speed -= kScrollWrap;
    while (speed < -kScrollWrap) speed += kScrollWrap;
    return speed;
}

// Reads at most one value; the caller skips the rest of the line, which is also how unknown
// keywords are passed over. A value not listed here leaves the shader's fields as they were.
void ShaderKeyword(Parser& p, const std::string& keyword, WorldShader& shader) {
    if (Is(keyword, "surfaceparm")) {
        const std::string value = p.Next(false);
        if (Is(value, "sky")) shader.sky = 1;
        if (Is(value, "nonsolid")) shader.nonSolid = 1;
        if (Is(value, "playerclip")) shader.playerClip = 1;
    } else if (Is(keyword, "cull")) {
        const std::string value = p.Next(false);
        if (Is(value, "front")) shader.cullMode = kCullClockwise;
        if (Is(value, "back")) shader.cullMode = kCullCounterClockwise;
        if (Is(value, "disable") || Is(value, "none")) shader.cullMode = kCullNone;
    }
}

void StageKeyword(Parser& p, const std::string& keyword, WorldShaderStage& stage) {
    if (Is(keyword, "map")) {
        stage.textureNames = {p.Next(false)};
        // The light map needs its own coordinates, so naming it also selects them. A later tcgen
        // line in the stage can still choose another source.
        if (Is(stage.textureNames[0], "$lightmap")) stage.coordSource = kCoordLightmap;
    } else if (Is(keyword, "clampmap")) {
        stage.textureNames = {p.Next(false)};
    } else if (Is(keyword, "animmap")) {
        stage.frequency = p.Number();
        stage.textureNames.clear();
        // Names beyond the limit are still read, only not stored, so the loop ends at the line end
        // or brace as usual.
        for (std::string name = p.Next(false); !name.empty(); name = p.Next(false))
            if (stage.textureNames.size() < kMaxStageNames) stage.textureNames.push_back(std::move(name));
    } else if (Is(keyword, "blendfunc")) {
        const std::string first = p.Next(false);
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
            // The second factor is read only after a known first one. An unknown second factor
            // leaves destBlend as it was. GL_DST_COLOR GL_ZERO gives the same pair as "filter", 9
            // and 1.
            stage.sourceBlend = source;
            if (int32_t dest = DestFactor(p.Next(false))) stage.destBlend = dest;
        }
        // A stage that blends with what is behind it must not hide later surfaces, so it stops
        // writing depth. One and zero simply replace the colour, and leave depthWrite alone.
        if (!(stage.sourceBlend == kBlendOne && stage.destBlend == kBlendZero)) stage.depthWrite = 0;
    } else if (Is(keyword, "depthfunc")) {
        const std::string value = p.Next(false);
        if (Is(value, "lequal")) stage.depthFunction = kCmpLessEqual;
        if (Is(value, "equal")) stage.depthFunction = kCmpEqual;
    } else if (Is(keyword, "depthwrite")) {
        // Turns depth writing on again after a blendfunc line has cleared it, so the order of the
        // two lines in the stage matters.
        stage.depthWrite = 1;
    } else if (Is(keyword, "tcgen")) {
        const std::string value = p.Next(false);
        if (Is(value, "base")) stage.coordSource = kCoordBase;
        if (Is(value, "lightmap")) stage.coordSource = kCoordLightmap;
        if (Is(value, "environment")) stage.coordSource = kCoordEnvironment;
    } else if (Is(keyword, "tcmod")) {
        const std::string kind = p.Next(false);
        ShaderTexMod mod;
        if (Is(kind, "rotate")) {
            mod.rotateSpeed = p.Number();
        } else if (Is(kind, "scale")) {
            // Two separate statements fix the reading order, S before T; as arguments of one call
            // the order would be unspecified.
            mod.scaleS = p.Number();
            mod.scaleT = p.Number();
        } else if (Is(kind, "scroll")) {
            mod.scrollS = WrapScroll(p.Number());
            mod.scrollT = WrapScroll(p.Number());
        }
        // Modifiers are stored in script order. Past the limit the values have still been read,
        // but the modifier is dropped.
        if (stage.modifiers.size() < kMaxStageModifiers) stage.modifiers.push_back(mod);
    } else if (Is(keyword, "alphafunc")) {
        const std::string value = p.Next(false);
        if (Is(value, "GT0")) {
            stage.alphaTest = 1;
            // With reference 0 and "greater", only fully transparent texels fail. LT128 and GE128
            // split the range at 128 instead, so a texel of alpha 128 passes GE128 and fails
            // LT128.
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

// The keywords of a stage up to its closing brace; a block inside a stage is passed over.
// False when the text ends first.
bool ParseStage(Parser& p, WorldShaderStage& stage) {
    while (true) {
        const std::string token = p.Next(true);
        // An empty quoted name also gives an empty token; it matches no keyword, so its line is
        // passed over and the stage goes on.
        if (token.empty() && p.AtEnd()) return false;
        if (token == "}") return true;
        if (token == "{") {
            if (!p.SkipBlock()) return false;
            continue;
        }
        StageKeyword(p, token, stage);
        p.SkipRestOfLine();
    }
}

// The keywords and stages of a shader up to its closing brace; false when the text ends first.
bool ParseShader(Parser& p, WorldShader& shader) {
    while (true) {
        const std::string token = p.Next(true);
        if (token.empty() && p.AtEnd()) return false;
        if (token == "}") return true;
        if (token == "{") {
            // The stage is added before it is read and filled in place. The reference stays good
            // because ParseStage adds nothing to shader.stages. If the text ends early, the stage
            // keeps what was read so far.
            shader.stages.emplace_back();
            if (!ParseStage(p, shader.stages.back())) return false;
            continue;
        }
        ShaderKeyword(p, token, shader);
        // Drops surplus values so they are not taken for keywords, yet stops before a brace, so
        // "cull none {" still opens a stage.
        p.SkipRestOfLine();
    }
}

}  // namespace

ScriptResult ShaderList::Parse(const char* text, std::size_t length, const std::string& package,
                               const std::string& script) {
    ScriptResult result;
    if (!text) return result;
    Parser p(text, length);
    std::string name = p.Next(true);
    // A name can be pending when the text is already used up, so both conditions are needed. A
    // lone last name gets one more round, in which the empty token after it replaces it and ends
    // the loop.
    while (!p.AtEnd() || !name.empty()) {
        if (name.empty() || name == "}") {  // an empty quoted name, a surplus brace
            name = p.Next(true);
            continue;
        }
        if (name == "{") {  // a block without a name
            if (!p.SkipBlock()) break;
            name = p.Next(true);
            continue;
        }
        const std::string open = p.Next(true);
        if (open != "{") {  // a name without a block: the token after it is the next name
            name = open;
            continue;
        }
        // The first shader of a name wins, whatever the case of its letters. The names persist
        // between calls, so scripts parsed earlier take precedence over later ones until Clear.
        if (byName_.count(Lower(name))) {
            ++result.duplicatesSkipped;
            if (!p.SkipBlock()) {
                result.endedInsideBlock = true;
                return result;
            }
        } else {
            WorldShader added;
            added.package = package;
            added.script = script;
            added.name = name;
            // The index is the size before push_back, which is the place the shader gets on the
            // next line. The two steps must stay together, or names would lead to the wrong
            // shader.
            byName_.emplace(Lower(name), static_cast<int32_t>(shaders_.size()));
            shaders_.push_back(std::move(added));
            ++result.shadersAdded;
            // The shader is already listed and counted here, so one cut off by the end of the text
            // stays in the list with what was read, and endedInsideBlock tells the caller.
            if (!ParseShader(p, shaders_.back())) {
                result.endedInsideBlock = true;
                return result;
            }
        }
        name = p.Next(true);
    }
    return result;
}

// Both must be emptied together, since byName_ holds indices into shaders_. Pointers obtained from
// At are invalid afterwards.
void ShaderList::Clear() {
    shaders_.clear();
    byName_.clear();
}

int32_t ShaderList::Find(const std::string& name) const {
    auto it = byName_.find(Lower(name));
    return it == byName_.end() ? -1 : it->second;
}

// Returns null for an index out of range, so the -1 that Find gives for an unknown name can be
// passed straight in.
const WorldShader* ShaderList::At(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < shaders_.size() ? &shaders_[index] : nullptr;
}

WorldShader* ShaderList::At(int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < shaders_.size() ? &shaders_[index] : nullptr;
}

// Forgets the resolved textures but keeps the parsed scripts. Each list of references keeps its
// length, with -1 in every slot, and resolved goes back to 0 along with them.
void ShaderList::ResetTextureReferences() {
    for (WorldShader& shader : shaders_) {
        shader.resolved = 0;
        for (WorldShaderStage& stage : shader.stages)
            for (int32_t& ref : stage.textureRefs) ref = -1;
    }
}

// Parses the package's scripts in the order the member list gives them, which decides the winner
// when two of them define the same name. Returns the number of members read, not the number of
// shaders added.
std::size_t ParsePackageShaderScripts(const char* packagePath, ShaderList& list) {
    zip::MemberList members;
    zip::ListPk3Members(packagePath, ".shader", members);
    std::size_t read = 0;
    for (const zip::MemberListEntry& member : members.members) {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        // A member that cannot be read is left out of the count and the remaining ones are still
        // tried.
        if (zip::ReadPk3Member(packagePath, member.memberName.c_str(), bytes, size) != 1) continue;
        // An empty vector may give a null data pointer, which Parse answers with an empty result;
        // such a member still counts as read.
        list.Parse(reinterpret_cast<const char*>(bytes.data()), size, packagePath, member.memberName);
        ++read;
    }
    return read;
}

}  // namespace vantor::levels::shaders
