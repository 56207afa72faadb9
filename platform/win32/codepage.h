// Windows-1252, the byte encoding of every narrow string the engine hands the platform.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::platform {

// The Unicode code point of a byte; 0x80..0x9F map through the code page's table, the five
// unassigned ones keep their own code (the C1 controls).
uint32_t CodePointOfWindows1252(unsigned char byte);
// The byte for a code point; '?' where the code page has none.
char Windows1252OfCodePoint(uint32_t codePoint);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t codePoint);
// Windows-1252 text as UTF-8 (ASCII stays as it is).
std::string Utf8OfWindows1252(const char* text);
// A file-system name (UTF-8) as the Windows-1252 bytes the narrow calls hand out, so that
// opening what a listing gave finds the same entry. A name that is not UTF-8, or holds a
// character the code page lacks, is handed out as its bytes (opening falls back to them).
std::string Windows1252NameOfUtf8(const std::string& name);

}  // namespace vantor::platform
