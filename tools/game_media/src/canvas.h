// A picture being drawn: flat rectangles, frames and labels in a small built-in 5 x 7 font,
// so the generated media needs no font file and comes out the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/pictures/picture.h"

namespace vantor::tools::game_media {

// Colours are 0xRRGGBB and drawn opaque. Pure black is the engine's transparent key for BMP and
// JPEG files only: PNG files keep their own alpha and are never keyed, so a PNG that must show
// through starts from a clear canvas and is written with its alpha.
class Canvas {
public:
    Canvas(int width, int height, uint32_t colour);
    // Transparent black throughout.
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    void Fill(int x, int y, int w, int h, uint32_t colour);
    // A frame of the given thickness just inside the rectangle.
    void Frame(int x, int y, int w, int h, int thickness, uint32_t colour);
    // Text at (x, y), each font pixel drawn as scale x scale; unknown characters draw as '?'.
    void Text(int x, int y, int scale, uint32_t colour, const std::string& text);
    // Lines of text centred in the rectangle, at the largest scale up to maxScale that fits.
    void Label(int x, int y, int w, int h, int maxScale, uint32_t colour, const std::vector<std::string>& lines);
    // The pixel at (x, y) is set when inside is true there.
    template <typename Inside>
    void Shape(uint32_t colour, Inside inside) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (inside(x, y)) Set(x, y, colour);
    }
    void Set(int x, int y, uint32_t colour);
    const d3dx::Picture& Picture() const { return picture_; }

    static int TextWidth(int scale, const std::string& text);
    static constexpr int kGlyphHeight = 7;

private:
    int width_;
    int height_;
    d3dx::Picture picture_;
};

}  // namespace vantor::tools::game_media
