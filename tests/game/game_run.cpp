#include "tests/game/game_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/startup.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/clock.h"
#include "platform/testing/events.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/kernel.h"

namespace vantor::gametest {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A 24-bit BMP of one colour; the picture readers know a file by its bytes, not its name.
void WritePicture(const std::string& path, int width, int height, uint32_t rgb) {
    const int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + rowBytes * height);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, rowBytes * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(uint8_t(rgb));
            out.push_back(uint8_t(rgb >> 8));
            out.push_back(uint8_t(rgb >> 16));
        }
        for (int p = width * 3; p < rowBytes; ++p) out.push_back(0);
    }
    WriteFile(path, out);
}

// A short 8-bit mono tone.
void WriteTone(const std::string& path, int pitch) {
    const int rate = 11025, count = 1100;
    std::vector<uint8_t> out;
    for (char c : std::string("RIFF")) out.push_back(uint8_t(c));
    Put32(out, 36 + count);
    for (char c : std::string("WAVEfmt ")) out.push_back(uint8_t(c));
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, rate);
    Put32(out, rate);
    Put16(out, 1);
    Put16(out, 8);
    for (char c : std::string("data")) out.push_back(uint8_t(c));
    Put32(out, count);
    for (int i = 0; i < count; ++i) out.push_back(uint8_t((i * pitch / 50) % 2 ? 160 : 96));
    WriteFile(path, out);
}

// A box of 7 x 5 x 12 units around the origin, front toward -z.
const char kTank[] =
    "xof 0303txt 0032\n"
    "Frame body { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    " Mesh box { 8; -3.5;-2.5;-6;, 3.5;-2.5;-6;, 3.5;2.5;-6;, -3.5;2.5;-6;, -3.5;-2.5;6;, 3.5;-2.5;6;, "
    "3.5;2.5;6;, -3.5;2.5;6;;\n"
    "  6; 4;0,1,2,3;, 4;4,5,6,7;, 4;0,1,5,4;, 4;2,3,7,6;, 4;1,2,6,5;, 4;0,3,7,4;;\n"
    "  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } } }\n";

const char* const kPanelButtons[] = {
    "NEW Military Base Button PNG.png", "NEW Military Base Pressed Button PNG.png",
    "NEW Oil Rig Button PNG.png",       "NEW Oil Rig Pressed Button PNG.png",
    "NEW Camo Tank Button PNG.png",     "NEW Camo Tank Pressed Button PNG.png",
    "NEW Korrod Tank Button PNG.png",   "NEW Korrod Tank Pressed Button PNG.png",
    "NEW Town Center Button PNG.png",   "NEW Town Center Pressed Button PNG.png",
    "NEW Mine Button PNG.png",          "NEW Mine Pressed Button PNG.png",
    "NEW Red Dragon Button PNG.png",    "NEW Red Dragon Pressed Button PNG.png",
    "NEW Gold Dragon Button PNG.png",   "NEW Gold Dragon Pressed Button PNG.png",
};

vantor::testing::GamePassHook userHook;

}  // namespace

std::string MakeMediaFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor_game_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return "";
    const std::string folder(name.data());
    mkdir((folder + "/splash").c_str(), 0700);
    mkdir((folder + "/voice").c_str(), 0700);
    WritePicture(folder + "/splash/korrod.png", 400, 250, kKorrodColour);
    WritePicture(folder + "/splash/korrod_hover.png", 400, 250, kKorrodHoverColour);
    WritePicture(folder + "/splash/sylvane.png", 400, 250, kSylvaneColour);
    WritePicture(folder + "/splash/sylvane_hover.png", 400, 250, kSylvaneHoverColour);
    WritePicture(folder + "/pointer_sprite.png", 8, 8, kPointerColour);
    WritePicture(folder + "/gui.png", 800, 211, kPanelColour);
    for (int i = 0; i < 16; ++i) {
        uint32_t colour = 0x101010u * uint32_t(i / 2 + 1) + (i % 2 ? 0x00500000u : 0x000000A0u);
        if (i == 4) colour = kCamoButtonColour;
        if (i == 5) colour = kCamoPressedColour;
        WritePicture(folder + "/" + kPanelButtons[i], 80, 80, colour);
    }
    WritePicture(folder + "/money.png", 32, 32, 0xFFD700);
    WritePicture(folder + "/road.bmp", 32, 32, 0x808080);
    WritePicture(folder + "/ground.jpg", 32, 32, kGroundColour);
    WritePicture(folder + "/military base texture version21.jpg", 32, 32, 0x8B4513);
    WritePicture(folder + "/TownCenterTextureVersion21.jpg", 32, 32, 0xD2B48C);
    const char* const sounds[] = {"Gun 2.wav", "Cannon.wav", "Boom 2.wav", "Jet Flyby 2.wav", "subm1.wav",
                                  "subm2.wav", "subm3.wav",  "subm4.wav",  "Press2.wav",      "Ding2.wav"};
    int pitch = 2;
    for (const char* sound : sounds) WriteTone(folder + "/" + sound, pitch++);
    for (int n = 10; n <= 51; ++n) {
        char voice[64];
        std::snprintf(voice, sizeof voice, "/voice/voice_%02d.wav", n);
        WriteTone(folder + voice, n);
    }
    const std::vector<uint8_t> tank(kTank, kTank + sizeof kTank - 1);
    WriteFile(folder + "/TANK1.x", tank);
    WriteFile(folder + "/TANK5.x", tank);
    return folder;
}

int RunGame(const GameRun& run) {
    const std::string folder = run.mediaFolder.empty() ? MakeMediaFolder() : run.mediaFolder;
    if (folder.empty() || chdir(folder.c_str()) != 0) return 0;
    setenv("VANTOR_VIDEO", "offscreen", 0);  // a window when the caller asks for one
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    vantor::testing::UseManualClock(1000, 1);
    vantor::testing::LoadInputScript(run.script);
    int passes = 0;
    bool closing = false;
    userHook = run.onPass;
    vantor::testing::SetGamePassHook([&](const vantor::testing::GamePassView& view) {
        passes = view.pass + 1;
        if (userHook) userHook(view);
        if (view.pass >= run.passLimit && !closing) {
            closing = true;
            vantor::testing::InjectWindowClose();
        }
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    vantor::testing::SetGamePassHook(nullptr);
    return passes;
}

void Steer(const std::string& script) { vantor::testing::LoadInputScript(script); }

uint32_t FramePixel(int x, int y) {
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return 0;
    return frame.At(x, y) & 0xFFFFFF;
}

int CountColour(int x, int y, int width, int height, uint32_t colour, int tolerance) {
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    int count = 0;
    for (int j = y; j < y + height && j < frame.height; ++j) {
        for (int i = x; i < x + width && i < frame.width; ++i) {
            const uint32_t p = frame.At(i, j);
            bool near = true;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int a = int((p >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
                if (a - b > tolerance || b - a > tolerance) near = false;
            }
            if (near) ++count;
        }
    }
    return count;
}

}  // namespace vantor::gametest
