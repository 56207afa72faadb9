// The file-name hooks every loader goes through (media folder lookup, unscramble before
// reading, rescramble after), the scrambler, and the core's small file and global-memory
// routines. With the scramble key 0 the hooks leave every file untouched.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct CoreRecord;

// Keyed byte transformation spread evenly over a file: mode 1 scrambles, mode 0 undoes it.
class CEncryptor {
public:
    explicit CEncryptor(uint32_t key) : key(key) {}
    virtual ~CEncryptor() = default;
    bool Process(unsigned char* data, unsigned int length, BYTE mode);

private:
    uint32_t key;
};

// The media lookup service: name is a writable buffer of at least MAX_PATH bytes. When the
// file is found in the media folder's "media" folder and that path fits, it replaces name.
void FindInMediaFolder(char* name);
void UnscrambleMediaFile(char* path);
void RescrambleMediaFile(char* path);
void ScrambleFile(const char* path, int mode);

int CoreFileExists(const char* path);
// The whole file in a block freed with FreeMemory, its size in *size; null when the file
// cannot be read (*size unchanged).
void* CoreReadFile(const char* path, int* size);
// Replaces the file's contents; the old file stays in place when the new one cannot be
// written whole. Returns true when the file was replaced.
bool CoreWriteFile(const char* path, const void* data, int size);

void* AllocGlobalBlock(int bytes);
void* AllocSecondGlobalBlock(int bytes);
void FreeGlobalBlock();
void FreeSecondGlobalBlock();
void FreeMemory(void* block);

namespace vantor::support {

// Puts the three media services into the record's service fields.
void InstallMediaServices(CoreRecord* record);

}  // namespace vantor::support
