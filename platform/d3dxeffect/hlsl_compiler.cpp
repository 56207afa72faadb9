// The HLSL compiler: a lexer over the bounded reader's text, a reading of the top-level
// declarations, then code made straight from the entry's tokens. Calls are inlined by reading
// the callee's body again, loops unrolled by reading theirs once a turn, and an `if` on a
// value known only when drawing runs both branches and selects each variable they change.
// Values are constants (folded), registers with a swizzle, structs, matrices or samplers;
// temporaries are shared and copied before a write while another value still reads them.
#include "platform/d3dxeffect/hlsl_compiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "platform/base/byte_reader.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/d3dxeffect/effect_limits.h"
#include "platform/d3dxeffect/fx_parser.h"
#include "platform/win32/com.h"

namespace vantor::d3dxeffect {

namespace {

struct CompileFailure {
    int line, code;
    std::string message;
};

struct Tok {
    enum class Kind { kEnd, kName, kNumber, kString, kPunct };
    Kind kind = Kind::kEnd;
    std::string text;
    int line = 1;
};

std::vector<Tok> Lex(const std::string& text, int firstLine = 1) {
    std::vector<Tok> out;
    size_t at = 0;
    int line = firstLine;
    auto fail = [&](int code, const std::string& m) { throw CompileFailure{line, code, m}; };
    static const char* pairs[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "++", "--"};
    while (true) {
        while (at < text.size()) {
            char c = text[at];
            if (c == '\n') ++line, ++at;
            else if (std::isspace(static_cast<unsigned char>(c))) ++at;
            else if (text.compare(at, 2, "//") == 0) {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (text.compare(at, 2, "/*") == 0) {
                size_t end = text.find("*/", at + 2);
                if (end == std::string::npos) fail(kErrorSyntax, "a comment is not closed");
                for (size_t i = at; i < end; ++i) line += text[i] == '\n';
                at = end + 2;
            } else break;
        }
        Tok t;
        t.line = line;
        if (at >= text.size()) {
            out.push_back(t);
            return out;
        }
        if (out.size() >= kMaxHlslTokens) fail(kErrorTooLarge, "the source has too many tokens");
        const char c = text[at];
        const size_t start = at;
        if (c == '#') fail(kErrorSyntax, "preprocessor directives are not supported");
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
            t.kind = Tok::Kind::kName;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            at = NumberEnd(text, at);
            t.kind = Tok::Kind::kNumber;
        } else if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"' && text[at] != '\n') ++at;
            if (at >= text.size() || text[at] != '"') fail(kErrorSyntax, "a string is not closed");
            ++at;
            t.kind = Tok::Kind::kString;
        } else {
            t.kind = Tok::Kind::kPunct;
            at += 1;
            for (const char* p : pairs)
                if (text.compare(start, 2, p) == 0) at = start + 2;
        }
        if (at - start > kMaxTokenBytes) fail(kErrorTooLarge, "a token is too long");
        t.text = text.substr(start, at - start);
        out.push_back(std::move(t));
    }
}

// --- types ----------------------------------------------------------------------------------
struct Type {
    enum class Base { kVoid, kFloat, kStruct, kSampler, kOther };
    Base base = Base::kVoid;
    int rows = 1, cols = 1;  // a vector is 1 x n
    int structIndex = -1;
    int samplerDim = 0;  // 2 (2D), 3 (cube), 4 (volume), 0 from use
    bool Matrix() const { return base == Base::kFloat && rows > 1; }
};

struct Field {
    std::string name, semantic;
    Type type;
};

struct StructDef {
    std::string name;
    std::vector<Field> fields;
};

enum class Qualifier { kIn, kOut, kInOut, kUniform };

struct Param {
    std::string name, semantic;
    Type type;
    Qualifier qualifier = Qualifier::kIn;
};

struct Function {
    std::string name, semantic;
    Type result;
    std::vector<Param> params;
    size_t body = 0;  // the token of its `{`
    int line = 0;
};

struct Global {
    std::string name;
    Type type;
    unsigned elements = 0;
    bool rowMajor = false, isStatic = false;
    size_t initializer = 0;  // token after `=`, 0 when none
    int line = 0;
    bool used = false;
    int reg = 0;
    // Registers one element takes: a matrix one per column (per row when row_major).
    int Lines() const { return type.Matrix() ? (rowMajor ? type.rows : type.cols) : 1; }
};

// --- values ---------------------------------------------------------------------------------
class Compiler;

struct TempHold {
    Compiler* owner;
    int number;
    ~TempHold();
};

struct Value;

enum class RegKind { kTemp, kInput, kTexcoord, kUniform, kLiteral };

struct Reg {
    RegKind kind = RegKind::kTemp;
    int number = 0;  // of a temp, input or literal; the register offset of a uniform
    int global = -1;
    std::shared_ptr<const Value> index;  // a uniform read at a0.x + number (the index counts registers)
};

struct Value {
    enum class Kind { kNone, kConst, kReg, kStruct, kMatrix, kSampler };
    Kind kind = Kind::kNone;
    int size = 1;
    std::array<float, 4> c{};
    Reg reg;
    std::shared_ptr<TempHold> hold;
    std::array<uint8_t, 4> comp{0, 1, 2, 3};
    bool neg = false;
    bool boolean = false;  // holds only 0 or 1
    int structIndex = -1;
    std::vector<Value> fields;
    int rows = 0, cols = 0;  // of a matrix (its lines are reg.number on)
    bool byRows = false;

    static Value Const(std::initializer_list<float> values) {
        Value v;
        v.kind = Kind::kConst;
        v.size = int(values.size());
        int i = 0;
        for (float f : values) v.c[size_t(i++)] = f;
        return v;
    }
    static Value Splat(float f, int n) {
        Value v = Const({f});
        v.size = n;
        v.c.fill(f);
        return v;
    }
    bool IsVector() const { return kind == Kind::kConst || kind == Kind::kReg || kind == Kind::kNone; }
};

bool SameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind || a.size != b.size) return false;
    switch (a.kind) {
        case Value::Kind::kNone: return true;
        case Value::Kind::kConst:
            for (int i = 0; i < a.size; ++i)
                if (a.c[size_t(i)] != b.c[size_t(i)]) return false;
            return true;
        case Value::Kind::kReg:
            if (a.reg.kind != b.reg.kind || a.reg.number != b.reg.number || a.reg.global != b.reg.global ||
                a.reg.index != b.reg.index || a.neg != b.neg || a.hold != b.hold)
                return false;
            for (int i = 0; i < a.size; ++i)
                if (a.comp[size_t(i)] != b.comp[size_t(i)]) return false;
            return true;
        case Value::Kind::kStruct:
            if (a.fields.size() != b.fields.size()) return false;
            for (size_t i = 0; i < a.fields.size(); ++i)
                if (!SameValue(a.fields[i], b.fields[i])) return false;
            return true;
        default: return a.reg.global == b.reg.global && a.reg.number == b.reg.number && a.reg.index == b.reg.index;
    }
}

// A source operand as written at the end, when the uniform and literal registers are placed.
struct Src {
    Reg reg;
    std::string swizzle;  // "" or ".xyzw"-style
    bool neg = false;
    bool relative = false;  // read at a0.x + the register
};

struct Ins {
    std::string op, dest;
    std::vector<Src> sources;
    bool texture = false;
};

using Scope = std::map<std::string, Value>;

const char kLetters[] = "xyzw";

// --- the compiler -----------------------------------------------------------------------------
class Compiler {
public:
    Compiler(const std::string& target) {
        std::string t = target;
        for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (t.size() != 6 || t[2] != '_' || t[4] != '_' || (t.compare(0, 2, "vs") && t.compare(0, 2, "ps")))
            throw CompileFailure{0, kErrorNoTarget, "'" + target + "': unknown target"};
        vertex_ = t[0] == 'v';
        major_ = t[3] - '0';
        minor_ = t[5] - '0';
        const int v = major_ * 10 + minor_;
        const bool known = vertex_ ? (v == 11 || v == 20 || v == 30) : (v == 20 || v == 30);
        if (!known) {
            if (!vertex_ && major_ == 1)
                throw CompileFailure{0, kErrorNoTarget,
                                     "'" + target + "': ps_1_x targets are not supported; use ps_2_0"};
            throw CompileFailure{0, kErrorNoTarget, "'" + target + "': unknown target"};
        }
        for (bool& u : tempUsed_) u = false;
    }

    void FreeTemp(int n) { tempUsed_[size_t(n)] = false; }

    HlslShader Run(const std::string& source, const std::string& entry, const std::vector<std::string>& arguments) {
        toks_ = Lex(source);
        ReadDeclarations();
        const Function* main = nullptr;
        for (const Function& f : functions_)
            if (f.name == entry) main = &f;
        if (!main) throw CompileFailure{0, kErrorNoEntry, "'" + entry + "': entry point not found"};
        Entry(*main, arguments);
        return Finish();
    }

private:
    // --- tokens ---------------------------------------------------------------------------------
    const Tok& T(size_t k = 0) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
    bool Is(const char* text, size_t k = 0) const {
        return T(k).kind != Tok::Kind::kEnd && T(k).kind != Tok::Kind::kString && T(k).text == text;
    }
    bool Accept(const char* text) {
        if (!Is(text)) return false;
        ++pos_;
        return true;
    }
    [[noreturn]] void Fail(int code, const std::string& message) const {
        throw CompileFailure{T().line, code, message};
    }
    [[noreturn]] void Unexpected() const {
        if (T().kind == Tok::Kind::kEnd) Fail(kErrorSyntax, "syntax error: unexpected end of file");
        Fail(kErrorSyntax, "syntax error: unexpected token '" + T().text + "'");
    }
    void Expect(const char* text) {
        if (!Accept(text)) Unexpected();
    }
    std::string Name() {
        if (T().kind != Tok::Kind::kName) Unexpected();
        return toks_[pos_++].text;
    }
    // Skips a balanced group whose opening token is current.
    void SkipGroup(const char* open, const char* close) {
        int depth = 0;
        do {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (Is(open) && ++depth > kMaxHlslNesting) Fail(kErrorTooLarge, "blocks are nested too deeply");
            if (Is(close)) --depth;
            ++pos_;
        } while (depth > 0);
    }
    // Up to the `;` that ends a declaration, over any braces and parentheses.
    void SkipToSemicolon() {
        while (!Is(";")) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (Is("{")) SkipGroup("{", "}");
            else if (Is("(")) SkipGroup("(", ")");
            else ++pos_;
        }
        ++pos_;
    }

    // --- declarations ---------------------------------------------------------------------------
    bool TypeNamed(const std::string& name, Type& out) const {
        for (size_t i = 0; i < structs_.size(); ++i)
            if (structs_[i].name == name) {
                out = Type{Type::Base::kStruct, 1, 1, int(i), 0};
                return true;
            }
        if (name == "void") return out = Type{}, true;
        if (name == "matrix") return out = Type{Type::Base::kFloat, 4, 4, -1, 0}, true;
        if (name == "vector") return out = Type{Type::Base::kFloat, 1, 4, -1, 0}, true;
        static const std::pair<const char*, int> samplers[] = {
            {"sampler", 0}, {"sampler2D", 2}, {"samplerCUBE", 3}, {"sampler3D", 4}, {"sampler1D", 2}};
        for (const auto& [n, dim] : samplers)
            if (name == n) return out = Type{Type::Base::kSampler, 1, 1, -1, dim}, true;
        static const char* others[] = {"texture", "texture1D",   "texture2D",    "texture3D",   "textureCUBE",
                                       "string",  "pixelshader", "vertexshader", "PixelShader", "VertexShader"};
        for (const char* n : others)
            if (name == n) return out = Type{Type::Base::kOther, 1, 1, -1, 0}, true;
        static const char* scalars[] = {"float", "half", "double", "int", "uint", "bool", "dword", "DWORD", "BOOL"};
        for (const char* s : scalars) {
            size_t n = std::strlen(s);
            if (name.compare(0, n, s) != 0) continue;
            std::string rest = name.substr(n);
            auto digit = [](char ch) { return ch >= '1' && ch <= '4'; };
            if (rest.empty()) return out = Type{Type::Base::kFloat, 1, 1, -1, 0}, true;
            if (rest.size() == 1 && digit(rest[0]))
                return out = Type{Type::Base::kFloat, 1, rest[0] - '0', -1, 0}, true;
            if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
                out = Type{Type::Base::kFloat, rest[0] - '0', rest[2] - '0', -1, 0};
                if (out.rows == 1) out = Type{Type::Base::kFloat, 1, out.cols, -1, 0};
                return true;
            }
        }
        return false;
    }

    static bool IsQualifier(const std::string& n) {
        static const char* list[] = {"uniform", "static",    "const",           "shared", "extern", "volatile",
                                     "inline",  "row_major", "column_major",    "in",     "out",    "inout",
                                     "linear",  "centroid",  "nointerpolation", "precise"};
        for (const char* q : list)
            if (n == q) return true;
        return false;
    }

    std::string Semantic() {
        std::string semantic;
        while (Accept(":")) {
            std::string s = Name();
            if (s == "register") SkipGroup("(", ")");
            else semantic = s;
        }
        return semantic;
    }

    void ReadDeclarations() {
        pos_ = 0;
        while (T().kind != Tok::Kind::kEnd) {
            if (Is("technique") || Is("technique9") || Is("technique10")) {
                while (!Is("{")) {
                    if (T().kind == Tok::Kind::kEnd) Unexpected();
                    if (Is("<")) SkipAnnotations();
                    else ++pos_;
                }
                SkipGroup("{", "}");
                continue;
            }
            if (Accept(";")) continue;
            if (Is("struct")) {
                ReadStruct();
                continue;
            }
            if (Accept("typedef")) {
                SkipToSemicolon();
                continue;
            }
            ReadDeclaration();
        }
    }

    void SkipAnnotations() {
        while (!Is(">")) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (Is("{")) SkipGroup("{", "}");
            else ++pos_;
        }
        ++pos_;
    }

    void ReadStruct() {
        Expect("struct");
        StructDef s;
        s.name = Name();
        Expect("{");
        while (!Accept("}")) {
            while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) ++pos_;
            Type type;
            std::string typeName = Name();
            if (!TypeNamed(typeName, type) || type.base != Type::Base::kFloat)
                Fail(kErrorUndeclared, "'" + typeName + "': unrecognized member type");
            do {
                Field f;
                f.type = type;
                f.name = Name();
                f.semantic = Semantic();
                s.fields.push_back(f);
            } while (Accept(","));
            Expect(";");
        }
        Accept(";");
        structs_.push_back(std::move(s));
    }

    void ReadDeclaration() {
        bool rowMajor = false, isStatic = false;
        while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) {
            rowMajor |= T().text == "row_major";
            isStatic |= T().text == "static";
            ++pos_;
        }
        const int line = T().line;
        std::string typeName = Name();
        Type type;
        if (!TypeNamed(typeName, type))
            throw CompileFailure{line, kErrorUndeclared, "'" + typeName + "': unrecognized type"};
        std::string name = Name();
        if (Is("(")) {
            ReadFunction(type, name, line);
            return;
        }
        for (;;) {
            Global g;
            g.name = name;
            g.type = type;
            g.rowMajor = rowMajor;
            g.isStatic = isStatic;
            g.line = line;
            if (Accept("[")) {
                if (T().kind != Tok::Kind::kNumber) Unexpected();
                unsigned long n = std::strtoul(T().text.c_str(), nullptr, 0);
                if (n == 0 || n > kMaxArrayElements) Fail(kErrorTooLarge, "a bad array size");
                g.elements = unsigned(n);
                ++pos_;
                Expect("]");
            }
            Semantic();
            if (Is("<")) SkipAnnotations();
            if (Accept("=")) {
                g.initializer = pos_;
                while (!Is(";") && !Is(",")) {
                    if (T().kind == Tok::Kind::kEnd) Unexpected();
                    if (Is("{")) SkipGroup("{", "}");
                    else if (Is("(")) SkipGroup("(", ")");
                    else ++pos_;
                }
            }
            for (const Global& other : globals_)
                if (other.name == g.name)
                    throw CompileFailure{line, kErrorRedefinition, "'" + g.name + "': redefinition"};
            globals_.push_back(g);
            if (!Accept(",")) break;
            name = Name();
        }
        Expect(";");
    }

    void ReadFunction(const Type& result, const std::string& name, int line) {
        Function f;
        f.name = name;
        f.result = result;
        f.line = line;
        Expect("(");
        while (!Accept(")")) {
            Param p;
            while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) {
                const std::string& q = T().text;
                if (q == "out") p.qualifier = Qualifier::kOut;
                if (q == "inout") p.qualifier = Qualifier::kInOut;
                if (q == "uniform") p.qualifier = Qualifier::kUniform;
                ++pos_;
            }
            std::string typeName = Name();
            if (!TypeNamed(typeName, p.type)) Fail(kErrorUndeclared, "'" + typeName + "': unrecognized type");
            p.name = Name();
            p.semantic = Semantic();
            if (Accept("=")) SkipToken();
            f.params.push_back(p);
            if (!Is(")")) Expect(",");
        }
        f.semantic = Semantic();
        if (Accept(";")) return;  // a declaration only
        if (!Is("{")) Unexpected();
        f.body = pos_;
        SkipGroup("{", "}");
        functions_.push_back(std::move(f));
    }

    void SkipToken() {
        if (Is("(")) SkipGroup("(", ")");
        else ++pos_;
    }

    // --- registers --------------------------------------------------------------------------
    Value NewTemp(int size) {
        const int limit = kMaxHlslTemps;
        for (int i = 0; i < limit; ++i)
            if (!tempUsed_[size_t(i)]) {
                tempUsed_[size_t(i)] = true;
                Value v;
                v.kind = Value::Kind::kReg;
                v.size = size;
                v.reg.kind = RegKind::kTemp;
                v.reg.number = i;
                v.hold = std::shared_ptr<TempHold>(new TempHold{this, i});
                return v;
            }
        Fail(kErrorTooManyTemps, "the shader needs more than " + std::to_string(limit) + " temporary registers");
    }

    // A register value for a constant: a literal register holding every value it needs.
    Value Literal(const Value& k) {
        int found = -1;
        for (size_t r = 0; r < literals_.size() && found < 0; ++r) {
            int missing = 0;
            for (int i = 0; i < k.size; ++i)
                if (LiteralComponent(r, k.c[size_t(i)]) < 0) {
                    bool repeat = false;
                    for (int j = 0; j < i; ++j) repeat |= k.c[size_t(j)] == k.c[size_t(i)];
                    missing += !repeat;
                }
            if (literalUsed_[r] + missing <= 4) found = int(r);
        }
        if (found < 0) {
            literals_.push_back({});
            literalUsed_.push_back(0);
            found = int(literals_.size() - 1);
        }
        Value v;
        v.kind = Value::Kind::kReg;
        v.size = k.size;
        v.boolean = k.boolean;
        v.reg.kind = RegKind::kLiteral;
        v.reg.number = found;
        for (int i = 0; i < k.size; ++i) {
            int c = LiteralComponent(size_t(found), k.c[size_t(i)]);
            if (c < 0) {
                c = literalUsed_[size_t(found)]++;
                literals_[size_t(found)][size_t(c)] = k.c[size_t(i)];
            }
            v.comp[size_t(i)] = uint8_t(c);
        }
        return v;
    }
    int LiteralComponent(size_t r, float f) const {
        for (int c = 0; c < literalUsed_[r]; ++c)
            if (literals_[r][size_t(c)] == f) return c;
        return -1;
    }

    Value AsReg(const Value& v) {
        if (v.kind == Value::Kind::kConst) return Literal(v);
        if (v.kind == Value::Kind::kNone) return Literal(Value::Splat(0, v.size));
        if (v.kind != Value::Kind::kReg) Fail(kErrorTypeMismatch, "a number is needed here");
        return v;
    }

    // The operand reading value `v` where dest position p takes element at[p] (-1: unused).
    Src Source(const Value& value, const int at[4]) {
        Value v = AsReg(value);
        Src s;
        s.reg = v.reg;
        s.neg = v.neg;
        char sw[4] = {};
        int first = -1;
        for (int p = 0; p < 4; ++p)
            if (at[p] >= 0) {
                sw[p] = kLetters[v.comp[size_t(std::min(at[p], v.size - 1))]];
                if (first < 0) first = p;
            }
        char fill = first >= 0 ? sw[first] : 'x';
        for (int p = 0; p < 4; ++p) {
            if (!sw[p]) sw[p] = fill;
            fill = sw[p];
        }
        std::string text(sw, 4);
        if (text == "xyzw") s.swizzle = "";
        else if (text[0] == text[1] && text[1] == text[2] && text[2] == text[3]) s.swizzle = std::string(".") + text[0];
        else s.swizzle = "." + text;
        return s;
    }

    static std::string Mask(const bool used[4]) {
        std::string m;
        for (int p = 0; p < 4; ++p)
            if (used[p]) m += kLetters[p];
        return m == "xyzw" ? "" : "." + m;
    }

    void Emit(const std::string& op, const std::string& dest, std::vector<Src> sources, bool texture = false) {
        for (Src& s : sources)
            if (s.reg.index) {
                if (!vertex_) Fail(kErrorNotSupported, "pixel shaders cannot index uniforms by a value");
                const int at[4] = {0, -1, -1, -1};
                Src index = Source(*s.reg.index, at);
                code_.push_back(Ins{major_ >= 2 ? "mova" : "mov", "a0.x", {index}, false});
                // The index's temp is free once the address is loaded.
                s.reg.index.reset();
                s.relative = true;
            }
        code_.push_back(Ins{op, dest, std::move(sources), texture});
        (texture ? textureSlots_ : arithmeticSlots_) += 1;
        // ps_2_0 counts texture and arithmetic slots apart; the other targets count them together.
        const bool apart = !vertex_ && major_ == 2;
        const int used = apart ? (texture ? textureSlots_ : arithmeticSlots_) : textureSlots_ + arithmeticSlots_;
        const int slots = SlotLimit(texture);
        if (used > slots)
            Fail(kErrorTooManyInstructions, "the shader uses more than " + std::to_string(slots) +
                                                (apart ? (texture ? " texture" : " arithmetic") : "") +
                                                " instruction slots, the most target " + Target() + " allows");
    }

    int SlotLimit(bool texture) const {
        if (major_ == 3) return kMaxInstructionSlots30;
        if (!vertex_) return texture ? kMaxPixelTextureSlots20 : kMaxPixelArithmeticSlots20;
        return major_ == 1 ? kMaxInstructionSlots11 : kMaxInstructionSlots20;
    }
    std::string Target() const {
        return std::string(vertex_ ? "vs_" : "ps_") + char('0' + major_) + "_" + char('0' + minor_);
    }

    static std::string TempName(const Value& t) { return "r" + std::to_string(t.reg.number); }

    // --- primitive operations (each folds constants) -------------------------------------------
    static int Width(const Value& a, const Value& b) {
        if (a.size == 1) return b.size;
        if (b.size == 1) return a.size;
        return std::min(a.size, b.size);
    }
    static float Element(const Value& v, int i) { return v.c[size_t(std::min(i, v.size - 1))]; }

    // A component-wise instruction of n components; `host` folds constants.
    Value Map(const char* op, int n, std::initializer_list<const Value*> in,
              const std::function<float(float, float, float)>& host, bool boolean = false) {
        bool constant = true;
        for (const Value* v : in) constant &= v->kind == Value::Kind::kConst;
        if (constant && host) {
            Value r = Value::Splat(0, n);
            for (int i = 0; i < n; ++i) {
                float a[3] = {};
                int k = 0;
                for (const Value* v : in) a[k++] = Element(*v, i);
                r.c[size_t(i)] = host(a[0], a[1], a[2]);
            }
            r.boolean = boolean;
            return r;
        }
        Value t = NewTemp(n);
        t.boolean = boolean;
        const int at[4] = {0, n > 1 ? 1 : -1, n > 2 ? 2 : -1, n > 3 ? 3 : -1};
        bool used[4] = {true, n > 1, n > 2, n > 3};
        std::vector<Src> sources;
        for (const Value* v : in) sources.push_back(Source(*v, at));
        Emit(op, TempName(t) + Mask(used), std::move(sources));
        return t;
    }

    // One instruction per component for the scalar instructions.
    Value PerComponent(const char* op, int n, std::initializer_list<const Value*> in,
                       const std::function<float(float, float)>& host) {
        bool constant = true;
        for (const Value* v : in) constant &= v->kind == Value::Kind::kConst;
        if (constant) {
            Value r = Value::Splat(0, n);
            for (int i = 0; i < n; ++i) {
                float a[2] = {};
                int k = 0;
                for (const Value* v : in) a[k++] = Element(*v, i);
                r.c[size_t(i)] = host(a[0], a[1]);
            }
            return r;
        }
        Value t = NewTemp(n);
        for (int i = 0; i < n; ++i) {
            bool used[4] = {};
            used[i] = true;
            std::vector<Src> sources;
            for (const Value* v : in) {
                const int pick[4] = {std::min(i, v->size - 1), -1, -1, -1};
                Src s = Source(*v, pick);
                sources.push_back(s);
            }
            Emit(op, TempName(t) + Mask(used), std::move(sources));
        }
        return t;
    }

    Value Neg(Value v) {
        if (v.kind == Value::Kind::kConst) {
            for (float& f : v.c) f = -f;
            v.boolean = false;
            return v;
        }
        v = AsReg(v);
        v.neg = !v.neg;
        v.boolean = false;
        return v;
    }
    Value Add(const Value& a, const Value& b) {
        return Map("add", Width(a, b), {&a, &b}, [](float x, float y, float) { return x + y; });
    }
    Value Sub(const Value& a, const Value& b) { return Add(a, Neg(b)); }
    Value Mul(const Value& a, const Value& b) {
        if (a.kind == Value::Kind::kConst && a.size == 1 && a.c[0] == 1) return Resize(b, Width(a, b));
        if (b.kind == Value::Kind::kConst && b.size == 1 && b.c[0] == 1) return Resize(a, Width(a, b));
        return Map("mul", Width(a, b), {&a, &b}, [](float x, float y, float) { return x * y; });
    }
    Value Mad(const Value& a, const Value& b, const Value& c) {
        int n = std::max(Width(a, b), c.size);
        if (a.size != 1 && b.size != 1) n = std::min(n, Width(a, b));
        return Map("mad", n, {&a, &b, &c}, [](float x, float y, float z) { return x * y + z; });
    }
    Value Min(const Value& a, const Value& b) {
        return Map("min", Width(a, b), {&a, &b}, [](float x, float y, float) { return std::min(x, y); });
    }
    Value Max(const Value& a, const Value& b) {
        return Map("max", Width(a, b), {&a, &b}, [](float x, float y, float) { return std::max(x, y); });
    }
    Value Less(const Value& a, const Value& b) {
        return Map(
            "slt", Width(a, b), {&a, &b}, [](float x, float y, float) { return x < y ? 1.f : 0.f; }, true);
    }
    Value NotLess(const Value& a, const Value& b) {
        return Map(
            "sge", Width(a, b), {&a, &b}, [](float x, float y, float) { return x >= y ? 1.f : 0.f; }, true);
    }
    Value Frac(const Value& a) {
        return Map("frc", a.size, {&a}, [](float x, float, float) { return x - std::floor(x); });
    }
    Value Rcp(const Value& a) {
        return PerComponent("rcp", a.size, {&a}, [](float x, float) { return 1.f / x; });
    }
    Value Rsq(const Value& a) {
        return PerComponent("rsq", a.size, {&a}, [](float x, float) { return 1.f / std::sqrt(std::fabs(x)); });
    }
    Value Exp2(const Value& a) {
        return PerComponent("exp", a.size, {&a}, [](float x, float) { return std::exp2(x); });
    }
    Value Log2(const Value& a) {
        return PerComponent("log", a.size, {&a}, [](float x, float) { return std::log2(std::fabs(x)); });
    }
    Value Abs(const Value& a) {
        if (a.kind == Value::Kind::kConst || major_ < 2) return Max(a, Neg(a));
        return Map("abs", a.size, {&a}, nullptr);
    }
    Value Saturate(const Value& a) {
        if (a.kind == Value::Kind::kConst || vertex_) return Max(Min(a, Value::Const({1})), Value::Const({0}));
        return Map("mov_sat", a.size, {&a}, nullptr);
    }
    Value Dot(const Value& a, const Value& b, int n) {
        if (a.kind == Value::Kind::kConst && b.kind == Value::Kind::kConst) {
            float s = 0;
            for (int i = 0; i < n; ++i) s += Element(a, i) * Element(b, i);
            return Value::Const({s});
        }
        if (n == 1) return Mul(Resize(a, 1), Resize(b, 1));
        if (n == 2) {
            Value p = Mul(Resize(a, 2), Resize(b, 2));
            return Add(Swizzle(p, {0}), Swizzle(p, {1}));
        }
        Value t = NewTemp(1);
        const int at[4] = {0, 1, 2, n > 3 ? 3 : -1};
        Emit(n == 3 ? "dp3" : "dp4", TempName(t) + ".x", {Source(a, at), Source(b, at)});
        return t;
    }
    // c (0 or 1) ? a : b.
    Value Select(const Value& c, const Value& a, const Value& b) {
        if (c.kind == Value::Kind::kConst) return c.c[0] != 0 ? a : b;
        if (a.kind == Value::Kind::kStruct || b.kind == Value::Kind::kStruct) {
            const Value& shape = a.kind == Value::Kind::kStruct ? a : b;
            Value r = shape;
            for (size_t i = 0; i < shape.fields.size(); ++i) {
                const Value& fa = a.kind == Value::Kind::kStruct ? a.fields[i] : b.fields[i];
                const Value& fb = b.kind == Value::Kind::kStruct ? b.fields[i] : a.fields[i];
                r.fields[i] = SameValue(fa, fb) ? fa : Select(c, fa, fb);
            }
            return r;
        }
        if (!a.IsVector() || !b.IsVector()) Fail(kErrorNotSupported, "only numbers can be chosen by a condition");
        if (a.kind == Value::Kind::kNone) return b;
        if (b.kind == Value::Kind::kNone) return a;
        const int n = std::max({a.size, b.size, c.size});
        if (!vertex_) {
            Value nc = Neg(c);
            return Map("cmp", n, {&nc, &b, &a}, nullptr);
        }
        Value d = Sub(Resize(a, n), Resize(b, n));
        return Mad(c, d, Resize(b, n));
    }
    Value Truth(const Value& c) {
        if (c.boolean) return c;
        Value z = Value::Const({0});
        return Add(Less(z, c), Less(c, z));
    }

    Value Resize(const Value& v, int n) {
        if (!v.IsVector()) Fail(kErrorTypeMismatch, "a number is needed here");
        if (v.size == n) return v;
        if (v.size != 1 && v.size < n)
            Fail(kErrorTypeMismatch, "cannot convert from a " + std::to_string(v.size) + "-component value to " +
                                         std::to_string(n) + " components");
        Value r = v;
        r.size = n;
        if (v.size == 1) {
            for (int i = 1; i < 4; ++i) r.comp[size_t(i)] = v.comp[0], r.c[size_t(i)] = v.c[0];
        }
        return r;
    }

    Value Swizzle(const Value& v, std::initializer_list<int> picks) {
        std::vector<int> list(picks);
        return SwizzleList(v, list);
    }
    Value SwizzleList(const Value& v, const std::vector<int>& picks) {
        Value r = v;
        r.size = int(picks.size());
        for (size_t i = 0; i < picks.size(); ++i) {
            int p = std::min(picks[i], v.size - 1);
            r.c[i] = v.c[size_t(p)];
            r.comp[i] = v.comp[size_t(p)];
        }
        return r;
    }

    // A fresh temp holding the value's components in order.
    Value Copy(const Value& v) { return Map("mov", v.size, {&v}, nullptr); }

    // --- globals as values ------------------------------------------------------------------
    Value GlobalValue(int index) {
        Global& g = globals_[size_t(index)];
        if (g.isStatic) {
            if (!g.initializer) return g.type.base == Type::Base::kFloat ? Value::Splat(0, g.type.cols) : Value{};
            if (g.elements) Fail(kErrorNotSupported, "'" + g.name + "': static arrays are not supported");
            if (++staticDepth_ > kMaxHlslCallDepth) Fail(kErrorTooLarge, "static initializers refer to each other");
            size_t saved = pos_;
            pos_ = g.initializer;
            Value v = Expression();
            pos_ = saved;
            --staticDepth_;
            return Convert(v, g.type);
        }
        if (g.type.base == Type::Base::kStruct)
            Fail(kErrorNotSupported, "'" + g.name + "': struct uniforms are not supported");
        if (g.type.base == Type::Base::kOther) Fail(kErrorTypeMismatch, "'" + g.name + "' cannot be read here");
        g.used = true;
        Value v;
        v.reg.kind = RegKind::kUniform;
        v.reg.global = index;
        if (g.type.base == Type::Base::kSampler) {
            v.kind = Value::Kind::kSampler;
            return v;
        }
        if (g.type.Matrix()) {
            v.kind = Value::Kind::kMatrix;
            v.rows = g.type.rows;
            v.cols = g.type.cols;
            v.byRows = g.rowMajor;
            return v;
        }
        v.kind = Value::Kind::kReg;
        v.size = g.type.cols;
        return v;
    }

    // Element `index` of a uniform array.
    Value ArrayElement(const Value& array, int global, const Value& index) {
        const Global& g = globals_[size_t(global)];
        Value v = array;
        const int stride = g.Lines();
        if (index.kind == Value::Kind::kConst) {
            int i = int(std::floor(index.c[0] + 0.5f));
            if (i < 0 || unsigned(i) >= g.elements) Fail(kErrorTypeMismatch, "array index out of bounds");
            v.reg.number += i * stride;
            return v;
        }
        if (v.reg.index) Fail(kErrorNotSupported, "an array is indexed twice");
        if (!index.IsVector()) Fail(kErrorTypeMismatch, "an index must be a number");
        Value scaled = stride == 1 ? Resize(index, 1) : Mul(Resize(index, 1), Value::Const({float(stride)}));
        v.reg.index = std::make_shared<const Value>(scaled);
        return v;
    }

    // Line k of a matrix value: a register of its uniform.
    Value MatrixLine(const Value& m, int k, int size) {
        Value v;
        v.kind = Value::Kind::kReg;
        v.size = size;
        v.reg = m.reg;
        v.reg.number += k;
        return v;
    }

    // mul(v, M) for a row vector and mul(M, v) for a column vector.
    Value MulMatrix(const Value& m, const Value& vec, bool vectorFirst) {
        const int inner = vectorFirst ? m.rows : m.cols;
        const int outer = vectorFirst ? m.cols : m.rows;
        Value v = Resize(vec, inner);
        // Lines are the matrix's registers: columns unless row_major.
        const bool dotLines = vectorFirst != m.byRows;
        if (dotLines) {
            if (inner < 3) Fail(kErrorNotSupported, "mul with a matrix of fewer than 3 rows is not supported");
            Value t = NewTemp(outer);
            for (int j = 0; j < outer; ++j) {
                const int at[4] = {0, 1, 2, inner > 3 ? 3 : -1};
                Value line = MatrixLine(m, j, inner);
                Emit(inner == 3 ? "dp3" : "dp4", TempName(t) + "." + kLetters[j], {Source(v, at), Source(line, at)});
            }
            return t;
        }
        Value sum = Mul(Swizzle(v, {0}), MatrixLine(m, 0, outer));
        for (int k = 1; k < inner; ++k) sum = Mad(Swizzle(v, {k}), MatrixLine(m, k, outer), sum);
        return Resize(sum, outer);
    }

    // --- conversion --------------------------------------------------------------------------
    Value Convert(const Value& v, const Type& t) {
        switch (t.base) {
            case Type::Base::kStruct:
                if (v.kind == Value::Kind::kStruct && v.structIndex == t.structIndex) return v;
                if (v.kind == Value::Kind::kConst && v.size == 1) {
                    Value s;
                    s.kind = Value::Kind::kStruct;
                    s.structIndex = t.structIndex;
                    for (const Field& f : structs_[size_t(t.structIndex)].fields)
                        s.fields.push_back(Value::Splat(v.c[0], f.type.cols));
                    return s;
                }
                Fail(kErrorTypeMismatch, "cannot convert to '" + structs_[size_t(t.structIndex)].name + "'");
            case Type::Base::kFloat:
                if (t.Matrix()) {
                    if (v.kind != Value::Kind::kMatrix || v.rows < t.rows || v.cols < t.cols)
                        Fail(kErrorTypeMismatch, "cannot convert to a matrix");
                    Value m = v;
                    m.rows = t.rows;
                    m.cols = t.cols;
                    return m;
                }
                return Resize(v, t.cols);
            case Type::Base::kSampler:
                if (v.kind != Value::Kind::kSampler) Fail(kErrorTypeMismatch, "a sampler is needed here");
                return v;
            default: Fail(kErrorTypeMismatch, "a value of this type cannot be made");
        }
    }

    // --- expressions --------------------------------------------------------------------------
    Value Expression() {
        if (++depth_ > kMaxHlslNesting) Fail(kErrorTooLarge, "the expression is nested too deeply");
        Value c = Binary(0);
        if (Accept("?")) {
            Value a = Expression();
            Expect(":");
            Value b = Expression();
            if (!c.IsVector()) Fail(kErrorTypeMismatch, "a condition must be a number");
            c = Select(Truth(c), a, b);
        }
        --depth_;
        return c;
    }

    // Precedence levels: || && (== !=) (< > <= >=) (+ -) (* / %).
    Value Binary(int level) {
        if (level == 6) return Unary();
        Value a = Binary(level + 1);
        for (;;) {
            const std::string op = T().kind == Tok::Kind::kPunct ? T().text : "";
            static const char* const levels[6][5] = {{"||"},     {"&&"},         {"==", "!="}, {"<", ">", "<=", ">="},
                                                     {"+", "-"}, {"*", "/", "%"}};
            bool found = false;
            for (const char* o : levels[level]) found |= o && op == o;
            if (!found) return a;
            ++pos_;
            Value b = Binary(level + 1);
            a = Apply(op, a, b);
        }
    }

    Value Apply(const std::string& op, const Value& a, const Value& b) {
        if (!a.IsVector() || !b.IsVector()) Fail(kErrorTypeMismatch, "'" + op + "' needs numbers");
        if (op == "+") return Add(a, b);
        if (op == "-") return Sub(a, b);
        if (op == "*") return Mul(a, b);
        if (op == "/") {
            if (b.kind == Value::Kind::kConst) {
                Value inv = b;
                for (float& f : inv.c) f = 1.f / f;
                return Mul(a, inv);
            }
            return Mul(a, Rcp(b));
        }
        if (op == "%") Fail(kErrorNotSupported, "'%' is not supported");
        if (op == "<") return Less(a, b);
        if (op == ">") return Less(b, a);
        if (op == "<=") return NotLess(b, a);
        if (op == ">=") return NotLess(a, b);
        if (op == "==") {
            Value r = Mul(NotLess(a, b), NotLess(b, a));
            r.boolean = true;
            return r;
        }
        if (op == "!=") {
            Value r = Add(Less(a, b), Less(b, a));
            r.boolean = true;
            return r;
        }
        if (op == "&&") {
            Value r = Mul(Truth(a), Truth(b));
            r.boolean = true;
            return r;
        }
        Value r = Max(Truth(a), Truth(b));
        r.boolean = true;
        return r;
    }

    Value Unary() {
        if (Accept("-")) return Neg(Unary());
        if (Accept("+")) return Unary();
        if (Accept("!")) {
            Value v = Truth(Unary());
            Value r = Sub(Value::Const({1}), v);
            r.boolean = true;
            return r;
        }
        // A cast: (type) value.
        Type t;
        if (Is("(") && T(1).kind == Tok::Kind::kName && Is(")", 2) && TypeNamed(T(1).text, t)) {
            pos_ += 3;
            Value v = Unary();
            if (t.base == Type::Base::kFloat && !t.Matrix() && v.IsVector() && v.size > t.cols)
                return Resize(Swizzle0(v, t.cols), t.cols);
            return Convert(v, t);
        }
        return Postfix(Primary());
    }
    Value Swizzle0(const Value& v, int n) {
        std::vector<int> picks;
        for (int i = 0; i < n; ++i) picks.push_back(i);
        return SwizzleList(v, picks);
    }

    static bool SwizzlePicks(const std::string& name, int size, std::vector<int>& picks) {
        if (name.empty() || name.size() > 4) return false;
        const char* sets[] = {"xyzw", "rgba"};
        for (const char* set : sets) {
            picks.clear();
            for (char ch : name) {
                const char* p = std::strchr(set, ch);
                if (!p || !ch) break;
                picks.push_back(int(p - set));
            }
            if (picks.size() == name.size()) {
                for (int p : picks)
                    if (p >= std::max(size, 1) && !(size == 1 && p == 0)) return false;
                return true;
            }
        }
        return false;
    }

    Value Postfix(Value v) {
        bool element = false;  // an array's element was taken
        for (;;) {
            if (Accept(".")) {
                std::string member = Name();
                if (v.kind == Value::Kind::kStruct) {
                    const StructDef& s = structs_[size_t(v.structIndex)];
                    size_t i = 0;
                    while (i < s.fields.size() && s.fields[i].name != member) ++i;
                    if (i == s.fields.size())
                        Fail(kErrorUndeclared, "'" + member + "': not a member of '" + s.name + "'");
                    Value f = v.fields[i];
                    v = std::move(f);
                    continue;
                }
                std::vector<int> picks;
                if (!v.IsVector() || !SwizzlePicks(member, v.size, picks))
                    Fail(kErrorSyntax, "'" + member + "': invalid subscript");
                if (v.kind == Value::Kind::kNone) v = Value::Splat(0, v.size);
                v = SwizzleList(v, picks);
                continue;
            }
            if (Accept("[")) {
                Value index = Expression();
                Expect("]");
                if ((v.kind == Value::Kind::kReg || v.kind == Value::Kind::kMatrix) &&
                    v.reg.kind == RegKind::kUniform && globals_[size_t(v.reg.global)].elements && !element) {
                    v = ArrayElement(v, v.reg.global, index);
                    element = true;
                    continue;
                }
                if (v.kind == Value::Kind::kMatrix && index.kind == Value::Kind::kConst && v.byRows) {
                    int row = int(index.c[0]);
                    if (row < 0 || row >= v.rows) Fail(kErrorTypeMismatch, "matrix row out of bounds");
                    v = MatrixLine(v, row, v.cols);
                    continue;
                }
                if (v.IsVector() && index.kind == Value::Kind::kConst) {
                    int i = int(index.c[0]);
                    if (i < 0 || i >= v.size) Fail(kErrorTypeMismatch, "index out of bounds");
                    v = Swizzle(v, {i});
                    continue;
                }
                Fail(kErrorNotSupported, "this value cannot be indexed");
            }
            return v;
        }
    }

    float Number() {
        const std::string& s = T().text;
        bool hex = s.size() > 1 && (s[1] == 'x' || s[1] == 'X');
        float f = hex ? float(std::strtoul(s.c_str(), nullptr, 16)) : std::strtof(s.c_str(), nullptr);
        ++pos_;
        return f;
    }

    Value* FindLocal(const std::string& name) {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            auto found = scope->find(name);
            if (found != scope->end()) return &found->second;
        }
        return nullptr;
    }
    int FindGlobal(const std::string& name) const {
        for (size_t i = 0; i < globals_.size(); ++i)
            if (globals_[i].name == name) return int(i);
        return -1;
    }
    const Function* FindFunction(const std::string& name) const {
        for (const Function& f : functions_)
            if (f.name == name) return &f;
        return nullptr;
    }

    Value Primary() {
        if (T().kind == Tok::Kind::kNumber) return Value::Const({Number()});
        if (Accept("(")) {
            Value v = Expression();
            Expect(")");
            return v;
        }
        if (T().kind != Tok::Kind::kName) Unexpected();
        const int line = T().line;
        std::string name = Name();
        if (name == "true" || name == "false") {
            Value v = Value::Const({name == "true" ? 1.f : 0.f});
            v.boolean = true;
            return v;
        }
        Type t;
        if (Is("(") && TypeNamed(name, t)) return Construct(t);
        if (Is("(")) {
            if (const Function* f = FindFunction(name)) return Call(*f);
            return Intrinsic(name, line);
        }
        if (Value* local = FindLocal(name)) return *local;
        int g = FindGlobal(name);
        if (g >= 0) return GlobalValue(g);
        throw CompileFailure{line, kErrorUndeclared, "'" + name + "': undeclared identifier"};
    }

    std::vector<Value> Arguments() {
        Expect("(");
        std::vector<Value> args;
        while (!Accept(")")) {
            args.push_back(Expression());
            if (!Is(")")) Expect(",");
        }
        return args;
    }

    Value Construct(const Type& t) {
        const int line = T().line;
        std::vector<Value> args = Arguments();
        if (t.base != Type::Base::kFloat || t.Matrix())
            throw CompileFailure{line, kErrorNotSupported, "only scalars and vectors can be constructed"};
        const int n = t.cols;
        if (args.size() == 1 && args[0].IsVector() && (args[0].size == 1 || args[0].size >= n))
            return Resize(args[0].size > n ? Swizzle0(args[0], n) : args[0], n);
        int total = 0;
        bool constant = true;
        for (const Value& a : args) {
            if (!a.IsVector()) throw CompileFailure{line, kErrorTypeMismatch, "a constructor takes numbers"};
            total += a.size;
            constant &= a.kind == Value::Kind::kConst;
        }
        if (total != n)
            throw CompileFailure{line, kErrorTypeMismatch,
                                 "wrong number of values for a " + std::to_string(n) + "-component constructor"};
        if (constant) {
            Value r = Value::Splat(0, n);
            int k = 0;
            for (const Value& a : args)
                for (int i = 0; i < a.size; ++i) r.c[size_t(k++)] = a.c[size_t(i)];
            return r;
        }
        // Constants gathered into one literal, the other pieces written in turn.
        Value t0 = NewTemp(n);
        Value gathered = Value::Splat(0, 1);
        std::vector<int> constants;
        int k = 0;
        for (const Value& a : args) {
            for (int i = 0; i < a.size && a.kind == Value::Kind::kConst; ++i) {
                gathered.c[constants.size()] = a.c[size_t(i)];
                constants.push_back(k + i);
            }
            k += a.size;
        }
        if (!constants.empty()) {
            gathered.size = int(constants.size());
            WriteMasked(t0, constants, gathered);
        }
        k = 0;
        for (const Value& a : args) {
            if (a.kind != Value::Kind::kConst) {
                std::vector<int> comps;
                for (int i = 0; i < a.size; ++i) comps.push_back(k + i);
                WriteMasked(t0, comps, a);
            }
            k += a.size;
        }
        return t0;
    }

    // Writes value elements into components `comps` of temp t.
    void WriteMasked(const Value& t, const std::vector<int>& comps, const Value& value) {
        int at[4] = {-1, -1, -1, -1};
        bool used[4] = {};
        for (size_t i = 0; i < comps.size(); ++i) {
            int c = t.comp[size_t(comps[i])];
            at[c] = int(std::min(i, size_t(value.size - 1)));
            used[c] = true;
        }
        Emit("mov", TempName(t) + Mask(used), {Source(value, at)});
    }

    // --- intrinsics -----------------------------------------------------------------------------
    void Need(const std::vector<Value>& args, size_t n, const std::string& name, int line) {
        if (args.size() != n)
            throw CompileFailure{line, kErrorTypeMismatch,
                                 "'" + name + "': no overload takes " + std::to_string(args.size()) + " arguments"};
        for (const Value& a : args)
            if (!a.IsVector() && name.compare(0, 3, "tex") != 0 && name != "mul")
                throw CompileFailure{line, kErrorTypeMismatch, "'" + name + "': the arguments must be numbers"};
    }

    Value Intrinsic(const std::string& name, int line) {
        std::vector<Value> a = Arguments();
        auto need = [&](size_t n) { Need(a, n, name, line); };
        if (name == "mul") {
            need(2);
            if (a[0].kind == Value::Kind::kMatrix && a[1].IsVector()) return MulMatrix(a[0], a[1], false);
            if (a[1].kind == Value::Kind::kMatrix && a[0].IsVector()) return MulMatrix(a[1], a[0], true);
            if (a[0].IsVector() && a[1].IsVector()) {
                if (a[0].size > 1 && a[1].size > 1) return Dot(a[0], a[1], Width(a[0], a[1]));
                return Mul(a[0], a[1]);
            }
            throw CompileFailure{line, kErrorNotSupported, "mul of two matrices is not supported"};
        }
        if (name == "dot") return need(2), Dot(a[0], a[1], Width(a[0], a[1]));
        if (name == "cross") {
            need(2);
            Value x = Resize(a[0], 3), y = Resize(a[1], 3);
            Value p = Mul(Swizzle(x, {1, 2, 0}), Swizzle(y, {2, 0, 1}));
            return Mad(Neg(Swizzle(x, {2, 0, 1})), Swizzle(y, {1, 2, 0}), p);
        }
        if (name == "normalize") return need(1), Mul(a[0], Rsq(Dot(a[0], a[0], a[0].size)));
        if (name == "length") return need(1), Rcp(Rsq(Dot(a[0], a[0], a[0].size)));
        if (name == "distance") {
            need(2);
            Value d = Sub(a[0], a[1]);
            return Rcp(Rsq(Dot(d, d, d.size)));
        }
        if (name == "saturate") return need(1), Saturate(a[0]);
        if (name == "clamp") return need(3), Min(Max(a[0], a[1]), a[2]);
        if (name == "min") return need(2), Min(a[0], a[1]);
        if (name == "max") return need(2), Max(a[0], a[1]);
        if (name == "abs") return need(1), Abs(a[0]);
        if (name == "rsqrt") return need(1), Rsq(a[0]);
        if (name == "sqrt") return need(1), Rcp(Rsq(a[0]));
        if (name == "rcp") return need(1), Rcp(a[0]);
        if (name == "exp2") return need(1), Exp2(a[0]);
        if (name == "log2") return need(1), Log2(a[0]);
        if (name == "exp") return need(1), Exp2(Mul(a[0], Value::Const({1.44269504f})));
        if (name == "log") return need(1), Mul(Log2(a[0]), Value::Const({0.69314718f}));
        if (name == "pow") {
            need(2);
            const int n = Width(a[0], a[1]);
            if (major_ >= 2 || (a[0].kind == Value::Kind::kConst && a[1].kind == Value::Kind::kConst))
                return PerComponent("pow", n, {&a[0], &a[1]},
                                    [](float x, float y) { return std::pow(std::fabs(x), y); });
            return Exp2(Mul(a[1], Log2(Resize(a[0], n))));
        }
        if (name == "lerp") {
            need(3);
            const int n = std::max(Width(a[0], a[1]), a[2].size == 1 ? 1 : a[2].size);
            if (!vertex_ && !(a[0].kind == Value::Kind::kConst && a[1].kind == Value::Kind::kConst &&
                              a[2].kind == Value::Kind::kConst))
                return Map("lrp", n, {&a[2], &a[1], &a[0]}, nullptr);
            return Mad(a[2], Sub(a[1], a[0]), Resize(a[0], n));
        }
        if (name == "reflect") {
            need(2);
            Value d = Dot(a[1], a[0], Width(a[0], a[1]));
            return Sub(a[0], Mul(Mul(d, Value::Const({2})), a[1]));
        }
        if (name == "frac") return need(1), Frac(a[0]);
        if (name == "floor") return need(1), Sub(a[0], Frac(a[0]));
        if (name == "step") return need(2), NotLess(a[1], a[0]);
        if (name == "smoothstep") {
            need(3);
            Value range = Sub(a[1], a[0]);
            Value t = Saturate(Mul(Sub(a[2], a[0]), range.kind == Value::Kind::kConst
                                                        ? Apply("/", Value::Const({1}), range)
                                                        : Rcp(range)));
            return Mul(Mul(t, t), Sub(Value::Const({3}), Mul(Value::Const({2}), t)));
        }
        if (name == "sin" || name == "cos") {
            need(1);
            const bool sine = name == "sin";
            if (a[0].kind == Value::Kind::kConst) {
                Value r = a[0];
                for (float& f : r.c) f = sine ? std::sin(f) : std::cos(f);
                return r;
            }
            if (major_ < 2)
                throw CompileFailure{line, kErrorIntrinsic, "'" + name + "': vs_1_1 has no instruction for it"};
            Value t = NewTemp(a[0].size);
            for (int i = 0; i < a[0].size; ++i) {
                Value sc = NewTemp(2);
                const int pick[4] = {i, -1, -1, -1};
                // The 2.0 form names the two series constants the instruction works with.
                const int whole[4] = {0, 1, 2, 3};
                Value series1 = Literal(
                    Value::Const({-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f}));
                Value series2 = Literal(Value::Const({-0.020833334f, -0.125f, 1.f, 0.5f}));
                Emit("sincos", TempName(sc) + (sine ? ".y" : ".x"),
                     {Source(a[0], pick), Source(series1, whole), Source(series2, whole)});
                std::vector<int> comp{i};
                WriteMasked(t, comp, Swizzle(sc, {sine ? 1 : 0}));
            }
            return t;
        }
        if (name == "D3DCOLORtoUBYTE4") {
            need(1);
            return Mul(Swizzle(Resize(a[0], 4), {2, 1, 0, 3}), Value::Const({255.001953f}));
        }
        static const std::pair<const char*, int> lookups[] = {
            {"tex2D", 2}, {"texCUBE", 3}, {"tex3D", 4}, {"tex2Dproj", 2}, {"tex1D", 2}};
        for (const auto& [n, dim] : lookups) {
            if (name != n) continue;
            need(2);
            if (vertex_)
                throw CompileFailure{line, kErrorIntrinsic, "'" + name + "': vertex shaders cannot sample textures"};
            if (a[0].kind != Value::Kind::kSampler)
                throw CompileFailure{line, kErrorTypeMismatch, "'" + name + "': the first argument must be a sampler"};
            Global& g = globals_[size_t(a[0].reg.global)];
            if (g.type.samplerDim == 0) g.type.samplerDim = dim;
            if (g.type.samplerDim != dim)
                throw CompileFailure{line, kErrorTypeMismatch, "'" + g.name + "' is sampled as two kinds of texture"};
            const bool project = name == "tex2Dproj";
            const int size = project ? 4 : dim == 2 ? 2 : 3;
            Value uv = a[1];
            if (name == "tex1D") uv = Resize(uv, 1);
            if (!uv.IsVector()) throw CompileFailure{line, kErrorTypeMismatch, "texture coordinates must be numbers"};
            bool plain = uv.kind == Value::Kind::kReg && !uv.neg &&
                         (uv.reg.kind == RegKind::kTemp || uv.reg.kind == RegKind::kTexcoord);
            for (int i = 0; i < uv.size && plain; ++i) plain = uv.comp[size_t(i)] == i;
            if (uv.size < size) {
                if (uv.size != 1)
                    throw CompileFailure{line, kErrorTypeMismatch,
                                         "'" + name + "' needs " + std::to_string(size) + " coordinates"};
                uv = Resize(uv, size);
                plain = false;
            }
            if (!plain) uv = Copy(uv);
            Value t = NewTemp(4);
            Src s;
            s.reg.kind = RegKind::kUniform;
            s.reg.global = a[0].reg.global;
            const int at[4] = {0, 1, 2, 3};
            Emit(project ? "texldp" : "texld", TempName(t), {Source(uv, at), s}, true);
            return t;
        }
        throw CompileFailure{line, kErrorUndeclared, "'" + name + "': undeclared identifier"};
    }

    // --- calls ----------------------------------------------------------------------------------
    Value Call(const Function& f) {
        const int line = T().line;
        if (++callDepth_ > kMaxHlslCallDepth)
            throw CompileFailure{line, kErrorTooLarge, "'" + f.name + "': calls are nested too deeply (recursion?)"};
        Expect("(");
        Scope scope;
        struct Back {
            std::string param;
            size_t argument;  // token of the argument
        };
        std::vector<Back> writeBack;
        for (size_t i = 0; i < f.params.size(); ++i) {
            const Param& p = f.params[i];
            if (i) Expect(",");
            if (p.qualifier == Qualifier::kOut || p.qualifier == Qualifier::kInOut) {
                writeBack.push_back({p.name, pos_});
                LValue target = ReadLValue();
                Value start = p.qualifier == Qualifier::kInOut ? Convert(Read(target), p.type) : Unset(p.type);
                scope[p.name] = start;
            } else {
                scope[p.name] = Convert(Expression(), p.type);
            }
        }
        if (!Accept(")")) throw CompileFailure{T().line, kErrorTypeMismatch, "'" + f.name + "': too many arguments"};
        const size_t after = pos_;
        Value result = Inline(f, std::move(scope));
        // Out parameters are written back to their arguments.
        for (const Back& b : writeBack) {
            Value v = lastScope_[b.param];
            pos_ = b.argument;
            LValue target = ReadLValue();
            Assign(target, v);
        }
        pos_ = after;
        lastScope_.clear();  // its temporaries are free again
        --callDepth_;
        return result;
    }

    Value Unset(const Type& t) {
        Value v;
        if (t.base == Type::Base::kStruct) {
            v.kind = Value::Kind::kStruct;
            v.structIndex = t.structIndex;
            for (const Field& f : structs_[size_t(t.structIndex)].fields) {
                Value field;
                field.size = f.type.cols;
                v.fields.push_back(field);
            }
            return v;
        }
        v.size = t.cols;
        return v;
    }

    // Runs a function's body with its parameters bound; its result.
    Value Inline(const Function& f, Scope scope) {
        std::vector<Scope> savedScopes = std::move(scopes_);
        const size_t savedPos = pos_;
        const bool savedReturned = returned_;
        const int savedFlatten = flatten_;
        Value savedResult = std::move(result_);
        scopes_.clear();
        scopes_.push_back(std::move(scope));
        returned_ = false;
        flatten_ = 0;
        result_ = Value{};
        pos_ = f.body;
        Block();
        if (f.result.base != Type::Base::kVoid) {
            if (!returned_)
                throw CompileFailure{T().line, kErrorSyntax, "'" + f.name + "': not all paths return a value"};
            result_ = Convert(result_, f.result);
        }
        Value result = std::move(result_);
        lastScope_ = std::move(scopes_.front());
        scopes_ = std::move(savedScopes);
        pos_ = savedPos;
        returned_ = savedReturned;
        flatten_ = savedFlatten;
        result_ = std::move(savedResult);
        return result;
    }

    // --- statements -------------------------------------------------------------------------
    struct LValue {
        Value* root = nullptr;
        std::vector<size_t> fields;
        std::vector<int> picks;  // a swizzle, empty for the whole
        std::string name;
    };

    LValue ReadLValue() {
        LValue l;
        l.name = Name();
        l.root = FindLocal(l.name);
        if (!l.root) {
            if (FindGlobal(l.name) >= 0) Fail(kErrorTypeMismatch, "'" + l.name + "': uniforms cannot be written");
            Fail(kErrorUndeclared, "'" + l.name + "': undeclared identifier");
        }
        Value* at = l.root;
        while (Accept(".")) {
            std::string member = Name();
            if (at->kind == Value::Kind::kStruct) {
                const StructDef& s = structs_[size_t(at->structIndex)];
                size_t i = 0;
                while (i < s.fields.size() && s.fields[i].name != member) ++i;
                if (i == s.fields.size()) Fail(kErrorUndeclared, "'" + member + "': not a member of '" + s.name + "'");
                l.fields.push_back(i);
                at = &at->fields[i];
                continue;
            }
            if (!at->IsVector() || !SwizzlePicks(member, at->size, l.picks))
                Fail(kErrorSyntax, "'" + member + "': invalid subscript");
            for (size_t i = 0; i < l.picks.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (l.picks[i] == l.picks[j])
                        Fail(kErrorSyntax, "'" + member + "': a write mask names a component twice");
            break;
        }
        return l;
    }

    Value* Target(const LValue& l) {
        Value* at = l.root;
        for (size_t i : l.fields) at = &at->fields[i];
        return at;
    }

    Value Read(const LValue& l) {
        Value v = *Target(l);
        if (!l.picks.empty()) {
            if (v.kind == Value::Kind::kNone) v = Value::Splat(0, v.size);
            v = SwizzleList(v, l.picks);
        }
        return v;
    }

    void Assign(const LValue& l, const Value& value) {
        Value* target = Target(l);
        if (l.picks.empty()) {
            if (target->kind == Value::Kind::kStruct || value.kind == Value::Kind::kStruct) {
                if (target->kind != Value::Kind::kStruct || value.kind != Value::Kind::kStruct ||
                    target->structIndex != value.structIndex)
                    Fail(kErrorTypeMismatch, "'" + l.name + "': cannot assign a value of another type");
                *target = value;
                return;
            }
            if (target->kind == Value::Kind::kMatrix || value.kind == Value::Kind::kMatrix ||
                target->kind == Value::Kind::kSampler) {
                if (target->kind != value.kind) Fail(kErrorTypeMismatch, "'" + l.name + "': cannot assign this value");
                *target = value;
                return;
            }
            *target = Resize(value, target->size);
            return;
        }
        if (!target->IsVector()) Fail(kErrorTypeMismatch, "'" + l.name + "': cannot take a write mask");
        Value v = Resize(value, int(l.picks.size()));
        // Written in place only into a temp nothing else reads.
        const bool own = target->kind == Value::Kind::kReg && target->reg.kind == RegKind::kTemp && !target->neg &&
                         target->hold.use_count() == 1 && target->size <= 4 && Identity(*target);
        if (!own) {
            Value fresh = NewTemp(target->size);
            if (target->kind != Value::Kind::kNone) {
                std::vector<int> all;
                for (int i = 0; i < target->size; ++i) all.push_back(i);
                bool written[4] = {};
                for (int p : l.picks) written[p] = true;
                std::vector<int> keep;
                for (int i : all)
                    if (!written[i]) keep.push_back(i);
                if (!keep.empty()) WriteMasked(fresh, keep, SwizzleList(*target, keep));
            }
            *target = fresh;
        }
        target->boolean = false;
        WriteMasked(*target, l.picks, v);
    }
    static bool Identity(const Value& v) {
        for (int i = 0; i < v.size; ++i)
            if (v.comp[size_t(i)] != i) return false;
        return true;
    }

    void Block() {
        Expect("{");
        scopes_.emplace_back();
        if (scopes_.size() > size_t(kMaxHlslNesting)) Fail(kErrorTooLarge, "blocks are nested too deeply");
        while (!Accept("}")) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (returned_) SkipStatement();
            else Statement();
        }
        scopes_.pop_back();
    }

    // Passes over a statement without making code.
    void SkipStatement() {
        if (Is("{")) return SkipGroup("{", "}");
        if (Accept("if")) {
            SkipGroup("(", ")");
            SkipStatement();
            if (Accept("else")) SkipStatement();
            return;
        }
        if (Accept("for") || Accept("while")) {
            SkipGroup("(", ")");
            return SkipStatement();
        }
        while (!Accept(";")) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (Is("(")) SkipGroup("(", ")");
            else if (Is("{")) SkipGroup("{", "}");
            else ++pos_;
        }
    }

    bool StartsDeclaration() const {
        size_t k = 0;
        while (T(k).kind == Tok::Kind::kName && IsQualifier(T(k).text)) ++k;
        Type t;
        return T(k).kind == Tok::Kind::kName && TypeNamed(T(k).text, t) && T(k + 1).kind == Tok::Kind::kName;
    }

    void Statement() {
        if (++depth_ > kMaxHlslNesting) Fail(kErrorTooLarge, "statements are nested too deeply");
        if (Is("{")) Block();
        else if (Accept(";")) {
        } else if (Is("if")) If();
        else if (Is("for")) For();
        else if (Accept("return")) {
            if (flatten_ > 0) Fail(kErrorNotSupported, "a return inside a branch or loop is not supported");
            if (!Is(";")) result_ = Expression();
            returned_ = true;
            Expect(";");
        } else if (Is("while") || Is("do") || Is("switch") || Is("break") || Is("continue") || Is("discard")) {
            Fail(kErrorNotSupported, "'" + T().text + "' is not supported");
        } else if (StartsDeclaration()) {
            Declaration();
            Expect(";");
        } else {
            Simple();
            Expect(";");
        }
        --depth_;
    }

    void Declaration() {
        while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) ++pos_;
        Type t;
        TypeNamed(Name(), t);
        do {
            const std::string name = Name();
            if (Is("[")) Fail(kErrorNotSupported, "local arrays are not supported");
            Semantic();
            Value v = Unset(t);
            if (t.Matrix() || t.base == Type::Base::kSampler) {
                Expect("=");
                v = Convert(Expression(), t);
            } else if (Accept("=")) {
                v = Convert(Expression(), t);
            } else if (t.base != Type::Base::kFloat && t.base != Type::Base::kStruct) {
                Fail(kErrorTypeMismatch, "'" + name + "': a local of this type is not supported");
            }
            scopes_.back()[name] = v;
        } while (Accept(","));
    }

    // An assignment, increment or call whose value is dropped.
    void Simple() {
        if (Is("++") || Is("--")) {
            const bool up = T().text == "++";
            ++pos_;
            LValue l = ReadLValue();
            Assign(l, Add(Read(l), Value::Const({up ? 1.f : -1.f})));
            return;
        }
        if (T().kind == Tok::Kind::kName && FindLocal(T().text)) {
            const size_t start = pos_;
            LValue l = ReadLValue();
            static const char* ops[] = {"=", "+=", "-=", "*=", "/="};
            for (const char* op : ops)
                if (Accept(op)) {
                    Value rhs = Expression();
                    if (op[0] != '=') rhs = Apply(std::string(1, op[0]), Read(l), rhs);
                    Assign(l, rhs);
                    return;
                }
            if (Is("++") || Is("--")) {
                const bool up = T().text == "++";
                ++pos_;
                Assign(l, Add(Read(l), Value::Const({up ? 1.f : -1.f})));
                return;
            }
            pos_ = start;
        }
        Expression();
    }

    // Runs a statement as one branch of a flattened if: the scopes as they were before are
    // the branch's start, and what it changes is returned.
    std::vector<Scope> Branch(const std::vector<Scope>& start) {
        scopes_ = start;
        ++flatten_;
        Statement();
        --flatten_;
        std::vector<Scope> after = std::move(scopes_);
        return after;
    }

    void If() {
        Expect("if");
        Expect("(");
        Value c = Expression();
        Expect(")");
        if (!c.IsVector()) Fail(kErrorTypeMismatch, "a condition must be a number");
        c = Resize(c, 1);
        if (c.kind == Value::Kind::kConst) {
            if (c.c[0] != 0) {
                Statement();
                if (Accept("else")) SkipStatement();
            } else {
                SkipStatement();
                if (Accept("else")) Statement();
            }
            return;
        }
        c = Truth(c);
        const std::vector<Scope> before = scopes_;
        std::vector<Scope> then = Branch(before);
        std::vector<Scope> otherwise = before;
        if (Accept("else")) otherwise = Branch(before);
        scopes_ = before;
        for (size_t s = 0; s < scopes_.size(); ++s)
            for (auto& [name, value] : scopes_[s]) {
                const Value& a = then[s][name];
                const Value& b = otherwise[s][name];
                value = SameValue(a, b) ? a : Select(c, a, b);
            }
    }

    void For() {
        Expect("for");
        Expect("(");
        scopes_.emplace_back();
        if (StartsDeclaration()) Declaration();
        else if (!Is(";")) Simple();
        Expect(";");
        const size_t condition = pos_;
        int turns = 0;
        for (;;) {
            pos_ = condition;
            Value c = Is(";") ? Value::Const({1}) : Expression();
            if (c.kind != Value::Kind::kConst || !c.IsVector())
                Fail(kErrorNotSupported, "a loop must have bounds known when compiling (it is unrolled)");
            Expect(";");
            const size_t step = pos_;
            SkipGroupTo(")");
            const size_t body = pos_;
            if (c.c[0] == 0) {
                SkipStatement();
                break;
            }
            if (++turns > kMaxUnrolledIterations)
                Fail(kErrorTooLarge, "a loop runs more than " + std::to_string(kMaxUnrolledIterations) + " times");
            ++flatten_;
            Statement();
            --flatten_;
            pos_ = step;
            if (!Is(")")) Simple();
            Expect(")");
            pos_ = body;
        }
        scopes_.pop_back();
    }

    // Up to and past the `)` closing the for header.
    void SkipGroupTo(const char* close) {
        while (!Is(close)) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (Is("(")) SkipGroup("(", ")");
            else ++pos_;
        }
        ++pos_;
    }

    // --- the entry ----------------------------------------------------------------------------
    struct SemanticName {
        std::string usage;
        int index = 0;
    };
    static SemanticName Split(const std::string& text) {
        SemanticName s;
        size_t digits = text.find_first_of("0123456789");
        s.usage = text.substr(0, digits);
        for (char& ch : s.usage) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (digits != std::string::npos) s.index = std::atoi(text.c_str() + digits);
        return s;
    }

    Value Input(const std::string& semanticText, const Type& type, int line) {
        if (type.base != Type::Base::kFloat || type.Matrix())
            throw CompileFailure{line, kErrorSemantic, "an input must be a scalar or vector"};
        if (semanticText.empty()) throw CompileFailure{line, kErrorSemantic, "an input has no semantic"};
        SemanticName s = Split(semanticText);
        Value v;
        v.kind = Value::Kind::kReg;
        v.size = type.cols;
        if (vertex_) {
            static const char* usages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD",
                                           "TANGENT",  "BINORMAL",    "COLOR",        "FOG",    "DEPTH"};
            static const char* asmNames[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord",
                                             "tangent",  "binormal",    "color",        "fog",    "depth"};
            for (size_t u = 0; u < std::size(usages); ++u) {
                if (s.usage != usages[u]) continue;
                const std::string key = s.usage + std::to_string(s.index);
                for (const auto& [name, number] : inputs_)
                    if (name == key) {
                        v.reg = Reg{RegKind::kInput, number, -1, nullptr};
                        return v;
                    }
                if (inputs_.size() >= 16) throw CompileFailure{line, kErrorSemantic, "too many inputs"};
                const int number = int(inputs_.size());
                inputs_.push_back({key, number});
                declarations_ += "dcl_" + std::string(asmNames[u]) + (s.index ? std::to_string(s.index) : "") + " v" +
                                 std::to_string(number) + "\n";
                v.reg = Reg{RegKind::kInput, number, -1, nullptr};
                return v;
            }
            throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not a vertex input semantic"};
        }
        if (s.usage == "COLOR" && s.index < 2) {
            v.reg = Reg{RegKind::kInput, s.index, -1, nullptr};
            std::string d = "dcl v" + std::to_string(s.index) + "\n";
            if (declarations_.find(d) == std::string::npos) declarations_ += d;
            return v;
        }
        if (s.usage == "TEXCOORD" && s.index < 8) {
            v.reg = Reg{RegKind::kTexcoord, s.index, -1, nullptr};
            std::string d = "dcl t" + std::to_string(s.index) + "\n";
            if (declarations_.find(d) == std::string::npos) declarations_ += d;
            return v;
        }
        throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not a pixel input semantic of " + Target()};
    }

    void Output(const std::string& semanticText, const Value& value, int line) {
        if (semanticText.empty()) throw CompileFailure{line, kErrorSemantic, "an output has no semantic"};
        if (value.kind == Value::Kind::kNone) return;
        SemanticName s = Split(semanticText);
        std::string reg;
        int size = 4;
        if (vertex_) {
            if (s.usage == "POSITION" && s.index == 0) reg = "oPos";
            else if (s.usage == "COLOR" && s.index < 2) reg = "oD" + std::to_string(s.index);
            else if (s.usage == "TEXCOORD" && s.index < 8) reg = "oT" + std::to_string(s.index);
            else if (s.usage == "FOG") reg = "oFog", size = 1;
            else if (s.usage == "PSIZE") reg = "oPts", size = 1;
        } else {
            if (s.usage == "COLOR" && s.index < 4) reg = "oC" + std::to_string(s.index);
            else if (s.usage == "DEPTH") reg = "oDepth", size = 1;
        }
        if (reg.empty())
            throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not an output semantic of " + Target()};
        for (const std::string& w : written_)
            if (w == reg) throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "' is written twice"};
        written_.push_back(reg);
        if (!value.IsVector()) throw CompileFailure{line, kErrorSemantic, "an output must be a scalar or vector"};
        // Pixel colours are written whole; vertex outputs as far as the value goes.
        const int n = !vertex_ && size == 4 ? 4 : std::min(size, value.size);
        const int at[4] = {0, n > 1 ? 1 : -1, n > 2 ? 2 : -1, n > 3 ? 3 : -1};
        bool used[4] = {true, n > 1, n > 2, n > 3};
        Emit("mov", reg + (size == 1 ? std::string(".x") : Mask(used)), {Source(value, at)});
    }

    Value EntryParameter(const Param& p, int line) {
        if (p.type.base == Type::Base::kStruct) {
            Value v;
            v.kind = Value::Kind::kStruct;
            v.structIndex = p.type.structIndex;
            for (const Field& f : structs_[size_t(p.type.structIndex)].fields)
                v.fields.push_back(Input(f.semantic, f.type, line));
            return v;
        }
        return Input(p.semantic, p.type, line);
    }

    void WriteOutputs(const Value& v, const Type& type, const std::string& semantic, int line) {
        if (type.base == Type::Base::kStruct) {
            const StructDef& s = structs_[size_t(type.structIndex)];
            for (size_t i = 0; i < s.fields.size(); ++i) Output(s.fields[i].semantic, v.fields[i], line);
            return;
        }
        Output(semantic, v, line);
    }

    void Entry(const Function& f, const std::vector<std::string>& arguments) {
        Scope scope;
        size_t argument = 0;
        for (const Param& p : f.params) {
            if (p.qualifier == Qualifier::kUniform) {
                if (argument >= arguments.size()) {
                    // An unbound uniform parameter reads a global of its name when one exists.
                    throw CompileFailure{f.line, kErrorTypeMismatch,
                                         "'" + p.name + "': the compile statement gives no value for this uniform"};
                }
                // The argument's tokens follow the source's, so globals' initializers stay in reach.
                std::vector<Tok> saved = toks_;
                const size_t savedPos = pos_;
                std::vector<Tok> lexed = Lex(arguments[argument++], 0);
                toks_.pop_back();
                pos_ = toks_.size();
                toks_.insert(toks_.end(), lexed.begin(), lexed.end());
                Value v = Convert(Expression(), p.type);
                if (T().kind != Tok::Kind::kEnd) Unexpected();
                toks_ = std::move(saved);
                pos_ = savedPos;
                scope[p.name] = v;
                continue;
            }
            if (p.qualifier == Qualifier::kOut) scope[p.name] = Unset(p.type);
            else scope[p.name] = EntryParameter(p, f.line);
        }
        if (argument < arguments.size())
            throw CompileFailure{f.line, kErrorTypeMismatch,
                                 "'" + f.name + "': the compile statement gives too many values"};
        Value result = Inline(f, std::move(scope));
        if (f.result.base != Type::Base::kVoid) WriteOutputs(result, f.result, f.semantic, f.line);
        for (const Param& p : f.params)
            if (p.qualifier == Qualifier::kOut || p.qualifier == Qualifier::kInOut)
                WriteOutputs(lastScope_[p.name], p.type, p.semantic, f.line);
        if (vertex_ && std::find(written_.begin(), written_.end(), "oPos") == written_.end())
            throw CompileFailure{f.line, kErrorSemantic, "'" + f.name + "': the vertex shader must write POSITION"};
        if (!vertex_ && std::find(written_.begin(), written_.end(), "oC0") == written_.end())
            throw CompileFailure{f.line, kErrorSemantic, "'" + f.name + "': the pixel shader must write COLOR0"};
    }

    // Places the registers and writes the assembly.
    HlslShader Finish() {
        HlslShader out;
        int next = 0, sampler = 0;
        for (Global& g : globals_) {
            if (!g.used) continue;
            if (g.type.base == Type::Base::kSampler) {
                g.reg = sampler++;
                out.bindings.push_back({g.name, true, unsigned(g.reg), 1});
                static const char* kinds[] = {"2d", "2d", "2d", "cube", "volume"};
                declarations_ += std::string("dcl_") + kinds[g.type.samplerDim] + " s" + std::to_string(g.reg) + "\n";
                continue;
            }
            g.reg = next;
            const int count = g.Lines() * int(std::max(1u, g.elements));
            next += count;
            out.bindings.push_back({g.name, false, unsigned(g.reg), unsigned(count)});
        }
        const int literalBase = next;
        const int constLimit = vertex_ ? (major_ == 1 ? 96 : 256) : (major_ == 2 ? 32 : 224);
        if (literalBase + int(literals_.size()) > constLimit)
            throw CompileFailure{0, kErrorTooManyConstants,
                                 "the shader needs more than " + std::to_string(constLimit) + " constant registers"};
        std::string text = (major_ == 3 ? std::string(vertex_ ? "vs_2_0" : "ps_2_0") : Target()) + "\n";
        text += declarations_;
        auto number = [](float f) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
            return std::string(buffer);
        };
        for (size_t r = 0; r < literals_.size(); ++r) {
            text += "def c" + std::to_string(literalBase + int(r));
            for (int c = 0; c < 4; ++c) text += ", " + number(literals_[r][size_t(c)]);
            text += "\n";
        }
        for (const Ins& in : code_) {
            text += in.op + " " + in.dest;
            for (const Src& s : in.sources) {
                text += ", ";
                if (s.neg) text += "-";
                switch (s.reg.kind) {
                    case RegKind::kTemp: text += "r" + std::to_string(s.reg.number); break;
                    case RegKind::kInput: text += "v" + std::to_string(s.reg.number); break;
                    case RegKind::kTexcoord: text += "t" + std::to_string(s.reg.number); break;
                    case RegKind::kLiteral: text += "c" + std::to_string(literalBase + s.reg.number); break;
                    case RegKind::kUniform: {
                        const Global& g = globals_[size_t(s.reg.global)];
                        if (g.type.base == Type::Base::kSampler) text += "s" + std::to_string(g.reg);
                        else if (s.relative) text += "c[a0.x + " + std::to_string(g.reg + s.reg.number) + "]";
                        else text += "c" + std::to_string(g.reg + s.reg.number);
                        break;
                    }
                }
                text += s.swizzle;
            }
            text += "\n";
        }
        out.assembly = text;
        vantor::platform::ComRef<ID3DXBuffer> code, messages;
        if (FAILED(
                D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, code.Put(), messages.Put())) ||
            !code) {
            std::string why = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
            throw CompileFailure{0, kErrorShader,
                                 "the compiled shader does not assemble: " + why.substr(0, why.find('\n'))};
        }
        const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
        out.code.assign(words, words + code->GetBufferSize() / 4);
        return out;
    }

    // The temp pool outlives every value that holds one of its registers.
    std::array<bool, kMaxHlslTemps> tempUsed_{};
    std::vector<Tok> toks_;
    size_t pos_ = 0;
    bool vertex_ = true;
    int major_ = 2, minor_ = 0;
    std::vector<StructDef> structs_;
    std::vector<Global> globals_;
    std::vector<Function> functions_;
    std::vector<std::array<float, 4>> literals_;
    std::vector<int> literalUsed_;
    std::vector<Ins> code_;
    std::string declarations_;
    std::vector<std::pair<std::string, int>> inputs_;
    std::vector<std::string> written_;
    int depth_ = 0, callDepth_ = 0, staticDepth_ = 0, flatten_ = 0;
    int arithmeticSlots_ = 0, textureSlots_ = 0;
    bool returned_ = false;
    Value result_;
    Scope lastScope_;
    std::vector<Scope> scopes_;
};

TempHold::~TempHold() { owner->FreeTemp(number); }

}  // namespace

bool CompileHlsl(const std::string& file, const std::string& source, const std::string& entry,
                 const std::string& target, const std::vector<std::string>& arguments, int line, HlslShader& out,
                 std::string& errors) {
    vantor::platform::ByteReader reader(source.data(), source.size());
    if (!reader.CheckCount(source.size(), kMaxEffectSourceBytes)) {
        errors += file + "(1): error X" + std::to_string(kErrorTooLarge) + ": the source is too large\n";
        return false;
    }
    std::string text = reader.Text(source.size());
    if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
    try {
        Compiler compiler(target);
        out = compiler.Run(text, entry, arguments);
        return true;
    } catch (const CompileFailure& f) {
        errors += file + "(" + std::to_string(f.line > 0 ? f.line : std::max(line, 1)) + "): error X" +
                  std::to_string(f.code) + ": " + f.message + "\n";
        return false;
    }
}

}  // namespace vantor::d3dxeffect
