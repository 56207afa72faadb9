// Seeds for the model readers: small X files in text and binary (their bodies after the
// header, as the X targets put the header themselves) and native blocks converted from them.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "objects/formats/x_converter.h"

namespace {

// Makes X file and native block seeds, with the second argument choosing text, vxo or binary. The
// first two walk the table of texts: text writes each body as it stands, vxo puts a header in
// front, runs it through ConvertXBytes and writes the block that comes back. The binary kind uses
// no text and builds one triangle token by token with Put16 and Put32.
const char* kTexts[] = {
    "Frame f { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    " Mesh a { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 4;0,1,2,3;, 3;0,2,3;;\n"
    "  MeshMaterialList { 2; 2; 0,1;; Material { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"a.png\"; } }\n"
    "   Material { 0;1;0;1;; 5; 0;0;0;; 0;0;0;; } }\n"
    "  MeshNormals { 1; 0;0;1;; 2; 4;0,0,0,0;, 3;0,0,0;; }\n"
    "  MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
    "  MeshVertexColors { 1; 0; 1;0;0;1;;; } } }\n"
    "AnimationSet s { Animation { { f } AnimationKey { 2; 1; 5; 3; 1,2,3;;; } AnimationOptions { 1; 1; } } }\n",
    "template XSkinMeshHeader { <3CF169CE-FF7C-44ab-93C0-F78F62D172E2> WORD a; WORD b; WORD nBones; }\n"
    "template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;"
    " array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }\n"
    "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; XSkinMeshHeader { 1; 1; 1; }\n"
    " SkinWeights { \"bone\"; 2; 1, 2; 0.5, 0.5; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n",
};

// Appends the low byte first, so 0x000A goes in as 0A 00.
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string out = argv[1], kind = argv[2];
    int n = 0;
    for (const char* text : kTexts) {
        const std::string body(text);
        const std::string whole = "xof 0303txt 0032\n" + body;
        if (kind == "text") vantor::fuzz::WriteFile(out + "/text" + std::to_string(n) + ".x", body);
        if (kind == "vxo") {
            std::vector<uint8_t> block;
            // A text the converter refuses writes no file, but n still moves on, so text1.x and
            // object1.vxo come from the same entry.
            if (vantor::objects::formats::ConvertXBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                                                        block))
                vantor::fuzz::WriteFile(out + "/object" + std::to_string(n) + ".vxo", block);
        }
        ++n;
    }
    if (kind == "binary") {
        // A triangle mesh in binary tokens, 32-bit floats (first byte even).
        std::vector<uint8_t> b{0};
        // A name is the token 1, a 32-bit length and the characters without a closing zero: Mesh
        // takes 2 + 4 + 4 = 10 bytes.
        auto name = [&](const std::string& s) {
            Put16(b, 1);
            Put32(b, uint32_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        };
        name("Mesh");
        name("tri");
        Put16(b, 0x0A);
        Put16(b, 6);
        Put32(b, 1);
        Put32(b, 3);
        Put16(b, 7);
        Put32(b, 9);
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        for (float f : v) {
            uint32_t bits;
            // Copies the float's bit pattern, where a cast would convert the value: 1.0f becomes
            // 0x3F800000, stored as 00 00 80 3F.
            std::memcpy(&bits, &f, 4);
            Put32(b, bits);
        }
        Put16(b, 6);
        Put32(b, 5);
        // One face, its three corners, then the vertex indices 0, 1 and 2: five values, matching
        // the count written just before.
        for (uint32_t i : {1u, 3u, 0u, 1u, 2u}) Put32(b, i);
        Put16(b, 0x0B);
        vantor::fuzz::WriteFile(out + "/triangle.xb", b);
    }
    return 0;
}
