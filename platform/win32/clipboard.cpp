/*
 * Implements global memory blocks and a clipboard that takes them over. Text goes to SDL's
 * clipboard while SDL video runs and to an in-process copy otherwise; other formats are kept as
 * the blocks themselves. Handles passed in are looked up in one set of live blocks, and the
 * clipboard's state is one static record that the test hooks change too. Emptying, setting and
 * getting data work only between OpenClipboard and CloseClipboard.
 */
#include "platform/win32/clipboard.h"
#include "platform/win32/clipboard_hooks.h"

#include "platform/win32/codepage.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

struct GlobalBlock {
    UINT flags = 0;
    SIZE_T size = 0;
    int locks = 0;
    unsigned char* data = nullptr;
};

std::set<GlobalBlock*>& Blocks() {
    static std::set<GlobalBlock*> blocks;
    return blocks;
}

// Compares the pointer value without reading through it, so null or a foreign pointer gives null
// instead of a bad read.
GlobalBlock* BlockOf(HGLOBAL handle) {
    auto* block = static_cast<GlobalBlock*>(handle);
    return Blocks().count(block) ? block : nullptr;
}

struct Clipboard {
    bool open = false;
    HWND owner = nullptr;
    bool heldElsewhere = false;
    bool failHandOver = false;
    int failAllocations = 0;
    // Formats other than text, and text while SDL video is not running.
    std::map<UINT, HGLOBAL> local;
    bool localText = false;
    std::string text;  // Windows-1252, for the fallback
    bool picture = false;
    HGLOBAL handedOut = nullptr;  // the text block GetClipboardData gave out
};

Clipboard& Board() {
    static Clipboard board;
    return board;
}

std::string Utf8FromAnsi(const char* text) { return vantor::platform::Utf8OfWindows1252(text); }

// Strict UTF-8: overlong forms (an encoded NUL would end the text early), surrogates and
// values past U+10FFFF are ill-formed; each maximal ill-formed part becomes one '?'.
std::string AnsiFromUtf8(const char* text) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        // Leads 0xC0 and 0xC1 could only start overlong forms, so they fall to the last branch
        // along with stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // E0 80 80 would be an overlong NUL, and ED A0 would start a surrogate; narrowing the
            // second byte's range rules out both.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += '?';
            ++p;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes.
        // E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        uint32_t c = lead & (0x3F >> extra);
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminating 0 is below every allowed range, so a cut-off sequence stops here and
            // nothing past the end is read.
            const unsigned char byte = p[i];
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) break;
            c = (c << 6) | (byte & 0x3F);
        }
        // i counts the bytes that were well-formed so far, lead included. The byte that failed is
        // not skipped but read again as a lead: E2 82 41 gives "?A".
        if (i <= extra) {
            out += '?';
            p += i;
            continue;
        }
        out += vantor::platform::Windows1252OfCodePoint(c);
        p += extra + 1;
    }
    return out;
}

// Asked anew on each call, so text kept locally before SDL video starts is not seen once it runs.
bool SdlClipboard() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void FreeHandedOut(Clipboard& b) {
    if (b.handedOut) GlobalFree(b.handedOut);
    b.handedOut = nullptr;
}

// Frees the blocks the clipboard owns. SDL's text is not touched, so callers clear that
// themselves.
void ClearLocal(Clipboard& b) {
    for (auto& [format, block] : b.local) GlobalFree(block);
    b.local.clear();
    b.localText = false;
    b.text.clear();
    b.picture = false;
}

bool TextAvailable(const Clipboard& b) {
    if (b.picture) return false;
    if (SdlClipboard()) return SDL_HasClipboardText() == SDL_TRUE;
    return b.localText;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    Clipboard& b = Board();
    // Each refused call uses up one of the failures the test hook asked for.
    if (b.failAllocations > 0) {
        --b.failAllocations;
        return nullptr;
    }
    auto* block = new GlobalBlock;
    block->flags = flags;
    // The requested size is recorded even when 0, while the buffer below gets at least one byte:
    // calloc may return null for 0 bytes, which would look like a failure.
    block->size = bytes;
    // Always zeroed: a block never hands out another program's leftovers.
    block->data = static_cast<unsigned char*>(std::calloc(1, bytes ? bytes : 1));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    Blocks().insert(block);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (!handle) return nullptr;
    GlobalBlock* block = BlockOf(handle);
    if (!block) return handle;
    Blocks().erase(block);
    std::free(block->data);
    delete block;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL handle) {
    GlobalBlock* block = BlockOf(handle);
    if (!block) return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* block = BlockOf(handle);
    // Refusing an unlock without a lock keeps the count from going negative.
    if (!block || block->locks == 0) return FALSE;
    --block->locks;
    // After two locks the first unlock returns TRUE and the second FALSE, so FALSE is also the
    // normal result of the last unlock.
    return block->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    GlobalBlock* block = BlockOf(handle);
    return block ? block->size : 0;
}

BOOL OpenClipboard(HWND owner) {
    Clipboard& b = Board();
    if (b.heldElsewhere || b.open) return FALSE;
    b.open = true;
    b.owner = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& b = Board();
    if (!b.open) return FALSE;
    // Only the text copy given out dies with the close; blocks of other formats stay for the next
    // reader.
    FreeHandedOut(b);
    b.open = false;
    b.owner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    Clipboard& b = Board();
    if (!b.open) return FALSE;
    FreeHandedOut(b);
    ClearLocal(b);
    if (SdlClipboard()) SDL_SetClipboardText("");
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE handle) {
    Clipboard& b = Board();
    GlobalBlock* block = BlockOf(handle);
    // These checks come before anything is changed, so a refused block still belongs to the
    // caller.
    if (!b.open || !block || b.failHandOver) return nullptr;
    if (format == CF_TEXT) {
        // The text ends at its terminator or at the end of the block.
        std::string ansi(reinterpret_cast<const char*>(block->data),
                         strnlen(reinterpret_cast<const char*>(block->data), block->size));
        if (SdlClipboard()) {
            // Returning before the block is freed leaves it with the caller when SDL refuses the
            // text.
            if (SDL_SetClipboardText(Utf8FromAnsi(ansi.c_str()).c_str()) != 0) return nullptr;
        } else {
            // As on SDL's side, an empty text is no text.
            b.localText = !ansi.empty();
            b.text = ansi;
        }
        b.picture = false;
        GlobalFree(block);
        // The block is already freed, since the text was copied out of it. The handle only signals
        // success and must not be used again.
        return handle;
    }
    auto it = b.local.find(format);
    // A replaced block is freed, but setting the same handle again must not free it, or the map
    // would keep a dead block.
    if (it != b.local.end() && it->second != handle) GlobalFree(it->second);
    b.local[format] = handle;
    return handle;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& b = Board();
    if (!b.open) return nullptr;
    // Other formats give out the stored block itself, while text is converted into a new block
    // below.
    if (format != CF_TEXT) {
        auto it = b.local.find(format);
        return it == b.local.end() ? nullptr : it->second;
    }
    if (!TextAvailable(b)) return nullptr;
    std::string ansi;
    if (SdlClipboard()) {
        char* utf8 = SDL_GetClipboardText();
        if (!utf8) return nullptr;
        ansi = AnsiFromUtf8(utf8);
        SDL_free(utf8);
    } else {
        ansi = b.text;
    }
    FreeHandedOut(b);
    // The extra byte holds the terminator, which the copy below includes: "abc" makes a block of 4
    // bytes.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1);
    if (!copy) return nullptr;
    std::memcpy(GlobalLock(copy), ansi.c_str(), ansi.size() + 1);
    GlobalUnlock(copy);
    b.handedOut = copy;
    return copy;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Clipboard& b = Board();
    if (format == CF_TEXT) return TextAvailable(b);
    // The test picture is only a flag with no block in the map, so it needs its own check.
    if (format == CF_DIB && b.picture) return TRUE;
    return b.local.count(format) ? TRUE : FALSE;
}

namespace vantor::testing {

void FailGlobalAllocations(int count) { Board().failAllocations = count; }

void FailClipboardHandOver(bool fail) { Board().failHandOver = fail; }

void HoldClipboardElsewhere(bool held) { Board().heldElsewhere = held; }

void PutPictureOnClipboard() {
    Clipboard& b = Board();
    FreeHandedOut(b);
    ClearLocal(b);
    if (SdlClipboard()) SDL_SetClipboardText("");
    // Set last, because ClearLocal resets the flag.
    b.picture = true;
}

// Includes blocks the clipboard still holds, so a leak check has to allow for those or empty the
// clipboard first.
int LiveGlobalBlocks() { return static_cast<int>(Blocks().size()); }

}  // namespace vantor::testing
