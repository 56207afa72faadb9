// The mode commands: a full change with the refresh round, or a direct set without it.
#include "platform/d3d9/d3d9.h"
#include "runtime/display/display_library.h"

void SetDisplayMode(int width, int height, int depth) { vantor::display::ChangeDisplayMode(width, height, depth); }

// The called function takes vertexProcessing first; as the arguments are all ints, a wrong order
// would still compile.
bool SetModeDirect(int width, int height, int depth, int windowed, int vertexProcessing, int lockable) {
    return vantor::display::ValidateAndSetMode(vertexProcessing, width, height, depth, windowed, lockable);
}

// Windowed and lockable are both 0, so this asks for a full-screen mode whose back buffer cannot
// be locked.
bool SetModeDirect3(int width, int height, int depth) {
    return vantor::display::ValidateAndSetMode(D3DCREATE_HARDWARE_VERTEXPROCESSING, width, height, depth, 0, 0);
}

bool SetModeDirect4(int width, int height, int depth, int windowed) {
    return vantor::display::ValidateAndSetMode(D3DCREATE_HARDWARE_VERTEXPROCESSING, width, height, depth, windowed, 0);
}

bool SetModeDirect5(int width, int height, int depth, int windowed, int vertexProcessing) {
    return vantor::display::ValidateAndSetMode(vertexProcessing, width, height, depth, windowed, 0);
}

// Depth is fixed at 16 bits, so the desktop's own depth plays no part.
bool SetModeDirect16(int width, int height) {
    return vantor::display::ValidateAndSetMode(D3DCREATE_HARDWARE_VERTEXPROCESSING, width, height, 16, 0, 0);
}
