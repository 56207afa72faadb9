// The file library's commands: numbered files 1..64 read and written in typed pieces, the
// current folder and a search over its entries, whole-file operations by name, and file and
// directory blocks. Text answers are fresh strings from the core record's string service.
#pragma once

#include <cstdint>

void SetDirectory(const char* path);
char* GetDirectory();
void ListDirectory();
void ListDrives();
void ChecklistForFiles();
void ChecklistForDrives();
void FindFirstEntry();
void FindNextEntry();
char* GetEntryName();
int GetEntryType();
char* GetEntryDate();
char* GetEntryCreation();
void MakeDirectory(const char* path);
void DeleteDirectory(const char* path);
int DoesPathExist(const char* path);
char* GetProgramPath();
char* GetWindowsFolder();

void MakeFile(const char* name);
void EraseFile(const char* name);
void CopyFileTo(const char* source, const char* destination);
void RenameFile(const char* oldName, const char* newName);
void MoveFileTo(const char* oldName, const char* newName);
void WriteByteToFile(const char* name, int position, int value);
int ReadByteFromFile(const char* name, int position);
int DoesFileExist(const char* name);
int GetFileLength(const char* name);

void OpenFileToRead(int number, const char* name);
void OpenFileToWrite(int number, const char* name);
void CloseFileNumber(int number);
int IsFileOpen(int number);
int IsFileAtEnd(int number);
int ReadFileByte(int number);
int ReadFileWord(int number);
int ReadFileLong(int number);
float ReadFileFloat(int number);
void ReadFileByteInto(int number, int8_t* variable);
void ReadFileWordInto(int number, int16_t* variable);
void ReadFileLongInto(int number, int32_t* variable);
float ReadFileFloatInto(int number, float* variable);
char* ReadFileString(int number);
void SkipFileBytes(int number, int count);
void WriteFileByte(int number, int value);
void WriteFileWord(int number, int value);
void WriteFileLong(int number, int value);
void WriteFileFloat(int number, float value);
void WriteFileString(int number, const char* text);

void WriteFileBlock(int number, const char* path);
void ReadFileBlock(int number, const char* path);
void WriteDirectoryBlock(int number, const char* folder);
void ReadDirectoryBlock(int number, const char* folder);

void ReadMemoryBlockFromFile(int number, int block);
void MakeMemoryBlockFromFile(int block, int number);
void WriteMemoryBlockToFile(int number, int block);
void MakeFileFromMemoryBlock(int number, int block);

// Programs and file maps.
void ExecuteFile(const char* file, const char* parameters, const char* folder);
void ExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait);
int StartExecutable(const char* program, const char* arguments, const char* folder);
int StartExecutable(const char* program, const char* arguments, const char* folder, int priority);
// Asks a program this one started to end; other process ids are left alone.
void StopExecutable(int processId);
int IsExecutableRunning(int processId);
void WriteFileMapValue(const char* name, int value);
void WriteFileMapString(const char* name, const char* text);
int ReadFileMapValue(const char* name);
char* ReadFileMapString(const char* name);
char* ReadFileMapString(char* previous, const char* name);
