// Seeds for the preprocessor: texts of every directive, some with a file they include after
// the 0x01 byte.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// Writes each text to a numbered file, pp0.txt to pp5.txt, in the folder given as the only
// argument. In the entries with an included file, \x01 is followed by #, which is no hex digit and
// so ends the escape; a digit or a letter from a to f there would be read as part of it.
const char* const kSeeds[] = {
    "#define N 4\n#define SQ(x) ((x)*(x))\nfloat a[N] = { SQ(1), SQ(N), 0, 0 };\n",
    "#if LIGHTS > 1 && defined(SKIN)\nskin\n#elif !defined X\nnone\n#else\nother\n#endif\n",
    "#include \"a.fxh\"\nfloat4 main() : COLOR { return K; }\n\x01#define K float4(1, 0, 0, 1)\n#pragma once\n",
    "#define S(x) #x\n#define P(a, b) a##b\nS(text) P(tex, 2D) __LINE__ __FILE__\n#undef S\n",
    "#define V(...) f(__VA_ARGS__)\nV(1,\n 2) /* c\n */ // d \\\n e\n#ifdef SKIN\n#error skinned\n#endif\n",
    "#ifndef GUARD\n#define GUARD\n#include <a.fxh>\n#endif\n\x01#if (1 << 3) % 5 == 3 ? 1 : 0\nyes\n#endif\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    int n = 0;
    for (const char* s : kSeeds) {
        const std::string bytes = s;
        vantor::fuzz::WriteFile(out + "/pp" + std::to_string(n++) + ".txt", bytes.data(), bytes.size());
    }
    return 0;
}
