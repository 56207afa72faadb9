// Limits and error numbers of the model formats (native object files, the converters and the
// load, save and copy path), named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::objects::formats {

// Native object blocks.
inline constexpr int32_t kVxoVersion = 1062;
inline constexpr std::size_t kMaxObjectFileBytes = 512u << 20;  // a model or native file read whole
inline constexpr int kMaxVxoNesting = 2000;                     // frames, meshes, tracks inside one another
inline constexpr int32_t kMaxVxoListEntries = 1 << 20;          // bones, slots, groups, poses, keys
inline constexpr std::size_t kVxoNameCapacity = 255;            // characters a name keeps
inline constexpr int kDeclarationBytes = 520;                   // 65 vertex elements
inline constexpr int32_t kMaxAnimationFrames = 1 << 21;         // the last key time of a set (bounds per frame)

// 3DS files: keyframer nodes, frames written and frames open at once; the X text made from
// a file; the characters of a name; the keys of one track; a viewport record's camera name.
inline constexpr int kMax3dsNodes = 5000;
inline constexpr int kMax3dsFrames = 5000;
inline constexpr int kMax3dsDepth = 5000;
inline constexpr std::size_t kMax3dsTextChars = 50000004;
inline constexpr std::size_t kMax3dsNameLength = 255;
inline constexpr uint32_t kMax3dsTrackKeys = 1u << 20;
// A node under a camera, light or dummy gets a matrix key at every frame of its and their keys'
// span up to this many frames, at their keys alone past it.
inline constexpr uint32_t kMax3dsComposedSpan = 4096;
// The node matrices a file may make for those keys in all.
inline constexpr std::size_t kMax3dsComposedWork = std::size_t(1) << 24;
inline constexpr std::size_t k3dsViewCameraNameBytes = 11;  // a camera view's fixed name field

// MD2 files: the header's version, its counts, and the corners of every pose together (each
// frame is a mesh of three corners per triangle).
inline constexpr int32_t kMd2Version = 8;
inline constexpr int32_t kMaxMd2Vertices = 1 << 16;
inline constexpr int32_t kMaxMd2TexCoords = 1 << 16;
inline constexpr int32_t kMaxMd2Triangles = 1 << 16;
inline constexpr int32_t kMaxMd2Frames = 1 << 12;
inline constexpr int32_t kMaxMd2Skins = 1 << 10;
inline constexpr int64_t kMaxMd2PoseCorners = int64_t{1} << 21;
inline constexpr std::size_t kMd2SkinNameBytes = 64;
inline constexpr std::size_t kMd2FrameNameBytes = 16;

// MD3 parts: the signature's version and the counts a part may hold (21,845 triangles is the
// most 16-bit indices can draw).
inline constexpr int32_t kMD3Version = 15;
inline constexpr int32_t kMaxMD3Frames = 1024;
inline constexpr int32_t kMaxMD3Tags = 16;
inline constexpr int32_t kMaxMD3Surfaces = 32;
inline constexpr int32_t kMaxMD3Shaders = 256;
inline constexpr int32_t kMaxMD3Vertices = 65535;
inline constexpr int32_t kMaxMD3Triangles = 21845;

// MDL studio models: the signature's version, the bones the bone table holds, the strips and
// fans and their vertices, the 0.1-frame samples of the first sequence, the textures, a
// skin's sides, the side of the pictures written, the body parts, models and meshes walked.
inline constexpr int32_t kMDLVersion = 10;
inline constexpr int32_t kMaxMDLBones = 128;
inline constexpr int kMaxMDLStrips = 800;
inline constexpr int kMaxMDLStripVertices = 1 << 20;
inline constexpr int kMaxMDLSamples = 1000;
inline constexpr int32_t kMaxMDLTextures = 256;
inline constexpr int32_t kMaxMDLSkinSide = 4096;
inline constexpr int32_t kMaxMDLPictureSide = 256;
inline constexpr int32_t kMaxMDLMeshes = 4096;
inline constexpr int32_t kMaxMDLVertices = 1 << 16;

// Error numbers of the load, save and copy commands.
inline constexpr int kErrorFileNotFound = 105;
inline constexpr int kErrorFileExists = 106;
inline constexpr int kErrorSaveNeedsVxo = 7030;
// The object could not be written: it does not fit the native format (frames nested past
// kMaxVxoNesting, a damaged mesh) or the file could not be written whole.
inline constexpr int kErrorObjectNotSaved = 7031;

}  // namespace vantor::objects::formats
