// Video slot commands: 32 numbered slots (1..32), each meant for one video graph shown over
// the main window, drawn as a sprite or copied into an image.
#pragma once

#include "platform/win32/types.h"

void LoadAnimation(const char* file, int slot);
void LoadDvdAnimation(int slot);
void DeleteAnimation(int slot);
void PlayAnimation(int slot);
void PlayAnimation(int slot, int x, int y);
void PlayAnimation(int slot, int x1, int y1, int x2, int y2);
void PlayAnimation(int slot, int ignored, int x1, int y1, int x2, int y2);
void PlayAnimationToImage(int slot, int image, int x1, int y1, int x2, int y2);
void LoopAnimation(int slot);
void LoopAnimation(int slot, int ignored, int x1, int y1, int x2, int y2);
void StopAnimation(int slot);
void PauseAnimation(int slot);
void ResumeAnimation(int slot);
void PlaceAnimation(int slot, int x1, int y1, int x2, int y2);
void SetAnimationVolume(int slot, int volume);
void SetAnimationSpeed(int slot, int speed);
int GetAnimationVolume(int slot);
int GetAnimationSpeed(int slot);
int AnimationExists(int slot);
int IsAnimationPlaying(int slot);
int IsAnimationPaused(int slot);
int IsAnimationLooping(int slot);
int AnimationPositionX(int slot);
int AnimationPositionY(int slot);
int AnimationWidth(int slot);
int AnimationHeight(int slot);
void PlayAnimationChapter(int slot, int title, int chapter);
int GetAnimationChapterCount(int slot, int title);
// While 1, the per-frame update copies no new video frames into textures.
void SuspendAnimationFrames(BYTE flag);
