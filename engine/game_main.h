// The game's main function, which every program written against the engine defines.
#pragma once

// Called once after the engine's start, whether it succeeded or not.
int GameMain();
