// Drawing and writing the game's pictures.
#pragma once

#include <string>

#include "tools/game_media/src/canvas.h"
#include "tools/game_media/src/media_list.h"

namespace vantor::tools::game_media {

struct Point {
    int x;
    int y;
};

// A pixel that shows the picture's own colour (spec.colour), clear of its label and frame.
Point ProbePoint(const PictureSpec& spec);

// The pointer is clear around its arrow; every other picture is opaque.
bool HasAlpha(const PictureSpec& spec);

Canvas DrawPicture(const PictureSpec& spec);
// Draws and writes the picture under folder/spec.name; false with a message when it cannot.
bool WritePicture(const std::string& folder, const PictureSpec& spec, std::string& error);

}  // namespace vantor::tools::game_media
