// Writes 3DS model files: the chunk tree of the editor (meshes with faces, mapping coordinates,
// material groups and local matrices; materials with colours, shininess and texture names;
// lights and cameras; viewport layouts) and of the keyframer (object nodes with parents, pivots
// and position, rotation and scale tracks; a viewport layout). The media generator writes the game's buildings with it
// and the tests write exact cases for the 3DS converter.
//
// Coordinates and angles are written as given, in the file's own axes (z up). `ChunkWriter`
// is exposed so a test can also build chunks the scene record cannot describe (odd lengths,
// unknown ids, cut files).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor::model_writers {

// Builds little-endian chunk trees: Begin writes an id and a length placeholder that End fills
// with the bytes written since, the 6-byte head included.
class ChunkWriter {
public:
    void Begin(uint16_t id);
    void End();
    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void F32(float value);
    // The text and its terminating zero.
    void CString(std::string_view text);
    void Bytes(const void* data, std::size_t size);
    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t> Take();

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::size_t> open_;
};

struct ThreeDsColour {
    float r = 0, g = 0, b = 0;
};

struct ThreeDsMaterial {
    ThreeDsMaterial() = default;
    // Not explicit: scenes list their materials by name in braces.
    ThreeDsMaterial(std::string materialName) : name(std::move(materialName)) {}
    std::string name;
    ThreeDsColour ambient;
    ThreeDsColour diffuse{1, 1, 1};
    ThreeDsColour specular;
    int16_t shininess = 0;     // a percentage, written as an integer chunk
    std::string textureName;   // empty: no texture map chunk
    bool byteColours = false;  // colours as three bytes instead of three floats
};

// A named group of faces sharing one material.
struct ThreeDsFaceGroup {
    std::string material;
    std::vector<uint16_t> faces;
};

struct ThreeDsMesh {
    std::string name;  // the object name (3DS tools keep at most 10 characters)
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<uint16_t> faceFlags;  // per face; empty writes 7 (all edges visible)
    std::vector<std::array<float, 2>> mapping;
    std::vector<ThreeDsFaceGroup> groups;
    std::vector<uint32_t> smoothing;  // per face; empty writes no smoothing chunk
    bool hasMatrix = false;
    // Four rows of three: the x, y and z axes, then the origin.
    std::array<float, 12> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct ThreeDsLight {
    std::string name;
    std::array<float, 3> position{};
    ThreeDsColour colour{1, 1, 1};
};

struct ThreeDsCamera {
    std::string name;
    std::array<float, 3> position{};
    std::array<float, 3> target{};
    float roll = 0;
    float lens = 35;
};

// The optional spline terms of a key: bit i of `flags` set means term i is written
// (0 tension, 1 continuity, 2 bias, 3 ease to, 4 ease from).
struct ThreeDsSpline {
    uint16_t flags = 0;
    std::array<float, 5> terms{};
};

struct ThreeDsVectorKey {
    uint32_t frame = 0;
    std::array<float, 3> value{};
    ThreeDsSpline spline;
};

struct ThreeDsRotationKey {
    uint32_t frame = 0;
    float angle = 0;  // radians, about the axis
    std::array<float, 3> axis{0, 0, 1};
    ThreeDsSpline spline;
};

struct ThreeDsNode {
    uint16_t kind = 0xB002;  // object node; 0xB003 camera, 0xB005 light and so on
    std::string name;        // the editor object it animates, or "$$$DUMMY"
    int16_t nodeId = -1;     // -1: no node id chunk
    int16_t parent = -1;     // node id of the parent, -1 for none
    uint16_t flags1 = 0x4000;
    uint16_t flags2 = 0;
    std::string instanceName;  // empty: no instance name chunk
    bool hasPivot = false;
    std::array<float, 3> pivot{};
    std::vector<ThreeDsVectorKey> position;
    std::vector<ThreeDsRotationKey> rotation;
    std::vector<ThreeDsVectorKey> scale;
};

// One view of a viewport layout: its view number (1 top to 9 light; 0 and 0xFFFF are camera
// views, which name their camera) and, when `cut`, a record that ends after its window.
struct ThreeDsView {
    uint16_t view = 7;
    std::string camera;  // at most 10 characters are kept
    bool cut = false;
};

struct ThreeDsScene {
    std::vector<ThreeDsMaterial> materials;
    std::vector<ThreeDsMesh> meshes;
    std::vector<ThreeDsLight> lights;
    std::vector<ThreeDsCamera> cameras;
    std::vector<ThreeDsNode> nodes;
    // Viewport layouts, written when not empty: the editor's and the keyframer's.
    std::vector<ThreeDsView> editorViews;
    std::vector<ThreeDsView> keyframerViews;
    bool writeKeyframer = true;  // false: no keyframer chunk even with no nodes
    uint32_t frameStart = 0;
    uint32_t frameEnd = 100;
};

// The whole file, main chunk first.
std::vector<uint8_t> WriteThreeDs(const ThreeDsScene& scene);
// Writes the file; false when it cannot be written whole.
bool WriteThreeDsFile(const std::string& path, const ThreeDsScene& scene);

// The editor chunk ids the writer uses, for tests that build chunks by hand.
namespace three_ds {
inline constexpr uint16_t kMain = 0x4D4D;
inline constexpr uint16_t kVersion = 0x0002;
inline constexpr uint16_t kEditor = 0x3D3D;
inline constexpr uint16_t kMeshVersion = 0x3D3E;
inline constexpr uint16_t kMasterScale = 0x0100;
inline constexpr uint16_t kColourFloat = 0x0010;
inline constexpr uint16_t kColourBytes = 0x0011;
inline constexpr uint16_t kPercentInt = 0x0030;
inline constexpr uint16_t kPercentFloat = 0x0031;
inline constexpr uint16_t kNamedObject = 0x4000;
inline constexpr uint16_t kTriangleMesh = 0x4100;
inline constexpr uint16_t kVertexList = 0x4110;
inline constexpr uint16_t kFaceList = 0x4120;
inline constexpr uint16_t kFaceMaterial = 0x4130;
inline constexpr uint16_t kMappingList = 0x4140;
inline constexpr uint16_t kSmoothing = 0x4150;
inline constexpr uint16_t kLocalMatrix = 0x4160;
inline constexpr uint16_t kLight = 0x4600;
inline constexpr uint16_t kCamera = 0x4700;
inline constexpr uint16_t kMaterial = 0xAFFF;
inline constexpr uint16_t kMaterialName = 0xA000;
inline constexpr uint16_t kAmbient = 0xA010;
inline constexpr uint16_t kDiffuse = 0xA020;
inline constexpr uint16_t kSpecular = 0xA030;
inline constexpr uint16_t kShininess = 0xA040;
inline constexpr uint16_t kTextureMap = 0xA200;
inline constexpr uint16_t kMapName = 0xA300;
inline constexpr uint16_t kViewportLayout = 0x7001;
inline constexpr uint16_t kViewportData = 0x7012;
inline constexpr uint16_t kViewportSize = 0x7020;
inline constexpr uint16_t kKeyframer = 0xB000;
inline constexpr uint16_t kObjectNode = 0xB002;
inline constexpr uint16_t kKeyframerFrames = 0xB008;
inline constexpr uint16_t kKeyframerHeader = 0xB00A;
inline constexpr uint16_t kNodeHeader = 0xB010;
inline constexpr uint16_t kInstanceName = 0xB011;
inline constexpr uint16_t kPivot = 0xB013;
inline constexpr uint16_t kPositionTrack = 0xB020;
inline constexpr uint16_t kRotationTrack = 0xB021;
inline constexpr uint16_t kScaleTrack = 0xB022;
inline constexpr uint16_t kNodeId = 0xB030;
}  // namespace three_ds

}  // namespace vantor::model_writers
