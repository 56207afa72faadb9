// Seeds for the level readers: small levels written by the BSP tests' level writer, and
// shader scripts using every keyword the parser knows.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/levels/bsp/bsp_fixtures.h"

// Writes seeds for one of two readers, chosen by the second argument: bsp gives three levels built
// with the tests' LevelWriter, shader gives one script held as a literal. Each branch returns by
// itself, so falling past both means an unknown kind and ends with 2, like a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string out = argv[1];
    const std::string kind = argv[2];
    using vantor::testing::bsp::LevelWriter;
    if (kind == "bsp") {
        LevelWriter full = vantor::testing::bsp::FullLevel();
        vantor::fuzz::WriteFile(out + "/full.bsp", full.Write());
        // The same writer is changed and written again, so full.bsp has to be written before this
        // line.
        full.lightmaps.clear();
        vantor::fuzz::WriteFile(out + "/no_lightmaps.bsp", full.Write());
        LevelWriter square;
        square.textures = {"textures/base/wall"};
        vantor::testing::bsp::AddSquare(square, 64, 0, 0);
        // Comes after AddSquare, so that there are faces for the leaf to hold.
        square.OneLeafHoldingAllFaces();
        vantor::fuzz::WriteFile(out + "/square.bsp", square.Write());
        return 0;
    }
    if (kind == "shader") {
        const std::string script =
            "// a comment\n"
            "textures/base/wall\n{\n surfaceparm nonsolid\n surfaceparm playerclip\n cull none\n"
            " {\n  map $lightmap\n  rgbGen identity\n }\n"
            " {\n  map textures/base/wall.tga\n  blendfunc GL_DST_COLOR GL_ZERO\n  depthfunc equal\n  tcgen "
            "environment\n"
            "  tcmod scroll 250 -130\n  tcmod rotate 30\n  tcmod scale 2 0.5\n  alphafunc GE128\n  depthwrite\n }\n}\n"
            "textures/sky/space\n{\n surfaceparm sky\n cull back\n {\n  animmap 2.5 a.tga b.tga c.tga d.tga\n"
            "  blendfunc add\n  alphafunc GT0\n }\n {\n  clampmap x.tga\n  blendfunc blend\n  alphafunc LT128\n }\n}\n";
        // Copied by iterators, so the string's closing zero stays out of the file.
        std::vector<uint8_t> bytes(script.begin(), script.end());
        vantor::fuzz::WriteFile(out + "/keywords.shader", bytes);
        return 0;
    }
    return 2;
}
