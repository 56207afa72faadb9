// The sound library's public commands: sounds kept by number (1..22,000,000), loaded from WAV
// files, played, looped, paused, placed in 3D around the listener, recorded and turned into
// bytes and back. With no sound device every command does nothing and every query answers 0.
#pragma once

#include "platform/win32/media_records.h"
#include "platform/win32/types.h"

void LoadSound(const char* file, int sound);
void Load3DSound(const char* file, int sound);
void CloneSound(int destination, int source);
void DeleteSound(int sound);
void PlaySound(int sound);
void PlaySound(int sound, int position);
void LoopSound(int sound);
void LoopSound(int sound, int start);
void LoopSound(int sound, int start, int end);
void LoopSound(int sound, int start, int end, int initialPosition);
void StopSound(int sound);
void PauseSound(int sound);
void ResumeSound(int sound);
void SetSoundPan(int sound, int pan);
void SetSoundSpeed(int sound, int frequency);
void SetSoundVolume(int sound, int volume);
int SoundExists(int sound);
int IsSound3D(int sound);
int IsSoundPlaying(int sound);
int IsSoundLooping(int sound);
int IsSoundPaused(int sound);
int GetSoundPan(int sound);
int GetSoundSpeed(int sound);
int GetSoundVolume(int sound);

void PositionSound(int sound, float x, float y, float z);
float GetSoundPositionX(int sound);
float GetSoundPositionY(int sound);
float GetSoundPositionZ(int sound);
float SoundPositionX(int sound);
float SoundPositionY(int sound);
float SoundPositionZ(int sound);
void PositionListener(float x, float y, float z);
void RotateListener(float x, float y, float z);
void ScaleListener(float scale);
float ListenerPositionX();
float ListenerPositionY();
float ListenerPositionZ();
float ListenerAngleX();
float ListenerAngleY();
float ListenerAngleZ();
void RecordSound(int sound);
void RecordSound(int sound, int milliseconds);
void StopRecordingSound();
void SaveSound(const char* file, int sound);

// Data services for memory blocks. mode 1 hands out a new malloc'd copy of the sound's
// samples in *data (with its format and derived values); any other mode frees *data.
void GetSoundData(int sound, DWORD* bitsPerSecond, DWORD* samplesPerSecond, DWORD* seconds, BYTE** data, DWORD* size,
                  int mode, WAVEFORMATEX* format);
// Makes the sound from PCM bytes; the three integers are not read.
void MakeSoundFromData(int sound, int formatTag, int channels, int samplesPerSecond, const BYTE* data, DWORD size,
                       WAVEFORMATEX format);
