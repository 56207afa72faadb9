// Records more than one multimedia interface shares: the wave format (WinMM, DirectSound,
// MSACM, DirectShow) and the 3D vector (Direct3D and DirectSound). Here, beneath them all,
// so that none of those interfaces includes another for them. The wave format's byte layout
// is the one WAV files and memory-block headers carry: 18 bytes, no padding.
#pragma once

#include "platform/win32/types.h"

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
static_assert(sizeof(WAVEFORMATEX) == 18, "wave format records are 18 bytes");
#endif

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_ADPCM 2
#define WAVE_FORMAT_ALAW 6
#define WAVE_FORMAT_MULAW 7
#define WAVE_FORMAT_IMA_ADPCM 0x11
#define WAVE_FORMAT_DVI_ADPCM 0x11
