// Memory blocks: numbered zero-filled byte buffers 1..257 of a fixed size, with checked
// access, copies, and conversions to and from bitmaps, images, sounds and arrays. A block
// made from a medium starts with a header (width, height, depth; or the seven wave format
// fields) and then the medium's raw bytes. Addresses stay valid until the block is deleted
// or remade.
#pragma once

#include <cstdint>

#include "runtime/support/arrays.h"

void CreateMemoryBlock(int block, int size);
void DeleteMemoryBlock(int block);
int MemoryBlockExists(int block);
// The block's address as a 64-bit value (0 when there is none).
int64_t GetMemoryBlockPointer(int block);
int GetMemoryBlockSize(int block);
void CopyMemoryBlock(int fromBlock, int toBlock, int fromPosition, int toPosition, int bytes);
void WriteMemoryBlockByte(int block, int position, int value);
int ReadMemoryBlockByte(int block, int position);
void WriteMemoryBlockWord(int block, int position, int value);
int ReadMemoryBlockWord(int block, int position);
void WriteMemoryBlockDword(int block, int position, int value);
int ReadMemoryBlockDword(int block, int position);
void WriteMemoryBlockFloat(int block, int position, float value);
float ReadMemoryBlockFloat(int block, int position);
// The second entries that keep only the low bits of the value.
void WriteMemoryBlockByteLow(int block, int position, int value);
void WriteMemoryBlockWordLow(int block, int position, int value);

void MakeMemoryBlockFromBitmap(int block, int bitmap);
void MakeBitmapFromMemoryBlock(int bitmap, int block);
void MakeMemoryBlockFromImage(int block, int image);
void MakeImageFromMemoryBlock(int image, int block);
void MakeMemoryBlockFromSound(int block, int sound);
void MakeSoundFromMemoryBlock(int sound, int block);
void MakeMemoryBlockFromMesh(int block, int mesh);
void MakeMeshFromMemoryBlock(int mesh, int block);
void MakeMemoryBlockFromArray(int block, DynamicArray array);
void MakeArrayFromMemoryBlock(DynamicArray array, int block);

// Quiet services (no reports but those of CreateMemoryBlock inside RecreateMemoryBlock).
unsigned char* RecreateMemoryBlock(int block, int size);
void ReleaseMemoryBlock(int block);
int QueryMemoryBlockSize(int block);
void SetMemoryBlockSize(int block, int size);
unsigned char* QueryMemoryBlockPointer(int block);
// Where the size table and the address table lie (258 entries each, entry 0 unused).
void GetMemoryBlockTables(int** sizes, unsigned char*** addresses);
