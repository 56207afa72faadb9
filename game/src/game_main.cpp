// The game's main function: the display mode, the team-choice screen, the media, the ground,
// the shells, the cursor object and the starting units; then one pass per frame until the
// player quits; then what it made is deleted.
#include "engine/vantor.h"
#include "game/src/game_hooks.h"
#include "game/src/game_parts.h"
#include "game/src/game_state.h"

namespace vantor::game {
namespace {

constexpr int kPurchaseCooldown = 70;
constexpr int kPurchaseOpensBelow = 50;

vantor::testing::GamePassHook& Hook() {
    static vantor::testing::GamePassHook hook;
    return hook;
}

int Price(int type) {
    switch (type) {
        case kCamoTank: return 50;
        case kKorrodTank: return 200;
        case kOilRig: return 100;
        case kMilitaryBase: return 200;
        default: return 0;
    }
}

bool RunTeamChoice(GameState& game) {
    LoadSplashScreen();
    while (KeepRunning()) {
        game.menu = UpdateSplashScreen();
        if (game.menu != 0) return true;
        EndPass();
    }
    return false;
}

void SetUp(GameState& game) {
    game.playerTeam = 0;
    LoadSound("Ding2.wav", 1001);
    LoadSound("Press2.wav", 1000);
    LoadMusic("Combat Music.mp3", kCombatTrack);
    LoadMusic("Death Music.mp3", kDeathTrack);
    LoadMusic("Idle Music.mp3", kIdleTrack);
    LoadMusic("Title Music.mp3", kTitleTrack);
    ChangeMouseCursor(1);
    SetBackgroundColor(0);
    LoadSound("Gun 2.wav", 3);
    LoadSound("Cannon.wav", 4);
    LoadSound("Boom 2.wav", 9);
    LoadSound("Jet Flyby 2.wav", 1002);
    LoadSound("subm1.wav", 200);
    LoadSound("subm2.wav", 201);
    LoadSound("subm3.wav", 202);
    LoadSound("subm4.wav", 203);
    LoadVoiceLines();
    SetManualFrames();
    SetFrameRate(60);
    BuildTerrain();
    for (int n = kFirstShell; n <= kLastShell; ++n) {
        MakeObjectSphere(n, 1.0f);
        SetObjectLight(n, 0);
        // Every shell runs out within its first two passes and is then hidden and ready.
        Cell(n, kHealth) = 1;
    }
    DisableCameraAutoPlace();
    MakeObjectSphere(kCursorObject, 5.0f);
    PositionCurrentCamera(50, 100, 50);
    PointCurrentCamera(50, 0, 100);
    static const int kStartingUnits[][2] = {{0, 34}, {1, 54}, {1, 56}, {0, 31}, {0, 31},
                                            {1, 50}, {1, 50}, {1, 50}, {1, 50}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& unit : kStartingUnits) {
            if (game.playerTeam == 0) CreateUnit(unit[0], unit[1]);
        }
    }
    LoadGui();
    InitWallet();
    CreateUnit(0, kHeadquarters);
    CreateUnit(1, kTownCentre);
    game.mouseFactor = 1.0;
    HideObject(kCursorObject);
    ChangeMouseCursor(0);
    // The pointer's travel on the team-choice screen is that screen's: the battlefield's
    // cursor starts from here.
    GetMouseMoveX();
    GetMouseMoveY();
}

// The cursor object's screen position; behind the camera it counts as off the foot of the
// screen (toward the camera), so the walk-back and the edge scroll bring it home.
struct CursorPlace {
    int x, y;
};
CursorPlace CursorOnScreen() {
    if (BehindCamera(kCursorObject)) return {GetScreenWidth() / 2, GetScreenHeight() + 1};
    return {ObjectScreenX(kCursorObject), ObjectScreenY(kCursorObject)};
}

void Zoom() {
    if (GetMouseClick() == 1 && IsKeyDown(kKeyZ) == 1 && CameraPositionY(0) > 50) MoveCamera(0, 5);
    if (GetMouseClick() == 2 && IsKeyDown(kKeyZ) == 1 && CameraPositionY(0) < 200) MoveCamera(0, -5);
}

void MoveCursorObject(const GameState& game) {
    const int c = kCursorObject;
    if (CursorOnScreen().x < 0) PositionObject(c, ObjectPositionX(c) + 5, 0, ObjectPositionZ(c));
    if (CursorOnScreen().x > GetScreenWidth()) PositionObject(c, ObjectPositionX(c) - 5, 0, ObjectPositionZ(c));
    if (CursorOnScreen().y < 0) PositionObject(c, ObjectPositionX(c), 0, ObjectPositionZ(c) - 5);
    if (CursorOnScreen().y > GetScreenHeight()) PositionObject(c, ObjectPositionX(c), 0, ObjectPositionZ(c) + 5);
    if (!BehindCamera(c) && ObjectInScreen(c) == 1) {
        const float z = ObjectPositionZ(c);
        const int moveY = GetMouseMoveY();
        const float x = ObjectPositionX(c);
        const int moveX = GetMouseMoveX();
        PositionObject(c, float(x + moveX * game.mouseFactor), 0, float(z - moveY * game.mouseFactor));
    }
    // The pointer stands where the cursor object is seen.
    PositionMouse(CursorOnScreen().x, CursorOnScreen().y);
}

void EdgeScroll() {
    if (CursorOnScreen().y < 30)
        PositionCurrentCamera(DefaultCameraPositionX(), DefaultCameraPositionY(), DefaultCameraPositionZ() + 5);
    if (CursorOnScreen().y > GetScreenHeight() - 30)
        PositionCurrentCamera(DefaultCameraPositionX(), DefaultCameraPositionY(), DefaultCameraPositionZ() - 5);
    if (CursorOnScreen().x > GetScreenWidth() - 30)
        PositionCurrentCamera(DefaultCameraPositionX() + 5, DefaultCameraPositionY(), DefaultCameraPositionZ());
    if (CursorOnScreen().x < 30)
        PositionCurrentCamera(DefaultCameraPositionX() - 5, DefaultCameraPositionY(), DefaultCameraPositionZ());
}

void Purchase(GameState& game) {
    const int type = UpdateGui(game.menu);
    if (type > 0 && game.wallet.money > 0 && game.purchaseCooldown < kPurchaseOpensBelow) {
        // Only a unit that was made is paid for.
        if (CreateUnit(game.playerTeam, type) != 0) {
            SetMoney(game.wallet.money - Price(type));
            game.purchaseCooldown = kPurchaseCooldown;
        }
    }
    if (game.purchaseCooldown > 0) {
        --game.purchaseCooldown;
        ShowPurchase();
    }
}

void RefreshRows(GameState& game) {
    game.oilRigCount = 0;
    for (int n = 0; n < kTableRows; ++n) {
        if (ObjectExist(n) == 1 && Cell(n, kHealth) > 0) {
            Cell(n, kPositionX) = ObjectPositionX(n);
            Cell(n, kPositionZ) = ObjectPositionZ(n);
            Cell(n, kHeading) = ObjectAngleY(n);
            if (Cell(n, kType) == kOilRig) ++game.oilRigCount;
        }
    }
}

void RunPass(GameState& game) {
    SeedRandom(int(GetTimer()));
    Zoom();
    MoveCursorObject(game);
    EdgeScroll();
    Purchase(game);
    if (RandomInteger(10) == 1) SetMoney(game.wallet.money + game.oilRigCount * 0.5);
    if (RandomInteger(100) == 50) CreateUnit(1, kCamoTank);
    RefreshRows(game);
    ShellPhase();
    UnitPhase();
    UpdateMusic();
    CheckEndOfGame();
    if (IsKeyDown(kKeyH) == 1) {
        PositionObject(kCursorObject, 0, 0, 0);
        PositionCurrentCamera(0, 100, 0);
    }
    DrawHeadsUpText();
    EndPass();
}

void ShutDown() {
    for (int n = 1; n <= 199; ++n) DeleteObject(n);
    for (int n = 1; n <= 19; ++n) DeleteSprite(n);
    for (int n = 1; n <= 19; ++n) DeleteSound(n);
    for (int n = 30000; n <= 30099; ++n) DeleteObject(n);
}

}  // namespace

GameState& Game() {
    static GameState state;
    return state;
}

int BattlefieldClick() { return Game().pointerOnPanel ? 0 : GetMouseClick(); }

// Whether an object lies behind the camera (at or behind its near plane), where its
// screen position means nothing.
bool BehindCamera(int object) {
    constexpr float kNearPlane = 1;  // the camera's default near clip, which the game keeps
    const float depth = (ObjectPositionX(object) - CameraPositionX(0)) * GetCameraLookX(0) +
                        (ObjectPositionY(object) - CameraPositionY(0)) * GetCameraLookY(0) +
                        (ObjectPositionZ(object) - CameraPositionZ(0)) * GetCameraLookZ(0);
    return depth <= kNearPlane;
}

void PlayGameSound(int sound) {
    PlaySound(sound);
    Game().soundsThisPass.push_back(sound);
}

void EndPass() {
    GameState& game = Game();
    StepFrame();
    if (Hook()) {
        vantor::testing::GamePassView view;
        view.pass = game.pass;
        view.screen = game.screen;
        view.money = game.wallet.money;
        view.lastCost = game.wallet.lastCost;
        view.purchaseCooldown = game.purchaseCooldown;
        view.playerUnitsLeft = game.playerUnitsLeft;
        view.enemyUnitsLeft = game.enemyUnitsLeft;
        view.musicState = game.music.lastUpdateState;
        view.lastLoopedTrack = game.music.lastLoopedTrack;
        view.oilRigCount = game.oilRigCount;
        view.rows = game.table;
        view.soundsThisPass = &game.soundsThisPass;
        Hook()(view);
    }
    game.soundsThisPass.clear();
    ++game.pass;
}

}  // namespace vantor::game

namespace vantor::testing {
void SetGamePassHook(GamePassHook hook) { vantor::game::Hook() = std::move(hook); }
}  // namespace vantor::testing

int GameMain() {
    using namespace vantor::game;
    GameState& game = Game();
    SetDisplayMode(800, 600, 32);
    SetWindowPosition(0, 0);
    // Closing the window on the team-choice screen ends the game at once.
    if (RunTeamChoice(game)) {
        SetUp(game);
        game.screen = kBattlefield;
        while (KeepRunning()) RunPass(game);
    }
    ShutDown();
    return 0;
}
