// The engine's one shared record. Every library gets its address through PassCoreData and
// reads the shared state and the core's services through it. Fields keep the order of the
// original record; pointers are native width.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct IDirect3DSurface9;

struct ChecklistEntry {
    uint32_t stringCapacity;  // longest string the buffer takes; the buffer has one byte more
    char* string;             // never null once the table exists
    int32_t valueA, valueB, valueC, valueD;
    float floatA, floatB, floatC, floatD;
};

// Present bytes, one per library, in record order.
enum LibraryPresent : int {
    kPresentDisplay,
    kPresentText,
    kPresent2D,
    kPresentSprite,
    kPresentImage,
    kPresentInput,
    kPresentSystem,
    kPresentFile,
    kPresentFtp,
    kPresentMemblock,
    kPresentBitmap,
    kPresentAnimation,
    kPresentMultiplayer,
    kPresent3DObject,
    kPresentCamera,
    kPresentMatrix,
    kPresentLight,
    kPresentLevel,
    kPresentParticle,
    kPresentMaths,
    kPresentSound,
    kPresentMusic,
    kPresentOptional1,
    kPresentOptional2,
    kPresentOptional3,
    kPresentOptional4,
    kPresentOptional5,
    kPresentCount
};

using StringService = void (*)(char** slot, int size);
using MessagePumpService = int (*)();
using PrintService = void (*)(char* text, BYTE newLine);
using MediaNameService = void (*)(char* name);
using CursorService = void (*)(int shape);

struct CoreRecord {
    // Services, installed by OpenMainWindow once the display library is set up.
    StringService stringService;
    MessagePumpService messagePump;
    PrintService printService;
    MediaNameService mediaLookup;
    MediaNameService mediaUnscramble;
    MediaNameService mediaRescramble;
    CursorService cursorService;

    void* lastGlobalBlock;
    int* errorWord;
    // Module handles of libraries in separate modules: display, 2D, sprite, image and three
    // further ones. Nothing sets them; they stay null.
    HMODULE moduleHandles[7];
    HMODULE optionalModuleHandles[5];
    HMODULE textForwardingModule;
    BYTE present[kPresentCount];

    char mediaFolder[MAX_PATH];
    uint32_t scrambleKey;
    char* settingsName;
    int lastLoadingStep;

    HWND window;
    HINSTANCE module;
    char* typedCharacters;
    BYTE windowActivated;
    int windowWidth;
    int windowHeight;
    int windowType;  // a vantor::core::WindowType (core_limits.h)
    int windowX;
    int windowY;
    int embeddedParentId;
    BYTE pointerShown;
    int mouseX;
    int mouseY;
    int mouseButtons;  // bit 0 left, bit 1 right
    int displayWidth;
    int displayHeight;
    int displayDepth;
    int excludedRect[4];  // left, top, right, bottom of the video picture kept out of presenting
    int excludedRectCount;
    RECT* excludedRects;
    int currentBitmap;
    IDirect3DSurface9* currentRenderSurface;
    IDirect3DSurface9* backBufferSurface;
    IDirect3DSurface9* depthStencilSurface;
    int printCursorX;
    int printCursorY;
    uint32_t inkColour;
    uint32_t paperColour;
    int cameraBeingRendered;
    float reflectionPlane[3];
    int currentCamera;
    char* coreStringResult;
    uint32_t backdropColour;
    BYTE checklistPresent;
    BYTE checklistHasValues;
    BYTE checklistHasStrings;
    int checklistCount;
    int checklistCapacity;
    ChecklistEntry* checklist;
    int fogOn;
    int renderPassIndex;
    int renderPassCount;
    int specialPass;  // 1 stencil shadows, 2 reflection
    int shadowValue;
    int reflectionValue;
    int polygonCounter;
    int drawCounter;
    BYTE escapeEnds;
    BYTE systemKeysEnabled;
    char* exitMessageText;
    char* exitMessageCaption;
    int softwareVertexProcessing;
    void* userLibraryTable;
};

// The address of the one record; also a public command.
CoreRecord* GetCoreRecord();
// The string service: size 0 frees the block held in the slot, otherwise a new block of
// size bytes is stored in the slot without freeing what it held.
void AllocOrFreeString(char** slot, int size);
