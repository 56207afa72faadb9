// Folders and programs the build gives a test or benchmark program. They are absolute, so they
// are compiled into one small source per program (tests/test_paths.cpp, with that program's
// definitions): no other source holds a clone's paths, and each is taken from the compile cache
// in any clone. A program that was given no such path fails to link where it asks for it.
#pragma once

namespace vantor::testing {

const char* TestDataFolder();     // the program's fixtures in the source tree
const char* GameMediaFolder();    // the game's media as the build wrote it
const char* EffectMediaFolder();  // the effects the engine ships
const char* NetDriverProgram();   // the program the multiplayer tests start as each peer
const char* UserLibrary();        // the library the system tests load
const char* SourceFolder();       // the source tree

}  // namespace vantor::testing
