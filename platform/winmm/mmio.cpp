// Buffered RIFF file access. A handle keeps one buffer window over the file: lBufOffset is
// the file offset of its first byte, [pchBuffer, pchEndRead) holds valid bytes, pchNext is
// the current position. Bytes written into the window mark it dirty; it reaches the disk
// when the window moves, on flush and on close. A memory file is one fixed window.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/winmm/mmsystem.h"

// info is the live window state; callers only ever get copies of it through mmioGetInfo.
struct HMMIO__ {
    FILE* file = nullptr;
    bool memory = false;
    // Stays set once a window could not be written, so that mmioClose still reports a loss from an
    // earlier call.
    bool writeError = false;
    DWORD access = MMIO_READ;
    // The file's length as far as it has reached the disk; unwritten bytes in the window may lie
    // beyond it.
    long diskSize = 0;
    // Backs pchBuffer for disk files and must not be resized while open, as the pointers in info
    // refer into it. Memory files use the caller's buffer instead.
    std::vector<char> ownBuffer;
    MMIOINFO info{};
};

namespace {

LONG Position(const HMMIO__* h) { return h->info.lBufOffset + static_cast<LONG>(h->info.pchNext - h->info.pchBuffer); }

// A caller that writes straight into the buffer moves pchNext but may leave pchEndRead behind, so
// the further of the two ends the valid bytes.
char* ValidEnd(const HMMIO__* h) { return std::max(h->info.pchEndRead, h->info.pchNext); }

// MMIO_READ is zero and can't be tested as a bit, so this asks whether the mode is anything but
// write-only.
bool CanRead(const HMMIO__* h) { return (h->access & MMIO_RWMODE) != MMIO_WRITE; }

// Writes the dirty part of the window to disk.
bool FlushWindow(HMMIO__* h) {
    if (!(h->info.dwFlags & MMIO_DIRTY)) return true;
    // Cleared before the write, so a failed window isn't tried again; writeError remembers it.
    h->info.dwFlags &= ~MMIO_DIRTY;
    if (h->memory) return true;
    size_t length = static_cast<size_t>(ValidEnd(h) - h->info.pchBuffer);
    if (length == 0) return true;
    // The seek is needed each time: the last fread left the file position elsewhere, and C
    // requires one between reading and writing the same stream.
    if (std::fseek(h->file, h->info.lBufOffset, SEEK_SET) != 0 ||
        std::fwrite(h->info.pchBuffer, 1, length, h->file) != length) {
        h->writeError = true;
        return false;
    }
    h->diskSize = std::max<long>(h->diskSize, h->info.lBufOffset + static_cast<long>(length));
    return true;
}

// Moves the window of a disk file to offset, filling it when the file is readable.
bool MoveWindow(HMMIO__* h, LONG offset, bool fill) {
    // The old window must reach the disk first, since its buffer is about to be reused.
    if (!FlushWindow(h)) return false;
    MMIOINFO& info = h->info;
    info.lBufOffset = offset;
    info.pchNext = info.pchBuffer;
    info.pchEndRead = info.pchBuffer;
    info.pchEndWrite = info.pchBuffer + info.cchBuffer;
    // At or past the end of the file there is nothing to read, and the window stays empty but
    // writable.
    if (fill && CanRead(h) && offset < h->diskSize) {
        if (std::fseek(h->file, offset, SEEK_SET) != 0) return false;
        size_t got = std::fread(info.pchBuffer, 1, static_cast<size_t>(info.cchBuffer), h->file);
        info.pchEndRead = info.pchBuffer + got;
    }
    info.lDiskOffset = offset + static_cast<LONG>(info.pchEndRead - info.pchBuffer);
    return true;
}

// Treats a short read as failure, for headers that are useless in part.
bool ReadExact(HMMIO h, void* out, LONG bytes) { return mmioRead(h, static_cast<HPSTR>(out), bytes) == bytes; }

bool WriteExact(HMMIO h, const void* data, LONG bytes) {
    return mmioWrite(h, static_cast<const char*>(data), bytes) == bytes;
}

}  // namespace

// Opens a memory file over the caller's buffer when fccIOProc is FOURCC_MEM, ignoring fileName;
// otherwise a disk file. On failure it returns null and puts the reason in info, if given.
HMMIO mmioOpen(LPSTR fileName, MMIOINFO* info, DWORD flags) {
    auto* h = new HMMIO__;
    h->access = flags & MMIO_RWMODE;
    MMIOINFO& state = h->info;
    if (info && info->fccIOProc == FOURCC_MEM) {
        if (!info->pchBuffer || info->cchBuffer <= 0) {
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
            delete h;
            return nullptr;
        }
        h->memory = true;
        state.fccIOProc = FOURCC_MEM;
        state.pchBuffer = info->pchBuffer;
        state.cchBuffer = info->cchBuffer;
        state.pchNext = state.pchBuffer;
        // The whole buffer counts as valid from the start, so reads may run to its end.
        state.pchEndRead = state.pchBuffer + state.cchBuffer;
        state.pchEndWrite = state.pchEndRead;
        state.lDiskOffset = state.cchBuffer;
    } else {
        const char* mode = "rb";
        // Only MMIO_CREATE may empty the file. An existing one opened for writing gets "r+b", even
        // when write-only, because "wb" would truncate it.
        if (flags & MMIO_CREATE) mode = h->access == MMIO_WRITE ? "wb" : "w+b";
        else if (h->access != MMIO_READ) mode = "r+b";
        h->file = fileName ? vantor::platform::OpenFile(fileName, mode) : nullptr;
        if (!h->file) {
            if (info) info->wErrorRet = (flags & MMIO_CREATE) ? MMIOERR_CANNOTOPEN : MMIOERR_FILENOTFOUND;
            delete h;
            return nullptr;
        }
        // Measured before the first MoveWindow, which reads only below diskSize.
        if (std::fseek(h->file, 0, SEEK_END) == 0) h->diskSize = std::ftell(h->file);
        LONG size = info && info->cchBuffer > 0 ? info->cchBuffer : MMIO_DEFAULTBUFFER;
        h->ownBuffer.assign(static_cast<size_t>(size), 0);
        state.fccIOProc = FOURCC_DOS;
        state.pchBuffer = h->ownBuffer.data();
        state.cchBuffer = size;
        MoveWindow(h, 0, true);
    }
    // The dirty bit is kept out because FlushWindow would take it for unwritten data.
    state.dwFlags = flags & ~MMIO_DIRTY;
    state.hmmio = h;
    if (info) info->wErrorRet = 0;
    return h;
}

// The handle is freed even when this reports an error, so it must not be used or closed again.
MMRESULT mmioClose(HMMIO h, UINT) {
    if (!h) return MMSYSERR_INVALHANDLE;
    bool ok = FlushWindow(h) && !h->writeError;
    if (h->file) {
        if (std::fflush(h->file) != 0) ok = false;
        if (std::fclose(h->file) != 0) ok = false;
    }
    delete h;
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

// Returns fewer bytes than asked at the end of the file and -1 only for bad arguments. With 10
// valid bytes left, a read of 25 copies 10, moves the window and copies the other 15.
LONG mmioRead(HMMIO h, HPSTR buffer, LONG bytes) {
    if (!h || bytes < 0 || (!buffer && bytes > 0)) return -1;
    LONG done = 0;
    while (done < bytes) {
        MMIOINFO& info = h->info;
        LONG available = static_cast<LONG>(info.pchEndRead - info.pchNext);
        if (available <= 0) {
            if (h->memory || !MoveWindow(h, Position(h), true)) break;
            // The window was refilled and is still empty, which means the end of the file; without
            // this the loop would not end.
            if (info.pchEndRead == info.pchNext) break;
            continue;
        }
        LONG n = std::min(available, bytes - done);
        std::memcpy(buffer + done, info.pchNext, static_cast<size_t>(n));
        info.pchNext += n;
        done += n;
    }
    return done;
}

LONG mmioWrite(HMMIO h, const char* buffer, LONG bytes) {
    if (!h || bytes < 0 || (!buffer && bytes > 0)) return -1;
    if (!h->memory && !(h->access & (MMIO_WRITE | MMIO_READWRITE))) return -1;
    LONG done = 0;
    while (done < bytes) {
        MMIOINFO& info = h->info;
        LONG room = static_cast<LONG>(info.pchEndWrite - info.pchNext);
        if (room <= 0) {
            // A memory file can't grow. Bytes already taken are reported as a short count, and -1
            // means that none were.
            if (h->memory || !MoveWindow(h, Position(h), true)) return done > 0 ? done : -1;
            continue;
        }
        LONG n = std::min(room, bytes - done);
        std::memcpy(info.pchNext, buffer + done, static_cast<size_t>(n));
        info.pchNext += n;
        // Extends the valid range over the new bytes, which is what FlushWindow writes out.
        info.pchEndRead = ValidEnd(h);
        info.dwFlags |= MMIO_DIRTY;
        done += n;
    }
    return done;
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
    if (!h) return -1;
    MMIOINFO& info = h->info;
    // Counts bytes not yet on disk: with 100 bytes on disk and a window at 96 holding 20, the end
    // is 116.
    long long end = h->memory ? info.cchBuffer
                              : std::max<long long>(h->diskSize, info.lBufOffset + (ValidEnd(h) - info.pchBuffer));
    // An unknown origin gives -1 and is refused just below.
    long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? Position(h) : origin == SEEK_END ? end : -1;
    if (base < 0) return -1;
    long long target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (h->memory) {
        if (target > info.cchBuffer) return -1;
        info.pchNext = info.pchBuffer + target;
        return static_cast<LONG>(target);
    }
    long long windowEnd = info.lBufOffset + (ValidEnd(h) - info.pchBuffer);
    if (target >= info.lBufOffset && target <= windowEnd) {
        // Taken before pchNext moves back; otherwise bytes written directly past pchEndRead would
        // drop out of the valid range.
        char* valid = ValidEnd(h);
        info.pchNext = info.pchBuffer + (target - info.lBufOffset);
        info.pchEndRead = valid;
        return static_cast<LONG>(target);
    }
    if (!MoveWindow(h, static_cast<LONG>(target), true)) return -1;
    return static_cast<LONG>(target);
}

// The copy's pointers refer to the live buffer, so a caller may read or write there directly and
// must then hand its position back through mmioSetInfo or mmioAdvance.
MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, UINT) {
    if (!h || !info) return MMSYSERR_INVALHANDLE;
    *info = h->info;
    info->hmmio = h;
    return MMSYSERR_NOERROR;
}

// Takes over only pchNext, pchEndRead and a set dirty bit. Clearing that bit in the copy doesn't
// cancel a pending write.
MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, UINT) {
    if (!h || !info) return MMSYSERR_INVALHANDLE;
    MMIOINFO& state = h->info;
    char* bufferEnd = state.pchBuffer + state.cchBuffer;
    if (info->pchNext < state.pchBuffer || info->pchNext > bufferEnd || info->pchEndRead < state.pchBuffer ||
        info->pchEndRead > bufferEnd)
        return MMSYSERR_INVALPARAM;
    state.pchNext = info->pchNext;
    state.pchEndRead = info->pchEndRead;
    if (info->dwFlags & MMIO_DIRTY) {
        state.dwFlags |= MMIO_DIRTY;
        state.pchEndRead = ValidEnd(h);
    }
    return MMSYSERR_NOERROR;
}

// Takes the caller's position, moves the window to it and refreshes the copy, whose old pointers
// no longer describe the buffer.
MMRESULT mmioAdvance(HMMIO h, MMIOINFO* info, UINT flags) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (info) {
        MMRESULT result = mmioSetInfo(h, info, 0);
        if (result != MMSYSERR_NOERROR) return result;
    }
    if (!h->memory) {
        bool writing = (flags & MMIO_WRITE) != 0;
        if (!MoveWindow(h, Position(h), !writing || CanRead(h)))
            return writing ? MMIOERR_CANNOTWRITE : MMIOERR_CANNOTREAD;
    } else if ((flags & MMIO_WRITE) && h->info.pchNext == h->info.pchEndWrite) {
        return MMIOERR_CANNOTEXPAND;
    }
    if (info) mmioGetInfo(h, info, 0);
    return MMSYSERR_NOERROR;
}

// Empties the window into the C stream, then the stream's own buffer to the system.
MMRESULT mmioFlush(HMMIO h, UINT) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!FlushWindow(h)) return MMIOERR_CANNOTWRITE;
    if (h->file && std::fflush(h->file) != 0) return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

// Reads the chunk header at the current position, or with a find flag walks sibling chunks until
// one matches. On success the position is just after the header, and after the type for RIFF and
// LIST. On failure chunk is unchanged but the position may have moved.
MMRESULT mmioDescend(HMMIO h, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (!h || !chunk) return MMSYSERR_INVALPARAM;
    // The search ends with the parent's data; without a parent, only the largest offset a LONG can
    // hold limits it.
    long long limit = parent ? static_cast<long long>(parent->dwDataOffset) + parent->cksize : 0x7FFFFFFFLL;
    FOURCC wantedId = chunk->ckid;
    FOURCC wantedType = chunk->fccType;
    if (flags & MMIO_FINDRIFF) wantedId = FOURCC_RIFF;
    if (flags & MMIO_FINDLIST) wantedId = FOURCC_LIST;
    bool search = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    for (;;) {
        long long start = Position(h);
        if (start + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        DWORD header[2];
        if (!ReadExact(h, header, 8)) return MMIOERR_CHUNKNOTFOUND;
        // The zero flags mark a chunk that was read, so mmioAscend skips it and doesn't patch its
        // size.
        MMCKINFO found{header[0], header[1], 0, static_cast<DWORD>(start + 8), 0};
        bool container = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (container) {
            // The type counts as part of the chunk's size, so a container smaller than 4 bytes
            // can't be valid. dwDataOffset still points at the type.
            if (found.cksize < 4 || !ReadExact(h, &found.fccType, 4)) return MMIOERR_CHUNKNOTFOUND;
        }
        bool match = !search || (found.ckid == wantedId &&
                                 (!(flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) || found.fccType == wantedType));
        if (match) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // Chunks start on even offsets, and the pad byte isn't in cksize: data at 20 with size 5
        // puts the next header at 26.
        long long next = static_cast<long long>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        if (next > limit || next > 0x7FFFFFFFLL || mmioSeek(h, static_cast<LONG>(next), SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

// Leaves a chunk. One that was read is skipped to its padded end. One from mmioCreateChunk gets
// its real size first: data at 20 and position 25 store size 5 at offset 16, add a pad byte and
// leave the position at 26.
MMRESULT mmioAscend(HMMIO h, MMCKINFO* chunk, UINT) {
    if (!h || !chunk) return MMSYSERR_INVALPARAM;
    if (chunk->dwFlags & MMIO_DIRTY) {
        // A chunk we made: its size is what was written into it.
        LONG end = Position(h);
        if (end < static_cast<LONG>(chunk->dwDataOffset)) return MMIOERR_CANNOTSEEK;
        DWORD size = static_cast<DWORD>(end) - chunk->dwDataOffset;
        if (size != chunk->cksize) {
            if (mmioSeek(h, static_cast<LONG>(chunk->dwDataOffset) - 4, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
            if (!WriteExact(h, &size, 4)) return MMIOERR_CANNOTWRITE;
            chunk->cksize = size;
        }
        // Goes back to the end of the data, where the pad byte and the next chunk belong.
        if (mmioSeek(h, end, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
        if (size & 1) {
            char pad = 0;
            if (!WriteExact(h, &pad, 1)) return MMIOERR_CANNOTWRITE;
        }
        // A second ascend then only seeks and doesn't measure the chunk again.
        chunk->dwFlags &= ~MMIO_DIRTY;
        return MMSYSERR_NOERROR;
    }
    long long next = static_cast<long long>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    if (next > 0x7FFFFFFFLL || mmioSeek(h, static_cast<LONG>(next), SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

// Writes a header whose size is provisional until mmioAscend. Chunks must be ascended innermost
// first, as each size is taken from the position at that moment.
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* chunk, UINT flags) {
    if (!h || !chunk) return MMSYSERR_INVALPARAM;
    if (flags & MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
    if (flags & MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
    bool container = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
    LONG start = Position(h);
    // A container starts at 4, the size of its type alone. Another chunk keeps the caller's
    // cksize, and if that proves right mmioAscend needs no patch.
    DWORD header[2] = {chunk->ckid, container ? 4u : chunk->cksize};
    if (container) chunk->cksize = 4;
    if (!WriteExact(h, header, 8)) return MMIOERR_CANNOTWRITE;
    if (container && !WriteExact(h, &chunk->fccType, 4)) return MMIOERR_CANNOTWRITE;
    chunk->dwDataOffset = static_cast<DWORD>(start) + 8;
    chunk->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
