/*
 * Declares one sound command and passes SoundState on to its includers.
 */
#pragma once

#include "sound_state.h"

void PlaySound(int sound);
