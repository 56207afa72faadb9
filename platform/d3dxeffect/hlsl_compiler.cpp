// The HLSL compiler: a lexer over the bounded reader's text, a reading of the top-level
// declarations, then code made straight from the entry's tokens. Calls are inlined by reading
// the callee's body again, loops unrolled by reading theirs once a turn (or, bounded by a
// uniform, made once inside `rep`), and an `if` on a value known only when drawing runs both
// branches and selects each variable they change.
// Values are constants (folded), registers with a swizzle, structs, matrices or samplers;
// temporaries are shared and copied before a write while another value still reads them.
#include "platform/d3dxeffect/hlsl_compiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "platform/base/byte_reader.h"
#include "platform/d3d9/shader_tokens.h"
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
    static const char* pairs[] = {
        "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "++", "--", "<<", ">>", "%="};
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
    int samplerDim = 0;    // 2 (2D), 3 (cube), 4 (volume), 0 from use
    int elements = 0;      // of an array (a local or a static global)
    bool integer = false;  // int, uint, dword: a conversion to it truncates towards zero
    bool Matrix() const { return base == Base::kFloat && rows > 1; }
};

struct Field {
    std::string name, semantic;
    Type type;
    bool rowMajor = false;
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
    bool rowMajor = false, isStatic = false, isConst = false;
    size_t initializer = 0;  // token after `=`, 0 when none
    int line = 0;
    bool used = false;
    int reg = 0;
    int structLines = 0;  // of a struct: its members' registers
    // Registers one element takes: a matrix one per column (per row when row_major), a struct
    // its members' in turn.
    int Lines() const { return structLines ? structLines : type.Matrix() ? (rowMajor ? type.rows : type.cols) : 1; }
};

// --- values ---------------------------------------------------------------------------------
class Compiler;

// A value's hold on its temp: while another value holds it too, a write goes to a copy.
struct TempHold {
    int number;
};

struct Value;

enum class RegKind { kTemp, kInput, kTexcoord, kUniform, kLiteral, kMisc };  // kMisc: vPos (0), vFace (1)

struct Reg {
    RegKind kind = RegKind::kTemp;
    int number = 0;  // of a temp, input or literal; the register offset of a uniform
    int global = -1;
    std::shared_ptr<const Value> index;  // a uniform read at a0.x + number (the index counts registers)
    bool wholeArray = false;             // a uniform array itself, not one of its elements
};

struct Value {
    // kMatrix: a uniform's registers, or (with fields) a matrix made in the shader, one field
    // a row. kArray: elements in fields. kList: the scalars of an initialiser list.
    enum class Kind { kNone, kConst, kReg, kStruct, kMatrix, kSampler, kArray, kList };
    Kind kind = Kind::kNone;
    int size = 1;
    std::array<float, 4> c{};
    Reg reg;
    std::shared_ptr<TempHold> hold;
    std::array<uint8_t, 4> comp{0, 1, 2, 3};
    bool neg = false;
    bool boolean = false;  // holds only 0 or 1
    bool integer = false;  // a register known to hold whole numbers
    bool intVar = false;   // of a variable: an int one, which truncates what is assigned to it
    int structIndex = -1;
    std::vector<Value> fields;
    int rows = 0, cols = 0;  // of a matrix (its lines are reg.number on)
    int stride = 0;          // of an array of a uniform (reg.global): the registers of one element
    bool byRows = false;
    std::string unreadable;  // the semantic of an input the stage cannot read (POSITION in a pixel shader)
    bool Local() const { return kind == Kind::kMatrix && !fields.empty(); }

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
        case Value::Kind::kArray:
        case Value::Kind::kList:
            if (a.fields.size() != b.fields.size()) return false;
            for (size_t i = 0; i < a.fields.size(); ++i)
                if (!SameValue(a.fields[i], b.fields[i])) return false;
            return true;
        default:
            if (a.Local() || b.Local()) {
                if (a.fields.size() != b.fields.size()) return false;
                for (size_t i = 0; i < a.fields.size(); ++i)
                    if (!SameValue(a.fields[i], b.fields[i])) return false;
                return a.rows == b.rows && a.cols == b.cols;
            }
            return a.reg.global == b.reg.global && a.reg.number == b.reg.number && a.reg.index == b.reg.index &&
                   a.rows == b.rows && a.cols == b.cols && a.byRows == b.byRows;
    }
}

// A source operand as written at the end, when the uniform and literal registers are placed.
struct Src {
    Reg reg;
    std::string swizzle;  // "" or ".xyzw"-style
    bool neg = false;
    bool relative = false;  // read at a0.x + the register
    bool byLoop = false;    // at aL + the register instead
};

struct Ins {
    std::string op, dest;
    std::vector<Src> sources;
    bool texture = false;
    int line = 0;  // of the source it was made from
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
        name_ = t;
        major_ = t[3] - '0';
        // vs_2_a, ps_2_a and ps_2_b are the 2.0 model with more room (the stream's 2.x version).
        extended_ = t[5] == 'a' || (t[5] == 'b' && !vertex_);
        minor_ = extended_ ? 0 : t[5] - '0';
        const int v = major_ * 10 + minor_;
        const bool known = vertex_ ? (v == 11 || v == 20 || v == 30)
                                   : (v == 11 || v == 12 || v == 13 || v == 14 || v == 20 || v == 30);
        if (!known || (extended_ && major_ != 2))
            throw CompileFailure{0, kErrorNoTarget, "'" + target + "': unknown target"};
        // The ps_1_x targets are compiled into ps_2_0 streams, which the device runs alike.
        if (!vertex_ && major_ == 1) major_ = 2, minor_ = 0, pixel1x_ = true;
    }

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
    // A warning at the current line, once for each line (an inlined or unrolled body repeats).
    void Warn(int code, const std::string& message) {
        for (const CompileFailure& w : warnings_)
            if (w.line == T().line && w.code == code && w.message == message) return;
        warnings_.push_back({T().line, code, message});
    }

public:
    const std::vector<CompileFailure>& Warnings() const { return warnings_; }

private:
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
        for (const auto& [alias, type] : aliases_)
            if (alias == name) return out = type, true;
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
        // Object types in any case, as the reference compiler takes them (Texture, Sampler2D).
        for (const auto& [n, dim] : samplers)
            if (SameName(name, n)) return out = Type{Type::Base::kSampler, 1, 1, -1, dim}, true;
        static const char* others[] = {"texture",     "texture1D", "texture2D",   "texture3D",
                                       "textureCUBE", "string",    "pixelshader", "vertexshader"};
        for (const char* n : others)
            if (SameName(name, n)) return out = Type{Type::Base::kOther, 1, 1, -1, 0}, true;
        static const char* scalars[] = {"float", "half", "double", "int", "uint", "bool", "dword", "DWORD", "BOOL"};
        for (const char* s : scalars) {
            size_t n = std::strlen(s);
            if (name.compare(0, n, s) != 0) continue;
            std::string rest = name.substr(n);
            auto digit = [](char ch) { return ch >= '1' && ch <= '4'; };
            const bool integer = !std::strcmp(s, "int") || !std::strcmp(s, "uint") || !std::strcmp(s, "dword") ||
                                 !std::strcmp(s, "DWORD");
            if (rest.empty()) out = Type{Type::Base::kFloat, 1, 1, -1, 0};
            else if (rest.size() == 1 && digit(rest[0])) out = Type{Type::Base::kFloat, 1, rest[0] - '0', -1, 0};
            else if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
                out = Type{Type::Base::kFloat, rest[0] - '0', rest[2] - '0', -1, 0};
                if (out.rows == 1) out = Type{Type::Base::kFloat, 1, out.cols, -1, 0};
            } else {
                continue;
            }
            out.integer = integer && !out.Matrix();
            return true;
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
                ReadTypedef();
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

    // `typedef [const] type name, name2;`: other names of a type (a struct's among them).
    void ReadTypedef() {
        while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) ++pos_;
        Type type;
        const std::string typeName = Name();
        if (!TypeNamed(typeName, type)) Fail(kErrorUndeclared, "'" + typeName + "': unrecognized type");
        do {
            const std::string name = Name();
            Type named = type;
            ArraySuffix(named, name);  // `typedef float3 Kernel[9];`
            Type known;
            if (TypeNamed(name, known)) Fail(kErrorRedefinition, "'" + name + "': redefinition");
            aliases_.push_back({name, named});
        } while (Accept(","));
        Expect(";");
    }

    // `[size]` after a name declared of `type`, which may already be an array (a typedef's).
    void ArraySuffix(Type& type, const std::string& name) {
        if (!Accept("[")) return;
        if (type.elements) Fail(kErrorNotSupported, "'" + name + "': arrays of arrays are not supported");
        type.elements = int(ArraySize());
        Expect("]");
    }

    // The constant registers a uniform of type t takes: a matrix one per column (per row when
    // row_major), a struct its members' in turn, anything else one; so many for each element.
    // The values a variable of type t holds, counted up to past kMaxHlslParts.
    size_t Parts(const Type& t) const {
        size_t one = 1;
        if (t.base == Type::Base::kStruct) {
            one = 0;
            for (const Field& f : structs_[size_t(t.structIndex)].fields)
                one = std::min(one + Parts(f.type), kMaxHlslParts + 1);
        } else if (t.Matrix()) {
            one = size_t(t.rows) + 1;
        }
        return std::min(one * size_t(std::max(1, t.elements)), kMaxHlslParts + 1);
    }
    void CheckParts(const Type& t, const std::string& name, int line = 0) const {
        if (Parts(t) > kMaxHlslParts)
            throw CompileFailure{line ? line : T().line, kErrorTooLarge, "'" + name + "' holds too many values"};
    }

    int Lines(const Type& t, bool rowMajor) const {
        int one = 1;
        if (t.base == Type::Base::kStruct) {
            one = 0;
            for (const Field& f : structs_[size_t(t.structIndex)].fields) one += Lines(f.type, f.rowMajor);
        } else if (t.Matrix()) {
            one = rowMajor ? t.rows : t.cols;
        }
        return one * std::max(1, t.elements);
    }

    void ReadStruct() {
        Expect("struct");
        const int line = T().line;
        StructDef s;
        s.name = Name();
        Expect("{");
        while (!Accept("}")) {
            bool rowMajor = false;
            while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) rowMajor |= toks_[pos_++].text == "row_major";
            Type type;
            std::string typeName = Name();
            // Members are numbers, structs declared before, or samplers (for locals and
            // parameters; a struct uniform cannot hold one).
            if (!TypeNamed(typeName, type) || type.base == Type::Base::kOther || type.base == Type::Base::kVoid)
                Fail(kErrorUndeclared, "'" + typeName + "': unrecognized member type");
            do {
                Field f;
                f.type = type;
                f.rowMajor = rowMajor;
                f.name = Name();
                ArraySuffix(f.type, f.name);
                f.semantic = Semantic();
                s.fields.push_back(f);
            } while (Accept(","));
            Expect(";");
        }
        Accept(";");
        const std::string name = s.name;
        structs_.push_back(std::move(s));
        CheckParts(Type{Type::Base::kStruct, 1, 1, int(structs_.size() - 1), 0}, name, line);
    }

    void ReadDeclaration() {
        bool rowMajor = false, isStatic = false, isConst = false;
        while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) {
            rowMajor |= T().text == "row_major";
            isStatic |= T().text == "static";
            isConst |= T().text == "const";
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
            g.isConst = isConst;
            g.line = line;
            Type whole = type;
            ArraySuffix(whole, g.name);
            // A global's elements are its own count; its type is one element's.
            g.elements = unsigned(whole.elements);
            g.type.elements = 0;
            if (type.base == Type::Base::kStruct) g.structLines = Lines(g.type, false);
            CheckParts(whole, g.name);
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

    // An array's size: a constant expression (a number, static constants and arithmetic).
    unsigned ArraySize() {
        Value n = Expression();
        if (n.kind != Value::Kind::kConst || n.c[0] != std::floor(n.c[0]))
            Fail(kErrorTypeMismatch, "an array size must be a whole constant");
        if (n.c[0] < 1 || n.c[0] > float(kMaxArrayElements)) Fail(kErrorTooLarge, "a bad array size");
        return unsigned(n.c[0]);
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
            ArraySuffix(p.type, p.name);
            CheckParts(p.type, p.name);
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
    // A temp of its own for each value made; the registers are placed when the code is kept.
    Value NewTemp(int size) {
        Value v;
        v.kind = Value::Kind::kReg;
        v.size = size;
        v.reg.kind = RegKind::kTemp;
        v.reg.number = temps_++;
        v.hold = std::make_shared<TempHold>(TempHold{v.reg.number});
        return v;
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
        product_ = Product{};
        // a0.x holds one index at a time: each source read at an index of its own but the last
        // is moved into a temp first.
        std::vector<Value> moved;
        for (size_t k = 0; k < sources.size(); ++k) {
            Src& s = sources[k];
            if (!s.reg.index || !vertex_) continue;
            bool later = false;
            for (size_t j = k + 1; j < sources.size(); ++j) later |= bool(sources[j].reg.index);
            if (!later) break;
            Value t = NewTemp(4);
            Src whole = s;
            whole.swizzle.clear();
            whole.neg = false;
            Emit("mov", TempName(t), {whole});
            s.reg = t.reg;
            moved.push_back(std::move(t));
        }
        for (Src& s : sources)
            if (s.reg.index) {
                if (!vertex_ && s.reg.index == counter_.address) {
                    s.reg.index.reset();
                    s.byLoop = s.relative = true;
                    continue;
                }
                if (!vertex_)
                    Fail(kErrorNotSupported,
                         "pixel shaders index uniforms only by the counter of the loop run when drawing around "
                         "the read (ps_3_0, read at aL)");
                const int at[4] = {0, -1, -1, -1};
                Src index = Source(*s.reg.index, at);
                const char* load = major_ >= 2 ? "mova" : "mov";
                code_.push_back(Ins{load, "a0.x", {index}, false, T().line});
                CountSlots(load, false);
                // The index's temp is free once the address is loaded.
                s.reg.index.reset();
                s.relative = true;
            }
        code_.push_back(Ins{op, dest, std::move(sources), texture, T().line});
        CountSlots(op, texture);
    }

    // The slots the device counts for the instruction, against the room of the stream's version.
    void CountSlots(const std::string& op, bool texture, int line = 0) {
        std::string base = op.substr(0, op.find('_'));
        if (base.compare(0, 5, "texld") == 0 && base != "texldl" && base != "texldd") base = "tex";
        const int opcode = vantor::d3d9::OpcodeByName(base);
        const int streamMajor = vertex_ && major_ == 1 ? 1 : major_ == 3 ? 3 : 2;
        const int streamMinor = vertex_ && major_ == 1 ? 1 : extended_ ? 1 : 0;
        const int slots = opcode < 0 ? 1
                                     : vantor::d3d9::InstructionSlots(uint16_t(opcode), vertex_,
                                                                      streamMajor * 10 + streamMinor);
        (texture ? textureSlots_ : arithmeticSlots_) += slots;
        const vantor::d3d9::ShaderSlotLimits limits = vantor::d3d9::SlotLimitsFor(vertex_, streamMajor, streamMinor);
        const int used = limits.apart ? (texture ? textureSlots_ : arithmeticSlots_) : textureSlots_ + arithmeticSlots_;
        const int most = limits.apart ? (texture ? limits.texture : limits.arithmetic) : limits.total;
        if (used > most * (kept_ ? 1 : kHlslMadeSlotsTimes))
            throw CompileFailure{line ? line : T().line, kErrorTooManyInstructions,
                                 "the shader uses more than " + std::to_string(most) +
                                     (limits.apart ? (texture ? " texture" : " arithmetic") : "") +
                                     " instruction slots, the most target " + Target() + " allows"};
    }

    std::string Target() const { return name_; }
    // The version the stream is written in: 1.1, 2.0 and 3.0 as they are, the 2_a and 2_b
    // targets 2.x (ps_1_x are 2.0 streams).
    std::string StreamVersion() const {
        if (vertex_ && major_ == 1) return "vs_1_1";
        if (major_ == 3) return vertex_ ? "vs_3_0" : "ps_3_0";
        return std::string(vertex_ ? "vs_2_" : "ps_2_") + (extended_ ? "x" : "0");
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
        // A product just made and read nowhere else, added to: one mad in its place, as the
        // reference compiler gives (ps_2_0's 64 slots hold what it compiles).
        auto zero = [](const Value& v) {
            if (v.kind != Value::Kind::kConst) return false;
            for (int i = 0; i < v.size; ++i)
                if (v.c[size_t(i)] != 0) return false;
            return true;
        };
        // Adding zero (a sum started at 0) makes nothing.
        if (zero(a) && b.kind == Value::Kind::kReg && (a.size == 1 || a.size == b.size)) return Resize(b, Width(a, b));
        if (zero(b) && a.kind == Value::Kind::kReg && (b.size == 1 || b.size == a.size)) return Resize(a, Width(a, b));
        for (const Value* x : {&a, &b})
            if (Fusable(*x)) {
                Product p = std::move(product_);
                product_ = Product{};
                const Value& other = x == &a ? b : a;
                int n = std::max(Width(p.a, p.b), other.size);
                if (p.a.size != 1 && p.b.size != 1) n = std::min(n, Width(p.a, p.b));
                if (n == Width(a, b)) {
                    code_.pop_back();
                    arithmeticSlots_ -= p.slots;
                    return Mad(p.a, p.b, other);
                }
                product_ = std::move(p);
            }
        return Map("add", Width(a, b), {&a, &b}, [](float x, float y, float) { return x + y; });
    }
    // Whether `x` is the product the last instruction made, held by no other value.
    bool Fusable(const Value& x) const {
        if (product_.temp < 0 || code_.size() != product_.at + 1 || code_.back().op != "mul") return false;
        if (x.kind != Value::Kind::kReg || x.reg.kind != RegKind::kTemp || x.reg.number != product_.temp) return false;
        if (x.neg || x.reg.index || !x.hold || x.hold.use_count() != 1 || x.size != Width(product_.a, product_.b))
            return false;
        for (int i = 0; i < x.size; ++i)
            if (x.comp[size_t(i)] != i) return false;
        return true;
    }
    Value Sub(const Value& a, const Value& b) { return Add(a, Neg(b)); }
    Value Mul(const Value& a, const Value& b) {
        if (a.kind == Value::Kind::kConst && a.size == 1 && a.c[0] == 1) return Resize(b, Width(a, b));
        if (b.kind == Value::Kind::kConst && b.size == 1 && b.c[0] == 1) return Resize(a, Width(a, b));
        const size_t before = code_.size();
        const int slots = arithmeticSlots_;
        Value r = Map("mul", Width(a, b), {&a, &b}, [](float x, float y, float) { return x * y; });
        if (code_.size() == before + 1 && r.kind == Value::Kind::kReg)
            product_ = Product{before, r.reg.number, arithmeticSlots_ - slots, a, b};
        return r;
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
        if (a.kind == Value::Kind::kMatrix || b.kind == Value::Kind::kMatrix) {
            if (a.kind != b.kind) Fail(kErrorTypeMismatch, "a matrix and a number cannot be chosen between");
            Value la = ToLocal(a), lb = ToLocal(b);
            for (size_t r = 0; r < la.fields.size() && r < lb.fields.size(); ++r)
                la.fields[r] = SameValue(la.fields[r], lb.fields[r]) ? la.fields[r]
                                                                     : Select(c, la.fields[r], lb.fields[r]);
            return la;
        }
        if (a.kind == Value::Kind::kArray && b.kind == Value::Kind::kArray && a.fields.size() == b.fields.size()) {
            Value r = a;
            for (size_t i = 0; i < a.fields.size(); ++i)
                r.fields[i] = SameValue(a.fields[i], b.fields[i]) ? a.fields[i] : Select(c, a.fields[i], b.fields[i]);
            return r;
        }
        if (!a.IsVector() || !b.IsVector()) Fail(kErrorNotSupported, "only numbers can be chosen by a condition");
        if (a.kind == Value::Kind::kNone) return b;
        if (b.kind == Value::Kind::kNone) return a;
        const int n = std::max({a.size, b.size, c.size});
        Value r;
        if (!vertex_) {
            Value nc = Neg(c);
            r = Map("cmp", n, {&nc, &b, &a}, nullptr);
        } else {
            Value d = Sub(Resize(a, n), Resize(b, n));
            r = Mad(c, d, Resize(b, n));
        }
        // Either side's value: whole when both are, and a variable's kind is kept.
        r.integer = IsWhole(a) && IsWhole(b) && r.kind == Value::Kind::kReg;
        r.intVar = a.intVar || b.intVar;
        return r;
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
            Type type = g.type;
            type.elements = int(g.elements);
            if (!g.initializer) return Filled(type, 0);  // statics start at zero
            if (++staticDepth_ > kMaxHlslCallDepth) Fail(kErrorTooLarge, "static initializers refer to each other");
            size_t saved = pos_;
            pos_ = g.initializer;
            Value v = Expression();
            pos_ = saved;
            --staticDepth_;
            return Convert(v, type);
        }
        if (g.type.base == Type::Base::kOther) Fail(kErrorTypeMismatch, "'" + g.name + "' cannot be read here");
        g.used = true;
        if (g.type.base == Type::Base::kStruct) {
            if (!g.elements) return StructUniform(index, g.type.structIndex, 0);
            // An array of structs: each element's members, element after element.
            Value a;
            a.kind = Value::Kind::kArray;
            a.reg.kind = RegKind::kUniform;
            a.reg.global = index;
            a.stride = g.Lines();
            for (unsigned e = 0; e < g.elements; ++e)
                a.fields.push_back(StructUniform(index, g.type.structIndex, int(e) * g.Lines()));
            return a;
        }
        Value v;
        v.reg.kind = RegKind::kUniform;
        v.reg.global = index;
        v.reg.wholeArray = g.elements > 0;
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

    // The members of struct uniform `global` (of struct `index`) whose registers start at
    // `at`, each on registers of its own, a member struct's in turn.
    Value StructUniform(int global, int index, int at) {
        Value s;
        s.kind = Value::Kind::kStruct;
        s.structIndex = index;
        for (const Field& f : structs_[size_t(index)].fields) {
            if (f.type.base == Type::Base::kSampler)
                Fail(kErrorTypeMismatch,
                     "'" + globals_[size_t(global)].name + "': a struct uniform cannot hold a sampler");
            Value m;
            m.reg.kind = RegKind::kUniform;
            m.reg.global = global;
            auto one = [&](int number) {
                if (f.type.base == Type::Base::kStruct) return StructUniform(global, f.type.structIndex, number);
                Value e = m;
                e.reg.number = number;
                if (f.type.Matrix()) {
                    e.kind = Value::Kind::kMatrix;
                    e.rows = f.type.rows;
                    e.cols = f.type.cols;
                    e.byRows = f.rowMajor;
                } else {
                    e.kind = Value::Kind::kReg;
                    e.size = f.type.cols;
                }
                return e;
            };
            const int lines = Lines(f.type, f.rowMajor);
            const int each = lines / std::max(1, f.type.elements);
            if (f.type.elements) {
                m.kind = Value::Kind::kArray;
                m.stride = each;
                for (int e = 0; e < f.type.elements; ++e) m.fields.push_back(one(at + e * each));
            } else {
                m = one(at);
            }
            at += lines;
            s.fields.push_back(std::move(m));
        }
        return s;
    }

    // Marks every register of a uniform element (a struct's members at every level) as read at
    // a0.x on.
    void Relative(Value& e, const std::shared_ptr<const Value>& relative) {
        if (e.kind == Value::Kind::kArray) Fail(kErrorNotSupported, "an array in an element picked when drawing");
        if (e.kind == Value::Kind::kStruct) {
            for (Value& m : e.fields) Relative(m, relative);
            return;
        }
        if (e.reg.index) Fail(kErrorNotSupported, "an array is indexed twice");
        e.reg.index = relative;
    }

    // Whether a pixel shader reads an element of a uniform array at `index` by compares: pixel
    // shaders have no a0, and aL only holds the counter of the loop being made.
    bool PickedInPixels(const Value& index) {
        return !vertex_ && !(counter_.address && SameValue(Resize(index, 1), counter_.value));
    }

    // An index known only when drawing, in registers: a0.x takes it times the element's.
    std::shared_ptr<const Value> RelativeIndex(const Value& index, int stride) {
        if (!index.IsVector()) Fail(kErrorTypeMismatch, "an index must be a number");
        // The counter of the loop being made, in a pixel shader: read at aL, which the loop
        // steps by the elements' registers (one stride for every array it indexes).
        if (counter_.address && SameValue(Resize(index, 1), counter_.value)) {
            if (counter_.stride && counter_.stride != stride)
                Fail(kErrorNotSupported, "a pixel shader's loop counter indexes arrays of two element sizes");
            counter_.stride = stride;
            return counter_.address;
        }
        Value scaled = stride == 1 ? Resize(index, 1) : Mul(Resize(index, 1), Value::Const({float(stride)}));
        return std::make_shared<const Value>(scaled);
    }

    // A constant index into `count` elements, rounded to the nearest or truncated. The range is
    // checked on the float: a huge or NaN constant must be refused, not converted.
    int ConstantIndex(const Value& index, size_t count, bool nearest, const char* message) {
        const float f = nearest ? std::floor(index.c[0] + 0.5f) : std::trunc(index.c[0]);
        if (!(f >= 0.0f) || f >= float(count)) Fail(kErrorTypeMismatch, message);
        return int(f);
    }

    // Element `index` of a uniform array.
    Value ArrayElement(const Value& array, int global, const Value& index) {
        const Global& g = globals_[size_t(global)];
        Value v = array;
        v.reg.wholeArray = false;
        const int stride = g.Lines();
        if (index.kind == Value::Kind::kConst) {
            int i = ConstantIndex(index, g.elements, true, "array index out of bounds");
            v.reg.number += i * stride;
            return v;
        }
        if (v.reg.index) Fail(kErrorNotSupported, "an array is indexed twice");
        if (PickedInPixels(index)) {
            std::vector<Value> elements;
            for (int e = 0; e < g.elements; ++e) {
                elements.push_back(v);
                elements.back().reg.number += e * stride;
            }
            return PickWhenDrawing(elements, index, true);
        }
        v.reg.index = RelativeIndex(index, stride);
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

    // mul(v, M) for a row vector and mul(M, v) for a column vector. A shorter vector reads the
    // matrix's first rows (columns): mul(float3, float4x4) leaves out the translation.
    Value MulMatrix(const Value& matrix, const Value& vec, bool vectorFirst) {
        Value m = matrix;
        int inner = vectorFirst ? m.rows : m.cols;
        if (vec.size > 1 && vec.size < inner) {
            (vectorFirst ? m.rows : m.cols) = vec.size;
            if (m.Local() && vectorFirst) m.fields.resize(size_t(vec.size));
            inner = vec.size;
        }
        const int outer = vectorFirst ? m.cols : m.rows;
        Value v = Resize(vec, inner);
        // Lines are the matrix's registers: columns unless row_major (rows of a local matrix).
        const bool dotLines = vectorFirst != m.byRows;
        if (dotLines) {
            if (inner < 3 || m.Local()) {
                std::vector<Value> parts;
                for (int j = 0; j < outer; ++j) parts.push_back(Dot(v, Line(m, j, inner), inner));
                return Assemble(parts, outer, T().line);
            }
            Value t = NewTemp(outer);
            for (int j = 0; j < outer; ++j) {
                const int at[4] = {0, 1, 2, inner > 3 ? 3 : -1};
                Value line = MatrixLine(m, j, inner);
                Emit(inner == 3 ? "dp3" : "dp4", TempName(t) + "." + kLetters[j], {Source(v, at), Source(line, at)});
            }
            return t;
        }
        Value sum = Mul(Swizzle(v, {0}), Line(m, 0, outer));
        for (int k = 1; k < inner; ++k) sum = Mad(Swizzle(v, {k}), Line(m, k, outer), sum);
        return Resize(sum, outer);
    }

    // --- conversion --------------------------------------------------------------------------
    Value Convert(const Value& given, const Type& t) {
        Value v = given;
        if (v.kind == Value::Kind::kList) {
            size_t at = 0;
            if (v.fields.size() == 1 && !t.elements && t.base == Type::Base::kFloat && !t.Matrix())
                return Resize(v.fields[0], t.cols);
            Value shaped = Shape(v.fields, t, at);
            if (at != v.fields.size()) Fail(kErrorTypeMismatch, "too many values in the initialiser");
            return shaped;
        }
        if (t.elements && (v.kind == Value::Kind::kReg || v.kind == Value::Kind::kMatrix) && v.reg.wholeArray) {
            // A uniform array as a whole (an argument): its elements in turn.
            Value a;
            a.kind = Value::Kind::kArray;
            const unsigned count = globals_[size_t(v.reg.global)].elements;
            for (unsigned i = 0; i < count && i <= unsigned(t.elements); ++i)
                a.fields.push_back(ArrayElement(v, v.reg.global, Value::Const({float(i)})));
            v = std::move(a);
        }
        if (t.elements) {
            if (v.kind != Value::Kind::kArray || v.fields.size() != size_t(t.elements))
                Fail(kErrorTypeMismatch, "cannot convert to an array of " + std::to_string(t.elements));
            Type element = t;
            element.elements = 0;
            for (Value& f : v.fields) f = Convert(f, element);
            return v;
        }
        switch (t.base) {
            case Type::Base::kStruct:
                if (v.kind == Value::Kind::kStruct && v.structIndex == t.structIndex) return v;
                if (v.kind == Value::Kind::kConst && v.size == 1) return Filled(t, v.c[0]);
                Fail(kErrorTypeMismatch, "cannot convert to '" + structs_[size_t(t.structIndex)].name + "'");
            case Type::Base::kFloat:
                if (t.Matrix()) {
                    if (v.kind == Value::Kind::kConst && v.size == 1) {
                        std::vector<Value> rows(size_t(t.rows), Value::Splat(v.c[0], t.cols));
                        return LocalMatrix(std::move(rows), t.rows, t.cols);
                    }
                    if (v.kind != Value::Kind::kMatrix || v.rows < t.rows || v.cols < t.cols)
                        Fail(kErrorTypeMismatch, "cannot convert to a matrix");
                    Value m = v;
                    m.rows = t.rows;
                    m.cols = t.cols;
                    if (m.Local()) {
                        m.fields.resize(size_t(t.rows));
                        for (Value& row : m.fields) row = Swizzle0(row, t.cols);
                    }
                    return m;
                }
                return t.integer ? ToInteger(Resize(v, t.cols)) : Resize(v, t.cols);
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

    // Precedence levels: || && | ^ & (== !=) (< > <= >=) (<< >>) (+ -) (* / %).
    Value Binary(int level) {
        if (level == 10) return Unary();
        Value a = Binary(level + 1);
        for (;;) {
            const std::string op = T().kind == Tok::Kind::kPunct ? T().text : "";
            static const char* const levels[10][5] = {
                {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
                {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
            bool found = false;
            for (const char* o : levels[level]) found |= o && op == o;
            if (!found) return a;
            ++pos_;
            Value b = Binary(level + 1);
            a = Apply(op, a, b);
        }
    }

    Value Apply(const std::string& op, const Value& a, const Value& b) {
        if ((a.kind == Value::Kind::kMatrix || b.kind == Value::Kind::kMatrix) &&
            (op == "+" || op == "-" || op == "*" || op == "/"))
            return MatrixApply(op, a, b);
        if (!a.IsVector() || !b.IsVector()) Fail(kErrorTypeMismatch, "'" + op + "' needs numbers");
        if (op == "+" || op == "-" || op == "*") {
            // Whole numbers stay whole: an int counter stepped needs no truncating.
            Value r = op == "+" ? Add(a, b) : op == "-" ? Sub(a, b) : Mul(a, b);
            if (r.kind == Value::Kind::kReg) r.integer = IsWhole(a) && IsWhole(b);
            return r;
        }
        if (op == "/") {
            if (b.kind == Value::Kind::kConst) {
                Value inv = b;
                for (float& f : inv.c) f = 1.f / f;
                return Mul(a, inv);
            }
            return Mul(a, Rcp(b));
        }
        if (op == "%") return Fmod(a, b);
        if (op == "|" || op == "^" || op == "&" || op == "<<" || op == ">>") return Bitwise(op, a, b);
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

    // Shader models 1 to 3 have no integer instructions: bitwise operators and shifts take
    // integers known when compiling (static constants, literals), component by component.
    Value Bitwise(const std::string& op, const Value& a, const Value& b) {
        if (a.kind != Value::Kind::kConst || b.kind != Value::Kind::kConst)
            Fail(kErrorNotSupported,
                 "'" + op + "' needs integers known when compiling: " + Target() + " has no integer instructions");
        Value r = Value::Splat(0, Width(a, b));
        for (int i = 0; i < r.size; ++i) {
            const float x = Element(a, i), y = Element(b, i);
            if (x != std::floor(x) || y != std::floor(y) || std::fabs(x) > 16777216.f || std::fabs(y) > 16777216.f)
                Fail(kErrorTypeMismatch, "'" + op + "' needs integers");
            const int32_t p = int32_t(x), q = int32_t(y);
            if ((op == "<<" || op == ">>") && (q < 0 || q > 31)) Fail(kErrorTypeMismatch, "a shift past 31 bits");
            const int32_t v = op == "|"    ? p | q
                              : op == "^"  ? p ^ q
                              : op == "&"  ? p & q
                              : op == "<<" ? int32_t(uint32_t(p) << q)
                                           : p >> q;
            r.c[size_t(i)] = float(v);
        }
        return r;
    }

    Value Unary() {
        // Prefix operators and casts nest as deeply as expressions do.
        Type cast;
        const bool prefixed = Is("~") || Is("-") || Is("+") || Is("!") ||
                              (Is("(") && T(1).kind == Tok::Kind::kName && (Is(")", 2) || Is("[", 2)) &&
                               TypeNamed(T(1).text, cast));
        if (!prefixed) return Postfix(Primary());
        if (++depth_ > kMaxHlslNesting) Fail(kErrorTooLarge, "the expression is nested too deeply");
        Value v = Prefixed();
        --depth_;
        return v;
    }
    Value Prefixed() {
        if (Accept("~")) {
            Value v = Unary();
            return Bitwise("^", v, Value::Splat(-1, v.IsVector() ? v.size : 1));
        }
        if (Accept("-")) return Neg(Unary());
        if (Accept("+")) return Unary();
        if (Accept("!")) {
            Value v = Truth(Unary());
            Value r = Sub(Value::Const({1}), v);
            r.boolean = true;
            return r;
        }
        // A cast: (type) value, (float[4]) vector.
        Type t;
        if (Is("(") && T(1).kind == Tok::Kind::kName && Is("[", 2) && TypeNamed(T(1).text, t)) {
            pos_ += 3;
            Value n = Expression();
            Expect("]");
            Expect(")");
            if (n.kind != Value::Kind::kConst || n.c[0] < 1 || n.c[0] > float(kMaxArrayElements))
                Fail(kErrorTypeMismatch, "an array size must be a constant");
            t.elements = int(n.c[0]);
            CheckParts(t, T(0).text);
            Value v = Unary();
            std::vector<Value> scalars;
            Flatten(v, scalars);
            size_t at = 0;
            Value shaped = Shape(scalars, t, at);
            return shaped;
        }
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
                    if (!f.unreadable.empty())
                        Fail(kErrorSemantic,
                             "'" + member + "': the " + f.unreadable + " input cannot be read by " + Target());
                    v = std::move(f);
                    continue;
                }
                if (v.kind == Value::Kind::kMatrix) {
                    v = MatrixMembers(v, member);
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
                if ((v.kind == Value::Kind::kReg || v.kind == Value::Kind::kMatrix) && v.reg.wholeArray) {
                    v = ArrayElement(v, v.reg.global, index);
                    continue;
                }
                if (v.kind == Value::Kind::kArray && v.reg.kind == RegKind::kUniform &&
                    index.kind != Value::Kind::kConst) {
                    // An element of a struct uniform array (or of a member array) picked when
                    // drawing: read relative to the first element's registers.
                    if (PickedInPixels(index)) {
                        v = PickWhenDrawing(v.fields, index, true);
                        continue;
                    }
                    Value e = v.fields[0];
                    Relative(e, RelativeIndex(index, v.stride));
                    v = std::move(e);
                    continue;
                }
                if (v.kind == Value::Kind::kArray && index.kind != Value::Kind::kConst) {
                    v = PickWhenDrawing(v.fields, index, true);
                    continue;
                }
                if (v.kind == Value::Kind::kArray) {
                    int i = ConstantIndex(index, v.fields.size(), true, "array index out of bounds");
                    Value e = v.fields[size_t(i)];
                    v = std::move(e);
                    continue;
                }
                if (v.kind == Value::Kind::kMatrix && index.kind == Value::Kind::kConst) {
                    int row = ConstantIndex(index, size_t(v.rows), false, "matrix row out of bounds");
                    v = Row(v, row);
                    continue;
                }
                if (v.IsVector() && index.kind == Value::Kind::kConst) {
                    int i = ConstantIndex(index, size_t(v.size), false, "index out of bounds");
                    v = Swizzle(v, {i});
                    continue;
                }
                if (v.kind == Value::Kind::kMatrix || v.IsVector()) {
                    v = PickWhenDrawing(Pickable(v), index, false);
                    continue;
                }
                Fail(kErrorNotSupported, "this value cannot be indexed");
            }
            return v;
        }
    }

    // What `[i]` picks from in a matrix (its rows) or a vector (its components).
    std::vector<Value> Pickable(const Value& v) {
        std::vector<Value> out;
        if (v.kind == Value::Kind::kMatrix)
            for (int r = 0; r < v.rows; ++r) out.push_back(Row(v, r));
        else
            for (int i = 0; i < v.size; ++i)
                out.push_back(v.kind == Value::Kind::kNone ? Value::Const({0}) : Swizzle(v, {i}));
        return out;
    }

    // The steps at which an index known only when drawing reaches element k: whether it is
    // at least k (an array's index rounded to the nearest, a row's or component's truncated).
    Value AtLeast(const Value& index, size_t k, bool nearest) {
        return NotLess(index, Value::Const({float(k) - (nearest ? 0.5f : 0.f)}));
    }

    // Element `index` of `elements`, the index known only when drawing: a select per element
    // past the first, so an index past either end gives the end's element.
    Value PickWhenDrawing(const std::vector<Value>& elements, const Value& index, bool nearest) {
        if (!index.IsVector()) Fail(kErrorTypeMismatch, "an index must be a number");
        if (elements.size() > kMaxHlslPickedElements)
            Fail(kErrorNotSupported, "an index known only when drawing picks from at most " +
                                         std::to_string(kMaxHlslPickedElements) + " elements, not " +
                                         std::to_string(elements.size()));
        const Value i = Resize(index, 1);
        Value r = elements[0];
        for (size_t k = 1; k < elements.size(); ++k)
            if (!SameValue(elements[k], r)) r = Select(AtLeast(i, k, nearest), elements[k], r);
        return r;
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
    // Of functions sharing a name, the one whose parameters fit the call (the `(` is current):
    // by the number of arguments, then by the sizes of the arguments that are plain names.
    const Function* ChooseFunction(const std::string& name) {
        std::vector<const Function*> candidates;
        for (const Function& f : functions_)
            if (f.name == name) candidates.push_back(&f);
        if (candidates.size() <= 1) return candidates.empty() ? nullptr : candidates[0];
        std::vector<int> sizes;  // 0 where not known from the tokens
        size_t k = pos_ + 1;
        int depth = 0, tokens = 0;
        std::string single;
        auto finish = [&] {
            int size = 0;
            if (tokens == 1 && !single.empty()) {
                if (const Value* local = FindLocal(single)) size = local->IsVector() ? local->size : 0;
                else if (int g = FindGlobal(single); g >= 0) size = globals_[size_t(g)].type.cols;
            } else if (tokens == 3 && !single.empty()) {
                size = int(single.size());  // name.swizzle
            }
            sizes.push_back(size);
        };
        if (!(toks_[std::min(k, toks_.size() - 1)].text == ")")) {
            for (; k < toks_.size() && toks_[k].kind != Tok::Kind::kEnd; ++k) {
                const std::string& text = toks_[k].text;
                if (text == "(" || text == "[" || text == "{") ++depth;
                if ((text == ")" || text == "]" || text == "}") && depth-- == 0) break;
                if (depth == 0 && text == ",") {
                    finish();
                    tokens = 0;
                    single.clear();
                    continue;
                }
                ++tokens;
                if (tokens == 1 && toks_[k].kind == Tok::Kind::kName) single = text;
                else if (tokens == 3 && toks_[k - 1].text == "." && toks_[k].kind == Tok::Kind::kName &&
                         toks_[k].text.size() <= 4)
                    single = text;
                else if (tokens > 1) single.clear();
            }
            finish();
        }
        const Function* best = nullptr;
        int bestScore = -1;
        for (const Function* f : candidates) {
            if (f->params.size() != sizes.size()) continue;
            int score = 0;
            for (size_t i = 0; i < sizes.size(); ++i)
                if (sizes[i] && f->params[i].type.base == Type::Base::kFloat && !f->params[i].type.Matrix())
                    score += sizes[i] == f->params[i].type.cols ? 2 : (sizes[i] > f->params[i].type.cols ? 0 : -8);
            if (score > bestScore) best = f, bestScore = score;
        }
        return best ? best : candidates[0];
    }

    const Function* FindFunction(const std::string& name) const {
        for (const Function& f : functions_)
            if (f.name == name) return &f;
        return nullptr;
    }

    Value Primary() {
        if (T().kind == Tok::Kind::kNumber) return Value::Const({Number()});
        if (Is("{")) return List();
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
            if (const Function* f = ChooseFunction(name)) return Call(*f);
            return Intrinsic(name, line);
        }
        if (Value* local = FindLocal(name)) {
            if (!local->unreadable.empty())
                Fail(kErrorSemantic,
                     "'" + name + "': the " + local->unreadable + " input cannot be read by " + Target());
            return *local;
        }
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
        Value v = Constructed(t);
        return t.integer ? ToInteger(v) : v;
    }
    Value Constructed(const Type& t) {
        const int line = T().line;
        std::vector<Value> args = Arguments();
        if (t.base != Type::Base::kFloat)
            throw CompileFailure{line, kErrorNotSupported, "only numbers, vectors and matrices can be constructed"};
        if (t.Matrix()) {
            // float4x4(row0, row1, row2, row3), or the sixteen numbers in turn.
            if (args.size() == 1 && args[0].kind == Value::Kind::kMatrix) return Convert(args[0], t);
            std::vector<Value> scalars;
            for (const Value& a : args) Flatten(a, scalars);
            if (scalars.size() != size_t(t.rows * t.cols))
                throw CompileFailure{line, kErrorTypeMismatch,
                                     "wrong number of values for a " + std::to_string(t.rows) + "x" +
                                         std::to_string(t.cols) + " matrix"};
            size_t at = 0;
            return Shape(scalars, t, at);
        }
        const int n = t.cols;
        if (args.size() == 1 && args[0].IsVector() && (args[0].size == 1 || args[0].size >= n))
            return Resize(args[0].size > n ? Swizzle0(args[0], n) : args[0], n);
        for (const Value& a : args)
            if (!a.IsVector()) throw CompileFailure{line, kErrorTypeMismatch, "a constructor takes numbers"};
        return Assemble(args, n, line);
    }

    // A vector of n components made of the pieces in turn.
    Value Assemble(const std::vector<Value>& args, int n, int line) {
        int total = 0;
        bool constant = true;
        for (const Value& a : args) {
            total += a.size;
            constant &= a.kind == Value::Kind::kConst || a.kind == Value::Kind::kNone;
        }
        if (total != n)
            throw CompileFailure{line, kErrorTypeMismatch,
                                 "wrong number of values for a " + std::to_string(n) + "-component constructor"};
        if (args.size() == 1) return args[0].kind == Value::Kind::kNone ? Value::Splat(0, n) : args[0];
        if (constant) {
            Value r = Value::Splat(0, n);
            int k = 0;
            for (const Value& a : args)
                for (int i = 0; i < a.size; ++i, ++k)
                    r.c[size_t(k)] = a.kind == Value::Kind::kConst ? a.c[size_t(i)] : 0;
            return r;
        }
        // Constants gathered into one literal, the other pieces written in turn.
        Value t0 = NewTemp(n);
        Value gathered = Value::Splat(0, 1);
        std::vector<int> constants;
        int k = 0;
        for (const Value& a : args) {
            for (int i = 0; i < a.size && (a.kind == Value::Kind::kConst || a.kind == Value::Kind::kNone); ++i) {
                gathered.c[constants.size()] = a.kind == Value::Kind::kConst ? a.c[size_t(i)] : 0;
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
            if (a.kind != Value::Kind::kConst && a.kind != Value::Kind::kNone) {
                std::vector<int> comps;
                for (int i = 0; i < a.size; ++i) comps.push_back(k + i);
                WriteMasked(t0, comps, a);
            }
            k += a.size;
        }
        return t0;
    }

    // --- matrices, arrays and initialiser lists ------------------------------------------------
    // The numbers of a value in turn: vectors by component, matrices by row, structs and
    // arrays by member.
    void Flatten(const Value& v, std::vector<Value>& out) {
        if (out.size() > size_t(kMaxHlslInitializerValues)) Fail(kErrorTooLarge, "an initialiser has too many values");
        switch (v.kind) {
            case Value::Kind::kConst:
            case Value::Kind::kReg:
            case Value::Kind::kNone:
                for (int i = 0; i < v.size; ++i)
                    out.push_back(v.kind == Value::Kind::kNone ? Value::Splat(0, 1) : Swizzle(v, {i}));
                return;
            case Value::Kind::kMatrix:
                for (int r = 0; r < v.rows; ++r) Flatten(Row(v, r), out);
                return;
            case Value::Kind::kStruct:
            case Value::Kind::kArray:
            case Value::Kind::kList:
                for (const Value& f : v.fields) Flatten(f, out);
                return;
            default: Fail(kErrorTypeMismatch, "a sampler cannot be a number");
        }
    }

    // A value of type t (an array when t.elements) from numbers in turn, from `at` on.
    Value Shape(const std::vector<Value>& scalars, const Type& t, size_t& at) {
        auto take = [&](int n) {
            if (at + size_t(n) > scalars.size()) Fail(kErrorTypeMismatch, "too few values in the initialiser");
            std::vector<Value> parts(scalars.begin() + long(at), scalars.begin() + long(at) + n);
            at += size_t(n);
            return Assemble(parts, n, T().line);
        };
        if (t.elements) {
            Value a;
            a.kind = Value::Kind::kArray;
            Type element = t;
            element.elements = 0;
            for (int i = 0; i < t.elements; ++i) a.fields.push_back(Shape(scalars, element, at));
            return a;
        }
        switch (t.base) {
            case Type::Base::kStruct: {
                Value v;
                v.kind = Value::Kind::kStruct;
                v.structIndex = t.structIndex;
                for (const Field& f : structs_[size_t(t.structIndex)].fields)
                    v.fields.push_back(Shape(scalars, f.type, at));
                return v;
            }
            case Type::Base::kFloat:
                if (t.Matrix()) {
                    std::vector<Value> rows;
                    for (int r = 0; r < t.rows; ++r) rows.push_back(take(t.cols));
                    return LocalMatrix(std::move(rows), t.rows, t.cols);
                }
                return take(t.cols);
            default: Fail(kErrorTypeMismatch, "a value of this type cannot be initialised");
        }
    }

    static Value LocalMatrix(std::vector<Value> rows, int r, int c) {
        Value m;
        m.kind = Value::Kind::kMatrix;
        m.rows = r;
        m.cols = c;
        m.byRows = true;
        m.fields = std::move(rows);
        return m;
    }

    // Line k of a matrix value, `size` components of it: a register of its uniform, or a row of
    // a matrix made in the shader.
    Value Line(const Value& m, int k, int size) {
        if (m.Local()) return Swizzle0(m.fields[size_t(k)], size);
        return MatrixLine(m, k, size);
    }
    // Elements of a matrix named as members: `_m01` (from 0) or `_12` (from 1), up to four
    // in a row (`_41_42_43`).
    Value MatrixMembers(const Value& m, const std::string& member) {
        std::vector<Value> parts;
        size_t at = 0;
        while (at < member.size()) {
            const bool zero = member.compare(at, 2, "_m") == 0;
            const size_t digits = at + (zero ? 2 : 1);
            if (member[at] != '_' || digits + 2 > member.size() || parts.size() == 4 ||
                !std::isdigit(static_cast<unsigned char>(member[digits])) ||
                !std::isdigit(static_cast<unsigned char>(member[digits + 1])))
                Fail(kErrorSyntax, "'" + member + "': invalid subscript");
            const int r = member[digits] - '0' - (zero ? 0 : 1), c = member[digits + 1] - '0' - (zero ? 0 : 1);
            if (r < 0 || c < 0 || r >= m.rows || c >= m.cols) Fail(kErrorSyntax, "'" + member + "': invalid subscript");
            parts.push_back(Swizzle(Row(m, r), {c}));
            at = digits + 2;
        }
        if (parts.empty()) Fail(kErrorSyntax, "'" + member + "': invalid subscript");
        return parts.size() == 1 ? parts[0] : Assemble(parts, int(parts.size()), T().line);
    }
    Value Row(const Value& m, int i) {
        if (m.byRows) return Line(m, i, m.cols);
        std::vector<Value> parts;
        for (int c = 0; c < m.cols; ++c) parts.push_back(Swizzle(Line(m, c, m.rows), {i}));
        return Assemble(parts, m.cols, T().line);
    }
    Value Column(const Value& m, int j) {
        if (!m.byRows) return Line(m, j, m.rows);
        std::vector<Value> parts;
        for (int r = 0; r < m.rows; ++r) parts.push_back(Swizzle(Line(m, r, m.cols), {j}));
        return Assemble(parts, m.rows, T().line);
    }
    Value ToLocal(const Value& m) {
        if (m.Local()) return m;
        std::vector<Value> rows;
        for (int r = 0; r < m.rows; ++r) rows.push_back(Row(m, r));
        return LocalMatrix(std::move(rows), m.rows, m.cols);
    }
    Value Transpose(const Value& m) {
        if (!m.Local()) {
            // A uniform's registers read the other way.
            Value t = m;
            t.byRows = !m.byRows;
            std::swap(t.rows, t.cols);
            return t;
        }
        std::vector<Value> rows;
        for (int c = 0; c < m.cols; ++c) rows.push_back(Column(m, c));
        return LocalMatrix(std::move(rows), m.cols, m.rows);
    }
    Value MulMatrices(const Value& a, const Value& b) {
        const int inner = std::min(a.cols, b.rows);
        Value right = b;
        right.rows = inner;
        if (right.Local()) right.fields.resize(size_t(inner));
        std::vector<Value> rows;
        for (int r = 0; r < a.rows; ++r) rows.push_back(MulMatrix(right, Swizzle0(Row(a, r), inner), true));
        return LocalMatrix(std::move(rows), a.rows, b.cols);
    }
    Value Determinant(const Value& m) {
        if (m.rows != m.cols) Fail(kErrorTypeMismatch, "'determinant' needs a square matrix");
        std::vector<Value> e;
        Flatten(m, e);
        const int n = m.rows;
        std::function<Value(std::vector<int>, int)> minor = [&](std::vector<int> columns, int row) -> Value {
            if (columns.size() == 1) return e[size_t(row * n + columns[0])];
            Value sum = Value::Const({0});
            for (size_t k = 0; k < columns.size(); ++k) {
                std::vector<int> rest = columns;
                rest.erase(rest.begin() + long(k));
                Value term = Mul(e[size_t(row * n + columns[k])], minor(rest, row + 1));
                sum = k % 2 ? Sub(sum, term) : Add(sum, term);
            }
            return sum;
        };
        std::vector<int> all;
        for (int i = 0; i < n; ++i) all.push_back(i);
        return minor(all, 0);
    }
    // An operator between matrices, or a matrix and a number: row by row. Matrices of two sizes
    // are both cut to the rows and columns they share, with a warning, as the reference
    // compiler does.
    Value MatrixApply(const std::string& op, const Value& a, const Value& b) {
        if (a.kind == Value::Kind::kMatrix && b.kind == Value::Kind::kMatrix &&
            (a.rows != b.rows || a.cols != b.cols)) {
            const Type common{Type::Base::kFloat, std::min(a.rows, b.rows), std::min(a.cols, b.cols), -1, 0};
            Warn(kWarningTruncation, "implicit truncation of a matrix type");
            return MatrixApply(op, Convert(a, common), Convert(b, common));
        }
        const Value& shape = a.kind == Value::Kind::kMatrix ? a : b;
        Value la = a.kind == Value::Kind::kMatrix ? ToLocal(a) : a;
        Value lb = b.kind == Value::Kind::kMatrix ? ToLocal(b) : b;
        std::vector<Value> rows;
        for (int r = 0; r < shape.rows; ++r)
            rows.push_back(Apply(op, la.kind == Value::Kind::kMatrix ? la.fields[size_t(r)] : la,
                                 lb.kind == Value::Kind::kMatrix ? lb.fields[size_t(r)] : lb));
        return LocalMatrix(std::move(rows), shape.rows, shape.cols);
    }

    // { ... } as scalars.
    Value List() {
        Expect("{");
        Value list;
        list.kind = Value::Kind::kList;
        while (!Accept("}")) {
            Value item = Is("{") ? List() : Expression();
            Flatten(item, list.fields);
            if (!Is("}")) Expect(",");
        }
        return list;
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

    // --- helpers of the intrinsics ----------------------------------------------------------------
    Value Floor(const Value& a) { return Sub(a, Frac(a)); }
    Value Sign(const Value& a) {
        Value z = Value::Const({0});
        return Sub(Less(z, a), Less(a, z));
    }
    // Towards zero: the floor of the size, with the sign put back.
    Value Trunc(const Value& a) {
        Value size = Abs(a);
        return Mul(Floor(size), Sign(a));
    }
    bool IsWhole(const Value& v) const {
        if (v.kind == Value::Kind::kNone) return true;
        if (v.kind == Value::Kind::kReg) return v.integer;
        if (v.kind != Value::Kind::kConst) return false;
        for (int i = 0; i < v.size; ++i)
            if (!std::isfinite(v.c[size_t(i)]) || v.c[size_t(i)] != std::trunc(v.c[size_t(i)])) return false;
        return true;
    }
    // A number converted to int: truncated towards zero, unless known whole already.
    Value ToInteger(const Value& v) {
        if (!v.IsVector() || IsWhole(v)) return v;
        Value r = Trunc(v);
        r.integer = r.kind == Value::Kind::kReg;
        return r;
    }
    // Marks the int variables among a variable of type t (its elements and members too).
    void MarkInteger(Value& v, const Type& t) {
        if (t.elements && v.kind == Value::Kind::kArray) {
            Type element = t;
            element.elements = 0;
            for (Value& e : v.fields) MarkInteger(e, element);
            return;
        }
        if (t.base == Type::Base::kStruct && v.kind == Value::Kind::kStruct) {
            const StructDef& s = structs_[size_t(t.structIndex)];
            for (size_t i = 0; i < s.fields.size() && i < v.fields.size(); ++i)
                MarkInteger(v.fields[i], s.fields[i].type);
            return;
        }
        if (v.IsVector()) v.intVar = t.integer;
    }
    // a - b * trunc(a / b), the sign of a.
    Value Fmod(const Value& a, const Value& b) {
        Value q = Apply("/", a, b);
        Value f = Mul(Frac(Abs(q)), Abs(b));
        return Mul(f, Sign(a));
    }
    Value Divide(const Value& a, const Value& b) { return Apply("/", a, b); }
    // atan2 by a polynomial on [0, 1] (under 1e-5 radians off), then the octant.
    Value Atan2(const Value& y, const Value& x) {
        // Each step's temporaries are let go as soon as the next no longer needs them.
        const int n = Width(y, x);
        Value ax = Abs(Resize(x, n)), ay = Abs(Resize(y, n));
        Value t;
        {
            Value big = Max(ax, ay), small = Min(ax, ay);
            t = Mul(small, Rcp(Max(big, Value::Const({1e-30f}))));
        }
        Value swap = Less(ax, ay);
        ax = ay = Value{};
        Value r;
        {
            Value t2 = Mul(t, t);
            Value p = Mad(t2, Value::Const({-0.0464964749f}), Value::Const({0.15931422f}));
            p = Mad(p, t2, Value::Const({-0.327622764f}));
            r = Mad(Mul(p, t2), t, t);
        }
        t = Value{};
        r = Select(swap, Sub(Value::Const({1.57079637f}), r), r);
        swap = Value{};
        r = Select(Less(Resize(x, n), Value::Const({0})), Sub(Value::Const({3.14159274f}), r), r);
        return Select(Less(Resize(y, n), Value::Const({0})), Neg(r), r);
    }
    Value Sqrt(const Value& a) { return Rcp(Rsq(a)); }
    Value SinCos(const Value& a, bool sine, int line) {
        if (a.kind == Value::Kind::kConst) {
            Value r = a;
            for (float& f : r.c) f = sine ? std::sin(f) : std::cos(f);
            return r;
        }
        if (major_ < 2) throw CompileFailure{line, kErrorIntrinsic, "vs_1_1 has no instruction for sin and cos"};
        Value t = NewTemp(a.size);
        for (int i = 0; i < a.size; ++i) {
            Value sc = NewTemp(2);
            const int pick[4] = {i, -1, -1, -1};
            // The 2.0 form names the two series constants the instruction works with.
            const int whole[4] = {0, 1, 2, 3};
            if (major_ == 3) {
                Emit("sincos", TempName(sc) + (sine ? ".y" : ".x"), {Source(a, pick)});
            } else {
                Value series1 = Literal(
                    Value::Const({-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f}));
                Value series2 = Literal(Value::Const({-0.020833334f, -0.125f, 1.f, 0.5f}));
                Emit("sincos", TempName(sc) + (sine ? ".y" : ".x"),
                     {Source(a, pick), Source(series1, whole), Source(series2, whole)});
            }
            std::vector<int> comp{i};
            WriteMasked(t, comp, Swizzle(sc, {sine ? 1 : 0}));
        }
        return t;
    }
    Value Exp(const Value& a) { return Exp2(Mul(a, Value::Const({1.44269504f}))); }
    Value Truths(const Value& a, bool every) {
        Value r = Truth(Swizzle(a, {0}));
        for (int i = 1; i < a.size; ++i) {
            Value c = Truth(Swizzle(a, {i}));
            r = every ? Mul(r, c) : Max(r, c);
        }
        r.boolean = true;
        return r;
    }

    // The intrinsics with out parameters: sincos(x, out s, out c), modf(x, out i), frexp(x, out e).
    bool OutIntrinsic(const std::string& name, Value& result, int line) {
        if (name != "sincos" && name != "modf" && name != "frexp") return false;
        Expect("(");
        Value x = Expression();
        if (!x.IsVector())
            throw CompileFailure{line, kErrorTypeMismatch, "'" + name + "': the arguments must be numbers"};
        Expect(",");
        LValue first = ReadLValue();
        if (name == "sincos") {
            Expect(",");
            LValue second = ReadLValue();
            Expect(")");
            Assign(first, SinCos(x, true, line));
            Assign(second, SinCos(x, false, line));
            result = Value{};
            return true;
        }
        Expect(")");
        if (name == "modf") {
            Value whole = Trunc(x);
            Assign(first, whole);
            result = Sub(x, whole);
            return true;
        }
        // x = m * 2^e with 0.5 <= |m| < 1; zero gives zeros.
        Value e = Add(Floor(Log2(x)), Value::Const({1}));
        Value nonzero = Less(Value::Const({0}), Abs(x));
        e = Mul(e, nonzero);
        Assign(first, e);
        result = Mul(x, Exp2(Neg(e)));
        return true;
    }

    Value Intrinsic(const std::string& name, int line) {
        Value special;
        if (OutIntrinsic(name, special, line)) return special;
        std::vector<Value> a = Arguments();
        auto need = [&](size_t n) { Need(a, n, name, line); };
        if (name == "mul") {
            if (a.size() != 2)
                throw CompileFailure{line, kErrorTypeMismatch,
                                     "'mul': no overload takes " + std::to_string(a.size()) + " arguments"};
            const bool m0 = a[0].kind == Value::Kind::kMatrix, m1 = a[1].kind == Value::Kind::kMatrix;
            if (m0 && m1) return MulMatrices(a[0], a[1]);
            if (m0 && a[1].IsVector())
                return a[1].size == 1 ? MatrixApply("*", a[0], a[1]) : MulMatrix(a[0], a[1], false);
            if (m1 && a[0].IsVector())
                return a[0].size == 1 ? MatrixApply("*", a[1], a[0]) : MulMatrix(a[1], a[0], true);
            if (a[0].IsVector() && a[1].IsVector()) {
                if (a[0].size > 1 && a[1].size > 1) return Dot(a[0], a[1], Width(a[0], a[1]));
                return Mul(a[0], a[1]);
            }
            throw CompileFailure{line, kErrorTypeMismatch, "'mul': the arguments must be numbers or matrices"};
        }
        if (name == "transpose") {
            if (a.size() != 1 || a[0].kind != Value::Kind::kMatrix)
                throw CompileFailure{line, kErrorTypeMismatch, "'transpose' needs a matrix"};
            return Transpose(a[0]);
        }
        if (name == "determinant") {
            if (a.size() != 1 || a[0].kind != Value::Kind::kMatrix)
                throw CompileFailure{line, kErrorTypeMismatch, "'determinant' needs a matrix"};
            return Determinant(a[0]);
        }
        if (name == "ceil") return need(1), Neg(Floor(Neg(a[0])));
        if (name == "round") return need(1), Floor(Add(a[0], Value::Const({0.5f})));
        if (name == "trunc") return need(1), Trunc(a[0]);
        if (name == "sign") return need(1), Sign(a[0]);
        if (name == "fmod") return need(2), Fmod(a[0], a[1]);
        if (name == "ldexp") return need(2), Mul(a[0], Exp2(a[1]));
        if (name == "log10") return need(1), Mul(Log2(a[0]), Value::Const({0.301029996f}));
        if (name == "degrees") return need(1), Mul(a[0], Value::Const({57.2957795f}));
        if (name == "radians") return need(1), Mul(a[0], Value::Const({0.0174532925f}));
        if (name == "tan") return need(1), Divide(SinCos(a[0], true, line), SinCos(a[0], false, line));
        if (name == "sinh" || name == "cosh") {
            need(1);
            Value p = Exp(a[0]), q = Exp(Neg(a[0]));
            return Mul(name == "sinh" ? Sub(p, q) : Add(p, q), Value::Const({0.5f}));
        }
        if (name == "tanh") {
            need(1);
            Value e = Exp(Mul(a[0], Value::Const({2})));
            return Divide(Sub(e, Value::Const({1})), Add(e, Value::Const({1})));
        }
        if (name == "atan2") return need(2), Atan2(a[0], a[1]);
        if (name == "atan") return need(1), Atan2(a[0], Value::Splat(1, a[0].size));
        if (name == "asin" || name == "acos") {
            // acos(|x|) = sqrt(1 - |x|) (1.5707288 - 0.2121144|x| + 0.074261|x|^2 - 0.0187293|x|^3),
            // under 7e-5 radians off; acos(-x) = pi - acos(x); asin = pi/2 - acos.
            need(1);
            Value ax = Abs(a[0]);
            Value p = Mad(ax, Value::Const({-0.0187293f}), Value::Const({0.0742610f}));
            p = Mad(p, ax, Value::Const({-0.2121144f}));
            p = Mad(p, ax, Value::Const({1.5707288f}));
            Value r = Mul(p, Sqrt(Max(Sub(Value::Const({1}), ax), Value::Const({0}))));
            ax = p = Value{};
            r = Select(Less(a[0], Value::Const({0})), Sub(Value::Const({3.14159274f}), r), r);
            return name == "acos" ? r : Sub(Value::Const({1.57079637f}), r);
        }
        if (name == "all" || name == "any") return need(1), Truths(a[0], name == "all");
        if (name == "isnan") {
            need(1);
            Value r = Sub(Value::Const({1}), NotLess(a[0], a[0]));
            r.boolean = true;
            return r;
        }
        if (name == "isinf") return need(1), Less(Value::Const({3.40282347e38f}), Abs(a[0]));
        if (name == "isfinite") return need(1), NotLess(Value::Const({3.40282347e38f}), Abs(a[0]));
        if (name == "faceforward") {
            need(3);
            return Mul(Neg(a[0]), Sign(Dot(a[1], a[2], Width(a[1], a[2]))));
        }
        if (name == "refract") {
            // eta = a[2]: k = 1 - eta^2 (1 - dot(n, i)^2); k < 0 gives 0.
            need(3);
            Value d = Dot(a[1], a[0], Width(a[0], a[1]));
            Value k = Sub(Value::Const({1}), Mul(Mul(a[2], a[2]), Sub(Value::Const({1}), Mul(d, d))));
            Value r = Sub(Mul(a[2], a[0]), Mul(Add(Mul(a[2], d), Sqrt(Max(k, Value::Const({0})))), a[1]));
            return Mul(r, NotLess(k, Value::Const({0})));
        }
        if (name == "lit") {
            need(3);
            Value nl = Resize(a[0], 1), nh = Resize(a[1], 1), m = Resize(a[2], 1);
            Value zero = Value::Const({0});
            Value diffuse = Max(nl, zero);
            // D3D9: the specular term only where both dot products are above 0.
            Value lit = Mul(Less(zero, nl), Less(zero, nh));
            Value power = major_ >= 2 ? PerComponent("pow", 1, {&nh, &m},
                                                     [](float x, float y) { return std::pow(std::fabs(x), y); })
                                      : Exp2(Mul(m, Log2(nh)));
            Value specular = Mul(lit, power);
            return Assemble({Value::Const({1}), diffuse, specular, Value::Const({1})}, 4, line);
        }
        if (name == "dst") {
            // The distance vector: (1, a.y * b.y, a.z, b.w), from (., d*d, d*d, .) and (., 1/d, ., 1/d).
            need(2);
            if (!a[0].IsVector() || !a[1].IsVector())
                throw CompileFailure{line, kErrorTypeMismatch, "'dst' takes two vectors"};
            const Value x = Resize(a[0], 4), y = Resize(a[1], 4);
            return Assemble(
                {Value::Const({1}), Mul(Swizzle(x, {1}), Swizzle(y, {1})), Swizzle(x, {2}), Swizzle(y, {3})}, 4, line);
        }
        if (name == "noise")
            throw CompileFailure{line, kErrorIntrinsic,
                                 "'noise': only texture shaders (D3DXFillTextureTX) can call it, not " + Target()};
        if (name == "clip") {
            need(1);
            Kill(a[0]);
            return Value{};
        }
        if (name == "ddx" || name == "ddy" || name == "fwidth") {
            need(1);
            if (vertex_ || !(major_ == 3 || extended_))
                throw CompileFailure{line, kErrorIntrinsic,
                                     "'" + name + "': " + Target() + " has no derivative instructions"};
            if (a[0].kind == Value::Kind::kConst) return Value::Splat(0, a[0].size);
            if (name != "fwidth") return Map(name == "ddx" ? "dsx" : "dsy", a[0].size, {&a[0]}, nullptr);
            Value dx = Map("dsx", a[0].size, {&a[0]}, nullptr);
            Value dy = Map("dsy", a[0].size, {&a[0]}, nullptr);
            return Add(Abs(dx), Abs(dy));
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
        if (name == "exp") return need(1), Exp(a[0]);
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
        if (name == "sin" || name == "cos") return need(1), SinCos(a[0], name == "sin", line);
        if (name == "D3DCOLORtoUBYTE4") {
            need(1);
            // The bytes, taken as whole (they are within 1e-5 of it) so that an int4 they are
            // assigned to spends no instructions truncating them.
            Value bytes = Mul(Swizzle(Resize(a[0], 4), {2, 1, 0, 3}), Value::Const({255.001953f}));
            bytes.integer = bytes.kind == Value::Kind::kReg;
            return bytes;
        }
        // Texture lookups: tex1D, tex2D, tex3D, texCUBE and their proj, bias, lod and grad forms.
        static const std::pair<const char*, int> kinds[] = {{"tex1D", 2}, {"tex2D", 2}, {"tex3D", 4}, {"texCUBE", 3}};
        for (const auto& [n, dim] : kinds) {
            if (name.compare(0, std::strlen(n), n) != 0) continue;
            const std::string form = name.substr(std::strlen(n));
            if (!form.empty() && form != "proj" && form != "bias" && form != "lod" && form != "grad") continue;
            const bool grad = form == "grad" || (form.empty() && a.size() == 4);
            if (a.size() != (grad ? 4u : 2u))
                throw CompileFailure{line, kErrorTypeMismatch,
                                     "'" + name + "': no overload takes " + std::to_string(a.size()) + " arguments"};
            // vs_3_0 reads textures at a level it names (texldl), the other vertex targets none.
            if (vertex_ && (major_ != 3 || form != "lod"))
                throw CompileFailure{line, kErrorIntrinsic,
                                     "'" + name + "': " + Target() +
                                         (major_ == 3 ? " reads textures only at a given level (the lod forms)"
                                                      : " cannot sample textures")};
            if (a[0].kind != Value::Kind::kSampler)
                throw CompileFailure{line, kErrorTypeMismatch, "'" + name + "': the first argument must be a sampler"};
            if (a[0].reg.global < 0)
                throw CompileFailure{line, kErrorUndeclared, "'" + name + "': the sampler is not set"};
            if ((form == "lod" || grad) && !(major_ == 3 || extended_))
                throw CompileFailure{line, kErrorIntrinsic,
                                     "'" + name + "': " + Target() + " has no instruction for it"};
            Global& g = globals_[size_t(a[0].reg.global)];
            if (g.type.samplerDim == 0) g.type.samplerDim = dim;
            if (g.type.samplerDim != dim)
                throw CompileFailure{line, kErrorTypeMismatch, "'" + g.name + "' is sampled as two kinds of texture"};
            // proj, bias and lod read a fourth coordinate.
            const bool four = form == "proj" || form == "bias" || form == "lod";
            const int size = four ? 4 : dim == 2 ? 2 : 3;
            Value uv = a[1];
            if (!uv.IsVector()) throw CompileFailure{line, kErrorTypeMismatch, "texture coordinates must be numbers"};
            if (!four && name.compare(0, 5, "tex1D") == 0) uv = Resize(uv, 1);
            if (uv.size < size) {
                if (uv.size != 1 && !(name.compare(0, 5, "tex1D") == 0 && !four))
                    throw CompileFailure{line, kErrorTypeMismatch,
                                         "'" + name + "' needs " + std::to_string(size) + " coordinates"};
                uv = Resize(uv, uv.size == 1 ? size : uv.size);
            }
            bool plain = uv.kind == Value::Kind::kReg && !uv.neg &&
                         (uv.reg.kind == RegKind::kTemp || uv.reg.kind == RegKind::kTexcoord) && uv.size >= size;
            for (int i = 0; i < uv.size && plain; ++i) plain = uv.comp[size_t(i)] == i;
            if (!plain) uv = Copy(Resize(uv, std::max(uv.size, 1)));
            Value t = NewTemp(4);
            Src sampler;
            sampler.reg.kind = RegKind::kUniform;
            sampler.reg.global = a[0].reg.global;
            const int at[4] = {0, 1, 2, 3};
            std::vector<Src> sources = {Source(uv, at), sampler};
            if (grad) {
                sources.push_back(Source(a[2], at));
                sources.push_back(Source(a[3], at));
            }
            const char* op = form == "proj"   ? "texldp"
                             : form == "bias" ? "texldb"
                             : form == "lod"  ? "texldl"
                             : grad           ? "texldd"
                                              : "texld";
            Emit(op, TempName(t), std::move(sources), true);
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
            MarkInteger(scope[p.name], p.type);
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
        if (t.elements) {
            v.kind = Value::Kind::kArray;
            Type element = t;
            element.elements = 0;
            for (int i = 0; i < t.elements; ++i) v.fields.push_back(Unset(element));
            return v;
        }
        if (t.Matrix()) {
            std::vector<Value> rows(size_t(t.rows), Value::Splat(0, t.cols));
            return LocalMatrix(std::move(rows), t.rows, t.cols);
        }
        if (t.base == Type::Base::kStruct) {
            v.kind = Value::Kind::kStruct;
            v.structIndex = t.structIndex;
            for (const Field& f : structs_[size_t(t.structIndex)].fields) v.fields.push_back(Unset(f.type));
            return v;
        }
        // A sampler not yet given one: refused where it is sampled.
        if (t.base == Type::Base::kSampler) v.kind = Value::Kind::kSampler, v.reg.global = -1;
        v.size = t.cols;
        v.intVar = t.integer;
        return v;
    }

    // A value of type t with every number f: a scalar cast to a struct, `(VOut)0`.
    Value Filled(const Type& t, float f) {
        if (t.elements) {
            Value a;
            a.kind = Value::Kind::kArray;
            Type element = t;
            element.elements = 0;
            for (int i = 0; i < t.elements; ++i) a.fields.push_back(Filled(element, f));
            return a;
        }
        if (t.base == Type::Base::kStruct) {
            Value s;
            s.kind = Value::Kind::kStruct;
            s.structIndex = t.structIndex;
            for (const Field& field : structs_[size_t(t.structIndex)].fields) s.fields.push_back(Filled(field.type, f));
            return s;
        }
        if (t.base == Type::Base::kSampler) return Unset(t);
        if (t.Matrix()) return LocalMatrix(std::vector<Value>(size_t(t.rows), Value::Splat(f, t.cols)), t.rows, t.cols);
        Value v = Value::Splat(t.integer ? std::trunc(f) : f, t.cols);
        v.intVar = t.integer;
        return v;
    }

    // Runs a function's body with its parameters bound; its result. The body's top scope holds
    // "@alive" (0 once every path has returned) and "@result", which flattened branches merge
    // like any variable.
    Value Inline(const Function& f, Scope scope) {
        std::vector<Scope> savedScopes = std::move(scopes_);
        std::vector<size_t> savedLoops = std::move(loops_);
        const size_t savedPos = pos_;
        const Type savedType = resultType_;
        // The first scope holds the static globals the shader writes, which every function shares
        // (empty for a call in a declaration, `float w[Count(2)]`, before the entry starts).
        if (savedScopes.empty()) savedScopes.emplace_back();
        scopes_.clear();
        scopes_.push_back(std::move(savedScopes.front()));
        loops_.clear();
        scope["@alive"] = Boolean(1);
        scope["@result"] = Unset(f.result);
        scopes_.push_back(std::move(scope));
        resultType_ = f.result;
        pos_ = f.body;
        Block();
        const Value alive = scopes_[1]["@alive"];
        if (f.result.base != Type::Base::kVoid && !(alive.kind == Value::Kind::kConst && alive.c[0] == 0))
            throw CompileFailure{T().line, kErrorSyntax, "'" + f.name + "': not all paths return a value"};
        Value result = scopes_[1]["@result"];
        lastScope_ = std::move(scopes_[1]);
        savedScopes.front() = std::move(scopes_.front());
        scopes_ = std::move(savedScopes);
        loops_ = std::move(savedLoops);
        pos_ = savedPos;
        resultType_ = savedType;
        return result;
    }

    static Value Boolean(float f) {
        Value v = Value::Const({f});
        v.boolean = true;
        return v;
    }
    Value And(const Value& a, const Value& b) {
        if (a.kind == Value::Kind::kConst) return a.c[0] != 0 ? b : Boolean(0);
        if (b.kind == Value::Kind::kConst) return b.c[0] != 0 ? a : Boolean(0);
        if (SameValue(a, b)) return a;
        Value r = Mul(a, b);
        r.boolean = true;
        return r;
    }
    Value Or(const Value& a, const Value& b) {
        if (a.kind == Value::Kind::kConst) return a.c[0] != 0 ? Boolean(1) : b;
        if (b.kind == Value::Kind::kConst) return b.c[0] != 0 ? Boolean(1) : a;
        Value r = Max(a, b);
        r.boolean = true;
        return r;
    }
    // a and not b, for masks: 0 when b is a itself.
    Value AndNot(const Value& a, const Value& b) {
        if (SameValue(a, b)) return Boolean(0);
        if (b.kind == Value::Kind::kConst) return b.c[0] != 0 ? Boolean(0) : a;
        Value r = Sub(Boolean(1), b);
        r.boolean = true;
        return And(a, r);
    }
    // Whether the code being made runs: not returned, and neither broken out of nor continued
    // past in any loop around it (1 when known to run).
    Value Active() {
        Value a = Boolean(1);
        for (const Scope& scope : scopes_)
            for (const char* hidden : {"@alive", "@brk", "@cnt"}) {
                auto found = scope.find(hidden);
                if (found != scope.end()) a = And(a, found->second);
            }
        return a;
    }
    bool Dead() {
        Value a = Active();
        return a.kind == Value::Kind::kConst && a.c[0] == 0;
    }
    Value& Hidden(const char* name) {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            auto found = scope->find(name);
            if (found != scope->end()) return found->second;
        }
        Fail(kErrorSyntax, "'" + std::string(name + 1) + "' outside a loop");
    }

    // --- statements -------------------------------------------------------------------------
    // A variable written: its root, the fields, elements or rows on the way, and a swizzle. An
    // element, row or component picked when drawing is a step of kPicked; `picked` holds its
    // index, how many it picks from and whether the index rounds to the nearest.
    static constexpr size_t kPicked = ~size_t(0);
    struct PickedStep {
        Value index;
        size_t count = 0;
        bool nearest = false;
    };
    struct LValue {
        Value* root = nullptr;
        std::vector<size_t> fields;
        std::vector<int> picks;  // a swizzle, empty for the whole; {kPickedComponent} when picked
        std::string name;
        std::vector<PickedStep> picked;  // of the kPicked steps in turn, then of a picked component
    };
    static constexpr int kPickedComponent = -1;

    // The first step picked when drawing: its place in `fields` (fields.size() for a component),
    // and -1 when none.
    static long FirstPicked(const LValue& l) {
        for (size_t i = 0; i < l.fields.size(); ++i)
            if (l.fields[i] == kPicked) return long(i);
        return l.picks.size() == 1 && l.picks[0] == kPickedComponent ? long(l.fields.size()) : -1;
    }
    // l with its first picked step fixed to element k.
    static LValue Fixed(const LValue& l, long at, size_t k) {
        LValue f = l;
        if (size_t(at) == l.fields.size()) f.picks = {int(k)};
        else f.fields[size_t(at)] = k;
        f.picked.erase(f.picked.begin());
        return f;
    }

    LValue ReadLValue() {
        LValue l;
        l.name = Name();
        l.root = FindLocal(l.name);
        for (auto scope = scopes_.rbegin(); l.root && scope != scopes_.rend(); ++scope)
            if (scope->count(l.name)) {
                if (scope->count("@const " + l.name))
                    Fail(kErrorConstWritten, "'" + l.name + "': l-value specifies const object");
                break;
            }
        if (!l.root) {
            const int g = FindGlobal(l.name);
            if (g >= 0 && globals_[size_t(g)].isStatic && globals_[size_t(g)].isConst)
                Fail(kErrorConstWritten, "'" + l.name + "': l-value specifies const object");
            if (g >= 0 && globals_[size_t(g)].isStatic) {
                // Not seen written when the entry started (a write the scan missed): its copy
                // starts here, outside any branch.
                l.root = &(scopes_.front()[l.name] = GlobalValue(g));
            }
        }
        if (!l.root) {
            const int g = FindGlobal(l.name);
            if (g >= 0) Fail(kErrorTypeMismatch, "'" + l.name + "': uniforms cannot be written");
            Fail(kErrorUndeclared, "'" + l.name + "': undeclared identifier");
        }
        Value* at = l.root;
        while (Is(".") || Is("[")) {
            if (Accept("[")) {
                Value index = Expression();
                Expect("]");
                if (!index.IsVector()) Fail(kErrorTypeMismatch, "an index must be a number");
                if (at->kind == Value::Kind::kMatrix) *at = ToLocal(*at);  // its rows written one by one
                if (at->kind != Value::Kind::kArray && at->kind != Value::Kind::kMatrix) {
                    // A component of a vector, which ends what is written.
                    if (!at->IsVector()) Fail(kErrorNotSupported, "'" + l.name + "': this value cannot be indexed");
                    if (index.kind == Value::Kind::kConst) {
                        l.picks = {ConstantIndex(index, size_t(at->size), false, "index out of bounds")};
                    } else {
                        l.picks = {kPickedComponent};
                        l.picked.push_back({Resize(index, 1), size_t(at->size), false});
                    }
                    break;
                }
                const bool nearest = at->kind == Value::Kind::kArray;
                // A copy of a uniform array of structs, once written, is read element by element,
                // not at the uniform's registers.
                if (at->kind == Value::Kind::kArray) at->reg = Reg{};
                if (index.kind == Value::Kind::kConst) {
                    int i = ConstantIndex(index, at->fields.size(), nearest,
                                          nearest ? "array index out of bounds" : "matrix row out of bounds");
                    l.fields.push_back(size_t(i));
                    at = &at->fields[size_t(i)];
                } else {
                    // The elements share a shape: the first stands for them all from here on.
                    l.fields.push_back(kPicked);
                    l.picked.push_back({Resize(index, 1), at->fields.size(), nearest});
                    at = &at->fields[0];
                }
                continue;
            }
            Expect(".");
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
        for (size_t i : l.fields) {
            if (at->kind == Value::Kind::kMatrix && !at->Local()) *at = ToLocal(*at);
            at = &at->fields[i];
        }
        return at;
    }

    Value Read(const LValue& l) {
        if (const long at = FirstPicked(l); at >= 0) {
            std::vector<Value> elements;
            for (size_t k = 0; k < l.picked.front().count; ++k) elements.push_back(Read(Fixed(l, at, k)));
            return PickWhenDrawing(elements, l.picked.front().index, l.picked.front().nearest);
        }
        Value v = *Target(l);
        if (!l.picks.empty()) {
            if (v.kind == Value::Kind::kNone) v = Value::Splat(0, v.size);
            v = SwizzleList(v, l.picks);
        }
        return v;
    }

    void Assign(const LValue& l, const Value& given) { AssignWhere(l, given, Boolean(1)); }

    // A value as the whole of what l names takes it: a uniform array as its elements, a larger
    // matrix cut to the variable's size (with a warning; a smaller one is refused).
    Value Fitted(const LValue& l, const Value& value) {
        if (!l.picks.empty()) return value;
        const Value& target = *Target(l);
        if (target.kind == Value::Kind::kArray && value.reg.wholeArray &&
            (value.kind == Value::Kind::kReg || value.kind == Value::Kind::kMatrix)) {
            Value elements;
            elements.kind = Value::Kind::kArray;
            for (unsigned i = 0; i < globals_[size_t(value.reg.global)].elements; ++i)
                elements.fields.push_back(ArrayElement(value, value.reg.global, Value::Const({float(i)})));
            return elements;
        }
        if (target.kind == Value::Kind::kMatrix && value.kind == Value::Kind::kMatrix &&
            (value.rows != target.rows || value.cols != target.cols)) {
            auto size = [](const Value& m) { return std::to_string(m.rows) + "x" + std::to_string(m.cols); };
            if (value.rows < target.rows || value.cols < target.cols)
                Fail(kErrorTypeMismatch,
                     "'" + l.name + "': cannot implicitly convert a " + size(value) + " matrix to " + size(target));
            Warn(kWarningTruncation, "implicit truncation of a matrix type");
            return Convert(value, Type{Type::Base::kFloat, target.rows, target.cols, -1, 0});
        }
        return value;
    }

    // Assigns where `when` holds (1 or 0 when drawing). An element picked when drawing: each
    // element takes the value where the index is its own.
    void AssignWhere(const LValue& l, const Value& given, const Value& when) {
        if (const long at = FirstPicked(l); at >= 0) {
            const PickedStep& step = l.picked.front();
            if (step.count > kMaxHlslPickedElements)
                Fail(kErrorNotSupported, "an index known only when drawing picks from at most " +
                                             std::to_string(kMaxHlslPickedElements) + " elements, not " +
                                             std::to_string(step.count));
            Value above = Boolean(1);  // index at least k
            for (size_t k = 0; k < step.count; ++k) {
                Value next = k + 1 < step.count ? AtLeast(step.index, k + 1, step.nearest) : Boolean(0);
                Value here = Sub(above, next);
                here.boolean = true;
                // Only what is still needed holds a temp while the element is written.
                here = And(when, here);
                above = std::move(next);
                AssignWhere(Fixed(l, at, k), given, here);
            }
            return;
        }
        if (when.kind != Value::Kind::kConst) {
            Value old = Read(l);
            Value chosen = Select(when, Fitted(l, given), old);
            old = Value{};  // so the variable's temp is written in place
            Assign(l, chosen);
            return;
        }
        if (when.c[0] == 0) return;
        // Where the code may not run (after a break, continue or return known only when
        // drawing), the old value is kept there. An int variable takes the value truncated.
        const bool intVar = Target(l)->intVar;
        Value value = intVar ? ToInteger(given) : given;
        value = Fitted(l, value);
        if (!unmasked_) {
            const Value a = Active();
            if (a.kind != Value::Kind::kConst) value = Select(a, value, Read(l));
        }
        Value* target = Target(l);
        if (l.picks.empty()) {
            if (target->kind == Value::Kind::kStruct || value.kind == Value::Kind::kStruct) {
                if (target->kind != Value::Kind::kStruct || value.kind != Value::Kind::kStruct ||
                    target->structIndex != value.structIndex)
                    Fail(kErrorTypeMismatch, "'" + l.name + "': cannot assign a value of another type");
                *target = value;
                return;
            }
            if (target->kind == Value::Kind::kArray || value.kind == Value::Kind::kArray) {
                if (target->kind != value.kind || target->fields.size() != value.fields.size())
                    Fail(kErrorTypeMismatch, "'" + l.name + "': cannot assign an array of another size");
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
            target->intVar = intVar;
            return;
        }
        if (!target->IsVector()) Fail(kErrorTypeMismatch, "'" + l.name + "': cannot take a write mask");
        Value v = Resize(value, int(l.picks.size()));
        const bool whole = IsWhole(*target) && IsWhole(v);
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
        target->integer = whole && target->kind == Value::Kind::kReg;
        target->intVar = intVar;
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
            if (Dead()) SkipStatement();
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
        if (Accept("do")) {
            SkipStatement();
            if (!Accept("while")) Unexpected();
            SkipGroup("(", ")");
            Expect(";");
            return;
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
        // Attributes of the reference compiler ([unroll], [loop], [branch], [flatten]) change nothing here.
        while (Is("[") && T(1).kind == Tok::Kind::kName && (Is("]", 2) || Is("(", 2))) {
            pos_ += 2;
            if (Is("(")) SkipGroup("(", ")");
            Expect("]");
        }
        if (Is("{")) Block();
        else if (Accept(";")) {
        } else if (Is("if")) If();
        else if (Is("for")) For();
        else if (Is("while")) While();
        else if (Is("do")) Do();
        else if (Accept("return")) Return();
        else if (Accept("break")) {
            Expect(";");
            if (loops_.empty()) Fail(kErrorSyntax, "'break' outside a loop");
            Value& b = scopes_[loops_.back()]["@brk"];
            b = AndNot(b, Active());
        } else if (Accept("continue")) {
            Expect(";");
            // The innermost loop's, past any switch (whose break alone is its own).
            auto loop = std::find_if(loops_.rbegin(), loops_.rend(),
                                     [&](size_t scope) { return !scopes_[scope].count("@switch"); });
            if (loop == loops_.rend()) Fail(kErrorSyntax, "'continue' outside a loop");
            Value& c = scopes_[*loop]["@cnt"];
            c = AndNot(c, Active());
        } else if (Accept("discard")) {
            Expect(";");
            Kill(Value::Const({-1}));
        } else if (Is("switch")) {
            Switch();
        } else if (StartsDeclaration()) {
            Declaration();
            Expect(";");
        } else {
            Simple();
            Expect(";");
        }
        --depth_;
    }

    // A switch runs as a chain of ifs: its statements run where a label before them matched
    // (falling through), until a break, which leaves the switch; default matches what no
    // case does, wherever it stands.
    void Switch() {
        Value v = KeywordsNumber("switch", "a switch needs a number");
        if (!Is("{")) Unexpected();
        const size_t open = ++pos_;
        Value none = Boolean(1);
        for (int depth = 0; depth > 0 || !Is("}");) {
            if (T().kind == Tok::Kind::kEnd) Unexpected();
            if (depth == 0 && Accept("case")) {
                none = AndNot(none, Label(v));
                continue;
            }
            if (Is("{") || Is("(")) ++depth;
            else if (Is("}") || Is(")")) --depth;
            ++pos_;
        }
        pos_ = open;
        scopes_.emplace_back();
        const size_t scope = scopes_.size() - 1;
        scopes_[scope]["@switch"] = Boolean(1);
        scopes_[scope]["@brk"] = Boolean(1);
        scopes_[scope]["@cnt"] = Boolean(0);  // where a label has been reached
        loops_.push_back(scope);
        while (!Accept("}")) {
            if (Accept("case")) {
                Value matched = Label(v);
                Value& entered = scopes_[scope]["@cnt"];
                entered = Or(entered, matched);
            } else if (Accept("default")) {
                Expect(":");
                Value& entered = scopes_[scope]["@cnt"];
                entered = Or(entered, none);
            } else if (Dead()) {
                SkipStatement();
            } else {
                Statement();
            }
        }
        loops_.pop_back();
        scopes_.pop_back();
    }

    // A case label after `case`: whether the switch's value equals it.
    Value Label(const Value& v) {
        Value k = Binary(0);
        Expect(":");
        if (k.kind != Value::Kind::kConst || k.size != 1) Fail(kErrorTypeMismatch, "a case label must be a constant");
        return Apply("==", v, k);
    }

    void Return() {
        Value v;
        const bool valued = !Is(";");
        if (valued) v = Expression();
        Expect(";");
        if (valued != (resultType_.base != Type::Base::kVoid))
            Fail(kErrorTypeMismatch, valued ? "a void function returns a value" : "'return' needs a value");
        const Value a = Active();
        Value& result = Hidden("@result");
        if (valued) {
            v = Convert(v, resultType_);
            result = a.kind == Value::Kind::kConst ? v : Select(a, v, result);
        }
        Value& alive = Hidden("@alive");
        alive = AndNot(alive, a);
    }

    // Kills the pixel where any component of v is below 0 (only where the code runs).
    void Kill(const Value& value) {
        if (vertex_) Fail(kErrorIntrinsic, "vertex shaders cannot discard");
        if (!value.IsVector()) Fail(kErrorTypeMismatch, "'clip' needs a number");
        Value v = value;
        if (v.size == 1) v = Resize(v, 4);
        else if (v.size < 4) v = SwizzleList(v, {0, 1, 2, v.size > 2 ? 2 : 1});
        const Value a = Active();
        if (a.kind != Value::Kind::kConst) v = Select(a, v, Value::Splat(0, 4));
        Value t = Copy(v);
        Emit("texkill", TempName(t), {}, true);
    }

    void Declaration() {
        bool isConst = false;
        while (T().kind == Tok::Kind::kName && IsQualifier(T().text)) isConst |= toks_[pos_++].text == "const";
        Type t;
        TypeNamed(Name(), t);
        do {
            const std::string name = Name();
            Type type = t;
            ArraySuffix(type, name);
            CheckParts(type, name);
            Semantic();
            Value v = Unset(type);
            if (type.elements) {
                if (Accept("=")) v = Convert(Expression(), type);
            } else if (t.base == Type::Base::kSampler) {
                Expect("=");
                v = Convert(Expression(), t);
            } else if (Accept("=")) {
                v = Convert(Expression(), t);
            } else if (t.base != Type::Base::kFloat && t.base != Type::Base::kStruct) {
                Fail(kErrorTypeMismatch, "'" + name + "': a local of this type is not supported");
            }
            MarkInteger(v, type);
            scopes_.back()[name] = v;
            // A const local is marked beside it in its scope (a name no variable can have).
            if (isConst) scopes_.back()["@const " + name] = Boolean(1);
            else scopes_.back().erase("@const " + name);
        } while (Accept(","));
    }

    // An assignment, increment or call whose value is dropped.
    void Simple() {
        Type shape;
        if (T().kind == Tok::Kind::kName && T(1).text == "(" && TypeNamed(T().text, shape) && AssignmentAhead()) {
            SharedAssignment(shape);
            return;
        }
        if (Is("++") || Is("--")) {
            const bool up = T().text == "++";
            ++pos_;
            LValue l = ReadLValue();
            Assign(l, Add(Read(l), Value::Const({up ? 1.f : -1.f})));
            return;
        }
        if (T().kind == Tok::Kind::kName && (FindLocal(T().text) || FindGlobal(T().text) >= 0)) {
            const size_t start = pos_;
            if (AssignmentAhead()) {
                Assignment(false);
                return;
            }
            LValue l = ReadLValue();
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

    // `float4(a, b) = value;` (as the SDK's parallax occlusion sample writes): the value's
    // components shared out to the variables in turn.
    void SharedAssignment(const Type& shape) {
        if (shape.Matrix() || shape.base == Type::Base::kStruct || shape.base == Type::Base::kSampler)
            Fail(kErrorTypeMismatch, "only a vector constructor can be assigned to");
        pos_ += 2;
        std::vector<LValue> parts;
        do parts.push_back(ReadLValue());
        while (Accept(","));
        Expect(")");
        Expect("=");
        const Value value = Expression();
        if (!value.IsVector()) Fail(kErrorTypeMismatch, "a number is needed here");
        int at = 0;
        for (const LValue& l : parts) {
            const Value now = Read(l);
            if (!now.IsVector()) Fail(kErrorTypeMismatch, "'" + l.name + "': only numbers can be assigned to here");
            std::vector<int> picks;
            for (int i = 0; i < now.size; ++i) picks.push_back(at++);
            if (at > shape.cols || at > value.size)
                Fail(kErrorTypeMismatch, "the assigned value has fewer components than the variables");
            Assign(l, SwizzleList(value, picks));
        }
    }

    static constexpr const char* kAssignments[] = {"=", "+=", "-=", "*=", "/=", "%="};

    // Whether an assignment operator comes before the expression ends (at ; , ) or ?).
    bool AssignmentAhead() const {
        int depth = 0;
        for (size_t k = 0;; ++k) {
            const Tok& t = T(k);
            if (t.kind == Tok::Kind::kEnd) return false;
            if (t.kind != Tok::Kind::kPunct) continue;
            if (t.text == "(" || t.text == "[") ++depth;
            else if (t.text == ")" || t.text == "]") {
                if (--depth < 0) return false;
            } else if (depth == 0) {
                if (t.text == ";" || t.text == "," || t.text == "?" || t.text == "{" || t.text == "}") return false;
                for (const char* op : kAssignments)
                    if (t.text == op) return true;
            }
        }
    }

    // `l op= value`, where the value may itself be an assignment (a = b = c); gives what l
    // holds after.
    Value Assignment(bool wanted = true) {
        LValue l = ReadLValue();
        for (const char* op : kAssignments)
            if (Accept(op)) {
                Value rhs = T().kind == Tok::Kind::kName && FindLocal(T().text) && AssignmentAhead() ? Assignment()
                                                                                                     : Expression();
                if (op[0] != '=') rhs = Apply(std::string(1, op[0]), Read(l), rhs);
                Assign(l, rhs);
                return wanted ? Read(l) : Value{};
            }
        Unexpected();
    }

    // Runs a statement as one branch of a flattened if: the scopes as they were before are
    // the branch's start, and what it changes is returned.
    std::vector<Scope> Branch(const std::vector<Scope>& start) {
        scopes_ = start;
        Statement();
        std::vector<Scope> after = std::move(scopes_);
        return after;
    }

    // `keyword (expression)`, the expression one number.
    Value KeywordsNumber(const char* keyword, const char* notANumber) {
        Expect(keyword);
        Expect("(");
        Value v = Expression();
        Expect(")");
        if (!v.IsVector()) Fail(kErrorTypeMismatch, notANumber);
        return Resize(v, 1);
    }

    void If() {
        Value c = KeywordsNumber("if", "a condition must be a number");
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

    // Loops are unrolled: the condition must be known when compiling at every turn. A break or
    // continue under a condition known only when drawing leaves the later turns masked.
    void For() {
        Expect("for");
        Expect("(");
        scopes_.emplace_back();
        if (StartsDeclaration()) Declaration();
        else if (!Is(";")) Simple();
        Expect(";");
        const size_t condition = pos_;
        // The condition's and the step's tokens are read again each turn.
        SkipGroupTo(";");
        const size_t step = pos_;
        SkipGroupTo(")");
        const size_t body = pos_;
        Loop(condition, step, body, false);
        scopes_.pop_back();
    }

    void While() {
        Expect("while");
        const size_t condition = pos_ + 1;
        SkipGroup("(", ")");
        scopes_.emplace_back();
        Loop(condition, 0, pos_, false);
        scopes_.pop_back();
    }

    void Do() {
        Expect("do");
        const size_t body = pos_;
        SkipStatement();
        if (!Accept("while")) Unexpected();
        const size_t condition = pos_ + 1;
        SkipGroup("(", ")");
        const size_t after = pos_;
        scopes_.emplace_back();
        Loop(condition, 0, body, true);
        scopes_.pop_back();
        pos_ = after;
        Expect(";");
    }

    // The turns of a loop whose scope is the last: the condition at `condition` (ending at ';'
    // or the ')' of a while), the step at `step` (0: none), the body at `body`. Leaves the
    // position after the body.
    void Loop(size_t condition, size_t step, size_t body, bool bodyFirst) {
        const size_t loopScope = scopes_.size() - 1;
        scopes_[loopScope]["@brk"] = Boolean(1);
        loops_.push_back(loopScope);
        size_t end = 0;
        for (int turns = 0;; ++turns) {
            if (!(bodyFirst && turns == 0)) {
                pos_ = condition;
                if (turns == 0 && !bodyFirst &&
                    (DynamicLoop(condition, step, body, loopScope, end) ||
                     LongLoop(condition, step, body, loopScope, end)))
                    break;
                product_ = Product{};
                const size_t mark = code_.size();
                const int arithmetic = arithmeticSlots_, texture = textureSlots_;
                Value c = Is(";") ? Value::Const({1}) : Expression();
                if (c.IsVector() && c.kind != Value::Kind::kConst && BreaksWhenDrawing()) {
                    // A test known only when drawing: the turns from here run inside rep, the
                    // test made again at the top of each.
                    c = Value{};
                    code_.resize(mark);
                    arithmeticSlots_ = arithmetic, textureSlots_ = texture;
                    RunWhenDrawing(condition, step, body, loopScope, end, "", nullptr, false);
                    break;
                }
                if (!c.IsVector() || c.kind != Value::Kind::kConst)
                    Fail(kErrorNotSupported,
                         "a loop must have bounds known when compiling (it is unrolled), or count from a "
                         "constant up to a scalar uniform ('i < U', 'i <= U - 1', steps 'i++', 'i += 2') in "
                         "vs_2_0 and later or ps_3_0; other tests known only when drawing need vs_2_a, vs_3_0 "
                         "or ps_3_0");
                if (c.c[0] == 0) break;
            }
            if (turns >= kMaxUnrolledIterations)
                Fail(kErrorTooLarge, "a loop runs more than " + std::to_string(kMaxUnrolledIterations) + " times");
            end = Turn(body, loopScope);
            if (Dead()) break;  // broken out of, or returned, on every path
            if (step) Step(step, loopScope);
        }
        if (!end) {
            pos_ = body;
            SkipStatement();
            end = pos_;
        }
        loops_.pop_back();
        scopes_[loopScope].erase("@brk");
        pos_ = end;
    }

    // A loop bounded by a scalar uniform, where the stream has `rep` (vs_2_0 on, ps_3_0):
    // `for (i = constant; i < U; step)` or `while (i < U) { ... step; }` with the condition
    // `i < U`, `i <= U` or either with `U + c`/`U - c`, the step `i++`, `++i`, `i += c` or
    // `i = i + c` (c > 0), and in a while the step a statement of the body itself, run once a
    // turn. The body is made once inside `rep i#` (`loop aL, i#` when a pixel shader indexes a
    // uniform array by the counter), the count filled by the effect from the uniform. Every
    // variable the body may change gets a temp of its own before the loop and takes its new
    // value at the end of each turn; a break leaves the later turns masked, and where the
    // stream has breakc, it leaves the loop. False (nothing made) for any other loop.
    bool DynamicLoop(size_t condition, size_t step, size_t body, size_t loopScope, size_t& end) {
        if (!(vertex_ ? major_ >= 2 : major_ == 3)) return false;
        auto At = [&](size_t k) -> const Tok& { return toks_[std::min(k, toks_.size() - 1)]; };
        // The condition.
        size_t k = condition;
        std::string counter;
        bool inclusive = false;
        if (!CounterTest(k, counter, inclusive)) return false;
        const bool grouped = At(k).text == "(" && At(k).kind == Tok::Kind::kPunct;
        k += grouped;
        if (At(k).kind != Tok::Kind::kName) return false;
        const std::string boundName = At(k++).text;
        float offset = 0;
        if (At(k).kind == Tok::Kind::kPunct && (At(k).text == "+" || At(k).text == "-") &&
            At(k + 1).kind == Tok::Kind::kNumber) {
            offset = std::strtof(At(k + 1).text.c_str(), nullptr) * (At(k).text == "-" ? -1.f : 1.f);
            k += 2;
        }
        if (grouped && !(At(k++).text == ")")) return false;
        if (At(k).text != (step ? ";" : ")") || !std::isfinite(offset)) return false;
        // The counter: a number known here, of the loop's own scope in a for.
        const Value* start = step ? nullptr : FindLocal(counter);
        if (step) {
            auto found = scopes_[loopScope].find(counter);
            if (found != scopes_[loopScope].end()) start = &found->second;
        }
        if (!start || start->kind != Value::Kind::kConst || start->size != 1) return false;
        const float first = start->c[0];
        if (FindLocal(boundName)) return false;
        const int g = FindGlobal(boundName);
        if (g < 0) return false;
        const Global& bound = globals_[size_t(g)];
        if (bound.isStatic || bound.elements || bound.structLines || bound.type.base != Type::Base::kFloat ||
            bound.type.rows != 1 || bound.type.cols != 1)
            return false;
        // The step: in a for's header, or (a while) one statement at the top of its body.
        size_t stepAt = step;
        bool continues = false;
        int writes = 0;
        {
            const size_t at = pos_;
            pos_ = body;
            SkipStatement();
            int depth = 0;
            for (size_t t = body; t < pos_; ++t) {
                const std::string& text = toks_[t].text;
                continues |= text == "continue";
                if (toks_[t].kind == Tok::Kind::kPunct) depth += text == "{" ? 1 : text == "}" ? -1 : 0;
                if (toks_[t].kind != Tok::Kind::kName || text != counter) continue;
                static const char* kWrites[] = {"=", "+=", "-=", "*=", "/=", "%=", "++", "--"};
                const bool before = t > body && (toks_[t - 1].text == "++" || toks_[t - 1].text == "--");
                bool after = false;
                for (const char* w : kWrites) after |= At(t + 1).kind == Tok::Kind::kPunct && At(t + 1).text == w;
                if (!before && !after) continue;
                ++writes;
                const bool statementStart = toks_[t - 1].text == ";" || toks_[t - 1].text == "{" || before;
                if (!step && depth == 1 && statementStart && (before ? t - 1 : t) > body) stepAt = before ? t - 1 : t;
            }
            pos_ = at;
        }
        if (!stepAt) return false;
        const float by = CounterStep(stepAt, counter, step ? ")" : ";");
        if (!(by > 0)) return false;
        // A while's counter is written once a turn, by its step, and no continue skips it.
        if (!step && (writes != 1 || continues)) return false;
        HlslBinding count{bound.name, false, 0, 1, true};
        count.loopStart = first;
        count.loopStep = by;
        count.loopOffset = offset;
        count.loopInclusive = inclusive;
        // In a pixel shader the counter may index uniforms through aL (whole starts and steps).
        const bool address = !vertex_ && first == std::floor(first) && by == std::floor(by) && first >= 0 &&
                             first <= 255 && by <= 127;
        RunWhenDrawing(condition, step, body, loopScope, end, counter, &count, address);
        return true;
    }

    // A for loop of more turns than are unrolled, from a constant up to a constant bound
    // (`for (int i = 0; i < 1000; i++)`, the steps as DynamicLoop takes them): where the stream
    // has breakc and loops nest (vs_2_a, vs_3_0, ps_3_0), it runs inside a rep inside a rep, as
    // one rep runs at most 255 turns, the test made at the top of each turn. False (nothing
    // made) for any other loop.
    bool LongLoop(size_t condition, size_t step, size_t body, size_t loopScope, size_t& end) {
        if (!step || !BreaksWhenDrawing()) return false;
        auto At = [&](size_t k) -> const Tok& { return toks_[std::min(k, toks_.size() - 1)]; };
        size_t k = condition;
        std::string counter;
        bool inclusive = false;
        if (!CounterTest(k, counter, inclusive)) return false;
        auto found = scopes_[loopScope].find(counter);
        if (found == scopes_[loopScope].end() || found->second.kind != Value::Kind::kConst || found->second.size != 1)
            return false;
        const float first = found->second.c[0];
        // The bound: what follows `<` up to the `;`, with no operator that binds less tightly.
        for (int depth = 0; At(k).kind != Tok::Kind::kEnd && !(depth == 0 && At(k).text == ";"); ++k) {
            const std::string& text = At(k).text;
            if (At(k).kind != Tok::Kind::kPunct) continue;
            if (text == "(") ++depth;
            if (text == ")") --depth;
            if (depth == 0 && (text == "&&" || text == "||" || text == "?" || text == "<" || text == ">" ||
                               text == "<=" || text == ">=" || text == "==" || text == "!=" || text == ","))
                return false;
        }
        const size_t saved = pos_;
        pos_ = condition + 2;
        const size_t mark = code_.size();
        const int arithmetic = arithmeticSlots_, texture = textureSlots_;
        Value bound = Expression();
        const bool constant = Is(";") && bound.kind == Value::Kind::kConst && bound.size == 1;
        const double last = bound.c[0];
        bound = Value{};  // what a bound known only when drawing made is dropped
        code_.resize(mark);
        arithmeticSlots_ = arithmetic, textureSlots_ = texture;
        product_ = Product{};
        pos_ = saved;
        if (!constant) return false;
        const float by = CounterStep(step, counter, ")");
        if (!(by > 0)) return false;
        const double span = last - first;
        const double turns = span < 0 ? 0 : inclusive ? std::floor(span / by) + 1 : std::ceil(span / by);
        if (!(turns > kMaxUnrolledIterations)) return false;
        const double outer = std::ceil(turns / kMaxRepTurns);
        if (outer > kMaxRepTurns)
            Fail(kErrorTooLarge, "a loop runs more than " + std::to_string(kMaxRepTurns * kMaxRepTurns) + " times");
        RunWhenDrawing(condition, step, body, loopScope, end, counter, nullptr, false, int(outer));
        return true;
    }

    // The start of a loop's condition at `k`, `counter <` or `counter <=`; `k` moves past it.
    bool CounterTest(size_t& k, std::string& counter, bool& inclusive) const {
        auto At = [&](size_t j) -> const Tok& { return toks_[std::min(j, toks_.size() - 1)]; };
        if (At(k).kind != Tok::Kind::kName) return false;
        const Tok& test = At(k + 1);
        if (test.kind != Tok::Kind::kPunct || (test.text != "<" && test.text != "<=")) return false;
        counter = At(k).text;
        inclusive = test.text == "<=";
        k += 2;
        return true;
    }

    // The step of a loop's counter at `at`, up to `end`: `i++`, `++i`, `i += c` or `i = i + c`;
    // 0 for any other statement or a step that is not a finite number above 0.
    float CounterStep(size_t at, const std::string& counter, const char* end) const {
        auto S = [&](size_t j) -> const Tok& { return toks_[std::min(at + j, toks_.size() - 1)]; };
        float by = 0;
        if (((S(0).text == counter && S(1).text == "++") || (S(0).text == "++" && S(1).text == counter)) &&
            S(2).text == end)
            by = 1;
        else if (S(0).text == counter && S(1).text == "+=" && S(2).kind == Tok::Kind::kNumber && S(3).text == end)
            by = std::strtof(S(2).text.c_str(), nullptr);
        else if (S(0).text == counter && S(1).text == "=" && S(2).text == counter && S(3).text == "+" &&
                 S(4).kind == Tok::Kind::kNumber && S(5).text == end)
            by = std::strtof(S(4).text.c_str(), nullptr);
        return by > 0 && std::isfinite(by) ? by : 0;
    }

    // Whether the target leaves loops by a value known only when drawing (breakc).
    bool BreaksWhenDrawing() const { return vertex_ ? extended_ || major_ == 3 : major_ == 3; }

    // A loop made once inside `rep` or `loop aL`: with `count` (a loop bounded by a uniform)
    // the i register is bound to the uniform; without, it holds 255, the most turns D3D9 runs,
    // and the condition at `condition` is tested before each turn and leaves the loop with
    // breakc. Every variable the body may change gets a temp of
    // its own before the loop and takes its new value at the end of each turn; a break leaves
    // the later turns masked and, where the stream has breakc, leaves the loop. `counter`
    // names the counter a pixel shader may index by (at aL, with `address`), which a for's body
    // must not write.
    void RunWhenDrawing(size_t condition, size_t step, size_t body, size_t loopScope, size_t& end,
                        const std::string& counter, const HlslBinding* count, bool address, int outerTurns = 0) {
        // Which masks the body can change, and how many loops it holds.
        bool breaks = false, returns = false;
        int loopsInside = 0;
        {
            const size_t at = pos_;
            pos_ = body;
            SkipStatement();
            for (size_t k = body; k < pos_; ++k) {
                breaks |= toks_[k].text == "break";
                returns |= toks_[k].text == "return";
                loopsInside += toks_[k].kind == Tok::Kind::kName &&
                               (toks_[k].text == "for" || toks_[k].text == "while" || toks_[k].text == "do");
            }
            pos_ = at;
        }
        // A count bound by a uniform, where the stream has breakc and nested reps: a rep of
        // ceil(turns / 255) turns around one of up to 255, the test ending the exact count, if
        // the reps around and (at most) those inside leave room for both; else at most 255.
        int openReps = 0;
        for (const Ins& in : code_)
            openReps += in.op == "rep" || in.op == "loop" ? 1 : in.op == "endrep" || in.op == "endloop" ? -1 : 0;
        const int streamMajor = major_ == 3 ? 3 : 2, streamMinor = major_ == 3 ? 0 : 1;
        const bool split = count && BreaksWhenDrawing() &&
                           openReps + 2 + loopsInside <=
                               vantor::d3d9::SlotLimitsFor(vertex_, streamMajor, streamMinor).loopDepth;
        const bool nested = outerTurns || split;
        if (intRegisters_ + (nested ? 1 : 0) >= 16)
            Fail(kErrorTooLarge, "the shader has more than 16 loops run when drawing");
        std::vector<Value> pins;
        for (size_t s = 0; s < scopes_.size(); ++s)
            for (auto& [name, value] : scopes_[s]) {
                const bool mask = name[0] == '@';
                if (mask && !((returns && (name == "@alive" || name == "@result")) ||
                              (breaks && s == loopScope && name == "@brk")))
                    continue;
                Pin(value, pins, mask);
            }
        const std::vector<Scope> pinned = scopes_;
        const int countRegister = intRegisters_++;
        if (count) {
            HlslBinding bound = *count;
            bound.reg = unsigned(countRegister);
            loopCounts_.push_back(bound);
        } else {
            declarations_ += "defi i" + std::to_string(countRegister) + ", " + std::to_string(kMaxRepTurns) +
                             ", 0, 1, 0\n";
        }
        const size_t bindingAt = loopCounts_.size() - 1;
        if (nested) {
            // More turns than one rep runs: the rep runs inside another.
            const int outerRegister = intRegisters_++;
            if (split) {
                HlslBinding outer = *count;
                outer.reg = unsigned(outerRegister);
                outer.loopOuter = true;
                loopCounts_.push_back(outer);
            } else {
                declarations_ += "defi i" + std::to_string(outerRegister) + ", " + std::to_string(outerTurns) +
                                 ", 0, 1, 0\n";
            }
            code_.push_back(Ins{"rep", "i" + std::to_string(outerRegister), {}, false});
            CountSlots("rep", false);
        }
        const size_t repAt = code_.size();
        code_.push_back(Ins{"rep", "i" + std::to_string(countRegister), {}, false});
        CountSlots("rep", false);
        DynamicCounter saved = counter_;
        counter_ = {};
        if (address) {
            counter_.value = FindLocal(counter) ? *FindLocal(counter) : Value{};
            counter_.address = std::make_shared<const Value>(counter_.value);
        }
        const int at[4] = {0, -1, -1, -1};
        // The test of a loop whose bounds are known only when drawing: leave when it fails.
        if (!count || split) {
            pos_ = condition;
            Value c = Is(";") || Is(")") ? Value::Const({1}) : Truth(Resize(Expression(), 1));
            if (c.kind != Value::Kind::kConst) {
                // breakc reads the x of a temp of its own.
                if (c.kind != Value::Kind::kReg || c.reg.kind != RegKind::kTemp || c.neg || c.comp[0] != 0 ||
                    c.reg.index)
                    c = Copy(c);
                Emit("breakc_eq", TempName(c) + ".x", {Source(Value::Const({0}), at)});
            }
        }
        end = Turn(body, loopScope);
        // A for's counter (of the loop's own scope) is stepped by the header only.
        if (step && !counter.empty() && !SameValue(scopes_[loopScope][counter], pinned[loopScope].at(counter)))
            Fail(kErrorNotSupported,
                 "'" + counter + "': the counter of a loop run when drawing is written in its body");
        if (step) Step(step, loopScope);
        // The new values go to the pinned temps; one read from another pinned temp is copied first.
        std::vector<std::pair<Value, Value>> moves;
        for (size_t s = 0; s < pinned.size(); ++s)
            for (const auto& [name, before] : pinned[s]) {
                if (name == "@cnt") continue;
                auto now = scopes_[s].find(name);
                if (now == scopes_[s].end()) continue;
                Carry(name, before, now->second, pins, moves);
            }
        for (auto& move : moves) {
            Value& from = move.second;
            if (from.kind == Value::Kind::kReg &&
                ((from.reg.kind == RegKind::kTemp &&
                  std::any_of(pins.begin(), pins.end(),
                              [&](const Value& p) { return p.reg.number == from.reg.number; })) ||
                 from.reg.index)) {
                Value copy = NewTemp(from.size);
                WriteMasked(copy, Components(from.size), from);
                from = copy;
            }
        }
        for (const auto& [to, from] : moves) WriteMasked(to, Components(to.size), from);
        moves.clear();
        scopes_ = pinned;
        if (breaks && BreaksWhenDrawing())
            Emit("breakc_eq", TempName(scopes_[loopScope]["@brk"]) + ".x", {Source(Value::Const({0}), at)});
        if ((!count || split) && returns)
            Emit("breakc_eq", TempName(Hidden("@alive")) + ".x", {Source(Value::Const({0}), at)});
        if (counter_.stride) {
            if (!count)
                Fail(kErrorNotSupported, "a pixel shader indexes uniforms only by a counter bounded by a uniform");
            code_[repAt].op = "loop";
            code_[repAt].dest = "aL, " + code_[repAt].dest;
            // Whole starts of 0-255 and steps of 1-127 (address is given only for those).
            HlslBinding& b = loopCounts_[bindingAt];
            b.loopAddressStart = int(b.loopStart) * counter_.stride;
            b.loopAddressStep = int(b.loopStep) * counter_.stride;
        }
        code_.push_back(Ins{counter_.stride ? "endloop" : "endrep", "", {}, false});
        CountSlots("endrep", false);
        counter_ = saved;
        if (nested) {
            // The inner rep ended by the test, a break or a return, or after its 255 turns: only
            // in the last case does the outer one go on.
            pos_ = condition;
            Value c = Truth(Resize(Expression(), 1));
            if (c.kind != Value::Kind::kConst) {
                if (c.kind != Value::Kind::kReg || c.reg.kind != RegKind::kTemp || c.neg || c.comp[0] != 0 ||
                    c.reg.index)
                    c = Copy(c);
                Emit("breakc_eq", TempName(c) + ".x", {Source(Value::Const({0}), at)});
            }
            if (breaks) Emit("breakc_eq", TempName(scopes_[loopScope]["@brk"]) + ".x", {Source(Value::Const({0}), at)});
            if (returns) Emit("breakc_eq", TempName(Hidden("@alive")) + ".x", {Source(Value::Const({0}), at)});
            code_.push_back(Ins{"endrep", "", {}, false});
            CountSlots("endrep", false);
        }
    }

    static std::vector<int> Components(int n) {
        std::vector<int> all;
        for (int i = 0; i < n; ++i) all.push_back(i);
        return all;
    }

    // Gives each vector of `v` a temp of its own, also held in `pins` so nothing writes it in place.
    void Pin(Value& v, std::vector<Value>& pins, bool mask) {
        if (v.kind == Value::Kind::kStruct || v.kind == Value::Kind::kArray || v.Local()) {
            for (Value& f : v.fields) Pin(f, pins, mask);
            return;
        }
        if (!v.IsVector()) return;
        Value t = NewTemp(v.size);
        WriteMasked(t, Components(v.size), v.kind == Value::Kind::kNone ? Value::Splat(0, v.size) : v);
        t.boolean = mask;
        // An int variable holds whole numbers on every turn: what is assigned to it is truncated.
        t.integer = t.intVar = v.intVar;
        v = t;
        pins.push_back(t);
    }

    // The moves that carry a variable's value at the end of a turn into its pinned temps.
    void Carry(const std::string& name, const Value& before, const Value& now, const std::vector<Value>& pins,
               std::vector<std::pair<Value, Value>>& moves) {
        auto isPin = [&](const Value& v) {
            return v.kind == Value::Kind::kReg &&
                   std::any_of(pins.begin(), pins.end(), [&](const Value& p) { return p.hold == v.hold; });
        };
        if (before.kind == Value::Kind::kStruct || before.kind == Value::Kind::kArray || before.Local()) {
            if (now.kind != before.kind || now.fields.size() != before.fields.size())
                Fail(kErrorNotSupported, "'" + name + "' changes its kind in a loop run when drawing");
            for (size_t i = 0; i < before.fields.size(); ++i) Carry(name, before.fields[i], now.fields[i], pins, moves);
            return;
        }
        if (SameValue(before, now)) return;
        if (!isPin(before) || !now.IsVector())
            Fail(kErrorNotSupported, "'" + (name[0] == '@' ? name.substr(1) : name) +
                                         "' cannot change this way in a loop run when drawing");
        moves.emplace_back(before,
                           Resize(now.kind == Value::Kind::kNone ? Value::Splat(0, now.size) : now, before.size));
    }

    // One turn's body; the position after it.
    size_t Turn(size_t body, size_t loopScope) {
        pos_ = body;
        scopes_[loopScope]["@cnt"] = Boolean(1);
        if (Dead()) SkipStatement();
        else Statement();
        scopes_[loopScope].erase("@cnt");
        return pos_;
    }

    // The step runs on every turn that was not broken out of; a masked turn's step changes
    // nothing the loop's bounds need.
    void Step(size_t step, size_t loopScope) {
        const Value broken = scopes_[loopScope]["@brk"];
        scopes_[loopScope].erase("@brk");
        pos_ = step;
        unmasked_ = true;
        if (!Is(")")) Simple();
        unmasked_ = false;
        scopes_[loopScope]["@brk"] = broken;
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
                v.reg = Reg{
                    RegKind::kInput,
                    InputNumber(s, 16, "dcl_" + std::string(asmNames[u]) + (s.index ? std::to_string(s.index) : ""),
                                line),
                    -1, nullptr};
                return v;
            }
            throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not a vertex input semantic"};
        }
        if (major_ == 3) return Input3(s, semanticText, type, v, line);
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
        // A vertex-output struct reused as the pixel input: what the pixel stage has no register
        // for is refused only where it is read.
        static const char* kVertexOnly[] = {"POSITION", "PSIZE", "FOG", "VPOS", "VFACE"};
        for (const char* only : kVertexOnly)
            if (s.usage == only) {
                Value unreadable;
                unreadable.size = type.cols;
                unreadable.unreadable = s.usage;
                return unreadable;
            }
        throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not a pixel input semantic of " + Target()};
    }

    // The assembly name of a declaration usage ("normal" for NORMAL), or null when none.
    static const char* UsageName(const std::string& usage) {
        static const char* usages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                       "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                       "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
        static const char* names[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                      "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                      "color",    "fog",         "depth",        "sample"};
        for (size_t u = 0; u < std::size(usages); ++u)
            if (usage == usages[u]) return names[u];
        return nullptr;
    }

    // A ps_3_0 input: any semantic the vertex shader may write (usage and index up to 15) takes
    // one of v0-v9, declared with it, in the order first read; VPOS and VFACE are the pixel's
    // place and its face's side. POSITION, PSIZE and FOG of a reused vertex struct are left out.
    Value Input3(const SemanticName& s, const std::string& semanticText, const Type& type, Value& v, int line) {
        if (s.usage == "VPOS" || s.usage == "VFACE") {
            const bool face = s.usage == "VFACE";
            v.reg = Reg{RegKind::kMisc, face ? 1 : 0, -1, nullptr};
            std::string d = face ? "dcl vFace\n" : "dcl vPos.xy\n";
            if (declarations_.find(d) == std::string::npos) declarations_ += d;
            // VPOS may be read as a float4 (z and w are 0).
            if (face && type.cols > 1)
                throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "' has only 1 component"};
            return v;
        }
        static const char* kVertexOnly[] = {"POSITION", "PSIZE", "FOG"};
        for (const char* only : kVertexOnly)
            if (s.usage == only) {
                Value unreadable;
                unreadable.size = type.cols;
                unreadable.unreadable = s.usage;
                return unreadable;
            }
        const char* usage = UsageName(s.usage);
        if (!usage || s.index > 15)
            throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not a pixel input semantic"};
        v.reg = Reg{RegKind::kInput, InputNumber(s, 10, "dcl_" + std::string(usage) + std::to_string(s.index), line),
                    -1, nullptr};
        return v;
    }

    // The input register of a semantic: the one it was given before, else the next, declared
    // with `declaration` (up to `limit` inputs).
    int InputNumber(const SemanticName& s, size_t limit, const std::string& declaration, int line) {
        const std::string key = s.usage + std::to_string(s.index);
        for (const auto& [name, number] : inputs_)
            if (name == key) return number;
        if (inputs_.size() >= limit) throw CompileFailure{line, kErrorSemantic, "too many inputs"};
        const int number = int(inputs_.size());
        inputs_.push_back({key, number});
        declarations_ += declaration + " v" + std::to_string(number) + "\n";
        return number;
    }

    // A vs_3_0 output register, o0-o11, declared with its semantic (any usage, index up to 15).
    std::string Output3(const SemanticName& s, const std::string& semanticText, int line) {
        const char* usage = UsageName(s.usage);
        if (!usage || s.index > 15)
            throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "': not an output semantic of vs_3_0"};
        if (outputs3_ >= 12) throw CompileFailure{line, kErrorSemantic, "vs_3_0 has only 12 output registers"};
        const std::string dcl = "dcl_" + std::string(usage) + std::to_string(s.index);
        const std::string reg = "o" + std::to_string(outputs3_++);
        declarations_ += dcl + " " + reg + "\n";
        return reg;
    }

    void Output(const std::string& semanticText, const Value& value, int line) {
        if (semanticText.empty()) throw CompileFailure{line, kErrorSemantic, "an output has no semantic"};
        if (value.kind == Value::Kind::kNone) return;
        SemanticName s = Split(semanticText);
        std::string reg;
        int size = 4;
        if (vertex_ && major_ == 3) {
            const std::string name = s.usage + std::to_string(s.index);
            for (const std::string& w : written_)
                if (w == name) throw CompileFailure{line, kErrorSemantic, "'" + semanticText + "' is written twice"};
            if (name == "POSITION0") written_.push_back("oPos");
            written_.push_back(name);
            reg = Output3(s, semanticText, line);
            if (s.usage == "FOG" || s.usage == "PSIZE") size = 1;
        } else if (vertex_) {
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

    // The semantic `semantic` moved on by k: element k of an array `uv[4] : TEXCOORD2` is
    // TEXCOORD(2 + k).
    static std::string NextSemantic(const std::string& semantic, int k) {
        if (!k) return semantic;
        const SemanticName s = Split(semantic);
        return s.usage + std::to_string(s.index + k);
    }

    // A stage's input of type t: an array's elements on semantics in turn, a struct's members on
    // their own.
    Value StageInput(const Type& t, const std::string& semantic, int line) {
        if (t.elements) {
            if (semantic.empty()) throw CompileFailure{line, kErrorSemantic, "an input has no semantic"};
            Value a;
            a.kind = Value::Kind::kArray;
            Type element = t;
            element.elements = 0;
            for (int k = 0; k < t.elements; ++k)
                a.fields.push_back(StageInput(element, NextSemantic(semantic, k), line));
            return a;
        }
        if (t.base == Type::Base::kStruct) {
            Value v;
            v.kind = Value::Kind::kStruct;
            v.structIndex = t.structIndex;
            for (const Field& f : structs_[size_t(t.structIndex)].fields)
                v.fields.push_back(StageInput(f.type, f.semantic, line));
            return v;
        }
        return Input(semantic, t, line);
    }

    // A stage's output of type t, as StageInput reads one.
    void WriteOutputs(const Value& v, const Type& t, const std::string& semantic, int line) {
        if (t.elements) {
            if (semantic.empty()) throw CompileFailure{line, kErrorSemantic, "an output has no semantic"};
            Type element = t;
            element.elements = 0;
            for (int k = 0; k < t.elements; ++k) {
                const Value e = v.kind == Value::Kind::kArray && size_t(k) < v.fields.size() ? v.fields[size_t(k)]
                                                                                             : Value{};
                WriteOutputs(e, element, NextSemantic(semantic, k), line);
            }
            return;
        }
        if (t.base == Type::Base::kStruct) {
            const StructDef& s = structs_[size_t(t.structIndex)];
            for (size_t i = 0; i < s.fields.size(); ++i)
                WriteOutputs(v.kind == Value::Kind::kStruct && i < v.fields.size() ? v.fields[i] : Value{},
                             s.fields[i].type, s.fields[i].semantic, line);
            return;
        }
        Output(semantic, v, line);
    }

    // The static globals some function may write (named before an assignment, an increment or
    // as an argument, which may be an out one) get a copy of their own in the first scope, set
    // from their initializers as the shader starts; the others are read from their initializers.
    void StaticCopies() {
        for (const Function& f : functions_) {
            pos_ = f.body;
            SkipGroup("{", "}");
            for (size_t k = f.body; k < pos_; ++k) {
                if (toks_[k].kind != Tok::Kind::kName || toks_[k - 1].text == ".") continue;
                const int g = FindGlobal(toks_[k].text);
                if (g < 0 || !globals_[size_t(g)].isStatic || globals_[size_t(g)].isConst ||
                    scopes_.front().count(toks_[k].text))
                    continue;
                auto at = [&](size_t j) -> const std::string& { return toks_[std::min(j, pos_)].text; };
                size_t j = k + 1;
                for (;;) {
                    if (at(j) == "[") {
                        for (int depth = 0; j < pos_; ++j) {
                            if (at(j) == "[") ++depth;
                            if (at(j) == "]" && --depth == 0) break;
                        }
                        ++j;
                    } else if (at(j) == "." && j + 1 < pos_) {
                        j += 2;
                    } else {
                        break;
                    }
                }
                const std::string& before = toks_[k - 1].text;
                const std::string& after = at(j);
                bool written = before == "++" || before == "--" || after == "++" || after == "--" || after == "," ||
                               after == ")";
                for (const char* op : kAssignments) written |= after == op;
                if (written) scopes_.front()[toks_[k].text] = GlobalValue(g);
            }
        }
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
            else scope[p.name] = StageInput(p.type, p.semantic, f.line);
        }
        if (argument < arguments.size())
            throw CompileFailure{f.line, kErrorTypeMismatch,
                                 "'" + f.name + "': the compile statement gives too many values"};
        scopes_.assign(1, Scope{});
        StaticCopies();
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
    // --- the code kept ----------------------------------------------------------------------
    // The code made is optimised before its temps are placed: a value made again by the same
    // instruction from the same operands in straight code is the first one's, a value made only
    // to be moved is made where it goes, and what nobody reads is dropped. Then each temp takes
    // components of a register that is free over its life; a loop keeps a value live through
    // all of it when the value is read across its ends or carried from one turn to the next.
    enum class OpClass { kWise, kScalar, kDot3, kDot4, kTexture, kFlow, kFixed };
    static OpClass ClassOf(const std::string& op) {
        const std::string base = op.substr(0, op.find('_'));
        static const char* wise[] = {"mov", "add", "mul", "mad", "min", "max", "slt", "sge",
                                     "frc", "abs", "cmp", "lrp", "dsx", "dsy", "mova"};
        for (const char* w : wise)
            if (base == w) return OpClass::kWise;
        static const char* scalar[] = {"rcp", "rsq", "exp", "log", "pow", "expp", "logp"};
        for (const char* w : scalar)
            if (base == w) return OpClass::kScalar;
        if (base == "dp3") return OpClass::kDot3;
        if (base == "dp4") return OpClass::kDot4;
        if (base.compare(0, 3, "tex") == 0) return OpClass::kTexture;
        static const char* flow[] = {"rep", "endrep", "loop",  "endloop", "breakc", "break", "if",
                                     "ifc", "else",   "endif", "call",    "callnz", "ret",   "label"};
        for (const char* w : flow)
            if (base == w) return OpClass::kFlow;
        return OpClass::kFixed;  // sincos and the rest: their temps stay where they are
    }
    // Whether the dest field names a register the instruction reads (breakc, texkill).
    static bool DestRead(const std::string& op) {
        const std::string base = op.substr(0, op.find('_'));
        return base == "breakc" || base == "texkill" || base == "if" || base == "ifc" || base == "callnz";
    }
    static int Letter(char ch) { return ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : 3; }
    static int MaskOf(const std::string& dest) {
        const size_t dot = dest.find('.');
        if (dot == std::string::npos) return 15;
        int mask = 0;
        for (size_t k = dot + 1; k < dest.size(); ++k) mask |= 1 << Letter(dest[k]);
        return mask;
    }
    // The temp a dest field names and its components (mask bits); false for other registers.
    static bool DestTemp(const std::string& dest, int& temp, int& mask) {
        if (dest.size() < 2 || dest[0] != 'r' || !std::isdigit(static_cast<unsigned char>(dest[1]))) return false;
        temp = std::atoi(dest.c_str() + 1);
        mask = MaskOf(dest);
        return true;
    }
    static std::string DestText(int temp, int mask) {
        std::string m;
        for (int c = 0; c < 4; ++c)
            if (mask >> c & 1) m += kLetters[c];
        return "r" + std::to_string(temp) + (mask == 15 ? "" : "." + m);
    }
    static void Letters(const std::string& swizzle, int sw[4]) {
        for (int p = 0; p < 4; ++p) sw[p] = p;
        if (swizzle.size() < 2) return;
        for (int p = 0; p < 4; ++p) sw[p] = Letter(swizzle[std::min(size_t(p) + 1, swizzle.size() - 1)]);
    }
    static std::string SwizzleText(const int sw[4]) {
        std::string text;
        for (int p = 0; p < 4; ++p) text += kLetters[sw[p]];
        if (text == "xyzw") return "";
        if (text[0] == text[1] && text[1] == text[2] && text[2] == text[3]) return std::string(".") + text[0];
        return "." + text;
    }

    // The temp an instruction writes (with its components) and those it reads.
    struct Touch {
        int write = -1, writeMask = 0;
        std::vector<std::pair<int, int>> reads;  // temp, components
    };
    static Touch Touches(const Ins& in) {
        Touch t;
        const OpClass k = ClassOf(in.op);
        int temp = 0, mask = 0;
        if (DestTemp(in.dest, temp, mask)) {
            if (DestRead(in.op)) t.reads.push_back({temp, mask});
            else t.write = temp, t.writeMask = mask;
        }
        const int positions = k == OpClass::kWise     ? MaskOf(in.dest)
                              : k == OpClass::kScalar ? 1
                              : k == OpClass::kDot3   ? 7
                                                      : 15;
        for (const Src& s : in.sources)
            if (s.reg.kind == RegKind::kTemp) {
                int sw[4];
                Letters(s.swizzle, sw);
                int m = 0;
                for (int p = 0; p < 4; ++p)
                    if (positions >> p & 1) m |= 1 << sw[p];
                t.reads.push_back({s.reg.number, m});
            }
        return t;
    }

    // Moves temps: `place` gives a temp's new register and where each of its components goes
    // (false: it stays). A component-wise instruction whose dest moves reads its sources at
    // the dest's new positions.
    using Placer = std::function<bool(int temp, int& reg, std::array<int, 4>& comp)>;
    static void Replace(Ins& in, const Placer& place, bool dest, bool sources) {
        const OpClass k = ClassOf(in.op);
        int temp = 0, mask = 0, reg = 0;
        std::array<int, 4> to{0, 1, 2, 3};
        bool moved = false;
        auto mapped = [&](int m, const std::array<int, 4>& comp) {
            int out = 0;
            for (int c = 0; c < 4; ++c)
                if (m >> c & 1) out |= 1 << comp[size_t(c)];
            return out;
        };
        if (DestTemp(in.dest, temp, mask)) {
            if (DestRead(in.op)) {
                if (sources && place(temp, reg, to)) in.dest = DestText(reg, mapped(mask, to));
            } else if (dest && place(temp, reg, to)) {
                moved = true;
                in.dest = DestText(reg, mapped(mask, to));
            }
        }
        for (Src& s : in.sources) {
            int sw[4];
            Letters(s.swizzle, sw);
            std::array<int, 4> comp{};
            if (sources && s.reg.kind == RegKind::kTemp && place(s.reg.number, reg, comp)) {
                s.reg.number = reg;
                for (int& l : sw) l = comp[size_t(l)];
            }
            if (moved && k == OpClass::kWise) {
                int out[4] = {-1, -1, -1, -1};
                for (int c = 0; c < 4; ++c)
                    if (mask >> c & 1) out[to[size_t(c)]] = sw[c];
                Fill(out);
                std::copy(out, out + 4, sw);
            }
            s.swizzle = SwizzleText(sw);
        }
    }
    // Gives the positions a swizzle does not use (-1) the letter before them.
    static void Fill(int sw[4]) {
        int fill = -1;
        for (int p = 0; p < 4 && fill < 0; ++p) fill = sw[p];
        for (int p = 0; p < 4; ++p) {
            if (sw[p] < 0) sw[p] = fill;
            fill = sw[p];
        }
    }

    void Drop(const std::vector<bool>& drop) {
        size_t kept = 0;
        for (size_t i = 0; i < code_.size(); ++i)
            if (!drop[i]) {
                if (kept != i) code_[kept] = std::move(code_[i]);
                ++kept;
            }
        code_.resize(kept);
    }

    static std::string Operand(const Src& s) {
        return std::to_string(int(s.reg.kind)) + ":" + std::to_string(s.reg.number) + ":" +
               std::to_string(s.reg.global) + s.swizzle + (s.neg ? "-" : "") + (s.relative ? "@" : "") +
               (s.byLoop ? "L" : "");
    }

    // A temp made by instructions of straight code (each writing components of its own) and
    // read only after them, each instruction made before from the same operands into the
    // same components of one other such temp, with nothing written to the operands between:
    // its readers read the other temp, its instructions dropped.
    void ShareSame() {
        const size_t n = static_cast<size_t>(temps_);
        const int end = int(code_.size());
        std::vector<int> writes(n, 0), written(n, 0), firstRead(n, end), firstWrite(n, end), lastWrite(n, -1);
        std::vector<bool> apart(n, true);
        std::vector<int> flows(1, 0);  // flow instructions before each
        for (size_t i = 0; i < code_.size(); ++i) {
            const Touch t = Touches(code_[i]);
            if (t.write >= 0) {
                const size_t w = size_t(t.write);
                ++writes[w];
                apart[w] = apart[w] && !(written[w] & t.writeMask);
                written[w] |= t.writeMask;
                firstWrite[w] = std::min(firstWrite[w], int(i));
                lastWrite[w] = int(i);
            }
            for (const auto& r : t.reads) firstRead[size_t(r.first)] = std::min(firstRead[size_t(r.first)], int(i));
            flows.push_back(flows.back() + (ClassOf(code_[i].op) == OpClass::kFlow));
        }
        auto settled = [&](size_t t) {
            return writes[t] > 0 && apart[t] && firstRead[t] > lastWrite[t] &&
                   flows[size_t(firstWrite[t])] == flows[size_t(lastWrite[t])];
        };
        std::vector<int> same(n, -1), matched(n, 0);
        std::vector<std::vector<size_t>> dropped(n);
        const Placer renamed = [&](int temp, int& reg, std::array<int, 4>& comp) {
            if (same[size_t(temp)] < 0) return false;
            reg = same[size_t(temp)];
            comp = {0, 1, 2, 3};
            return true;
        };
        std::map<std::string, int> made;
        std::multimap<int, std::string> readers;  // temp -> what was made from it
        std::vector<bool> drop(code_.size(), false);
        for (size_t i = 0; i < code_.size(); ++i) {
            Ins& in = code_[i];
            Replace(in, renamed, false, true);
            if (ClassOf(in.op) == OpClass::kFlow) {
                made.clear();
                readers.clear();
                continue;
            }
            const Touch t = Touches(in);
            if (t.write < 0) continue;
            const size_t w = size_t(t.write);
            auto range = readers.equal_range(t.write);
            for (auto r = range.first; r != range.second; ++r) made.erase(r->second);
            readers.erase(range.first, range.second);
            bool relative = false;
            for (const Src& s : in.sources) relative |= s.relative;
            if (!settled(w) || relative || DestRead(in.op)) continue;
            std::vector<std::string> operands;
            for (const Src& s : in.sources) operands.push_back(Operand(s));
            const std::string base = in.op.substr(0, in.op.find('_'));
            if ((base == "add" || base == "mul" || base == "min" || base == "max" || base == "dp3" || base == "dp4" ||
                 base == "mad") &&
                operands.size() >= 2)
                std::sort(operands.begin(), operands.begin() + 2);
            std::string key = in.op + "|" + std::to_string(t.writeMask);
            for (const std::string& o : operands) key += "|" + o;
            auto found = made.find(key);
            if (found != made.end() && found->second != t.write && (matched[w] == 0 || same[w] == -2 - found->second)) {
                same[w] = -2 - found->second;  // pending until the temp's last instruction
                ++matched[w];
                dropped[w].push_back(i);
                drop[i] = true;
            } else {
                made[key] = t.write;
                for (const auto& r : t.reads) readers.insert({r.first, key});
                same[w] = -1;
                matched[w] = -writes[w];  // one instruction is new: the temp is kept
            }
            if (int(i) == lastWrite[w]) {
                if (matched[w] == writes[w]) {
                    same[w] = -2 - same[w];
                } else {
                    same[w] = -1;
                    for (size_t k : dropped[w]) drop[k] = false;
                }
            }
        }
        Drop(drop);
    }

    // Drops what writes only temps nobody reads.
    void DropUnread() {
        std::vector<int> reads(size_t(temps_), 0);
        std::vector<std::vector<size_t>> writers(static_cast<size_t>(temps_));
        std::vector<Touch> touches;
        for (size_t i = 0; i < code_.size(); ++i) {
            touches.push_back(Touches(code_[i]));
            for (const auto& r : touches.back().reads) ++reads[size_t(r.first)];
            if (touches.back().write >= 0) writers[size_t(touches.back().write)].push_back(i);
        }
        std::vector<int> work;
        for (int t = 0; t < temps_; ++t)
            if (!reads[size_t(t)] && !writers[size_t(t)].empty()) work.push_back(t);
        std::vector<bool> drop(code_.size(), false);
        while (!work.empty()) {
            const int t = work.back();
            work.pop_back();
            for (size_t w : writers[size_t(t)]) {
                if (drop[w]) continue;
                drop[w] = true;
                for (const auto& r : touches[w].reads)
                    if (--reads[size_t(r.first)] == 0 && r.first != t) work.push_back(r.first);
            }
        }
        Drop(drop);
    }

    // Makes the instruction write temp `reg` instead, position p of its dest taking what its
    // component at[p] held (one may go to several; -1: none).
    static void Retarget(Ins& in, int reg, const int at[4]) {
        int temp = 0, mask = 0;
        DestTemp(in.dest, temp, mask);
        int now = 0;
        for (int p = 0; p < 4; ++p)
            if (at[p] >= 0 && (mask >> at[p] & 1)) now |= 1 << p;
        in.dest = DestText(reg, now);
        if (ClassOf(in.op) != OpClass::kWise) return;  // one value in every component written
        for (Src& s : in.sources) {
            int sw[4], out[4];
            Letters(s.swizzle, sw);
            for (int p = 0; p < 4; ++p) out[p] = now >> p & 1 ? sw[at[p]] : -1;
            Fill(out);
            s.swizzle = SwizzleText(out);
        }
    }

    // `mov D, S` where S is made just before (in straight code), read there alone, by
    // component-wise, scalar or dot instructions: they write D in its place (a constructor is
    // made in place), the move dropped.
    void MakeInPlace() {
        std::vector<Touch> touches;
        std::vector<std::vector<size_t>> writers(static_cast<size_t>(temps_)), readers(static_cast<size_t>(temps_));
        std::vector<int> flows(1, 0);  // flow instructions before each
        for (size_t i = 0; i < code_.size(); ++i) {
            touches.push_back(Touches(code_[i]));
            if (touches.back().write >= 0) writers[size_t(touches.back().write)].push_back(i);
            for (const auto& r : touches.back().reads) readers[size_t(r.first)].push_back(i);
            flows.push_back(flows.back() + (ClassOf(code_[i].op) == OpClass::kFlow));
        }
        constexpr size_t kWindow = 256;  // how far back a move looks for what it moves
        std::vector<bool> drop(code_.size(), false);
        for (size_t c = 0; c < code_.size(); ++c) {
            const Ins& mv = code_[c];
            int d = 0, dmask = 0;
            if (mv.op != "mov" || mv.sources.size() != 1 || !DestTemp(mv.dest, d, dmask)) continue;
            const Src& s = mv.sources[0];
            if (s.reg.kind != RegKind::kTemp || s.neg || s.relative || s.reg.number == d) continue;
            const int from = s.reg.number;
            const std::vector<size_t>& made = writers[size_t(from)];
            if (readers[size_t(from)].size() != 1 || made.empty()) continue;
            const size_t first = *std::min_element(made.begin(), made.end());
            if (c - first > kWindow || flows[c] != flows[first]) continue;
            bool fits = true;
            int written = 0;
            for (size_t w : made) {
                const OpClass k = ClassOf(code_[w].op);
                fits &= w < c && !drop[w] && (touches[w].writeMask & written) == 0 &&
                        (k == OpClass::kWise || k == OpClass::kScalar || k == OpClass::kDot3 || k == OpClass::kDot4);
                written |= touches[w].writeMask;
            }
            int sw[4];
            Letters(s.swizzle, sw);
            // Each component of D moved to takes one S makes, and each S makes goes somewhere.
            int at[4] = {-1, -1, -1, -1}, read = 0;
            for (int p = 0; p < 4; ++p)
                if (dmask >> p & 1) {
                    fits &= (written >> sw[p] & 1) != 0;
                    at[p] = sw[p];
                    read |= 1 << sw[p];
                }
            fits &= read == written;
            // Nothing between reads or writes the components of D moved to.
            for (size_t j = first; j < c && fits; ++j) {
                if (touches[j].write == d && (touches[j].writeMask & dmask)) fits = false;
                for (const auto& r : touches[j].reads) fits &= !(r.first == d && (r.second & dmask));
            }
            if (!fits) continue;
            for (size_t w : made) {
                Retarget(code_[w], d, at);
                touches[w] = Touches(code_[w]);
                writers[size_t(d)].push_back(w);
            }
            writers[size_t(from)].clear();
            readers[size_t(from)].clear();
            std::vector<size_t>& into = writers[size_t(d)];
            into.erase(std::find(into.begin(), into.end(), c));
            drop[c] = true;
        }
        Drop(drop);
    }

    // Places each temp in components of a register free over its life; the registers used.
    int Place() {
        const size_t n = size_t(temps_);
        std::vector<int> first(n, int(code_.size())), last(n, -1), use(n, 0);
        std::vector<bool> fixed(n, false);
        std::vector<Touch> touches;
        std::vector<std::pair<int, int>> loops;
        std::vector<int> open;
        for (size_t i = 0; i < code_.size(); ++i) {
            touches.push_back(Touches(code_[i]));
            const OpClass k = ClassOf(code_[i].op);
            auto touch = [&](int t, int mask) {
                first[size_t(t)] = std::min(first[size_t(t)], int(i));
                last[size_t(t)] = std::max(last[size_t(t)], int(i));
                use[size_t(t)] |= mask;
                if (k == OpClass::kTexture || k == OpClass::kFixed) fixed[size_t(t)] = true;
            };
            if (touches.back().write >= 0) touch(touches.back().write, touches.back().writeMask);
            for (const auto& r : touches.back().reads) touch(r.first, r.second);
            const std::string& op = code_[i].op;
            if (op == "rep" || op == "loop") open.push_back(int(i));
            if ((op == "endrep" || op == "endloop") && !open.empty()) {
                loops.push_back({open.back(), int(i)});
                open.pop_back();
            }
        }
        // A loop keeps live through all its turns what is live at its ends or read in a turn
        // before the turn writes it.
        std::vector<int> written(n, 0);
        std::vector<bool> carried(n, false);
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [a, b] : loops) {
                std::vector<int> seen;
                for (int i = a + 1; i < b; ++i) {
                    for (const auto& r : touches[size_t(i)].reads)
                        if (r.second & ~written[size_t(r.first)]) carried[size_t(r.first)] = true;
                    const int w = touches[size_t(i)].write;
                    if (w >= 0) written[size_t(w)] |= touches[size_t(i)].writeMask, seen.push_back(w);
                }
                for (int w : seen) written[size_t(w)] = 0;
                for (size_t t = 0; t < n; ++t) {
                    if (last[t] <= a || first[t] >= b) continue;
                    if (first[t] < a || last[t] > b || carried[t]) {
                        changed |= first[t] > a || last[t] < b;
                        first[t] = std::min(first[t], a);
                        last[t] = std::max(last[t], b);
                    }
                }
                std::fill(carried.begin(), carried.end(), false);
            }
        }
        std::vector<int> order;
        for (size_t t = 0; t < n; ++t)
            if (last[t] >= 0) order.push_back(int(t));
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return first[size_t(x)] < first[size_t(y)]; });
        const int limit = major_ == 3 ? kMaxHlslTemps3 : kMaxHlslTemps;
        std::vector<std::array<int, 4>> busy(size_t(limit), {-1, -1, -1, -1});  // until the last use of each
        std::vector<int> reg(n, 0);
        std::vector<std::array<int, 4>> comps(n, {0, 1, 2, 3});
        int used = 0;
        for (int t : order) {
            const size_t u = size_t(t);
            bool placed = false;
            for (int r = 0; r < limit && !placed; ++r) {
                std::array<int, 4>& b = busy[size_t(r)];
                bool identity = true;
                int free = 0, need = 0;
                for (int c = 0; c < 4; ++c) {
                    if (use[u] >> c & 1) ++need, identity &= b[size_t(c)] < first[u];
                    free += b[size_t(c)] < first[u];
                }
                std::array<int, 4> to{0, 1, 2, 3};
                if (!identity) {
                    if (fixed[u] || free < need) continue;
                    int next = 0;
                    for (int c = 0; c < 4; ++c)
                        if (use[u] >> c & 1) {
                            while (b[size_t(next)] >= first[u]) ++next;
                            to[size_t(c)] = next++;
                        }
                    const int low = to[size_t(use[u] ? std::countr_zero(unsigned(use[u])) : 0)];
                    for (int c = 0; c < 4; ++c)
                        if (!(use[u] >> c & 1)) to[size_t(c)] = low;
                }
                for (int c = 0; c < 4; ++c)
                    if (use[u] >> c & 1) b[size_t(to[size_t(c)])] = last[u];
                reg[u] = r;
                comps[u] = to;
                used = std::max(used, r + 1);
                placed = true;
            }
            if (!placed)
                throw CompileFailure{code_[size_t(first[u])].line, kErrorTooManyTemps,
                                     "the shader needs more than " + std::to_string(limit) + " temporary registers"};
        }
        const Placer placed = [&](int temp, int& r, std::array<int, 4>& comp) {
            r = reg[size_t(temp)];
            comp = comps[size_t(temp)];
            return true;
        };
        for (Ins& in : code_) Replace(in, placed, true, true);
        return used;
    }

    // Optimises the code made, counts its slots against the target's and places its temps.
    void Keep(HlslShader& out) {
        ShareSame();
        DropUnread();
        MakeInPlace();
        kept_ = true;
        arithmeticSlots_ = textureSlots_ = 0;
        for (const Ins& in : code_) CountSlots(in.op, in.texture, in.line);
        out.temps = Place();
        out.arithmeticSlots = arithmeticSlots_;
        out.textureSlots = textureSlots_;
    }

    HlslShader Finish() {
        HlslShader out;
        Keep(out);
        // The registers of each uniform the code reads: up to the last one read, the whole
        // uniform when read at an address, as the reference compiler's constant table gives
        // (an array read up to element 14 of 16 takes 15 elements' registers).
        std::vector<int> reach(globals_.size(), 0);
        for (const Ins& in : code_)
            for (const Src& s : in.sources)
                if (s.reg.kind == RegKind::kUniform) {
                    const Global& g = globals_[size_t(s.reg.global)];
                    const int whole = g.Lines() * int(std::max(1u, g.elements));
                    int& r = reach[size_t(s.reg.global)];
                    r = std::max(r, s.relative ? whole : std::min(whole, s.reg.number + 1));
                }
        int next = 0, sampler = 0;
        for (size_t i = 0; i < globals_.size(); ++i) {
            Global& g = globals_[i];
            if (!g.used) continue;
            if (g.type.base == Type::Base::kSampler) {
                if (vertex_ && sampler >= vantor::d3d9::kMaxVertexShaderSamplers)
                    throw CompileFailure{g.line, kErrorTooManyConstants, "vs_3_0 has only 4 samplers"};
                g.reg = sampler++;
                out.bindings.push_back({g.name, true, unsigned(g.reg), 1});
                static const char* kinds[] = {"2d", "2d", "2d", "cube", "volume"};
                declarations_ += std::string("dcl_") + kinds[g.type.samplerDim] + " s" + std::to_string(g.reg) + "\n";
                continue;
            }
            const int count = reach[i];
            if (!count) continue;
            g.reg = next;
            next += count;
            out.bindings.push_back({g.name, false, unsigned(g.reg), unsigned(count)});
        }
        out.bindings.insert(out.bindings.end(), loopCounts_.begin(), loopCounts_.end());
        const int literalBase = next;
        // Pixel streams hold 32 constants before 3.0, 224 in ps_3_0.
        const int constLimit = vertex_ ? (major_ == 1 ? 96 : 256) : major_ == 3 ? 224 : 32;
        if (literalBase + int(literals_.size()) > constLimit)
            throw CompileFailure{0, kErrorTooManyConstants,
                                 "the shader needs more than " + std::to_string(constLimit) + " constant registers"};
        std::string text = StreamVersion() + "\n";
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
                    case RegKind::kMisc: text += s.reg.number ? "vFace" : "vPos"; break;
                    case RegKind::kLiteral: text += "c" + std::to_string(literalBase + s.reg.number); break;
                    case RegKind::kUniform: {
                        const Global& g = globals_[size_t(s.reg.global)];
                        if (g.type.base == Type::Base::kSampler) text += "s" + std::to_string(g.reg);
                        else if (s.relative)
                            text += std::string(s.byLoop ? "c[aL + " : "c[a0.x + ") +
                                    std::to_string(g.reg + s.reg.number) + "]";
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

    int temps_ = 0;  // the temps made, before they are placed in registers
    std::vector<Tok> toks_;
    size_t pos_ = 0;
    bool vertex_ = true;
    int major_ = 2, minor_ = 0;
    bool extended_ = false, pixel1x_ = false;
    int outputs3_ = 0;  // o registers of a vs_3_0 declared so far
    std::string name_;
    std::vector<StructDef> structs_;
    std::vector<std::pair<std::string, Type>> aliases_;  // typedef names
    std::vector<Global> globals_;
    std::vector<Function> functions_;
    std::vector<std::array<float, 4>> literals_;
    std::vector<int> literalUsed_;
    std::vector<Ins> code_;
    // The mul the last instruction is, with its factors, while nothing follows it.
    struct Product {
        size_t at = 0;
        int temp = -1;
        int slots = 0;
        Value a, b;
    };
    Product product_;
    std::string declarations_;
    std::vector<std::pair<std::string, int>> inputs_;
    std::vector<std::string> written_;
    int depth_ = 0, callDepth_ = 0, staticDepth_ = 0;
    std::vector<CompileFailure> warnings_;
    int arithmeticSlots_ = 0, textureSlots_ = 0;
    bool kept_ = false;  // the slots counted are those of the code kept
    Type resultType_;
    bool unmasked_ = false;                // while a loop's step runs
    std::vector<size_t> loops_;            // the scopes of the loops being made, innermost last
    std::vector<HlslBinding> loopCounts_;  // the i registers of loops run when drawing
    // The counter of the innermost loop run when drawing, as a pixel shader may index by it.
    struct DynamicCounter {
        Value value;
        std::shared_ptr<const Value> address;  // the index that reads at aL
        int stride = 0;                        // the registers aL steps by, once used
    };
    DynamicCounter counter_;
    int intRegisters_ = 0;  // i registers the loops run when drawing take
    Scope lastScope_;
    std::vector<Scope> scopes_;
};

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
    std::unique_ptr<Compiler> compiler;
    auto warnings = [&] {
        if (compiler)
            for (const CompileFailure& w : compiler->Warnings())
                errors += file + "(" + std::to_string(std::max(w.line, 1)) + "): warning X" + std::to_string(w.code) +
                          ": " + w.message + "\n";
    };
    try {
        compiler = std::make_unique<Compiler>(target);
        out = compiler->Run(text, entry, arguments);
        warnings();
        return true;
    } catch (const CompileFailure& f) {
        warnings();
        errors += file + "(" + std::to_string(f.line > 0 ? f.line : std::max(line, 1)) + "): error X" +
                  std::to_string(f.code) + ": " + f.message + "\n";
        return false;
    }
}

}  // namespace vantor::d3dxeffect
