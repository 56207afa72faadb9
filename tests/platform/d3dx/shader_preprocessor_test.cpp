// The shader preprocessor by tables: texts and what they become (spaces folded, as written by
// hand), the error line of each bad text, includes through a handler and from disk, and the
// line every made line came from.
#include "platform/d3dx/shader_preprocessor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <map>
#include <string>

#include "platform/win32/paths.h"

namespace {

using vantor::d3dx::PreprocessedText;

// The text made, blanks folded to one space and empty lines dropped.
std::string Folded(const std::string& text) {
    std::string out;
    // Holds a blank that has been seen but not yet written. It goes out only before the next
    // visible character, so blanks at the end of a line vanish: "a  \n\n b" becomes "a\nb".
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // Blanks at the start of the text or of a line are not remembered, so indentation
            // never reaches the expected strings.
            space = !out.empty() && out.back() != '\n';
            continue;
        }
        if (c == '\n') {
            space = false;
            // A newline is written only after a line that holds something. Blank lines left where
            // directives stood therefore drop out, and the tables need not count them.
            if (!out.empty() && out.back() != '\n') out += '\n';
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// An include handler that serves texts from memory. The pointers it hands out lead into the
// strings of `files`, so an entry must not be changed while a run still has it open.
class Handler : public ID3DXInclude {
public:
    std::map<std::string, std::string> files;
    // Goes up with each successful Open and down with each Close, so zero after a run means that
    // what was opened was also closed.
    int open = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        // The name must match a key exactly, letter case included. A miss returns before the
        // outputs or the counter are touched, so a failed Open needs no Close.
        auto found = files.find(name);
        if (found == files.end()) return E_FAIL;
        *data = found->second.data();
        *bytes = UINT(found->second.size());
        ++open;
        return S_OK;
    }
    HRESULT Close(LPCVOID) override {
        --open;
        return S_OK;
    }
};

// Runs the preprocessor over a text in memory. The name "memory" is what shows up in messages, in
// origins and in __FILE__, and the folder is empty because there is no file on disk. The size is
// passed apart from the pointer, so a NUL inside the text reaches the preprocessor.
bool Made(const std::string& text, PreprocessedText& out, std::string& errors, const D3DXMACRO* defines = nullptr,
          ID3DXInclude* include = nullptr) {
    return vantor::d3dx::Preprocess("memory", text.data(), text.size(), defines, include, "", out, errors);
}

TEST(ShaderPreprocessor, TextsBecomeWhatTheDirectivesSay) {
    struct Case {
        const char* name;
        const char* text;
        const char* made;
    };
    // The results are written as Folded returns them. In "nested and rescanned", F(A) has the body
    // x+A; both the argument and the A of the body go through B to 7, giving 7+7. In "expression",
    // (3 << 2) - 1 is 11 and 7 % 4 is 3, so each operand of && holds.
    const Case cases[] = {
        {"object macro", "#define N 4\nfloat a[N];", "float a[4];\n"},
        {"function macro", "#define SQ(x) ((x)*(x))\nSQ(a+1)", "((a+1)*(a+1))\n"},
        {"nested and rescanned", "#define A B\n#define B 7\n#define F(x) x+A\nF(A)", "7+7\n"},
        {"self reference stops", "#define X X+1\nX", "X+1\n"},
        {"stringize and paste", "#define S(x) #x\n#define P(a,b) a##b\nS(hi there) P(tex,2D)", "\"hi there\" tex2D\n"},
        {"paste makes a number", "#define V(n) c##n\nV(12)", "c12\n"},
        {"empty arguments", "#define E() 5\n#define T(a,b) [a|b]\nE() T(,x)", "5 [|x]\n"},
        {"variadic", "#define V(...) f(__VA_ARGS__)\nV(1, 2)", "f(1, 2)\n"},
        {"name without call stays", "#define F(x) x\nF + 1", "F + 1\n"},
        {"call over lines", "#define F(a,b) a+b\nF(1,\n 2) z", "1+2\nz\n"},
        {"ifdef else", "#define YES\n#ifdef YES\na\n#else\nb\n#endif\n#ifndef YES\nc\n#endif", "a\n"},
        {"if elif", "#define V 2\n#if V == 1\na\n#elif V == 2 && defined(V)\nb\n#elif 1\nc\n#else\nd\n#endif", "b\n"},
        {"nested false", "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif", "c\n"},
        {"expression", "#if (3 << 2) - 1 == 11 && !defined X && (1 ? 2 : 0) && -1 < 0 && 7 % 4 == 3\nok\n#endif",
         "ok\n"},
        {"unknown name is 0", "#if UNKNOWN\na\n#else\nb\n#endif", "b\n"},
        {"undef", "#define A 1\n#undef A\nA", "A\n"},
        {"comments and splices", "a /* x\n y */ b // c \\\n d\n#define L 1 + \\\n 2\nL", "a b\n1 + 2\n"},
        {"pragma passed over", "#pragma pack_matrix(row_major)\n#pragma warning(disable: 3206)\nx", "x\n"},
        {"line and file", "a\n__LINE__ __FILE__", "a\n2 \"memory\"\n"},
        {"strings untouched", "#define A 1\n\"A // not\" A", "\"A // not\" 1\n"},
        {"directive in a false branch is not read", "#if 0\n#frob\n#error no\n#endif\nx", "x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreprocessedText out;
        std::string errors;
        // ASSERT leaves the whole test at the first row that fails; the trace above it names that
        // row.
        ASSERT_TRUE(Made(c.text, out, errors)) << errors;
        EXPECT_EQ(Folded(out.text), c.made);
        EXPECT_TRUE(errors.empty());
    }
}

TEST(ShaderPreprocessor, DefinesOfTheCallerAreMacros) {
    // The list ends at the entry whose name is null. SHADOWS has a null definition, which must
    // count as 1: it satisfies defined() and also appears as 1 in the made text.
    const D3DXMACRO defines[] = {{"LIGHTS", "3"}, {"SHADOWS", nullptr}, {nullptr, nullptr}};
    PreprocessedText out;
    std::string errors;
    ASSERT_TRUE(Made("#if LIGHTS > 2 && defined(SHADOWS)\nn = LIGHTS; s = SHADOWS;\n#endif", out, errors, defines));
    EXPECT_EQ(Folded(out.text), "n = 3; s = 1;\n");
}

TEST(ShaderPreprocessor, BadTextsGiveOneErrorLineWithFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Messages are compared whole, so a second error line would fail the row. The row of S nests
    // six calls that each repeat their argument sixteen times: 16^6 is 16,777,216 copies, well
    // past the limit of 4,194,304 bytes, so expansion has to stop midway.
    const Case cases[] = {
        {"a\n#error the light count is not set", "memory(2): error X1003: #error: the light count is not set\n"},
        {"#if 1\na", "memory(1): error X1000: #if has no #endif\n"},
        {"\n\n#endif", "memory(3): error X1000: #endif without #if\n"},
        {"#if 1\n#else\n#else\n#endif", "memory(3): error X1000: #else after #else\n"},
        {"#include \"none.fxh\"", "memory(1): error X1507: cannot open the include file 'none.fxh'\n"},
        {"#define F(a) a\nF(1, 2)", "memory(2): error X1000: 'F': takes 1 arguments, not 2\n"},
        {"#define F(a) a\nF(1", "memory(2): error X1000: 'F': arguments not closed\n"},
        {"#if 1 / 0\n#endif", "memory(1): error X1000: division by zero in #if\n"},
        {"#frobnicate", "memory(1): error X1000: 'frobnicate': unknown directive\n"},
        {"#define A A A A A A A A\n#define B A A A A A A A A\n#define C B B B B B B B B B B B B B B B B\n"
         "#define D C C C C C C C C C C C C C C C C\n#define E D D D D D D D D D D D D D D D D\n"
         "#define F E E E E E E E E E E E E E E E E\n#define G F F F F F F F F F F F F F F F F\nG",
         "memory(8): error X1004: a macro expands past 4 MiB\n"},
        // Nested calls of a macro that names its argument often: each argument expands once.
        {"#define S(x) x x x x x x x x x x x x x x x x\nS(S(S(S(S(S(1))))))",
         "memory(2): error X1004: a macro expands past 4 MiB\n"},
        {"a\nb\0c", "memory(2): error X1000: the text holds a NUL byte\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // strlen stops at the NUL inside the last row. For that row two characters are added back,
        // the NUL and the c: "a\nb" has 3, so the text is 5 long.
        const std::string text(c.text, std::strlen(c.text) + (std::string(c.text) == "a\nb" ? 2 : 0));
        PreprocessedText out;
        std::string errors;
        EXPECT_FALSE(Made(text, out, errors));
        EXPECT_EQ(errors, c.message);
    }
    // A text ending in its NUL is whole.
    PreprocessedText out;
    std::string errors;
    // The length of 3 counts the NUL. It is accepted here because nothing follows it, unlike the
    // last row of the table.
    EXPECT_TRUE(Made(std::string("a\n\0", 3), out, errors));
}

TEST(ShaderPreprocessor, IncludesComeFromTheHandlerWithTheirOwnLines) {
    Handler handler;
    handler.files["common.fxh"] = "#pragma once\nfloat4x4 World;\n#include \"inner.fxh\"\n";
    handler.files["inner.fxh"] = "#define TWICE(x) (2*(x))\nfloat Scale = TWICE(3);\n";
    const std::string text = "// lighting\n#include \"common.fxh\"\nfloat4 main() : COLOR { return Scale; }\n";
    PreprocessedText out;
    std::string errors;
    ASSERT_TRUE(Made(text, out, errors, nullptr, &handler)) << errors;
    EXPECT_EQ(handler.open, 0);
    EXPECT_EQ(Folded(out.text), "float4x4 World;\nfloat Scale = (2*(3));\nfloat4 main() : COLOR { return Scale; }\n");
    // Each made line names where it came from.
    std::vector<std::string> origins;
    int line = 1;
    for (char c : out.text)
        if (c == '\n') origins.push_back(out.Origin(line++));
    const std::vector<std::string> expected = {"memory(1)",    "common.fxh(1)", "common.fxh(2)",
                                               "inner.fxh(1)", "inner.fxh(2)",  "memory(3)"};
    EXPECT_EQ(origins, expected);
    EXPECT_EQ(out.MapMessages("memory", "memory(5): error X3004: 'x': undeclared identifier\nother\n"),
              "inner.fxh(2): error X3004: 'x': undeclared identifier\nother\n");
    // A fault in an included file names it.
    handler.files["inner.fxh"] = "\n#error inner";
    // Emptied so that the comparison below cannot depend on what the run before left.
    errors.clear();
    EXPECT_FALSE(Made(text, out, errors, nullptr, &handler));
    EXPECT_EQ(errors, "inner.fxh(2): error X1003: #error: inner\n");
    // The run failed two includes deep, and both files must still have been closed.
    EXPECT_EQ(handler.open, 0);
    // Including itself stops at the depth limit.
    handler.files["self.fxh"] = "#include \"self.fxh\"\n";
    errors.clear();
    EXPECT_FALSE(Made("#include \"self.fxh\"", out, errors, nullptr, &handler));
    // Only part of the message is looked for, so the test does not fix the depth at which the
    // limit lies.
    EXPECT_NE(errors.find("error X1004: #include is nested too deeply"), std::string::npos) << errors;
    EXPECT_EQ(handler.open, 0);
}

TEST(ShaderPreprocessor, WithoutAHandlerIncludesAreReadBesideTheIncludingFile) {
    const std::string root = vantor::platform::PrivateTemporaryFolder("preprocessor_test");
    ASSERT_FALSE(root.empty());
    // The process id keeps test runs that go on at the same time out of each other's folders.
    const std::string folder = root + "/fx" + std::to_string(getpid());
    const std::string sub = folder + "/Shared";
    ASSERT_EQ(system(("mkdir -p '" + sub + "'").c_str()), 0);
    auto write = [](const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    // a.fxh names b.fxh without a folder, and b.fxh exists only in Shared. It is found only if the
    // search starts beside a.fxh and not beside main.fx.
    write(sub + "/a.fxh", "#include \"b.fxh\"\nA\n");
    write(sub + "/b.fxh", "B\n");
    PreprocessedText out;
    std::string errors;
    // The path has a backslash and letter case unlike the names on disk, Shared/a.fxh, and must
    // still find the file.
    const std::string text = "#include \"shared\\A.FXH\"\nmain\n";
    ASSERT_TRUE(
        vantor::d3dx::Preprocess(folder + "/main.fx", text.data(), text.size(), nullptr, nullptr, folder, out, errors))
        << errors;
    EXPECT_EQ(Folded(out.text), "B\nA\nmain\n");
    ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
