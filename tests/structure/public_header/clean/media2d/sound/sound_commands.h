/*
 * Declares one sound command, whose DWORD flags need the platform types.
 */
#pragma once

#include "platform/types.h"

void PlaySound(int sound, DWORD flags);
