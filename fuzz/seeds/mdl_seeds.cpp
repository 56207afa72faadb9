// Seeds for the MDL converter: the studio models the converter's tests write (two bones with
// animated channels, a texture, strips and a fan), with one, two and several meshes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/objects/formats/mdl_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    mdl_test::Model square = mdl_test::SquareModel();
    vantor::fuzz::WriteFile(out + "/square.mdl", square.Write());
    mdl_test::Model strip = square;
    strip.meshes[0].commands.resize(1);
    strip.frames = 3;
    vantor::fuzz::WriteFile(out + "/strip.mdl", strip.Write());
    mdl_test::Model meshes = square;
    meshes.meshes.push_back(square.meshes[0]);
    meshes.meshes[1].skinReference = 5;  // names no texture
    vantor::fuzz::WriteFile(out + "/meshes.mdl", meshes.Write());
    return 0;
}
