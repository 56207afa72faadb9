// What the player hears and reads: the music state machine, the voice lines with their rate
// limiter, the end-of-game check with its two screens, and the heads-up text with its help.
#include <cstdio>
#include <string>

#include "engine/vantor.h"
#include "game/src/game_parts.h"
#include "game/src/game_state.h"

namespace vantor::game {
namespace {

// Turns the game's state into sound and text, pass by pass. Callers set a music state, UpdateMusic
// starts the matching track and then falls back to idle, so a request lasts for one update. Voice
// events pass through a table and a counter per slot before one take is played. The end-of-game
// check turns the wiped flags into a music state, then holds control in its own loop until Escape
// is pressed or the window closes.
struct VoiceLine {
    // Events with the same slot share one counter: stop, move, run and arrival all use slot 1, so
    // one of them can silence the next.
    int slot, period, firstSound;
};

// By Voice, in its order; the sounds are loaded from voice/voice_NN.wav at set-up.
constexpr VoiceLine kVoiceLines[] = {
    {3, 10, 49},  // hit
    {5, 1, 22},   // badly damaged
    {2, 10, 40},  // selected
    {1, 10, 46},  // stop
    {8, 10, 37},  // retreat
    {1, 10, 31},  // move
    {1, 10, 28},  // run
    {7, 20, 13},  // attack
    {7, 20, 16},  // attack from far
    {7, 20, 34},  // attack close
    {7, 20, 25},  // fire from position
    {1, 20, 10},  // arrival
};

constexpr int kTakes = 3;

void LoopTrack(int track) {
    LoopMusic(track);
    Game().music.lastLoopedTrack = track;
}

void RunEndScreen(const char* text) {
    // Closing the window leaves the screen as Escape does.
    while (IsEscapeKeyDown() == 0 && KeepRunning()) {
        UpdateMusic();
        PrintCentred(300, 250, text);
        // The main loop is held up while this loop runs, so each turn has to finish its own pass,
        // or no frame would be shown.
        EndPass();
    }
}

}  // namespace

void Print(const char* text) {
    std::string copy(text);
    PrintText(copy.data());
}

void PrintCentred(int x, int y, const char* text) {
    std::string copy(text);
    CenterText(x, y, copy.data());
}

void LoadVoiceLines() {
    char name[32];
    for (const VoiceLine& line : kVoiceLines) {
        // The sound number is also the file number, and an event owns kTakes numbers in a row:
        // hit, at 49, loads voice_49.wav to voice_51.wav. A new firstSound must keep clear of the
        // other events' ranges.
        for (int sound = line.firstSound; sound < line.firstSound + kTakes; ++sound) {
            std::snprintf(name, sizeof name, "voice/voice_%02d.wav", sound);
            LoadSound(name, sound);
        }
    }
}

void SetMusicState(int state) { Game().music.state = state; }
int GetMusicState() { return Game().music.state; }

// Safe to repeat every pass without restarting a track, since a track is started only when it is
// not already playing.
void UpdateMusic() {
    MusicDirector& music = Game().music;
    // Kept because the state itself is reset at the end of this function.
    music.lastUpdateState = music.state;
    if (music.state == kMusicLost && IsMusicPlaying(kDeathTrack) == 0) {
        StopMusic(kCombatTrack);
        StopMusic(kIdleTrack);
        LoopTrack(kDeathTrack);
    }
    if (music.state == kMusicWon && IsMusicPlaying(kTitleTrack) == 0) {
        StopMusic(kCombatTrack);
        StopMusic(kIdleTrack);
        LoopTrack(kTitleTrack);
    }
    if (music.state == kMusicCombat && IsMusicPlaying(kCombatTrack) == 0) {
        StopMusic(kIdleTrack);
        LoopTrack(kCombatTrack);
    }
    if (music.state == kMusicIdle && IsMusicPlaying(kIdleTrack) == 0) {
        StopMusic(kCombatTrack);
        LoopTrack(kIdleTrack);
    }
    // Combat music continues only if the state is set again before the next update; otherwise that
    // update stops the combat track and loops the idle one.
    music.state = kMusicIdle;
}

// Returns 1 on the first call, then 0 for the next period calls. With period 10, call 1 passes and
// sets the counter to 1, calls 2 to 10 raise it to 10, call 11 makes it 11 and resets it to 0, and
// call 12 passes again. It counts calls, not time.
int CheckRateLimit(int slot, int period) {
    int& counter = Game().rateLimit[slot];
    if (counter == 0) {
        counter = 1;
        return 1;
    }
    if (counter > 0) ++counter;
    if (counter > period) counter = 0;
    return 0;
}

void PlayVoice(Voice voice, int row) {
    GameState& game = Game();
    if (!game.voiceOn) return;
    const VoiceLine& line = kVoiceLines[static_cast<int>(voice)];
    // This counts the call even when a check below then keeps the unit silent, so a suppressed
    // line still uses up its slot.
    if (CheckRateLimit(line.slot, line.period) != 1) return;
    switch (voice) {
        case Voice::Stop:
        case Voice::Retreat:
            if (Cell(row, kTarget) != 0) return;
            break;
        case Voice::Arrival:
            if (Cell(row, kAlert) != 0 || Cell(row, kOrder) == kOrderStop) return;
            break;
        default: break;
    }
    PlayGameSound(line.firstSound + RandomInteger(2));
}

void CheckEndOfGame() {
    GameState& game = Game();
    if (game.teamWiped[0]) SetMusicState(kMusicLost);
    // Set second, so if both teams are wiped in the same pass the player wins.
    if (game.teamWiped[1]) SetMusicState(kMusicWon);
    if (GetMusicState() == kMusicLost) {
        game.screen = kLostScreen;
        RunEndScreen("You Lost Loser. Play again to lose again loser. Press escape to exit");
    }
    if (GetMusicState() == kMusicWon) {
        game.screen = kWonScreen;
        RunEndScreen("You should have lost loser, but you won. Press escape to exit");
    }
}

void DrawHeadsUpText() {
    GameState& game = Game();
    SetPrintCursor(0, 0);
    Print("Stormbridge");
    Print("Objective: attack all enemy units North East of your view.");
    Print("-------------Your team: Korrod Warriors------------");
    Print("Korrod Warriors Left: ");
    PrintNumber(game.playerUnitsLeft);
    PrintNewLine();
    Print("Sylvane Warriors Left: ");
    PrintNumber(game.enemyUnitsLeft);
    PrintNewLine();
    Print("Press [q] for help and [Esc] to exit.");
    Print("Don't switch windows, there is a bug. Use alt-tab to switch back here.");
    Print("Press [h] if screen or mouse gets stuck.");
    Print("Money: -------");
    PrintNumber(game.wallet.money);
    // The help below shows only in passes where the key is down; the text above is drawn either
    // way.
    if (IsKeyDown(kKeyQ) != 1) return;
    for (int i = 0; i < 5; ++i) PrintNewLine();
    static const char* const kKeys[] = {
        "Keys",
        "Left click to select multiple units",
        "Right click to clear selection",
        "Press [x] to stop whatever unit is doing",
        "Press [s] + click on enemy to shoot machine gun in close range",
        "Press [d] + click on enemy to shoot from position",
        "Press [f] + click on enemy to fire from far/long range",
        "Press [r] to to retreat to orgin",
        "Press [Ctrl] to have all units force fire",
    };
    for (const char* line : kKeys) Print(line);
    PrintNewLine();
    static const char* const kMore[] = {
        "Press [z] + left or right mouse button to zoom",
        "Press [h] to return to origin (also to fix camera's bad behavior)",
        "Objectives: search and destroy all enemy units",
        "(Hint: enemy is in top right corner)",
    };
    for (const char* line : kMore) Print(line);
}

}  // namespace vantor::game
