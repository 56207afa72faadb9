// The text library: one GDI font rendered into a texture, strings drawn as textured quads,
// the text settings, and the measuring services the print system uses.
#pragma once

#include "platform/win32/types.h"

struct CoreRecord;
struct IDirect3DDevice9;

// Font and style; each rebuilds the font texture.
void SetTextFont(const char* name);
void SetTextFontCharset(const char* name, int characterSet);
void SetTextSize(unsigned int size);
void SetTextNormal();
void SetTextItalic();
void SetTextBold();
void SetTextBoldItalic();
void SetTextOpaque();
void SetTextToOpaque();
void SetTextTransparent();
void SetTextToTransparent();
// Colour of the next drawing; no rebuild.
void SetTextColour(int alpha, int red, int green, int blue);

// Queries. GetTextFont returns a new string from the string service, owned by the caller.
char* GetTextFont();
int GetTextSize();
int GetTextStyle();       // italic + 2 x bold
int GetTextBackground();  // 1 when opaque
// Fills the checklist with the installed font families.
void ListFonts();

// Drawing at a pixel position (left-aligned, or centred on x), and in the 3D scene with the
// library's positional data as the world transform.
void DrawTextAt(int x, int y, char* text);
void CenterText(int x, int y, char* text);
void DrawText3D(char* text);
int TextWidth(char* text);
int TextHeight(char* text);

namespace vantor::text {

void Constructor(HMODULE displayModule);
void Destructor();
void SetErrorHandler(int* errorWord);
void PassCoreData(CoreRecord* record);
// 0: device objects go (the device is about to be rebuilt); 1: fetch the device again and
// rebuild with every font setting back at its default.
void RefreshD3D(int mode);

// Entries the core's slot table keeps for the print system.
void DrawTextService(int x, int y, char* text);
int TextWidthService(char* text);
int TextHeightService(char* text);
// Font name and size together; a size of 0 keeps the current size.
void SetFontService(char* name, int size);

}  // namespace vantor::text
