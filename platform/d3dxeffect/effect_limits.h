// Limits of the effect front end and the compiler's error numbers, named once.
#pragma once

#include <cstddef>

namespace vantor::d3dxeffect {

inline constexpr size_t kMaxEffectSourceBytes = 1u << 20;
inline constexpr size_t kMaxTokenBytes = 4096;  // one name, number, string or asm block line
inline constexpr size_t kMaxAsmBytes = 1u << 16;
inline constexpr size_t kMaxParameters = 1024;
inline constexpr size_t kMaxAnnotations = 64;  // of one parameter, technique or pass
inline constexpr size_t kMaxTechniques = 256;
inline constexpr size_t kMaxPasses = 64;   // of one technique
inline constexpr size_t kMaxStates = 256;  // of one pass or sampler
inline constexpr size_t kMaxInitializerValues = 4096;
inline constexpr unsigned kMaxArrayElements = 1024;
inline constexpr int kMaxNesting = 64;  // braces of a function body, lists in an initializer

// Compiler message numbers ("error Xnnnn").
inline constexpr int kErrorSyntax = 3000;
inline constexpr int kErrorUndeclared = 3004;
inline constexpr int kErrorRedefinition = 3003;
inline constexpr int kErrorBadState = 3024;
inline constexpr int kErrorTooLarge = 3078;
inline constexpr int kErrorNoCompiler = 3501;
inline constexpr int kErrorShader = 3530;
inline constexpr int kErrorFile = 1507;

}  // namespace vantor::d3dxeffect
