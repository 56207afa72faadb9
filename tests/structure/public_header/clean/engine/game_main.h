/*
 * Declares the game's main function, which takes nothing and answers an int.
 */
#pragma once

int GameMain();
