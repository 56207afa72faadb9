// The operations of the game's parts, called by the main loop.
#pragma once

namespace vantor::game {

// Unit factory and ground (units.cpp).
int CreateUnit(int team, int type);  // the row made, or 0
int IsWithinRange(int rowA, int rowB, int range);
float DestinationDistance(int row);
void BuildTerrain();

// Orders, movement and combat (combat.cpp).
void ShellPhase();
void UnitPhase();

// Team-choice screen, build panel and money (screens.cpp).
void LoadSplashScreen();
int UpdateSplashScreen();
void LoadGui();
int UpdateGui(int menu);
void InitWallet();
void SetMoney(double amount);
void ShowPurchase();

// Music, voices, end of game and heads-up text (music.cpp).
void SetMusicState(int state);
int GetMusicState();
void UpdateMusic();
int CheckRateLimit(int slot, int period);
enum class Voice {
    Hit,
    BadlyDamaged,
    Selected,
    Stop,
    Retreat,
    Move,
    Run,
    Attack,
    AttackFar,
    AttackClose,
    FireFromPosition,
    Arrival
};
void PlayVoice(Voice voice, int row);
void CheckEndOfGame();
void DrawHeadsUpText();

// Whether an object lies behind the camera, where its screen position means nothing
// (game_main.cpp).
bool BehindCamera(int object);

// Loads the voice lines the voice events play, three takes each (music.cpp).
void LoadVoiceLines();

// Text commands take writable text.
void Print(const char* text);
void PrintCentred(int x, int y, const char* text);

}  // namespace vantor::game
