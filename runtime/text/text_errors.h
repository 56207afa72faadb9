// The text library's error numbers and limits, named once.
#pragma once

#include <cstddef>

#include "runtime/core/errors.h"

namespace vantor::text {

// The string service delivered no memory for a new string (shared with the core's strings).
using vantor::core::kErrorNoStringMemory;

// Glyphs of the font texture: the character codes kFirstGlyph..255.
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;
// Largest font size a font texture is made for.
constexpr unsigned int kMaxFontSize = 100;
// Font names are cut to this many bytes, the terminator included.
constexpr size_t kFontNameBytes = 80;

}  // namespace vantor::text
