// The C preprocessor of shader and effect text: #include (through an include handler, else
// from disk relative to the including file), #define with and without arguments (# and ##),
// #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with `defined`, #error, #line and #pragma
// passed over, __LINE__ and __FILE__, and the caller's D3DXMACRO list.
//
// What a caller must know: the text made keeps one line for every line read (directives become
// empty lines, an included file's lines stand in the place of its #include), so a message of a
// later stage naming "file(line)" of the made text is turned back into the file and line it came
// from by `Origin`. Errors are one a line, "file(line): error Xnnnn: message".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx_shader.h"

namespace vantor::d3dx {

inline constexpr int kErrorPreprocessorSyntax = 1000;   // a malformed directive or expression
inline constexpr int kErrorPreprocessorUser = 1003;     // #error
inline constexpr int kErrorPreprocessorInclude = 1507;  // an included file cannot be opened
inline constexpr int kErrorPreprocessorLimit = 1004;    // nesting, expansion or size past its limit

inline constexpr int kMaxIncludeDepth = 32;
inline constexpr size_t kMaxPreprocessedBytes = 1u << 22;
inline constexpr size_t kMaxMacros = 8192;
inline constexpr int kMaxExpansionDepth = 64;
inline constexpr int kMaxConditionalDepth = 64;

struct PreprocessedText {
    std::string text;
    std::vector<std::string> files;  // [0] the file read first
    struct Line {
        int file, line;
    };
    std::vector<Line> lines;  // of each line made, in order
    // "file(line)" of line `line` (from 1) of the made text.
    std::string Origin(int line) const;
    // Messages of the form "<name>(n): ..." with each n turned into the place it came from.
    std::string MapMessages(const std::string& name, const std::string& messages) const;
};

// `folder` is where a file included from the first one is looked for on disk when there is no
// handler ("" for the current folder). False with the messages in `errors`.
bool Preprocess(const std::string& file, const char* data, size_t size, const D3DXMACRO* defines, ID3DXInclude* include,
                const std::string& folder, PreprocessedText& out, std::string& errors);

}  // namespace vantor::d3dx
