// The 2D surfaces: the team-choice screen, the build panel with its buttons and pointer, and
// the player's money with the purchase message.
#include "engine/vantor.h"
#include "game/src/game_parts.h"
#include "game/src/game_state.h"

namespace vantor::game {
namespace {

// Draws the team-choice screen and the build panel as sprites and keeps the player's money. Both
// screens work alike: each pass moves a pointer sprite to the mouse, draws the pictures, and uses
// sprite collision with the pointer for hover and clicks. The panel hands the chosen unit type
// back to its caller and does not itself create a unit or charge for it. Each screen's load
// function must run before its update function.
constexpr int kSplashPointer = 44, kKorrodPicture = 40, kSylvanePicture = 42;
constexpr int kGamePointer = 100;
constexpr int kPanelHeight = 211;  // of gui.png, pasted along the foot of the screen

struct Button {
    int sprite, x, y, normalImage, pressedImage, unitType;
};

constexpr Button kButtons[] = {
    {31, 280, 490, 30, 31, kMilitaryBase},
    {32, 380, 490, 32, 33, kOilRig},
    {34, 580, 490, 34, 35, kCamoTank},
    {36, 675, 490, 36, 37, kKorrodTank},
};

bool IsSplashClicked(int sprite) {
    return GetMouseClick() == kLeftButton && SpriteCollision(kSplashPointer, sprite) != 0;
}

void CloseSplashScreen() {
    DeleteSprite(kKorrodPicture);
    DeleteSprite(kSylvanePicture);
    DeleteSprite(kSplashPointer);
}

bool IsButtonClicked(int sprite) {
    return GetMouseClick() == kLeftButton && SpriteCollision(kGamePointer, sprite) != 0;
}

// Reads the position back from the sprite, so the button must have been placed before this call.
void HighlightButton(int sprite, int image) {
    if (SpriteCollision(kGamePointer, sprite) != 0) Sprite(sprite, GetSpriteX(sprite), GetSpriteY(sprite), image);
}

void DrawButtons(int menu) {
    if (menu != 1) return;
    for (const Button& button : kButtons) {
        // Drawing the normal image each pass also removes the highlight once the pointer has left.
        Sprite(button.sprite, button.x, button.y, button.normalImage);
        HighlightButton(button.sprite, button.pressedImage);
    }
}

void LoadPanelImages() {
    static const char* const kFiles[] = {
        "NEW Military Base Button PNG.png", "NEW Military Base Pressed Button PNG.png",
        "NEW Oil Rig Button PNG.png",       "NEW Oil Rig Pressed Button PNG.png",
        "NEW Camo Tank Button PNG.png",     "NEW Camo Tank Pressed Button PNG.png",
        "NEW Korrod Tank Button PNG.png",   "NEW Korrod Tank Pressed Button PNG.png",
        "NEW Town Center Button PNG.png",   "NEW Town Center Pressed Button PNG.png",
        "NEW Mine Button PNG.png",          "NEW Mine Pressed Button PNG.png",
        "NEW Red Dragon Button PNG.png",    "NEW Red Dragon Pressed Button PNG.png",
        "NEW Gold Dragon Button PNG.png",   "NEW Gold Dragon Pressed Button PNG.png",
    };
    // The order of the list fixes the image numbers, 30 to 45, that kButtons refers to: the fifth
    // and sixth files become 34 and 35, the camo tank pair. The range takes in the splash screen's
    // 40 to 44, so that screen has to be finished before these load.
    int image = 30;
    for (const char* file : kFiles) LoadImage(file, image++);
}

}  // namespace

void LoadSplashScreen() {
    LoadMusic("Title Music.mp3", kTitleTrack);
    PlayMusic(kTitleTrack);
    LoadImage("splash/korrod.png", 40);
    LoadImage("splash/korrod_hover.png", 41);
    LoadImage("splash/sylvane.png", 42);
    LoadImage("splash/sylvane_hover.png", 43);
    LoadImage("pointer_sprite.png", 44);
}

int UpdateSplashScreen() {
    Sprite(kKorrodPicture, 0, 0, 40);
    Sprite(kSylvanePicture, 0, 300, 42);
    Sprite(kSplashPointer, GetMouseX(), GetMouseY(), 44);
    SetPrintCursor(0, 0);
    Print("Click to begin");
    if (SpriteCollision(kSplashPointer, kKorrodPicture) != 0) Sprite(kKorrodPicture, 0, 0, 41);
    if (SpriteCollision(kSplashPointer, kSylvanePicture) != 0) Sprite(kSylvanePicture, 0, 300, 43);
    // Either picture starts the game for team 0.
    if (IsSplashClicked(kKorrodPicture) || IsSplashClicked(kSylvanePicture)) {
        // The sprites were placed earlier in this same call, so they are deleted here to keep them
        // off the battlefield.
        CloseSplashScreen();
        StopMusic(kTitleTrack);
        return 1;
    }
    return 0;
}

void LoadGui() {
    // Must be set before the first UpdateGui: at 0 the panel's top edge would be -211, and the
    // pointer would count as on the panel everywhere on the screen.
    Game().guiHeight = 600;
    LoadImage("pointer_sprite.png", 1);
    LoadImage("gui.png", 2);
    LoadPanelImages();
}

int UpdateGui(int menu) {
    GameState& game = Game();
    PasteImage(2, 0, game.guiHeight - kPanelHeight, 1);
    // The pointer moves before the buttons are tested, so hover and clicks use this pass's mouse
    // position. With a height of 600 the panel starts at 600 - 211 = 389.
    Sprite(kGamePointer, GetMouseX(), GetMouseY(), 1);
    // Above the buttons, which share the default priority and would be drawn over it.
    SetSpritePriority(kGamePointer, 1);
    DrawButtons(menu);
    // A click over the panel is the panel's: the battlefield under it sees none.
    game.pointerOnPanel = GetMouseY() >= game.guiHeight - kPanelHeight;
    // Returns the type of the first button hit in table order, or 0 for none. The panel flag is
    // set before this loop because the loop can return early.
    for (const Button& button : kButtons) {
        if (IsButtonClicked(button.sprite)) return button.unitType;
    }
    return 0;
}

void InitWallet() {
    // Written directly, not through SetMoney, so the starting sum is not recorded as a change.
    Game().wallet.money = 1000.0;
    LoadImage("money.png", 99);
}

// Takes the new balance, not the difference. Going from 1000 to 850 stores -150 as both last
// change and last cost; going on to 900 stores a change of 50 and leaves the cost at -150, so
// income does not erase the last purchase.
void SetMoney(double amount) {
    Wallet& wallet = Game().wallet;
    wallet.lastChange = int(amount - wallet.money);
    if (wallet.lastChange < 0) wallet.lastCost = wallet.lastChange;
    wallet.money = amount;
}

void ShowPurchase() {
    SetPrintCursor(255, 255);
    SetInk(MakeRgb(255, 0, 0), 0);
    Print("Bought unit, costed: $");
    SetPrintCursor(255, 275);
    PrintNumber(Game().wallet.lastCost);
    // The ink stays set between calls, so white is restored to keep later text from turning red.
    SetInk(MakeRgb(255, 255, 255), 0);
}

}  // namespace vantor::game
