// Test hooks of the text library: the device getter (GetD3DDevice by default), the font
// texture as built and the draw calls of the last string. Used only by tests.
#pragma once

#include "runtime/text/text_commands.h"

namespace vantor::text {

// Test hooks: the device getter (GetD3DDevice by default) and the font texture as built.
using DeviceGetter = IDirect3DDevice9* (*)();
void SetDeviceGetter(DeviceGetter getter);
// Takes this D3DFORMAT for the font texture instead of asking the device (0: ask).
void ForceFontTextureFormat(unsigned int format);
struct GlyphInfo {
    float left, top, right, bottom;  // texture coordinates
    int advance;
    int height;
};
struct FontTextureInfo {
    unsigned int size;  // side of the square the glyphs were laid out in
    bool hasTexture;
    float scale;
    unsigned int format;  // D3DFORMAT
    int textureCount;     // textures made since the library was constructed
};
FontTextureInfo GetFontTextureInfo();
GlyphInfo GetGlyph(int code);  // codes 32..255; zero for others
struct IDirect3DTexture9* GetFontTexture();
// Draw calls and vertices the last string took.
int LastDrawCalls();

}  // namespace vantor::text
