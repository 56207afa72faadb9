// WinMM as the engine uses it: buffered RIFF file access (mmio), on disk or over a block of
// memory, and MCI wave recording. MCI knows only the "waveaudio" device; there is no CD
// device, so every other device type fails to open.
#pragma once

#include <cstdio>

#include "platform/win32/media_records.h"
#include "platform/win32/types.h"

using MMRESULT = UINT;
using FOURCC = DWORD;
using HPSTR = char*;
// Left undefined here, so a handle is opaque to callers; as its own pointer type it cannot be
// passed by mistake where another kind of handle is wanted.
struct HMMIO__;
using HMMIO = HMMIO__*;
using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

// The first character goes into the low byte, so the value equals the four file bytes read as a
// little-endian DWORD: 'R', 'I', 'F', 'F' gives 0x46464952. Casting through uint8_t first keeps a
// negative char from spreading its sign over the higher bytes.
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<uint8_t>(a)) | (static_cast<FOURCC>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<uint8_t>(c)) << 16) | (static_cast<FOURCC>(static_cast<uint8_t>(d)) << 24);
}
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11

// MCIERR_BASE has the same value, so an error number is only meaningful together with the call
// that returned it: 257 is MMIOERR_FILENOTFOUND from mmio but MCIERR_INVALID_DEVICE_ID from MCI.
#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)

// Zero, so no bit test can detect it; mask the flags with MMIO_RWMODE and compare.
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_RWMODE 0x00000003
// The sharing modes are values of one field rather than separate bits: MMIO_DENYREAD (0x30)
// contains both MMIO_EXCLUSIVE (0x10) and MMIO_DENYWRITE (0x20), so compare the whole field.
#define MMIO_EXCLUSIVE 0x00000010
#define MMIO_DENYWRITE 0x00000020
#define MMIO_DENYREAD 0x00000030
#define MMIO_DENYNONE 0x00000040
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000
// Set in MMIOINFO::dwFlags by code that has written into the buffer directly; otherwise the change
// is not known to need writing out.
#define MMIO_DIRTY 0x10000000
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
// Shares its value with MMIO_FINDRIFF, as MMIO_CREATELIST does with MMIO_FINDLIST; whether it
// searches or creates depends on the call it is passed to.
#define MMIO_CREATERIFF 0x0020
#define MMIO_CREATELIST 0x0040
#define MMIO_DEFAULTBUFFER 8192

// Lets a caller work in the file's buffer without a call per read: mmioGetInfo fills it, the
// caller moves pchNext, mmioAdvance refills at the end, and mmioSetInfo hands the position back.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    void* htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    // File offset of the buffer's start, so the current position is lBufOffset + (pchNext -
    // pchBuffer): 8192 + 100 gives 8292.
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

struct MMCKINFO {
    FOURCC ckid;
    // Counts neither the 8-byte header nor the pad byte after odd data: a chunk of size 5 takes 8
    // + 5 + 1 = 14 bytes in the file.
    DWORD cksize;
    FOURCC fccType;
    // For RIFF and LIST chunks this is where the form type stands, so the first inner chunk begins
    // 4 bytes later.
    DWORD dwDataOffset;
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// info may carry fccIOProc FOURCC_MEM with pchBuffer/cchBuffer: the file is that block.
HMMIO mmioOpen(LPSTR fileName, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO file, UINT flags);
LONG mmioRead(HMMIO file, HPSTR buffer, LONG bytes);
LONG mmioWrite(HMMIO file, const char* buffer, LONG bytes);
LONG mmioSeek(HMMIO file, LONG offset, int origin);
MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, UINT flags);
MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT flags);
MMRESULT mmioAdvance(HMMIO file, MMIOINFO* info, UINT flags);
MMRESULT mmioFlush(HMMIO file, UINT flags);
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);
MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags);

// MCI
#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_SEEK 0x0807
#define MCI_STOP 0x0808
#define MCI_PAUSE 0x0809
#define MCI_SET 0x080D
#define MCI_RECORD 0x080F
#define MCI_SAVE 0x0813
#define MCI_STATUS 0x0814

#define MCI_NOTIFY 0x00000001
#define MCI_WAIT 0x00000002
#define MCI_FROM 0x00000004
#define MCI_TO 0x00000008
#define MCI_TRACK 0x00000010
#define MCI_OPEN_SHAREABLE 0x00000100
#define MCI_OPEN_ELEMENT 0x00000200
#define MCI_OPEN_ALIAS 0x00000400
#define MCI_OPEN_ELEMENT_ID 0x00000800
#define MCI_OPEN_TYPE_ID 0x00001000
#define MCI_OPEN_TYPE 0x00002000
#define MCI_SAVE_FILE 0x00000100
// Flag values are reused between messages: 0x100 is also MCI_OPEN_SHAREABLE and MCI_SAVE_FILE, so
// read the flags only together with the message.
#define MCI_STATUS_ITEM 0x00000100
// An item number for dwItem, not a flag; as a flag the same value would be MCI_NOTIFY.
#define MCI_STATUS_LENGTH 0x00000001
#define MCI_STATUS_POSITION 0x00000002
#define MCI_STATUS_MODE 0x00000004
#define MCI_MODE_NOT_READY 524
#define MCI_MODE_STOP 525
#define MCI_MODE_RECORD 527

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_SAVED (MCIERR_BASE + 30)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_WAVE_INPUTSUNAVAILABLE (MCIERR_BASE + 72)

// The other parameter blocks also begin with dwCallback, so it sits at the same place whichever
// message is sent.
struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};
struct MCI_OPEN_PARMS {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
};
struct MCI_RECORD_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};
struct MCI_SAVE_PARMS {
    DWORD_PTR dwCallback;
    LPCSTR lpfilename;
};
struct MCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};

// The message decides which block the parameters address must point to, for example
// MCI_RECORD_PARMS for MCI_RECORD.
MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
// The string form: "open new type waveaudio alias NAME", "record NAME [to MS]", "stop NAME",
// "save NAME FILE", "close NAME", "status NAME mode"; device types other than waveaudio fail.
MCIERROR mciSendString(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback);
BOOL mciGetErrorString(MCIERROR error, LPSTR text, UINT length);
