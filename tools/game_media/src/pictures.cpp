// Every picture is a flat field of its own colour with a label; states differ by colour and
// frame (a hover is lighter and framed in white, a pressed button darker with an inset black
// frame), so one pixel tells them apart and a person reading a capture sees which is which.
#include "tools/game_media/src/pictures.h"

#include "tools/game_media/src/files.h"

namespace vantor::tools::game_media {
namespace {

constexpr uint32_t kWhite = 0xF5F5F5;
constexpr uint32_t kInk = 0x101010;  // near black: pure black is the key of BMP and JPEG files

// Blends each channel on its own, so nothing carries into the next, and rounds down. percentB must
// be 0 to 100. Mix(0x3F51B5, 0xFFFFFF, 50) gives 0x9FA8DA: red is (63 + 255) / 2 = 159, or 0x9F.
uint32_t Mix(uint32_t a, uint32_t b, int percentB) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>((ca * (100 - percentB) + cb * percentB) / 100) << shift;
    }
    return out;
}

// The head is a triangle that widens to x = 9 in row 16; the stem is four pixels wide and slides
// right by one every two rows, from 3..6 in row 12 to 7..10 in row 21. Points off the canvas, such
// as x = -1, give false, which the outline test in DrawPicture relies on.
bool InArrow(int x, int y) {
    const bool head = y >= 0 && y < 17 && x >= 0 && x * 5 <= y * 3;
    const bool stem = y >= 12 && y < 22 && x >= 3 + (y - 12) / 2 && x <= 6 + (y - 12) / 2;
    return head || stem;
}

// The label keeps clear of the bottom strip where the probe point stands.
void LabelAbove(Canvas& c, int margin, int maxScale, uint32_t ink, const PictureSpec& spec) {
    // The box ends at height - 28 whatever the margin: on a 90-pixel button that is 62, with the
    // probe at row 70.
    c.Label(margin, margin, c.Width() - 2 * margin, c.Height() - margin - 28, maxScale, ink, spec.label);
}

}  // namespace

bool HasAlpha(const PictureSpec& spec) { return spec.style == PictureStyle::Pointer; }

Point ProbePoint(const PictureSpec& spec) {
    // Inside the arrow with all four neighbours inside too, so the white outline does not cover
    // it.
    if (spec.style == PictureStyle::Pointer) return {4, 12};
    return {20, spec.height - 20};
}

Canvas DrawPicture(const PictureSpec& spec) {
    const bool pointer = spec.style == PictureStyle::Pointer;
    Canvas c = pointer ? Canvas(spec.width, spec.height) : Canvas(spec.width, spec.height, spec.colour);
    // Frames go on before labels, and each label margin is at least the frame's thickness, so text
    // stays inside the frame.
    switch (spec.style) {
        case PictureStyle::Team: LabelAbove(c, 12, 12, kWhite, spec); break;
        case PictureStyle::Hover:
            c.Frame(0, 0, c.Width(), c.Height(), 12, 0xFFFFFF);
            LabelAbove(c, 12, 12, kInk, spec);
            break;
        case PictureStyle::Pointer:
            c.Shape(spec.colour, InArrow);
            // Drawn after the fill: a pixel of the arrow turns white when at least one of its four
            // neighbours lies outside.
            c.Shape(0xFFFFFF, [](int x, int y) {
                return InArrow(x, y) &&
                       !(InArrow(x - 1, y) && InArrow(x + 1, y) && InArrow(x, y - 1) && InArrow(x, y + 1));
            });
            break;
        case PictureStyle::Panel:
            c.Frame(0, 0, c.Width(), c.Height(), 4, 0x263238);
            c.Text(12, 12, 3, kWhite, spec.label.empty() ? std::string() : spec.label[0]);
            break;
        case PictureStyle::Button:
            c.Frame(0, 0, c.Width(), c.Height(), 3, Mix(spec.colour, 0xFFFFFF, 50));
            LabelAbove(c, 4, 3, kWhite, spec);
            break;
        case PictureStyle::Pressed:
            c.Frame(0, 0, c.Width(), c.Height(), 6, kInk);
            LabelAbove(c, 7, 3, 0xFFFF66, spec);
            break;
        case PictureStyle::Plain: c.Label(0, 0, c.Width(), c.Height(), 3, kInk, spec.label); break;
        case PictureStyle::Road:
            for (int y = 0; y < c.Height(); y += 16) c.Fill(c.Width() / 2 - 2, y, 4, 10, kWhite);
            c.Text(2, 2, 1, kWhite, spec.label.empty() ? std::string() : spec.label[0]);
            break;
        case PictureStyle::Ground:
            c.Frame(0, 0, c.Width(), c.Height(), 2, Mix(spec.colour, kInk, 30));
            LabelAbove(c, 8, 2, Mix(spec.colour, kInk, 60), spec);
            break;
        case PictureStyle::Texture: {
            const uint32_t mortar = Mix(spec.colour, kInk, 45);
            for (int y = 0; y < c.Height(); y += 32) {
                c.Fill(0, y, c.Width(), 2, mortar);
                // Bricks are 64 x 32 and odd rows shift by half a brick. The probe of a 256-pixel
                // texture, (20, 236), falls in row 7, whose first upright is at x = 32.
                for (int x = (y / 32) % 2 ? 32 : 0; x < c.Width(); x += 64) c.Fill(x, y, 2, 32, mortar);
            }
            LabelAbove(c, 16, 8, kInk, spec);
            break;
        }
    }
    return c;
}

bool WritePicture(const std::string& folder, const PictureSpec& spec, std::string& error) {
    const Canvas c = DrawPicture(spec);
    std::vector<uint8_t> bytes;
    bool encoded = false;
    switch (spec.file) {
        case PictureFile::Png: encoded = d3dx::WritePng(c.Picture(), HasAlpha(spec), bytes); break;
        case PictureFile::Jpeg: encoded = d3dx::WriteJpeg(c.Picture(), 95, bytes); break;
        case PictureFile::Bmp: encoded = d3dx::WriteBmp(c.Picture(), false, bytes); break;
    }
    // Encoding is done in memory, so a failure here leaves the file on disk untouched.
    if (!encoded) {
        error = std::string("cannot encode ") + spec.name;
        return false;
    }
    return WriteMediaFile(folder, spec.name, bytes, error);
}

}  // namespace vantor::tools::game_media
