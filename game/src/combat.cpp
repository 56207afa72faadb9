// The shell phase (shells fly, hit and run out) and the unit phase (selection, orders, keys,
// targeting, melee, movement, automatic targets and firing), once each per pass.
#include <cmath>

#include "engine/vantor.h"
#include "game/src/game_parts.h"
#include "game/src/game_state.h"

namespace vantor::game {
namespace {

// Runs one pass of the battle over the shared unit table, where a shell's row uses the health cell
// as its flight state. Shells move first, and a hit may leave an alert or a target that the unit
// phase acts on in the same pass. Each living unit then goes through fixed steps: orders set a
// destination or target, a target sets the destination, and movement and firing follow. A shot
// takes a ready shell, which first flies in the next pass.
constexpr float kShellStep = 5;
constexpr double kHitDamage = 2;
constexpr double kMeleeDamage = 0.4;
constexpr int kMeleeReach = 80;
constexpr double kMeleePause = 50;
constexpr float kWalkStep = 0.5f, kRunStep = 0.35f, kBackOffStep = -0.5f;
constexpr float kArrivalRadius = 5;
constexpr double kDefaultRange = 100, kFarRange = 170, kCloseRange = 60;
constexpr int kFiringReach = 200;
constexpr int kHelpingRadius = 100;
constexpr double kReloadPasses = 250;
constexpr double kAlertLength = 40;
constexpr int kSelectionRadius = 25;
constexpr double kDead = -10;

constexpr int kHitSound = 3, kFiringSound = 4, kDeathSound = 9, kFirstMeleeSound = 200;

bool KeyUp(int scanCode) { return IsKeyDown(scanCode) == 0; }
bool HasModel(int row) { return Cell(row, kModelFlag) == 1; }

void TurnTo(int row, double x, double z) {
    if (HasModel(row)) PointObject(row, float(x), 0, float(z));
}

// A walking unit covers 0.5 a pass, a running one 0.5 + 0.35 = 0.85.
void Walk(int row) {
    MoveObject(row, kWalkStep);
    if (Cell(row, kRunning) == 1) MoveObject(row, kRunStep);
}

// A colour part of 0..255 from a ratio, cut toward zero.
int ColourPart(double value) {
    // The negated test also sends NaN to 0, which value <= 0 would let through to the int
    // conversion.
    if (!(value > 0)) return 0;
    return value > 255 ? 255 : int(value);
}

// Only a living enemy uses the shell up; a unit of the firer's own team is unharmed and the shell
// flies on. Setting the shell to 0 also ends the caller's loop, so it damages one unit at most.
void HitUnit(int shell, int firer, int unit) {
    GameState& game = Game();
    if (Cell(firer, kTeam) != Cell(unit, kTeam) && Cell(unit, kHealth) > 0) {
        Cell(unit, kHealth) -= kHitDamage;
        PlayGameSound(kHitSound);
        Cell(shell, kHealth) = 0;
        if (IsPlayers(unit)) {
            Cell(unit, kAlert) = 1;
            PlayVoice(Voice::Hit, unit);
            SetMusicState(kMusicCombat);
            if (DestinationDistance(unit) < kArrivalRadius && Cell(unit, kOrder) == kOrderNone)
                Cell(unit, kTarget) = firer;
            // Idle comrades nearby take the target of the unit that was hit, which need not be the
            // firer: a unit already fighting someone else calls them to that enemy.
            for (int v = kFirstUnit; v <= kLastUnit; ++v) {
                if (Cell(v, kTarget) == 0 && Cell(v, kTeam) == Cell(unit, kTeam) &&
                    IsWithinRange(v, unit, kHelpingRadius) == 1 && Cell(v, kOrder) == kOrderNone && HasModel(v))
                    Cell(v, kTarget) = Cell(unit, kTarget);
            }
        }
    }
    if (Cell(unit, kHealth) <= 4 && IsPlayers(unit)) PlayVoice(Voice::BadlyDamaged, unit);
    // Health of 0 or less but above -10 is a death not yet counted. Writing kDead leaves that
    // band, so a later hit cannot lower the team's count or delete the object again.
    if (Cell(unit, kHealth) <= 0 && Cell(unit, kHealth) > kDead) {
        if (Cell(unit, kTeam) == 1) --game.enemyUnitsLeft;
        if (Cell(unit, kTeam) == 0) --game.playerUnitsLeft;
        Cell(unit, kHealth) = kDead;
        PlayGameSound(kDeathSound);
        DeleteObject(unit);
    }
}

void FireShell(int unit) {
    for (int s = kFirstShell; s <= kLastShell; ++s) {
        // With no shell ready the loop ends without a shot and the reload stays at 0, so the unit
        // can try again in a later pass.
        if (Cell(s, kHealth) != kShellReady) continue;
        if (Cell(unit, kReload) != 0 || !(Cell(unit, kHealth) > 0)) return;
        Cell(unit, kReload) = kReloadPasses;
        PlayGameSound(kFiringSound);
        Cell(s, kHealth) = kShellFired;
        // The table's heading was stored before this unit turned to its target in this pass, so it
        // is read afresh; the shell then strays up to 5 degrees either way.
        Cell(unit, kHeading) = ObjectAngleY(unit);
        YRotateObject(s, float(Cell(unit, kHeading) + RandomInteger(10) - 5));
        PositionObject(s, float(Cell(unit, kPositionX)), 0, float(Cell(unit, kPositionZ)));
        Cell(s, kFirer) = unit;
        ShowObject(s);
        return;
    }
}

// The key held during the click picks the order, F before S before D. Firing from position leaves
// the range as it was, since movement ignores it under that order.
void SetOrderByKey(int unit) {
    if (IsKeyDown(kKeyF) == 1) {
        Cell(unit, kOrder) = kOrderAttackFar;
        Cell(unit, kRange) = kFarRange;
        PlayVoice(Voice::AttackFar, unit);
    } else if (IsKeyDown(kKeyS) == 1) {
        Cell(unit, kOrder) = kOrderAttackClose;
        Cell(unit, kRange) = kCloseRange;
        PlayVoice(Voice::AttackClose, unit);
    } else if (IsKeyDown(kKeyD) == 1) {
        Cell(unit, kOrder) = kOrderFireFromPosition;
        PlayVoice(Voice::FireFromPosition, unit);
    } else {
        Cell(unit, kOrder) = kOrderAttack;
        Cell(unit, kRange) = kDefaultRange;
        PlayVoice(Voice::Attack, unit);
    }
}

void RunUnit(int u) {
    GameState& game = Game();
    const bool players = IsPlayers(u);
    // 1. Team flags.
    if (Cell(u, kTeam) == 0) game.teamWiped[0] = 0;
    if (Cell(u, kTeam) == 1) game.teamWiped[1] = 0;
    // 2. Select.
    if (BattlefieldClick() == kLeftButton && ObjectCollision(kCursorObject, u) == 1 && KeyUp(kKeyZ) && players) {
        Cell(u, kSelected) = 1;
        PlayVoice(Voice::Selected, u);
    }
    // 3. Selection circle, green at full health, red near death.
    const double maximum = Cell(u, kMaximumHealth);
    const double share = maximum > 0 ? Cell(u, kHealth) * 255 / maximum : 0;
    SetInk(MakeRgb(ColourPart(255 - share), ColourPart(share), 0), 0);
    if (Cell(u, kSelected) == 1 && !BehindCamera(u)) DrawCircle(ObjectScreenX(u), ObjectScreenY(u), kSelectionRadius);
    SetInk(MakeRgb(255, 255, 255), 0);
    const bool selected = Cell(u, kSelected) == 1;
    // 4. Stop.
    if (IsKeyDown(kKeyX) == 1 && players && selected) {
        PlayVoice(Voice::Stop, u);
        Cell(u, kOrder) = kOrderStop;
    }
    // The stop order is used up in the same pass; making the unit's own place its destination
    // keeps step 10 from walking it on.
    if (Cell(u, kOrder) == kOrderStop) {
        Cell(u, kOrder) = kOrderNone;
        Cell(u, kTarget) = 0;
        Cell(u, kFireRequest) = 0;
        Cell(u, kDestinationX) = Cell(u, kPositionX);
        Cell(u, kDestinationZ) = Cell(u, kPositionZ);
    }
    // 5. Retreat.
    if (IsKeyDown(kKeyR) == 1 && players && selected) {
        PlayVoice(Voice::Retreat, u);
        Cell(u, kOrder) = kOrderRetreat;
        Cell(u, kDestinationX) = RandomInteger(50) - 25;
        Cell(u, kDestinationZ) = RandomInteger(50) - 25;
        TurnTo(u, Cell(u, kDestinationX), Cell(u, kDestinationZ));
        Cell(u, kRunning) = 1;
        Cell(u, kTarget) = 0;
    }
    if (Cell(u, kOrder) == kOrderRetreat && DestinationDistance(u) < 10) Cell(u, kOrder) = kOrderNone;
    // 6. Move to where the cursor touches no object.
    if (BattlefieldClick() == kLeftButton && ObjectCollision(kCursorObject, 0) == 0 && selected && KeyUp(kKeyZ)) {
        Cell(u, kOrder) = kOrderMove;
        Cell(u, kDestinationX) = ObjectPositionX(kCursorObject) + RandomInteger(30) - 15;
        Cell(u, kDestinationZ) = ObjectPositionZ(kCursorObject) + RandomInteger(30) - 15;
        if (Cell(u, kAlert) == 0 && IsShiftKeyDown() == 0) {
            Cell(u, kRunning) = 0;
            PlayVoice(Voice::Move, u);
        }
        Cell(u, kTarget) = 0;
        TurnTo(u, Cell(u, kDestinationX), Cell(u, kDestinationZ));
        if (IsShiftKeyDown() == 1 && Cell(u, kAlert) == 0) {
            Cell(u, kRunning) = 1;
            PlayVoice(Voice::Run, u);
        }
    }
    // 7. Attack the enemy under the cursor; the last one in row order wins.
    if (BattlefieldClick() == kLeftButton && selected && KeyUp(kKeyZ)) {
        for (int v = kFirstUnit; v <= kLastUnit; ++v) {
            if (ObjectCollision(kCursorObject, v) == 1 && Cell(v, kTeam) != game.playerTeam && Cell(v, kHealth) >= 0) {
                TurnTo(u, Cell(v, kPositionX), Cell(v, kPositionZ));
                Cell(u, kTarget) = v;
                // A running unit does not fire in step 14, so an attack order ends the run.
                Cell(u, kRunning) = 0;
                SetOrderByKey(u);
            }
        }
    }
    // 8. Follow the target.
    const int t = int(Cell(u, kTarget));
    // A target of 0 means none, and t is then 0 too, so the target cell is tested as well. After a
    // target dies the unit halts where it stands.
    if (Cell(t, kHealth) <= 0 && Cell(u, kTarget) != 0) {
        Cell(u, kDestinationX) = Cell(u, kPositionX);
        Cell(u, kDestinationZ) = Cell(u, kPositionZ);
        Cell(u, kTarget) = 0;
    }
    if (Cell(u, kTarget) > 0) {
        Cell(u, kDestinationX) = Cell(t, kPositionX);
        Cell(u, kDestinationZ) = Cell(t, kPositionZ);
        TurnTo(u, Cell(t, kPositionX), Cell(t, kPositionZ));
        SetMusicState(kMusicCombat);
        if (IsWithinRange(u, t, kFiringReach) == 1) Cell(u, kFireRequest) = 3;
    }
    // 9. Melee, the player's units only.
    if (IsWithinRange(u, t, kMeleeReach) == 1 && players && Cell(u, kMeleeCooldown) == 0 && Cell(t, kHealth) >= 0 &&
        Cell(u, kTarget) != 0) {
        // The count drops to 49 in this same pass, so blows come 50 passes apart; the reload of
        // 250 works the same way.
        Cell(u, kMeleeCooldown) = kMeleePause;
        Cell(t, kHealth) -= kMeleeDamage;
        PlayGameSound(kFirstMeleeSound + RandomInteger(3));
    }
    if (Cell(u, kMeleeCooldown) > 0) Cell(u, kMeleeCooldown) -= 1;
    // 10. Movement.
    const float d = DestinationDistance(u);
    const double range = Cell(u, kRange);
    const double target = Cell(u, kTarget);
    if (d > kArrivalRadius && target == 0 && HasModel(u)) Walk(u);
    if (d > range && target > 0 && Cell(u, kOrder) != kOrderFireFromPosition && HasModel(u)) Walk(u);
    // Under this order the range is 170: beyond it the unit closes in, below 160 it backs away,
    // and between the two it stands instead of stepping to and fro.
    if (d < range - 10 && target > 0 && Cell(u, kOrder) == kOrderAttackFar && HasModel(u)) MoveObject(u, kBackOffStep);
    if (d > 5 && d < 10 && players) {
        Cell(u, kRunning) = 0;
        PlayVoice(Voice::Arrival, u);
    }
    // 11. Alert.
    if (Cell(u, kAlert) > 0) {
        Cell(u, kAlert) += 1;
        Cell(u, kRunning) = 0;
    }
    if (Cell(u, kAlert) > kAlertLength) Cell(u, kAlert) = 0;
    // 12. Deselect.
    if (BattlefieldClick() == kRightButton && Cell(u, kSelected) == 1 && KeyUp(kKeyZ)) Cell(u, kSelected) = 0;
    // 13. Automatic target for a unit at its destination.
    for (int v = kFirstUnit; v <= kLastUnit; ++v) {
        if (Cell(v, kTeam) != Cell(u, kTeam) && Cell(v, kHealth) >= 0 && DestinationDistance(u) < kArrivalRadius &&
            Cell(u, kTarget) == 0 && IsWithinRange(u, v, kFiringReach) == 1) {
            // The first match in row order is taken. Step 8 is already past, so the unit turns to
            // it and asks to fire in the next pass.
            Cell(u, kTarget) = v;
            break;
        }
    }
    // 14. Fire.
    if (Cell(u, kFireRequest) == 3 && Cell(u, kRunning) == 0) FireShell(u);
    if (Cell(u, kReload) > 0) Cell(u, kReload) -= 1;
    // 15. Force fire, used by the next pass.
    Cell(u, kFireRequest) = (IsControlKeyDown() == 1 && players && Cell(u, kRunning) == 0) ? 3 : 0;
}

}  // namespace

void ShellPhase() {
    for (int s = kFirstShell; s <= kLastShell; ++s) {
        if (ObjectExist(s) != 1 || Cell(s, kHealth) < 0 || Cell(s, kHealth) == kShellReady) continue;
        MoveObject(s, kShellStep);
        const int firer = int(Cell(s, kFirer));
        // A firer without the model flag is not turned to its target, so its newly fired shell is
        // pointed at the firer's destination instead.
        if (Cell(s, kHealth) == kShellFired && !HasModel(firer))
            PointObject(s, float(Cell(firer, kDestinationX)), 0, float(Cell(firer, kDestinationZ)));
        // A state of 1 falls to 0, and in the next pass to -1, when the shell is hidden and made
        // ready. A hit leaves 0, so that shell is put away one pass later.
        if (Cell(s, kHealth) < kShellReady) {
            Cell(s, kHealth) -= 1;
            if (Cell(s, kHealth) < 0) {
                Cell(s, kHealth) = kShellReady;
                HideObject(s);
            }
        }
        for (int u = kFirstUnit; u <= kLastUnit && Cell(s, kHealth) > 0; ++u) {
            if (u == firer || ObjectCollision(s, u) != 1) continue;
            HitUnit(s, firer, u);
        }
    }
}

void UnitPhase() {
    GameState& game = Game();
    // Both teams start the pass as wiped out, and each unit that runs clears its team's flag, so 1
    // remains only for a team with no living unit.
    game.teamWiped[0] = 1;
    game.teamWiped[1] = 1;
    for (int u = kFirstUnit; u <= kLastUnit; ++u) {
        // A row whose object is gone is free, whatever its health says.
        if (Cell(u, kHealth) > 0 && ObjectExist(u) == 1) RunUnit(u);
    }
}

}  // namespace vantor::game
