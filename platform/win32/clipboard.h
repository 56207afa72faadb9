// The clipboard over SDL's (text only; other formats stay inside this process), and the
// global memory blocks that carry clipboard data. Text is Windows-1252 here and UTF-8 on
// SDL's side.
#pragma once

#include "platform/win32/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GMEM_SHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13

// Blocks are records of their own: a handle is never the data's address, so only
// GlobalLock hands the data out. Unknown handles are refused.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, the block when it is not one
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);  // FALSE once the lock count is 0
SIZE_T GlobalSize(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// On success the clipboard owns the block; on failure (null) the caller still does.
HANDLE SetClipboardData(UINT format, HANDLE block);
// The block belongs to the clipboard and stays valid until the clipboard is closed.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
