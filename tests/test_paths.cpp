// The paths of tests/test_paths.h a program was built with. It includes nothing else, so that
// compiling it again in each clone costs next to nothing.
#include "tests/test_paths.h"

namespace vantor::testing {

#ifdef VANTOR_TEST_DATA
const char* TestDataFolder() { return VANTOR_TEST_DATA; }
#endif
#ifdef VANTOR_GAME_MEDIA_DIR
const char* GameMediaFolder() { return VANTOR_GAME_MEDIA_DIR; }
#endif
#ifdef VANTOR_EFFECT_MEDIA_DIR
const char* EffectMediaFolder() { return VANTOR_EFFECT_MEDIA_DIR; }
#endif
#ifdef VANTOR_NET_DRIVER
const char* NetDriverProgram() { return VANTOR_NET_DRIVER; }
#endif
#ifdef VANTOR_USERLIB
const char* UserLibrary() { return VANTOR_USERLIB; }
#endif
#ifdef VANTOR_SOURCE_DIR
const char* SourceFolder() { return VANTOR_SOURCE_DIR; }
#endif

}  // namespace vantor::testing
