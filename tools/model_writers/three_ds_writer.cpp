// The 3DS chunk tree of a scene record; see three_ds_writer.h.
#include "tools/model_writers/three_ds_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vantor::model_writers {

// Remembers where the chunk starts as an offset, not a pointer, because the vector may move its
// storage as it grows. Each Begin needs an End, and nested chunks close innermost first.
void ChunkWriter::Begin(uint16_t id) {
    open_.push_back(bytes_.size());
    U16(id);
    U32(0);
}

void ChunkWriter::End() {
    // An End with no open chunk changes nothing.
    if (open_.empty()) return;
    const std::size_t start = open_.back();
    open_.pop_back();
    const auto length = static_cast<uint32_t>(bytes_.size() - start);
    // The length sits after the two id bytes, low byte first. A chunk at offset 0 holding one U32
    // is 10 bytes long, so bytes 2 to 5 become 0A 00 00 00. Children were appended after `start`,
    // so a parent's length covers them too.
    for (int i = 0; i < 4; ++i) bytes_[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
}

void ChunkWriter::U8(uint8_t value) { bytes_.push_back(value); }

void ChunkWriter::U16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void ChunkWriter::U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void ChunkWriter::F32(float value) {
    uint32_t bits;
    // Copies the bit pattern, since reading a float through an integer pointer is undefined; U32
    // then fixes the byte order. 1.0f is 0x3F800000 and is written 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void ChunkWriter::CString(std::string_view text) {
    Bytes(text.data(), text.size());
    U8(0);
}

void ChunkWriter::Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

// Closes chunks still open, so that their lengths are filled in, then moves the buffer out. A
// member is not moved implicitly on return, hence the explicit move.
std::vector<uint8_t> ChunkWriter::Take() {
    while (!open_.empty()) End();
    return std::move(bytes_);
}

namespace {

using namespace three_ds;

// Wraps the colour in a chunk of its own inside `id`. The whole is 15 bytes long with byte colours
// and 24 with floats.
void Colour(ChunkWriter& w, uint16_t id, const ThreeDsColour& c, bool asBytes) {
    w.Begin(id);
    if (asBytes) {
        auto byte = [](float v) {
            // Clamping comes first because converting a float outside the byte range is undefined.
            // Adding 0.5 rounds to nearest: 0.5 gives 127.5, then 128.
            const float clamped = v < 0 ? 0 : (v > 1 ? 1 : v);
            return static_cast<uint8_t>(clamped * 255 + 0.5f);
        };
        w.Begin(kColourBytes);
        w.U8(byte(c.r));
        w.U8(byte(c.g));
        w.U8(byte(c.b));
    } else {
        w.Begin(kColourFloat);
        w.F32(c.r);
        w.F32(c.g);
        w.F32(c.b);
    }
    w.End();
    w.End();
}

void Percent(ChunkWriter& w, uint16_t id, int16_t percent) {
    w.Begin(id);
    w.Begin(kPercentInt);
    w.U16(static_cast<uint16_t>(percent));
    w.End();
    w.End();
}

void Material(ChunkWriter& w, const ThreeDsMaterial& m) {
    w.Begin(kMaterial);
    w.Begin(kMaterialName);
    w.CString(m.name);
    w.End();
    Colour(w, kAmbient, m.ambient, m.byteColours);
    Colour(w, kDiffuse, m.diffuse, m.byteColours);
    Colour(w, kSpecular, m.specular, m.byteColours);
    Percent(w, kShininess, m.shininess);
    if (!m.textureName.empty()) {
        w.Begin(kTextureMap);
        w.Begin(kPercentInt);
        w.U16(100);
        w.End();
        w.Begin(kMapName);
        w.CString(m.textureName);
        w.End();
        w.End();
    }
    w.End();
}

void Mesh(ChunkWriter& w, const ThreeDsMesh& m) {
    // The name follows the object's head directly, with no chunk of its own, and the child chunk
    // starts after its terminating zero.
    w.Begin(kNamedObject);
    w.CString(m.name);
    w.Begin(kTriangleMesh);
    w.Begin(kVertexList);
    w.U16(static_cast<uint16_t>(m.vertices.size()));
    for (const auto& v : m.vertices)
        for (float f : v) w.F32(f);
    w.End();
    if (!m.mapping.empty()) {
        w.Begin(kMappingList);
        w.U16(static_cast<uint16_t>(m.mapping.size()));
        for (const auto& uv : m.mapping) {
            w.F32(uv[0]);
            w.F32(uv[1]);
        }
        w.End();
    }
    if (m.hasMatrix) {
        w.Begin(kLocalMatrix);
        for (float f : m.matrix) w.F32(f);
        w.End();
    }
    w.Begin(kFaceList);
    w.U16(static_cast<uint16_t>(m.faces.size()));
    for (std::size_t i = 0; i < m.faces.size(); ++i) {
        for (uint16_t index : m.faces[i]) w.U16(index);
        // The fallback works per face, so a flag list shorter than the face list is filled up with
        // 7.
        w.U16(i < m.faceFlags.size() ? m.faceFlags[i] : 7);
    }
    // The face list is still open here: material groups and smoothing are its children and must
    // follow the face records. Group entries are indices into that face list.
    for (const auto& group : m.groups) {
        w.Begin(kFaceMaterial);
        w.CString(group.material);
        w.U16(static_cast<uint16_t>(group.faces.size()));
        for (uint16_t face : group.faces) w.U16(face);
        w.End();
    }
    if (!m.smoothing.empty()) {
        w.Begin(kSmoothing);
        // No count is written, so a reader has to take it from the face list.
        for (uint32_t s : m.smoothing) w.U32(s);
        w.End();
    }
    // Closes the face list, the triangle mesh and the named object, in that order.
    w.End();
    w.End();
    w.End();
}

void Light(ChunkWriter& w, const ThreeDsLight& l) {
    w.Begin(kNamedObject);
    w.CString(l.name);
    w.Begin(kLight);
    for (float f : l.position) w.F32(f);
    w.Begin(kColourFloat);
    w.F32(l.colour.r);
    w.F32(l.colour.g);
    w.F32(l.colour.b);
    w.End();
    w.End();
    w.End();
}

void Camera(ChunkWriter& w, const ThreeDsCamera& c) {
    w.Begin(kNamedObject);
    w.CString(c.name);
    w.Begin(kCamera);
    for (float f : c.position) w.F32(f);
    for (float f : c.target) w.F32(f);
    w.F32(c.roll);
    w.F32(c.lens);
    w.End();
    w.End();
}

// The layout's seven words, a record per view (flags, axis lockout, the window, the view,
// zoom, centre, two angles and the camera's 11-byte name), then the layout's size.
void ViewportLayout(ChunkWriter& w, const std::vector<ThreeDsView>& views) {
    if (views.empty()) return;
    const uint16_t layout[] = {1, 0, 0, 0, 0, 0, 0}, window[] = {0, 0, 0, 0, 320, 240}, size[] = {0, 0, 640, 480};
    const float place[] = {1, 0, 0, 0, 0, 0};
    w.Begin(kViewportLayout);
    for (uint16_t word : layout) w.U16(word);
    for (const ThreeDsView& v : views) {
        w.Begin(kViewportData);
        for (uint16_t word : window) w.U16(word);
        // A cut record stops at 18 bytes, the head and six window words; a full one has 55.
        if (!v.cut) {
            w.U16(v.view);
            for (float f : place) w.F32(f);
            char name[11] = {};
            // Copies at most 10 characters into the zeroed array, so the 11-byte field always ends
            // in a zero.
            std::memcpy(name, v.camera.data(), std::min(v.camera.size(), sizeof name - 1));
            w.Bytes(name, sizeof name);
        }
        w.End();
    }
    w.Begin(kViewportSize);
    for (uint16_t word : size) w.U16(word);
    w.End();
    w.End();
}

void Spline(ChunkWriter& w, const ThreeDsSpline& s) {
    w.U16(s.flags);
    // Terms go out in bit order with no gaps for absent ones. Flags of 5 write terms 0 and 2, 10
    // bytes with the flags word; bits above 4 add no float.
    for (int bit = 0; bit < 5; ++bit)
        if (s.flags & (1u << bit)) w.F32(s.terms[static_cast<std::size_t>(bit)]);
}

// Leaves the chunk open for the keys, so the caller must call End after the last one.
void TrackHead(ChunkWriter& w, uint16_t id, std::size_t keys) {
    w.Begin(id);
    w.U16(0);  // track flags
    w.U32(0);
    w.U32(0);
    w.U32(static_cast<uint32_t>(keys));
}

void VectorTrack(ChunkWriter& w, uint16_t id, const std::vector<ThreeDsVectorKey>& keys) {
    if (keys.empty()) return;
    TrackHead(w, id, keys.size());
    for (const auto& key : keys) {
        w.U32(key.frame);
        Spline(w, key.spline);
        for (float f : key.value) w.F32(f);
    }
    w.End();
}

void Node(ChunkWriter& w, const ThreeDsNode& n) {
    w.Begin(n.kind);
    if (n.nodeId >= 0) {
        w.Begin(kNodeId);
        w.U16(static_cast<uint16_t>(n.nodeId));
        w.End();
    }
    w.Begin(kNodeHeader);
    w.CString(n.name);
    w.U16(n.flags1);
    w.U16(n.flags2);
    // A parent of -1 becomes 0xFFFF.
    w.U16(static_cast<uint16_t>(n.parent));
    w.End();
    if (!n.instanceName.empty()) {
        w.Begin(kInstanceName);
        w.CString(n.instanceName);
        w.End();
    }
    if (n.hasPivot) {
        w.Begin(kPivot);
        for (float f : n.pivot) w.F32(f);
        w.End();
    }
    VectorTrack(w, kPositionTrack, n.position);
    // Written here rather than through VectorTrack because each key holds four floats, the angle
    // before the axis.
    if (!n.rotation.empty()) {
        TrackHead(w, kRotationTrack, n.rotation.size());
        for (const auto& key : n.rotation) {
            w.U32(key.frame);
            Spline(w, key.spline);
            w.F32(key.angle);
            for (float f : key.axis) w.F32(f);
        }
        w.End();
    }
    VectorTrack(w, kScaleTrack, n.scale);
    w.End();
}

}  // namespace

std::vector<uint8_t> WriteThreeDs(const ThreeDsScene& scene) {
    ChunkWriter w;
    w.Begin(kMain);
    w.Begin(kVersion);
    w.U32(3);
    w.End();
    w.Begin(kEditor);
    w.Begin(kMeshVersion);
    w.U32(3);
    w.End();
    for (const auto& m : scene.materials) Material(w, m);
    w.Begin(kMasterScale);
    w.F32(1);
    w.End();
    for (const auto& m : scene.meshes) Mesh(w, m);
    for (const auto& l : scene.lights) Light(w, l);
    for (const auto& c : scene.cameras) Camera(w, c);
    ViewportLayout(w, scene.editorViews);
    // Ends the editor chunk so that the keyframer becomes its sibling under the main chunk, not
    // its child.
    w.End();
    // When false, the scene's nodes and keyframer views are left out as well.
    if (scene.writeKeyframer) {
        w.Begin(kKeyframer);
        w.Begin(kKeyframerHeader);
        w.U16(5);
        w.CString("MAXSCENE");
        w.U32(scene.frameEnd);
        w.End();
        w.Begin(kKeyframerFrames);
        w.U32(scene.frameStart);
        w.U32(scene.frameEnd);
        w.End();
        ViewportLayout(w, scene.keyframerViews);
        for (const auto& n : scene.nodes) Node(w, n);
        w.End();
    }
    w.End();
    return w.Take();
}

bool WriteThreeDsFile(const std::string& path, const ThreeDsScene& scene) {
    const std::vector<uint8_t> bytes = WriteThreeDs(scene);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    // On a short write the unique_ptr closes the file, and what was written stays at the path.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // Buffered bytes may reach the disk only on closing, so that result counts too. Releasing the
    // pointer first prevents a second fclose.
    return std::fclose(file.release()) == 0;
}

}  // namespace vantor::model_writers
