/*
 * Defines a sound state of one int that starts at 0.
 */
#pragma once

struct SoundState {
    int playing = 0;
};
