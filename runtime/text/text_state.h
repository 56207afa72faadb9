// The text library's one module state, shared by its font, drawing and string parts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/gdi.h"
#include "runtime/core/core_record.h"
#include "runtime/core/entity_transform.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_errors.h"
#include "runtime/text/text_hooks.h"

namespace vantor::text {

constexpr UINT kVertexBufferBytes = 8400;

struct TextState {
    DeviceGetter getDevice = nullptr;
    IDirect3DDevice9* device = nullptr;
    ComRef<IDirect3D9> direct3D;
    ComRef<IDirect3DTexture9> texture;
    unsigned int textureSize = 0;
    float textureScale = 1.0f;
    D3DFORMAT textureFormat = D3DFMT_A4R4G4B4;
    float glyphRects[kGlyphCount][4] = {};
    int advances[kGlyphCount] = {};
    int heights[kGlyphCount] = {};
    HFONT font = nullptr;
    char fontName[kFontNameBytes] = {};
    unsigned int fontSize = 12;
    int characterSet = 0;
    int lastCharacterSet = 0;
    BYTE bold = 0, italic = 0, opaque = 0;
    uint32_t textColour = 0xFFFFFFFF;
    uint32_t backgroundColour = 0xFF000000;
    BYTE doubleByte = 0;
    ComRef<IDirect3DVertexBuffer9> vertexBuffer;
    // The 3D text's placement, kept for the library's lifetime, across device rebuilds.
    vantor::core::EntityTransform* positional = nullptr;
    std::vector<char> workBuffer;
    // The string FirstToken splits, owned here; the splitting position in it.
    std::vector<char> tokenText;
    size_t tokenPosition = 0;
    bool tokenActive = false;
    CoreRecord* record = nullptr;
    StringService stringService = nullptr;
    bool constructed = false;
    int texturesMade = 0;
    int lastDrawCalls = 0;
};

TextState& State();

// Font texture (font_texture.cpp).
void ResetFontSettings();
void ChooseFontTextureFormat();
void BuildFontTexture();
void CreateTextVertexBuffer();
void RebuildFont();
void ReleaseDeviceObjects();

// Work buffer (string_commands.cpp); false when the room cannot be had.
bool EnsureWorkBuffer(size_t size);

}  // namespace vantor::text
