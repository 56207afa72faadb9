// The game's state: the unit table, whose row n describes 3D object n, the team counters and
// the small objects of the main loop. One instance for the whole run; every phase reads and
// writes it.
#pragma once

#include <vector>

namespace vantor::game {

constexpr int kTableRows = 300;
constexpr int kTableColumns = 36;

// Object numbers.
constexpr int kCursorObject = 1;
constexpr int kFirstShell = 50;
constexpr int kLastShell = 98;
constexpr int kFirstUnit = 100;
constexpr int kLastUnit = 199;

// Columns of a unit or shell row.
constexpr int kHealth = 1;  // a shell's flight state
constexpr int kPositionX = 2;
constexpr int kPositionZ = 3;
constexpr int kHeading = 7;
constexpr int kDestinationX = 12;
constexpr int kDestinationZ = 13;
constexpr int kTarget = 14;
constexpr int kFireRequest = 15;
constexpr int kReload = 21;
constexpr int kSelected = 22;
constexpr int kTeam = 23;
constexpr int kFirer = 24;  // shells only
constexpr int kAlert = 25;
constexpr int kRunning = 27;
constexpr int kOrder = 29;
constexpr int kMeleeCooldown = 30;
constexpr int kRange = 31;
constexpr int kMaximumHealth = 33;
constexpr int kModelFlag = 34;
constexpr int kType = 35;

// Unit types (column 35).
constexpr int kOilRig = 31;
constexpr int kMilitaryBase = 32;
constexpr int kCamoTank = 34;
constexpr int kKorrodTank = 36;
constexpr int kSphere = 50;
constexpr int kHeadquarters = 60;
constexpr int kTownCentre = 62;

// Orders (column 29).
constexpr int kOrderNone = 0;
constexpr int kOrderAttack = 1;
constexpr int kOrderStop = 2;
constexpr int kOrderAttackFar = 3;
constexpr int kOrderAttackClose = 4;
constexpr int kOrderFireFromPosition = 5;
constexpr int kOrderRetreat = 7;
constexpr int kOrderMove = 8;

// Shell flight states.
constexpr double kShellReady = 50;
constexpr double kShellFired = 49;

constexpr int kMusicIdle = 0, kMusicCombat = 1, kMusicLost = 2, kMusicWon = 3;
constexpr int kDeathTrack = 6, kTitleTrack = 7, kIdleTrack = 8, kCombatTrack = 9;

// Scan codes and mouse buttons the game reads.
constexpr int kKeyZ = 44, kKeyX = 45, kKeyR = 19, kKeyF = 33, kKeyS = 31, kKeyD = 32, kKeyH = 35, kKeyQ = 16;
constexpr int kLeftButton = 1, kRightButton = 2;

// Which screen a pass belongs to.
enum Screen { kTeamChoiceScreen = 0, kBattlefield = 1, kLostScreen = 2, kWonScreen = 3 };

struct Wallet {
    double money = 0;
    int lastCost = 0;
    int lastChange = 0;
};

struct MusicDirector {
    int state = kMusicIdle;
    int lastUpdateState = kMusicIdle;  // the state the last update acted on
    int lastLoopedTrack = 0;
};

constexpr int kRateLimitSlots = 41;

struct GameState {
    double table[kTableRows][kTableColumns] = {};
    int playerTeam = 0;
    int playerUnitsLeft = 0;
    int enemyUnitsLeft = 0;
    int teamWiped[2] = {0, 0};
    int rateLimit[kRateLimitSlots] = {};
    bool voiceOn = true;
    Wallet wallet;
    MusicDirector music;
    int guiHeight = 0;
    bool pointerOnPanel = false;  // this pass; its clicks are the panel's
    int menu = 0;
    int purchaseCooldown = 0;
    int oilRigCount = 0;
    double mouseFactor = 1.0;
    // What the tests watch: the pass count, the screen and the sounds played this pass.
    int pass = 0;
    Screen screen = kTeamChoiceScreen;
    std::vector<int> soundsThisPass;
};

GameState& Game();

inline double& Cell(int row, int column) { return Game().table[row][column]; }
inline bool IsPlayers(int row) { return Cell(row, kTeam) == Game().playerTeam; }

// The mouse buttons as the battlefield sees them: none while the pointer is over the panel.
int BattlefieldClick();

// Plays a sound and notes it for the pass.
void PlayGameSound(int sound);

// Ends a pass: one frame, then the test hook.
void EndPass();

}  // namespace vantor::game
