// Music commands: tracks kept by number (1..22,000,000), each a media file played through
// its own filter graph or a track of the audio CD played through MCI command strings.
#pragma once

void LoadMusic(const char* file, int music);
void LoadCdMusic(int track, int music);
void DeleteMusic(int music);
void PlayMusic(int music);
void LoopMusic(int music);
void StopMusic(int music);
void PauseMusic(int music);
void ResumeMusic(int music);
void SetMusicVolume(int music, int volume);
void SetMusicSpeed(int music, int speed);
int MusicExists(int music);
int IsMusicPlaying(int music);
int IsMusicLooping(int music);
int IsMusicPaused(int music);
int GetMusicVolume(int music);
int GetMusicSpeed(int music);
int GetCdTrackCount();
