// The system library's commands: user libraries in slots 1..255 called by function name
// with up to ten integer arguments, memory figures, the Escape and system keys, the exit
// prompt, the core record's address and the readers of the shared checklist.
#pragma once

#include <cstdint>

void LoadUserDll(const char* file, int slot);
void UnloadUserDll(int slot);
int UserDllExists(int slot);
int UserDllHasFunction(int slot, const char* function);
int CallUserDll(int slot, const char* function);
int CallUserDll(int slot, const char* function, int a1);
int CallUserDll(int slot, const char* function, int a1, int a2);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5, int a6);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5, int a6, int a7);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);
int CallUserDll(int slot, const char* function, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10);
// The arguments from an array the caller owns (its address, not a 32-bit number); at most
// ten are passed, and a count below 1 passes none.
int CallUserDllWithArray(int slot, const char* function, const int* arguments, int count);

int GetTotalMemoryMB();
int GetFreeMemoryMB();
int GetVideoMemoryMB();
void DisableEscapeKey();
void EnableEscapeKey();
void DisableSystemKeys();
void EnableSystemKeys();
void SetExitPrompt(const char* text, const char* caption);
// The core record's address as a 64-bit value.
int64_t GetCoreDataAddress();

void EmptyChecklist();
int GetChecklistQuantity();
int GetChecklistValueA(int index);
int GetChecklistValueB(int index);
int GetChecklistValueC(int index);
int GetChecklistValueD(int index);
float GetChecklistFloatA(int index);
float GetChecklistFloatB(int index);
float GetChecklistFloatC(int index);
float GetChecklistFloatD(int index);
char* GetChecklistString(int index);
