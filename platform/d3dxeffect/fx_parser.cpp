// The effect front end: a lexer over the text the bounded reader hands out and a descent
// parser of the effect grammar. HLSL function bodies and structs are kept as text (braces
// matched), assembly blocks are taken raw for the assembler.
#include "platform/d3dxeffect/fx_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/byte_reader.h"
#include "platform/d3dxeffect/effect_limits.h"

namespace vantor::d3dxeffect {

// Reads effect source text into an FxEffect: parameters, functions, techniques, passes and their
// states. ParseEffect bounds and copies the text, then runs a Parser whose lexer keeps one current
// token while the grammar methods test it and move on. Constant expressions are worked out during
// parsing from parameters already stored, so the order of declarations matters. Shader bodies and
// assembly bypass the lexer and are copied as raw text. The first error adds a message and throws
// Failure, which ParseEffect turns into false. SameName and NumberEnd stand outside the class for
// use elsewhere too.
bool SameName(const std::string& a, const std::string& b) {
    // Has to come first, because the loop indexes b with positions of a.
    if (a.size() != b.size()) return false;
    // The casts to unsigned char matter: tolower is undefined for negative values other than EOF,
    // which a plain char above 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Returns the position just after the number that starts at `at`, which must not lie past the end
// of the text, as compare would throw there. For 1.5e-3f starting at 0 the result is 7.
size_t NumberEnd(const std::string& text, size_t at) {
    // Checks the bound before it reads, so the loops below can run up to the end of the text.
    auto is = [&](int (*test)(int)) { return at < text.size() && test(static_cast<unsigned char>(text[at])); };
    // Tested before the decimal digits, which would otherwise take the 0 and stop at the x.
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        at += 2;
        while (is(std::isxdigit)) ++at;
        // No suffix is looked for here, because f is itself a hexadecimal digit.
        return at;
    }
    while (is(std::isdigit) || (at < text.size() && text[at] == '.')) ++at;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        // A sign belongs to the number right after the exponent letter only; elsewhere, as in 1-2,
        // it stays a token of its own.
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        while (is(std::isdigit)) ++at;
    }
    // strchr also finds a zero byte, its own terminator, but ParseEffect cuts the text at the
    // first zero, so the lexer never meets one here.
    if (at < text.size() && std::strchr("fFhHlLuU", text[at])) ++at;
    return at;
}

namespace {

// The one token of lookahead. Its default state is the end of the text, which Advance relies on
// when nothing is left.
struct Token {
    enum class Kind { kEnd, kName, kNumber, kString, kPunct };
    Kind kind = Kind::kEnd;
    // For a string, what stands between the quotes; for the other kinds, the characters as
    // written.
    std::string text;
    int line = 1;
};

// Carries nothing, because the message is already in the caller's error string by the time it is
// thrown.
struct Failure {};  // thrown once the first message is written

// Good for one text. It owns the text but refers to the file name and error string, which must
// outlive it.
class Parser {
public:
    Parser(const std::string& file, std::string text, std::string& errors)
        : file_(file), text_(std::move(text)), errors_(errors) {}

    // Runs the top level until the text ends. It loads the first token itself, so it has to be the
    // first parsing call.
    void Effect(FxEffect& out) {
        // Set before parsing starts, because Factor and IsNumericParameter look up earlier
        // parameters through it while the same object is being filled.
        effect_ = &out;
        Advance();
        while (token_.kind != Token::Kind::kEnd) {
            if (IsPunct(";")) {
                Advance();  // a stray ';' after a technique or a function
                continue;
            }
            if (IsName("technique") || IsName("technique9")) {
                Advance();
                if (out.techniques.size() >= kMaxTechniques) Fail(kErrorTooLarge, "too many techniques");
                // Technique returns only once its closing brace is read, so a failure inside it
                // never leaves half a technique in the list.
                out.techniques.push_back(Technique());
            } else if (IsName("struct")) {
                Advance();
                Struct();
            } else if (IsName("typedef")) {
                Advance();
                Typedef();
            } else {
                // Whatever is not a keyword starts with a type, so parameters and functions share
                // this path until a parenthesis tells them apart.
                Declaration(out);
            }
        }
    }

    const std::string& Text() const { return text_; }

    // Reports the line of the current token; FailAt is for lexer errors and for declarations whose
    // first line was remembered.
    [[noreturn]] void Fail(int code, const std::string& message) { FailAt(token_.line, code, message); }
    [[noreturn]] void FailAt(int line, int code, const std::string& message) {
        // Appends, so text already in the caller's string is kept.
        errors_ += file_ + "(" + std::to_string(line) + "): error X" + std::to_string(code) + ": " + message + "\n";
        throw Failure{};
    }

private:
    // --- lexer --------------------------------------------------------------------------
    void SkipSpace() {
        // Loops because spaces and comments can follow each other in turn; it ends at the first
        // character that is neither.
        for (;;) {
            while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
                if (text_[at_] == '\n') ++line_;
                ++at_;
            }
            // compare accepts a position equal to the length, so this is also valid at the end of
            // the text.
            if (text_.compare(at_, 2, "//") == 0) {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (text_.compare(at_, 2, "/*") == 0) {
                size_t end = text_.find("*/", at_ + 2);
                if (end == std::string::npos) FailAt(line_, kErrorSyntax, "a comment is not closed");
                // Adds the line breaks inside the comment; without this, later messages would name
                // too low a line.
                for (size_t i = at_; i < end; ++i) line_ += text_[i] == '\n';
                at_ = end + 2;
            } else {
                return;
            }
        }
    }

    // Replaces the current token with the next one. Afterwards at_ stands directly behind that
    // token, which RawBlock depends on when it starts copying just after a brace.
    void Advance() {
        SkipSpace();
        token_ = Token{};
        // Taken after SkipSpace, so it is the line the token stands on, not the one where the
        // previous token ended.
        token_.line = line_;
        if (at_ >= text_.size()) return;
        const char c = text_[at_];
        size_t start = at_;
        if (c == '#') FailAt(line_, kErrorSyntax, "preprocessor directives are not supported");
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
                ++at_;
            token_.kind = Token::Kind::kName;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && at_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_ + 1])))) {
            // A point starts a number only when a digit follows, so .5 is one token while a lone
            // point is punctuation.
            at_ = NumberEnd(text_, at_);
            token_.kind = Token::Kind::kNumber;
        } else if (c == '"') {
            ++at_;
            while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') ++at_;
            // Strings cannot span lines, which is also why no line breaks are counted here.
            // Backslashes get no special treatment.
            if (at_ >= text_.size() || text_[at_] != '"') FailAt(line_, kErrorSyntax, "a string is not closed");
            token_.kind = Token::Kind::kString;
            token_.text = text_.substr(start + 1, at_ - start - 1);
            ++at_;
            if (token_.text.size() > kMaxTokenBytes) FailAt(line_, kErrorTooLarge, "a string is too long");
            return;
        } else {
            // Punctuation is one character per token, so an operator of two characters reaches the
            // grammar as two tokens.
            ++at_;
            token_.kind = Token::Kind::kPunct;
        }
        if (at_ - start > kMaxTokenBytes) FailAt(line_, kErrorTooLarge, "a name or number is too long");
        token_.text = text_.substr(start, at_ - start);
    }

    // Keywords are compared exactly, unlike object type names, which ParseType matches in any
    // case.
    bool IsName(const char* name) const { return token_.kind == Token::Kind::kName && token_.text == name; }
    bool IsPunct(const char* p) const { return token_.kind == Token::Kind::kPunct && token_.text == p; }

    void Expect(const char* p) {
        if (!IsPunct(p)) Unexpected();
        Advance();
    }

    [[noreturn]] void Unexpected() {
        if (token_.kind == Token::Kind::kEnd) Fail(kErrorSyntax, "syntax error: unexpected end of file");
        Fail(kErrorSyntax, "syntax error: unexpected token '" + token_.text + "'");
    }

    std::string Name() {
        if (token_.kind != Token::Kind::kName) Unexpected();
        // Copied before Advance, which overwrites the token.
        std::string name = token_.text;
        Advance();
        return name;
    }

    // A count or index: a constant expression (a number, static constants, arithmetic).
    unsigned Count(unsigned limit) {
        std::vector<float> v = Expression(0);
        // Written as a negated comparison so that NaN, the result of 0/0, is refused as well.
        // Vectors and fractions such as 2.5 fail too.
        if (v.size() != 1 || !(v[0] >= 0) || v[0] != std::floor(v[0]))
            Fail(kErrorSyntax, "a count must be a whole number");
        // Must precede the conversion, since turning a float that is too large into unsigned is
        // undefined. It also stops the infinity that 1/0 gives, which passes the whole-number
        // test.
        if (v[0] > float(limit)) Fail(kErrorTooLarge, "a number is too large");
        return unsigned(v[0]);
    }

    // --- constant expressions ------------------------------------------------------------
    // Values as lists of floats, combined component by component (a scalar goes with every
    // component, else the shorter list decides), as initialisers and array sizes take them.
    struct Saved {
        size_t at;
        int line;
        Token token;
    };
    // A bookmark for grammar that has to look further than one token. The token is stored along
    // with the position because at_ already stands behind it.
    Saved Save() const { return {at_, line_, token_}; }
    void Restore(const Saved& s) {
        at_ = s.at;
        line_ = s.line;
        token_ = s.token;
    }

    static std::vector<float> Combine(const std::vector<float>& a, const std::vector<float>& b, char op) {
        // {2} with {1,2,3} gives three results, while {1,2,3} with {10,20} gives two. An empty
        // list gives an empty result, so the loop reads nothing.
        const size_t n = a.size() == 1 ? b.size() : b.size() == 1 ? a.size() : std::min(a.size(), b.size());
        std::vector<float> out(n);
        for (size_t i = 0; i < n; ++i) {
            // A scalar is read at index 0 for every component; n never exceeds the length of a
            // longer list.
            float x = a[a.size() == 1 ? 0 : i], y = b[b.size() == 1 ? 0 : i];
            switch (op) {
                case '+': out[i] = x + y; break;
                case '-': out[i] = x - y; break;
                case '*': out[i] = x * y; break;
                // Division by zero gives an infinity or NaN in floating point and doesn't stop the
                // parser; Count rejects such results.
                case '/': out[i] = x / y; break;
                // The remainder for '%', with the sign of the left side: -5 % 3 gives -2.
                default: out[i] = std::fmod(x, y); break;
            }
        }
        return out;
    }

    // Handles the lowest precedence, sums, over products from Term and single values from Factor.
    // Combining into a as it goes keeps it left to right: 8 - 3 - 2 is 5 - 2 = 3.
    std::vector<float> Expression(int depth) {
        if (depth > kMaxNesting) Fail(kErrorTooLarge, "an expression is nested too deeply");
        std::vector<float> a = Term(depth);
        while (IsPunct("+") || IsPunct("-")) {
            // Read before Advance replaces the token.
            char op = token_.text[0];
            Advance();
            a = Combine(a, Term(depth), op);
        }
        return a;
    }

    std::vector<float> Term(int depth) {
        std::vector<float> a = Factor(depth);
        while (IsPunct("*") || IsPunct("/") || IsPunct("%")) {
            char op = token_.text[0];
            Advance();
            a = Combine(a, Factor(depth), op);
        }
        return a;
    }

    // A signed value, literal, cast, bracketed expression, type constructor or earlier parameter.
    // Signs, casts and brackets recurse with depth + 1, so a long run of them ends in an error
    // message instead of exhausting the stack.
    std::vector<float> Factor(int depth) {
        if (depth > kMaxNesting) Fail(kErrorTooLarge, "an expression is nested too deeply");
        if (IsPunct("-") || IsPunct("+") || IsPunct("!")) {
            char op = token_.text[0];
            Advance();
            std::vector<float> v = Factor(depth + 1);
            // '!' yields 1 for a zero component and 0 for the others.
            for (float& f : v) f = op == '-' ? -f : op == '!' ? float(f == 0) : f;
            return v;
        }
        if (token_.kind == Token::Kind::kNumber) {
            const char* s = token_.text.c_str();
            bool hex = token_.text.size() > 1 && (s[1] == 'x' || s[1] == 'X');
            // The conversions stop at the first character that doesn't fit, so the suffix in 1.5f
            // does no harm. Large hexadecimal values are rounded here to what a float can hold.
            float f = hex ? float(std::strtoul(s, nullptr, 16)) : std::strtof(s, nullptr);
            Advance();
            return {f};
        }
        if (IsName("true") || IsName("false")) {
            float f = IsName("true") ? 1.f : 0.f;
            Advance();
            return {f};
        }
        TypeInfo type{};
        if (IsPunct("(")) {
            Advance();
            // A cast: (float3) value.
            if (token_.kind == Token::Kind::kName && ParseType(token_.text, type) &&
                type.parameterClass != D3DXPC_OBJECT) {
                Advance();
                Expect(")");
                std::vector<float> v = Factor(depth + 1);
                // A scalar is spread over the type and longer or shorter lists are cut or padded
                // with zeros: (float3) 2 gives {2,2,2} and (float3) float2(1,2) gives {1,2,0}.
                v.resize(size_t(type.rows * type.columns), v.size() == 1 ? v[0] : 0.f);
                return v;
            }
            std::vector<float> v = Expression(depth + 1);
            Expect(")");
            return v;
        }
        if (token_.kind == Token::Kind::kName && ParseType(token_.text, type) && type.parameterClass != D3DXPC_OBJECT) {
            Advance();
            Expect("(");
            std::vector<float> v;
            while (!IsPunct(")")) {
                std::vector<float> part = Expression(depth + 1);
                if (v.size() + part.size() > kMaxInitializerValues) Fail(kErrorTooLarge, "too many values");
                // Arguments are strung together, so float4(c, 1) with a float3 c of {5,6,7} gives
                // {5,6,7,1}.
                v.insert(v.end(), part.begin(), part.end());
                if (IsPunct(",")) Advance();
                else if (!IsPunct(")")) Unexpected();
            }
            Advance();
            // float4(0) fills every component.
            if (v.size() == 1) v.resize(size_t(type.rows * type.columns), v[0]);
            return v;
        }
        if (token_.kind == Token::Kind::kName && effect_) {
            // A parameter declared before with numbers.
            for (const FxParameter& p : effect_->parameters)
                if (p.name == token_.text && p.initial.kind == FxValue::Kind::kNumbers && !p.initial.numbers.empty()) {
                    Advance();
                    // A copy, since the caller may change the list while the parameter has to keep
                    // its values.
                    std::vector<float> v = p.initial.numbers;
                    if (IsPunct("[")) {
                        Advance();
                        unsigned i = Count(kMaxArrayElements);
                        Expect("]");
                        // The values lie flat, one element after another. For float3 A[2] =
                        // {1,2,3,4,5,6}, A[1] takes positions 3 to 5 and gives {4,5,6}.
                        const size_t per = size_t(p.rows * p.columns);
                        // Checks the end of the element against the numbers actually given, so the
                        // range copied below stays inside the list.
                        if ((i + 1) * per > v.size()) Fail(kErrorSyntax, "an index past the array's end");
                        v = std::vector<float>(v.begin() + long(i * per), v.begin() + long((i + 1) * per));
                    }
                    return v;
                }
        }
        Unexpected();
    }

    // The current token is `{` and the lexer stands just after it: the text up to the brace
    // that closes it, which is skipped; the token after it becomes current.
    std::string RawBlock(size_t limit) {
        // Scans characters, not tokens. Assembly and shader code can hold things Advance refuses,
        // such as '#', and has to be kept exactly as written.
        size_t start = at_;
        int depth = 1;
        while (at_ < text_.size()) {
            char c = text_[at_];
            // The lexer is bypassed, so line breaks must be counted here for later messages to
            // stay right.
            if (c == '\n') ++line_;
            if (c == '{' && ++depth > kMaxNesting) FailAt(line_, kErrorTooLarge, "braces are nested too deeply");
            // Leaves at_ on the closing brace, so the copy below ends just before it.
            if (c == '}' && --depth == 0) break;
            ++at_;
        }
        if (at_ >= text_.size()) FailAt(line_, kErrorSyntax, "syntax error: unexpected end of file");
        if (at_ - start > limit) FailAt(line_, kErrorTooLarge, "a block is too long");
        std::string raw = text_.substr(start, at_ - start);
        ++at_;
        Advance();
        return raw;
    }

    // A `(` token is current: everything up to its closing `)` is skipped.
    void SkipParentheses() {
        // The first pass of the loop meets the opening parenthesis and raises depth to 1, hence
        // the test at the end of the loop.
        int depth = 0;
        do {
            if (token_.kind == Token::Kind::kEnd) Unexpected();
            if (IsPunct("(") && ++depth > kMaxNesting) Fail(kErrorTooLarge, "parentheses are nested too deeply");
            if (IsPunct(")")) --depth;
            Advance();
        } while (depth > 0);
    }

    // A `(` token is current: the texts of the arguments up to its closing `)`, which is read.
    std::vector<std::string> CallArguments() {
        std::vector<std::string> list;
        std::string current;
        int depth = 0;
        // Steps over the opening parenthesis, so depth counts nested ones only and the call's own
        // closing one is met at 0.
        Advance();
        while (depth > 0 || !IsPunct(")")) {
            if (token_.kind == Token::Kind::kEnd) Unexpected();
            if (IsPunct("(") && ++depth > kMaxNesting) Fail(kErrorTooLarge, "parentheses are nested too deeply");
            if (IsPunct(")")) --depth;
            // Commas inside nested parentheses do not split: F(float2(1,2), 3) gives "float2 ( 1 ,
            // 2 ) " and "3 ".
            if (depth == 0 && IsPunct(",")) {
                list.push_back(current);
                current.clear();
            } else {
                if (current.size() + token_.text.size() > kMaxTokenBytes)
                    Fail(kErrorTooLarge, "an argument is too long");
                // Puts back the quotes the lexer removed, and a space after each token so that
                // neighbouring words don't run together.
                current += (token_.kind == Token::Kind::kString ? "\"" + token_.text + "\"" : token_.text) + " ";
            }
            Advance();
        }
        Advance();
        // F() gives no arguments, while a comma always implies one after it, even if its text is
        // empty.
        if (!current.empty() || !list.empty()) list.push_back(current);
        return list;
    }

    // A `{` token is current (the lexer stands just after it): its block is skipped.
    void SkipBlock() {
        if (!IsPunct("{")) Unexpected();
        RawBlock(kMaxEffectSourceBytes);
    }

    // --- grammar ------------------------------------------------------------------------
    struct TypeInfo {
        D3DXPARAMETER_CLASS parameterClass;
        D3DXPARAMETER_TYPE type;
        unsigned rows, columns;
    };

    // Splits a type name into class, base type and size, and leaves out alone when it returns
    // false. Numeric names are matched exactly.
    static bool ParseType(const std::string& name, TypeInfo& out) {
        struct Named {
            const char* name;
            D3DXPARAMETER_CLASS parameterClass;
            D3DXPARAMETER_TYPE type;
        };
        static const Named objects[] = {
            {"string", D3DXPC_OBJECT, D3DXPT_STRING},
            {"texture", D3DXPC_OBJECT, D3DXPT_TEXTURE},
            {"texture1D", D3DXPC_OBJECT, D3DXPT_TEXTURE1D},
            {"texture2D", D3DXPC_OBJECT, D3DXPT_TEXTURE2D},
            {"texture3D", D3DXPC_OBJECT, D3DXPT_TEXTURE3D},
            {"textureCUBE", D3DXPC_OBJECT, D3DXPT_TEXTURECUBE},
            {"sampler", D3DXPC_OBJECT, D3DXPT_SAMPLER},
            {"sampler1D", D3DXPC_OBJECT, D3DXPT_SAMPLER1D},
            {"sampler2D", D3DXPC_OBJECT, D3DXPT_SAMPLER2D},
            {"sampler3D", D3DXPC_OBJECT, D3DXPT_SAMPLER3D},
            {"samplerCUBE", D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE},
            {"pixelshader", D3DXPC_OBJECT, D3DXPT_PIXELSHADER},
            {"vertexshader", D3DXPC_OBJECT, D3DXPT_VERTEXSHADER},
            {"PixelShader", D3DXPC_OBJECT, D3DXPT_PIXELSHADER},
            {"VertexShader", D3DXPC_OBJECT, D3DXPT_VERTEXSHADER},
        };
        // Object types are taken in any case (Texture, TEXTURE2D, Sampler2D), as the reference compiler does.
        for (const Named& n : objects)
            if (SameName(name, n.name)) {
                // Objects count as one by one so that size calculations have something to work
                // with.
                out = {n.parameterClass, n.type, 1, 1};
                return true;
            }
        if (name == "matrix") {
            // Matrices start out as column-major; the callers change the class when row_major was
            // written.
            out = {D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4};
            return true;
        }
        if (name == "vector") {
            out = {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4};
            return true;
        }
        struct Scalar {
            const char* name;
            D3DXPARAMETER_TYPE type;
        };
        // half and double are stored as float, and dword as int.
        static const Scalar scalars[] = {{"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT},
                                         {"int", D3DXPT_INT},     {"dword", D3DXPT_INT},  {"DWORD", D3DXPT_INT},
                                         {"bool", D3DXPT_BOOL},   {"BOOL", D3DXPT_BOOL}};
        for (const Scalar& s : scalars) {
            size_t n = std::strlen(s.name);
            // Looks for a scalar name at the start and reads what follows as the size: float4x3
            // leaves 4x3, which is 4 rows and 3 columns.
            if (name.compare(0, n, s.name) != 0) continue;
            std::string rest = name.substr(n);
            if (rest.empty()) {
                out = {D3DXPC_SCALAR, s.type, 1, 1};
                return true;
            }
            // Sizes run from 1 to 4, so float5 and float0 are not types.
            auto digit = [](char c) { return c >= '1' && c <= '4'; };
            if (rest.size() == 1 && digit(rest[0])) {
                // A vector is a single row: float3 has 1 row and 3 columns.
                out = {D3DXPC_VECTOR, s.type, 1, unsigned(rest[0] - '0')};
                return true;
            }
            if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
                out = {D3DXPC_MATRIX_COLUMNS, s.type, unsigned(rest[0] - '0'), unsigned(rest[2] - '0')};
                return true;
            }
        }
        return false;
    }

    // Words skipped before a type. The callers pick out row_major before moving on, because it
    // changes the layout of a matrix.
    static bool IsQualifier(const std::string& name) {
        static const char* qualifiers[] = {"uniform",  "static",    "const",        "shared", "extern",
                                           "volatile", "row_major", "column_major", "inline", "in"};
        for (const char* q : qualifiers)
            if (name == q) return true;
        return false;
    }

    // A struct's members, kept so that parameters may take its type. A struct with a member of
    // a type no parameter can have (one only the shaders use) is only skipped.
    void Struct() {
        std::string name = token_.kind == Token::Kind::kName ? Name() : "";
        if (!IsPunct("{")) Unexpected();
        // Taken with the brace current, because SkipBlock needs the lexer exactly there if the
        // members turn out to be unusable.
        const Saved start = Save();
        std::vector<FxParameter> members;
        bool known = true;
        size_t parts = 0;
        Advance();
        while (known && !IsPunct("}")) {
            bool rowMajor = false;
            while (token_.kind == Token::Kind::kName && (IsQualifier(token_.text) || IsInterpolation(token_.text))) {
                rowMajor |= token_.text == "row_major";
                Advance();
            }
            FxParameter member;
            const std::string written = Name();
            // Fails for unknown types and also for objects such as samplers, either of which ends
            // the reading of members.
            if (!MemberType(Resolved(written), member)) {
                known = false;
                break;
            }
            if (rowMajor && member.parameterClass == D3DXPC_MATRIX_COLUMNS) member.parameterClass = D3DXPC_MATRIX_ROWS;
            do {
                // A fresh copy per name, so in `float3 a[2], b;` the array size of a does not
                // carry over to b.
                FxParameter m = member;
                m.name = Name();
                m.elements = Elements(m.name, AliasElements(written));
                // Semantics of members are read past and not kept.
                while (IsPunct(":")) {
                    Advance();
                    Name();
                    if (IsPunct("(")) SkipParentheses();
                }
                // Summed over the whole struct as it grows, so large nested arrays are refused
                // before they are stored.
                parts += Parts(m);
                if (members.size() >= kMaxParameters || parts > kMaxParameterParts)
                    Fail(kErrorTooLarge, "a struct of too many members");
                members.push_back(std::move(m));
                if (!IsPunct(",")) break;
                Advance();
            } while (true);
            Expect(";");
        }
        if (!known) {
            // Back to the opening brace: the block is then skipped by matching braces, whatever
            // its members are.
            Restore(start);
            SkipBlock();
        } else {
            Advance();
        }
        Expect(";");
        // A skipped or unnamed struct isn't recorded, so a parameter of that type is reported as
        // unrecognized, though functions may still return it.
        if (known && !name.empty()) structs_.emplace_back(name, std::move(members));
    }

    // `typedef [const] type name, name2;`: parameters may be declared with the new names.
    void Typedef() {
        while (token_.kind == Token::Kind::kName && IsQualifier(token_.text)) Advance();
        const std::string written = Name();
        // Resolved when the typedef is read, so a chain needs one lookup later: after `typedef
        // float3 V; typedef V W;` W stands directly for float3. The written name is kept apart
        // because its array size is looked up by it.
        const std::string type = Resolved(written);
        for (;;) {
            const std::string name = Name();
            const unsigned elements = Elements(name, AliasElements(written));  // `typedef float3 Kernel[9];`
            if (aliases_.size() >= kMaxParameters) Fail(kErrorTooLarge, "too many typedefs");
            aliases_.push_back({name, type, elements});
            if (!IsPunct(",")) break;
            Advance();
        }
        Expect(";");
    }

    // The type a name stands for through typedefs.
    std::string Resolved(const std::string& name) const {
        for (const Alias& a : aliases_)
            if (a.name == name) return a.type;
        return name;
    }
    // The elements of a typedef's array type, 0 when it is not one.
    unsigned AliasElements(const std::string& name) const {
        for (const Alias& a : aliases_)
            if (a.name == name) return a.elements;
        return 0;
    }
    // The elements of `name` declared of a type of `typed` elements: its `[n]`, or the type's.
    unsigned Elements(const std::string& name, unsigned typed) {
        if (!IsPunct("[")) return typed;
        // An array size may come from the typedef or from the declaration, but not from both.
        if (typed) Fail(kErrorNotSupported, "'" + name + "': arrays of arrays are not supported");
        Advance();
        const unsigned elements = Count(kMaxArrayElements);
        // Zero stands for "not an array" in elements, so it cannot be allowed as a size.
        if (elements == 0) Fail(kErrorSyntax, "an array of no elements");
        Expect("]");
        return elements;
    }

    // The handles a parameter makes: itself, its elements and their members, capped past the limit.
    static size_t Parts(const FxParameter& p) {
        size_t one = 0;
        // Held at one past the limit: enough for the callers' test to fail, and small enough that
        // sums over deep nesting do not overflow.
        for (const FxParameter& m : p.members) one = std::min(one + Parts(m), kMaxParameterParts + 1);
        // An array adds a handle per element. Three elements of a struct with two plain members
        // make 1 + 3 * (2 + 1) = 10; the same struct without an array makes 1 + 2 = 3.
        return std::min<size_t>(1 + size_t(std::max(1u, p.elements)) * (one + (p.elements ? 1 : 0)),
                                kMaxParameterParts + 1);
    }

    static bool IsInterpolation(const std::string& name) {
        return name == "linear" || name == "centroid" || name == "nointerpolation" || name == "noperspective";
    }

    // A member's or parameter's type: a numeric type or an object, or a struct declared before.
    bool MemberType(const std::string& typeName, FxParameter& out) const {
        TypeInfo type{};
        if (ParseType(typeName, type)) {
            out.parameterClass = type.parameterClass;
            out.type = type.type;
            out.rows = type.rows;
            out.columns = type.columns;
            // Objects fill out but still give false, which is what makes Struct skip a struct that
            // contains one.
            return type.parameterClass != D3DXPC_OBJECT;
        }
        for (const auto& [name, members] : structs_)
            if (name == typeName) {
                out.parameterClass = D3DXPC_STRUCT;
                out.type = D3DXPT_VOID;
                out.rows = out.columns = 0;
                // The member list is copied, so nested structs are complete in themselves.
                out.members = members;
                return true;
            }
        return false;
    }

    // Reads qualifiers, type and first name, then hands over to Function if a parenthesis follows;
    // otherwise it stores one parameter per name.
    void Declaration(FxEffect& out) {
        bool rowMajor = false;
        while (token_.kind == Token::Kind::kName && IsQualifier(token_.text)) {
            rowMajor |= token_.text == "row_major";
            Advance();
        }
        // Remembered because the checks below run when the current token may already be on a later
        // line.
        int line = token_.line;
        const std::string written = Name();
        std::string typeName = Resolved(written);
        TypeInfo type{};
        bool known = ParseType(typeName, type);
        FxParameter structured;
        const bool isStruct = !known && MemberType(typeName, structured);
        std::string name = Name();
        // Decided before the type is checked, so void or a struct only the shaders use is accepted
        // as a return type.
        if (IsPunct("(")) {
            Function(out, name, line);
            return;
        }
        if (!known && !isStruct) FailAt(line, kErrorUndeclared, "unrecognized type '" + typeName + "'");
        if (isStruct) type = {D3DXPC_STRUCT, D3DXPT_VOID, 0, 0};
        // `float4 a, b;`: each name a parameter of the type.
        for (;;) {
            for (const FxParameter& p : out.parameters)
                if (p.name == name) FailAt(line, kErrorRedefinition, "'" + name + "': redefinition");
            if (out.parameters.size() >= kMaxParameters) Fail(kErrorTooLarge, "too many parameters");
            FxParameter p;
            p.name = name;
            p.line = line;
            // row_major matters for matrices only; on other classes it changes nothing.
            p.parameterClass = rowMajor && type.parameterClass == D3DXPC_MATRIX_COLUMNS ? D3DXPC_MATRIX_ROWS
                                                                                        : type.parameterClass;
            p.type = type.type;
            p.rows = type.rows;
            p.columns = type.columns;
            p.members = structured.members;
            p.elements = Elements(name, AliasElements(written));
            while (IsPunct(":")) {
                Advance();
                std::string semantic = Name();
                // The register is read past and dropped, so a semantic given beside it is still
                // kept.
                if (semantic == "register") {
                    Expect("(");
                    Name();
                    Expect(")");
                } else {
                    p.semantic = semantic;
                }
            }
            if (Parts(p) > kMaxParameterParts) FailAt(line, kErrorTooLarge, "'" + name + "' has too many members");
            if (IsPunct("<")) p.annotations = Annotations();
            if (IsPunct("=")) {
                Advance();
                p.initial = Value();
            }
            // Stored after its initial value is read, so a parameter cannot refer to itself, while
            // in `float a = 1, b = a;` b already finds a.
            out.parameters.push_back(std::move(p));
            if (!IsPunct(",")) break;
            Advance();
            line = token_.line;
            name = Name();
        }
        Expect(";");
    }

    // Stores the text between the braces; the argument list and return semantic are passed over
    // and not recorded.
    void Function(FxEffect& out, const std::string& name, int line) {
        // The argument list and any return semantic, then the body kept whole.
        SkipParentheses();
        while (IsPunct(":")) {
            Advance();
            Name();
            if (IsPunct("(")) SkipParentheses();  // : register(c0)
        }
        if (IsPunct(";")) {
            Advance();  // a prototype; the body comes later
            return;
        }
        if (!IsPunct("{")) Unexpected();
        FxFunction f;
        f.name = name;
        f.line = line;
        f.text = RawBlock(kMaxEffectSourceBytes);
        out.functions.push_back(std::move(f));
    }

    // Reads the list between < and >. Types are checked by ParseType alone, so structs and typedef
    // names are not accepted here.
    std::vector<FxAnnotation> Annotations() {
        Expect("<");
        std::vector<FxAnnotation> list;
        while (!IsPunct(">")) {
            if (list.size() >= kMaxAnnotations) Fail(kErrorTooLarge, "too many annotations");
            FxAnnotation a;
            int line = token_.line;
            std::string typeName = Name();
            TypeInfo type{};
            if (!ParseType(typeName, type)) FailAt(line, kErrorUndeclared, "unrecognized type '" + typeName + "'");
            a.type = type.type;
            a.name = Name();
            Expect("=");
            a.value = Value();
            Expect(";");
            list.push_back(std::move(a));
        }
        Advance();
        return list;
    }

    // Flattens nested braces into one list: {{1,2},{3,4}} becomes 1, 2, 3, 4. The depth is passed
    // on to Expression, so braces and brackets count against the same limit.
    void Numbers(FxValue& v, int depth) {
        if (depth > kMaxNesting) Fail(kErrorTooLarge, "lists are nested too deeply");
        auto add = [&](float f) {
            if (v.numbers.size() >= kMaxInitializerValues) Fail(kErrorTooLarge, "too many values");
            v.numbers.push_back(f);
        };
        if (IsPunct("{")) {
            Advance();
            while (!IsPunct("}")) {
                Numbers(v, depth + 1);
                if (IsPunct(",")) Advance();
                else if (!IsPunct("}")) Unexpected();
            }
            Advance();
            return;
        }
        for (float f : Expression(depth + 1)) add(f);
    }

    // True for an earlier non-object parameter that has numbers; Value uses it to tell a constant
    // from a word such as SRCALPHA.
    bool IsNumericParameter(const std::string& name) const {
        if (!effect_) return false;
        for (const FxParameter& p : effect_->parameters)
            if (p.name == name) return p.initial.kind == FxValue::Kind::kNumbers && p.parameterClass != D3DXPC_OBJECT;
        return false;
    }

    // Chooses the form of a value from its first token, looking further and rewinding where '(' or
    // '{' can begin several forms.
    FxValue Value() {
        FxValue v;
        v.line = token_.line;
        if (token_.kind == Token::Kind::kString) {
            v.kind = FxValue::Kind::kString;
            // Strings written one after another are joined into one.
            while (token_.kind == Token::Kind::kString) {
                v.text += token_.text;
                if (v.text.size() > kMaxTokenBytes) Fail(kErrorTooLarge, "a string is too long");
                Advance();
            }
            return v;
        }
        if (IsPunct("<") || IsPunct("(")) {
            const bool angle = IsPunct("<");
            const char* close = angle ? ">" : ")";
            // A parenthesis may hold a reference or begin arithmetic. In (a * 2) the token after
            // the name is neither ')' nor '[', so the lexer goes back and the text is read again
            // as numbers.
            const Saved start = Save();
            Advance();
            std::string name = token_.kind == Token::Kind::kName ? token_.text : "";
            if (!name.empty()) Advance();
            // (name) and <name> refer to a parameter; (name * 2) is a number.
            if (!name.empty() && (IsPunct(close) || IsPunct("["))) {
                v.kind = FxValue::Kind::kReference;
                v.text = name;
                if (IsPunct("[")) {
                    // An element of a shader array chosen by a parameter: (Shaders[Index]).
                    Advance();
                    v.target = token_.kind == Token::Kind::kName && !IsNumericParameter(token_.text)
                                   ? Name()
                                   : std::to_string(Count(kMaxArrayElements));
                    Expect("]");
                    v.index = true;
                }
                Expect(close);
                return v;
            }
            // No expression starts with '<', so there is nothing else to try.
            if (angle) Unexpected();
            Restore(start);
        }
        if (IsName("sampler_state")) {
            Advance();
            Expect("{");
            v.kind = FxValue::Kind::kSampler;
            v.states = States("}");
            return v;
        }
        if (IsName("asm")) {
            Advance();
            if (!IsPunct("{")) Unexpected();
            // The line of the brace, where the assembly text begins, in place of the line of the
            // asm keyword.
            v.line = token_.line;
            v.kind = FxValue::Kind::kAsm;
            v.text = RawBlock(kMaxAsmBytes);
            return v;
        }
        if (IsName("compile")) {
            Advance();
            v.kind = FxValue::Kind::kCompile;
            // For `compile vs_2_0 Main(1)` target becomes vs_2_0, text Main, and arguments the
            // single entry "1 ".
            v.target = Name();
            v.text = Name();
            if (IsPunct("(")) v.arguments = CallArguments();
            return v;
        }
        if (IsPunct("{")) {
            // A list of shaders: { compile vs_1_1 F(1), compile vs_1_1 F(2) }.
            const Saved start = Save();
            Advance();
            if (IsName("compile") || IsName("asm")) {
                v.kind = FxValue::Kind::kList;
                while (!IsPunct("}")) {
                    if (v.elements.size() >= kMaxArrayElements) Fail(kErrorTooLarge, "too many values");
                    v.elements.push_back(Value());
                    if (IsPunct(",")) Advance();
                    else if (!IsPunct("}")) Unexpected();
                }
                Advance();
                return v;
            }
            // Not a list of shaders, so the brace becomes current again for Numbers, which reads
            // it itself.
            Restore(start);
        }
        TypeInfo type{};
        bool constructor = token_.kind == Token::Kind::kName && ParseType(token_.text, type) &&
                           type.parameterClass != D3DXPC_OBJECT;
        // Words that are not constants are kept as names. Lower-case true and false become numbers
        // here, while TRUE stays a name that StateValue resolves later.
        if (token_.kind == Token::Kind::kName && !constructor && !IsName("true") && !IsName("false") &&
            !IsNumericParameter(token_.text)) {
            v.kind = FxValue::Kind::kName;
            v.text = Name();
            while (IsPunct("|")) {
                Advance();
                // Joined without spaces, the form StateValue splits at the bars.
                v.text += "|";
                if (token_.kind == Token::Kind::kNumber) {
                    v.text += token_.text;
                    Advance();
                } else {
                    v.text += Name();
                }
            }
            return v;
        }
        v.kind = FxValue::Kind::kNumbers;
        // A lone literal is kept as written too: a DWORD such as 0x11223344 is more than a float holds.
        const std::string literal = token_.kind == Token::Kind::kNumber ? token_.text : "";
        Numbers(v, 0);
        if (!literal.empty() && v.numbers.size() == 1 && IsPunct(";")) v.text = literal;
        return v;
    }

    // State assignments up to the closing token, which is read.
    std::vector<FxState> States(const char* close) {
        std::vector<FxState> states;
        // Ends at the closing token. If the text runs out first, Name fails on the end token, so
        // the loop cannot go on forever.
        while (!IsPunct(close)) {
            if (states.size() >= kMaxStates) Fail(kErrorTooLarge, "too many state assignments");
            FxState s;
            s.line = token_.line;
            // Taken as written; whether such a state exists is not checked during parsing.
            s.name = Name();
            if (IsPunct("[")) {
                Advance();
                s.index = int(Count(255));
                Expect("]");
            }
            Expect("=");
            s.value = Value();
            Expect(";");
            states.push_back(std::move(s));
        }
        Advance();
        return states;
    }

    // The keyword has already been read. The names of the technique and its passes are optional,
    // and so are their annotations.
    FxTechnique Technique() {
        FxTechnique t;
        if (token_.kind == Token::Kind::kName) t.name = Name();
        if (IsPunct("<")) t.annotations = Annotations();
        Expect("{");
        while (!IsPunct("}")) {
            if (!IsName("pass")) Unexpected();
            Advance();
            if (t.passes.size() >= kMaxPasses) Fail(kErrorTooLarge, "too many passes");
            FxPass p;
            if (token_.kind == Token::Kind::kName) p.name = Name();
            if (IsPunct("<")) p.annotations = Annotations();
            Expect("{");
            p.states = States("}");
            t.passes.push_back(std::move(p));
        }
        Advance();
        return t;
    }

    const std::string& file_;
    std::string text_;
    std::string& errors_;
    // The next character to read, always behind the current token.
    size_t at_ = 0;
    int line_ = 1;
    Token token_;
    FxEffect* effect_ = nullptr;
    std::vector<std::pair<std::string, std::vector<FxParameter>>> structs_;  // declared so far
    struct Alias {
        std::string name, type;
        unsigned elements;  // of an array type
    };
    std::vector<Alias> aliases_;  // typedef names and their types
};

}  // namespace

// On failure effect keeps its former contents and errors gains one message.
bool ParseEffect(const std::string& file, const void* data, size_t size, FxEffect& effect, std::string& errors) {
    vantor::platform::ByteReader reader(data, size);
    // Checked before the text is copied, so oversized input costs no memory.
    if (!reader.CheckCount(size, kMaxEffectSourceBytes)) {
        errors += file + "(1): error X" + std::to_string(kErrorTooLarge) + ": the effect is too large\n";
        return false;
    }
    std::string text = reader.Text(size);
    // Data passed with its terminating zero would otherwise end in a stray punctuation token.
    if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
    Parser parser(file, std::move(text), errors);
    // Filled aside and moved out at the end, which is what keeps the caller's effect whole when
    // parsing fails.
    FxEffect parsed;
    try {
        parser.Effect(parsed);
    } catch (const Failure&) {
        return false;
    }
    // The text after the cut at the zero byte, so it is the same text that the line numbers refer
    // to.
    parsed.source = parser.Text();
    effect = std::move(parsed);
    return true;
}

}  // namespace vantor::d3dxeffect
