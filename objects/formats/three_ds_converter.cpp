// The 3DS converter: two walks over the chunk tree on the bounded reader (the keyframer's
// hierarchy, then the writing of the X text), the text through a private file, then the X
// converter.
#include "objects/formats/three_ds_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "objects/formats/formats_limits.h"
#include "objects/formats/refusals.h"
#include "objects/formats/x_converter.h"
#include "objects/model/records.h"
#include "platform/base/byte_reader.h"
#include "platform/base/regular_file.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::formats {

using vantor::platform::ByteReader;

namespace {
namespace tds {

FILE*& TraceStream() {
    static FILE* stream = stdout;
    return stream;
}

void Trace(const char* format, ...) {
    FILE* stream = TraceStream();
    if (!stream) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
}

constexpr char kDummyName[] = "$$$DUMMY";
// An object chunk whose name is empty; underscores, as every name the text holds has no space.
constexpr char kDefaultName[] = "Default_name";

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Characters that would end an X name or start a comment become "_", so any name of the file
// reads back as one name.
std::string XSafeName(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) <= ' ' || std::strchr("{}[]()<>,;\"#/", c)) c = '_';
    return name;
}

// Material names as the text writes them: "#" and "-" become "_", digits "0" to "9" "a" to "j".
std::string XMaterialName(std::string name) {
    for (char& c : name) {
        if (c == '-' || c == '#') c = '_';
        else if (c >= '0' && c <= '9') c = char('a' + (c - '0'));
    }
    return XSafeName(std::move(name));
}

// One key of a track: a rotation holds (w, x, y, z), a position or scale (unused, x, y, z).
struct NodeKey {
    uint32_t frame = 0;
    float v[4] = {};
};

struct KeyframerNode {
    int16_t id = -1;
    int link = -1;  // its entry of the hierarchy pass's node links
    std::string name;
    std::vector<NodeKey> position, rotation, scale;
    std::vector<NodeKey> roll;  // cameras and spot lights: degrees in v[1]
};

// One chunk: its id and a reader over its payload and children.
struct Chunk {
    uint16_t id = 0;
    ByteReader body;
};

// The X text: appenders that do nothing while writing is off, and a length limit that fails
// the conversion instead of cutting the text.
class XText {
    static constexpr uint32_t kPowers[6] = {1, 10, 100, 1000, 10000, 100000};

    // The characters, kept from conversion to conversion (up to the length limit) so a long
    // text is not made again in fresh memory each time; used_ of them are the text.
    static std::vector<char>& Scratch() {
        thread_local std::vector<char> scratch;
        return scratch;
    }
    std::size_t used_ = 0;

    char* Room(std::size_t n) {
        std::vector<char>& s = Scratch();
        if (used_ + n > s.size()) s.resize(std::min(std::max(used_ + n, 2 * s.size()), kMax3dsTextChars));
        return s.data() + used_;
    }

public:
    bool enabled = false;
    bool overflow = false;

    std::string_view Text() const { return std::string_view(Scratch().data(), used_); }
    void Add(std::string_view piece) {
        if (enabled) Raw(piece);
    }
    void Raw(std::string_view piece) {
        if (overflow || used_ + piece.size() > kMax3dsTextChars) {
            overflow = true;
            return;
        }
        std::memcpy(Room(piece.size()), piece.data(), piece.size());
        used_ += piece.size();
    }
    // A number as "%f" prints it (six decimals) and a whole number as "%i", without the cost
    // of a format string, into room for kNumberChars: the long lists of a mesh are written
    // with these.
    static constexpr std::size_t kNumberChars = 64;
    static char* PutFloat(char* p, float value) {
        // A float times 10^6 is exact in a double (24 + 20 bits), so rounding that product to
        // a whole number, ties to even, rounds as "%f" does.
        const double scaled = double(value) * 1e6;
        if (!(std::fabs(scaled) < 1e18))
            return std::to_chars(p, p + kNumberChars, double(value), std::chars_format::fixed, 6).ptr;
        uint64_t whole = uint64_t(std::fabs(std::nearbyint(scaled)));
        if (std::signbit(value)) *p++ = '-';
        const uint64_t fraction = whole % 1000000;
        whole /= 1000000;
        p = std::to_chars(p, p + 24, whole).ptr;
        *p = '.';
        for (int i = 6; i >= 1; --i) p[i] = char('0' + (fraction / kPowers[6 - i]) % 10);
        return p + 7;
    }
    static char* PutInt(char* p, long value) { return std::to_chars(p, p + 24, value).ptr; }
    static char* Put(char* p, std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        return p + piece.size();
    }
    void Float(float value) {
        if (!enabled) return;
        char buffer[kNumberChars];
        Raw(std::string_view(buffer, std::size_t(PutFloat(buffer, value) - buffer)));
    }
    void Int(long value) {
        if (!enabled) return;
        char buffer[kNumberChars];
        Raw(std::string_view(buffer, std::size_t(PutInt(buffer, value) - buffer)));
    }
    // A run of at most `most` characters that `write` (char* -> its end) puts straight into the
    // text; near the length limit through a piece of its own, so the limit holds as for Raw.
    template <typename Write>
    void Run(std::size_t most, Write write) {
        if (!enabled || overflow) return;
        if (used_ + most > kMax3dsTextChars) {
            std::string piece(most, '\0');
            piece.resize(std::size_t(write(piece.data()) - piece.data()));
            Raw(piece);
            return;
        }
        char* at = Room(most);
        used_ += std::size_t(write(at) - at);
    }

    void Format(const char* format, ...) {
        if (!enabled) return;
        char buffer[512];
        va_list arguments;
        va_start(arguments, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
        va_end(arguments);
        if (n < 0) return;
        if (std::size_t(n) < sizeof buffer) {
            Raw(std::string_view(buffer, std::size_t(n)));
            return;
        }
        // A float of a huge value prints long; print it again in full.
        std::string big(std::size_t(n) + 1, '\0');
        va_start(arguments, format);
        std::vsnprintf(big.data(), big.size(), format, arguments);
        va_end(arguments);
        big.resize(std::size_t(n));
        Raw(big);
    }
};

struct MeshScratch {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<std::array<float, 2>> mapping;
    std::vector<std::array<float, 3>> normals;
    std::vector<int16_t> faceMaterials;
    std::vector<std::string> groupNames;
    D3DXMATRIX matrix;
    bool hasMatrix = false;
};

class ThreeDsReader {
public:
    // The text is in the writer's kept characters, good until the next conversion.
    bool Run(const uint8_t* data, std::size_t size, std::string_view& text);

private:
    // The first reason is the one said.
    bool Fail(const char* why = "a chunk runs past the one holding it") {
        if (ok_) Refuse(why);
        return ok_ = false;
    }
    // The next child of a chunk; false at its end or when a child runs past it (failed).
    bool Next(ByteReader& in, Chunk& chunk);
    bool Check(const ByteReader& in) { return in.Ok() || Fail("a chunk is shorter than what it holds"); }
    bool Name(ByteReader& in, std::string& out);
    int16_t ParentOf(int node) const { return node >= 0 && node < kMax3dsNodes ? parents_[node] : 0; }

    void Main(ByteReader in);
    void Editor(ByteReader in);
    void NamedObject(ByteReader in);
    void OpenFrame();
    void Mesh(ByteReader in);
    void Faces(ByteReader in);
    void FaceMaterials(ByteReader in);
    void WriteMesh();
    void Material(ByteReader in);
    D3DXVECTOR3 Colour(ByteReader in);
    float Percent(ByteReader in);
    void Keyframer(ByteReader in);
    void ObjectNode(ByteReader in, bool object = true);
    void ResolveParents();
    void Track(ByteReader in, int kind, KeyframerNode& node);
    std::vector<int> NonMeshChain(int link) const;
    D3DXMATRIX LocalAt(int link, const KeyframerNode& keys, float t) const;
    void WriteComposedKeys(const KeyframerNode& node, const std::vector<int>& chain);
    void Light(ByteReader in);
    void Camera(ByteReader in);
    void Viewport(ByteReader in);
    void WriteAnimationSet();

    void WriteMatrix(const D3DXMATRIX& m);
    void WriteVectors(const std::vector<std::array<float, 3>>& list);
    void WriteFaces(const std::vector<std::array<uint16_t, 3>>& list);
    void WriteFlatFaces(std::size_t count);
    void WriteFace(long a, long b, long c, bool last);

    bool ok_ = true;
    bool hierarchyPass_ = false;
    bool keepTrack_ = false;
    XText out_;
    std::vector<int16_t> parents_;  // per object node: the object node it is written inside, or -1
    // Every keyframer node of the hierarchy pass: its id, its parent's id and its object node's
    // number (-1 for cameras, lights, targets and dummies, which hold no mesh). Those nodes make
    // no frame, so their keys are kept here to be composed into their children's.
    struct NodeLink {
        int id = -1, parent = -1, object = -1;
        uint16_t kind = 0xB002;
        KeyframerNode keys;
    };
    std::vector<NodeLink> links_;
    std::map<int, std::size_t> linkById_;
    int nodeChunk_ = 0;             // the keyframer node chunks met so far in this pass
    std::size_t composedWork_ = 0;  // node matrices made for composed keys
    std::vector<D3DXVECTOR3> pivots_;
    std::vector<int32_t> frameDepths_;
    std::vector<D3DXMATRIX> enclosing_;
    int nodeCount_ = 0;
    D3DXMATRIX current_, parent_;
    int objectIndex_ = -1;
    int openDepth_ = 0;
    std::string objectName_;
    bool frameOpen_ = false;
    MeshScratch mesh_;
    std::vector<KeyframerNode> nodes_;
    std::set<std::string> materials_;  // the X names of the materials the file defines
    std::set<std::string> frames_;     // the X names of the frames written
};

bool ThreeDsReader::Next(ByteReader& in, Chunk& chunk) {
    if (!ok_ || !in.Ok() || in.AtEnd()) return false;
    const uint16_t id = in.U16();
    const uint32_t length = in.U32();
    if (!in.Ok() || length < 6 || length - 6 > in.Remaining()) return Fail();
    chunk.id = id;
    chunk.body = in.Slice(length - 6);
    return true;
}

bool ThreeDsReader::Name(ByteReader& in, std::string& out) {
    out = in.CString(kMax3dsNameLength);
    if (!Check(in)) return false;
    for (char& c : out)
        if (c == ' ') c = '_';
    return true;
}

bool ThreeDsReader::Run(const uint8_t* data, std::size_t size, std::string_view& text) {
    text = {};
    parents_.assign(kMax3dsNodes, 0);
    pivots_.assign(kMax3dsNodes, D3DXVECTOR3(0, 0, 0));
    frameDepths_.assign(kMax3dsFrames, 0);
    enclosing_.assign(kMax3dsDepth, model::IdentityMatrix());
    ByteReader file(data, size);
    if (file.U16() != 0x4D4D || !file.Ok()) return Fail("it does not start with the 3DS main chunk");

    // The hierarchy: node parents and pivots, and the names of the materials.
    hierarchyPass_ = true;
    nodeCount_ = 0;
    nodeChunk_ = 0;
    links_.clear();
    out_ = XText{};
    Main(ByteReader(data, size));
    if (!ok_) return false;
    ResolveParents();

    hierarchyPass_ = false;
    out_ = XText{};
    out_.enabled = true;
    out_.Add("xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n");
    nodes_.clear();
    nodeChunk_ = 0;
    composedWork_ = 0;
    objectIndex_ = -1;
    openDepth_ = 0;
    current_ = parent_ = model::IdentityMatrix();
    Main(ByteReader(data, size));
    if (ok_) WriteAnimationSet();
    if (ok_ && out_.overflow) Fail("its X text would be longer than the converter's limit");
    if (!ok_) return false;
    text = out_.Text();
    return true;
}

void ThreeDsReader::Main(ByteReader in) {
    Chunk main;
    if (!Next(in, main) || main.id != 0x4D4D) {
        Fail("it does not start with the 3DS main chunk");
        return;
    }
    Trace("> Found Main chunk id of %0X\n", main.id);
    Chunk c;
    while (Next(main.body, c)) {
        if (c.id == 0x3D3D) {
            Trace(">> Found *Editor* chunk id of %0X\n", c.id);
            Editor(c.body);
        } else if (c.id == 0xB000) {
            Trace(">> Found *Keyframer* chunk id of %0X\n", c.id);
            Keyframer(c.body);
        }
    }
}

void ThreeDsReader::Editor(ByteReader in) {
    Chunk c;
    while (Next(in, c)) {
        switch (c.id) {
            case 0x4000:
                Trace(">>> Found Object chunk id of %0X\n", c.id);
                if (!hierarchyPass_) NamedObject(c.body);
                break;
            case 0xAFFF:
                Trace(">>> Found Materials chunk id of %0X\n", c.id);
                Material(c.body);
                break;
            case 0x1200:
            case 0x2100: {
                const D3DXVECTOR3 colour = Colour(c.body);
                Trace("     Found colour : %f %f %f\n", colour.x, colour.y, colour.z);
                break;
            }
            case 0x7001: Viewport(c.body); break;
            default: break;
        }
    }
    if (!hierarchyPass_) {
        for (; openDepth_ > 0; --openDepth_) out_.Add("}\n");
    }
}

void ThreeDsReader::NamedObject(ByteReader in) {
    std::string name;
    if (in.Here() && in.Remaining() > 0 && in.Here()[0] == 0) {
        Trace(">>>>* Dummy Object found\n");
        in.Skip(1);
        name = kDefaultName;
    } else if (!Name(in, name)) {
        return;
    }
    Trace("     Found name : %s\n", name.c_str());
    objectName_ = XSafeName(name);
    frameOpen_ = false;
    Chunk c;
    while (Next(in, c)) {
        switch (c.id) {
            case 0x4100:
                if (!frameOpen_) OpenFrame();
                Mesh(c.body);
                break;
            case 0xB000:
                // Only ever skipped; its frame is opened all the same.
                if (!frameOpen_) OpenFrame();
                break;
            case 0x4600:
                Trace(">>>> Found Light chunk id of %0X\n", c.id);
                Light(c.body);
                break;
            case 0x4700:
                Trace(">>>> Found Camera chunk id of %0X\n", c.id);
                Camera(c.body);
                break;
            default: break;
        }
    }
    if (!ok_ || !frameOpen_) return;
    ++openDepth_;
    const int k = ++objectIndex_;
    const int c0 = ParentOf(k);
    const int n = ParentOf(k + 1);
    if (c0 < n) return;  // the next object is written inside this one
    const int next = n + 1;
    const int depth = next >= 0 && next < kMax3dsFrames ? frameDepths_[std::size_t(next)] : 0;
    for (; openDepth_ > depth; --openDepth_) out_.Add("}\n");
    current_ = enclosing_[std::size_t(openDepth_)];
}

void ThreeDsReader::OpenFrame() {
    frameOpen_ = true;
    if (objectIndex_ + 1 >= kMax3dsFrames || openDepth_ >= kMax3dsDepth) {
        Fail("it holds more objects or deeper nesting than can be converted");
        return;
    }
    out_.Add("Frame ");
    out_.Add(objectName_);
    out_.Add(" {\n");
    frames_.insert(objectName_);
    parent_ = current_;
    frameDepths_[std::size_t(objectIndex_ + 1)] = openDepth_;
    enclosing_[std::size_t(openDepth_)] = current_;
}

void ThreeDsReader::Mesh(ByteReader in) {
    mesh_ = MeshScratch{};
    mesh_.matrix = model::IdentityMatrix();
    Chunk c;
    while (Next(in, c)) {
        ByteReader& r = c.body;
        switch (c.id) {
            case 0x4110: {
                const uint16_t count = r.U16();
                if (!r.CheckCount(count, 65535, 12)) {
                    Fail("a vertex list is longer than its chunk");
                    return;
                }
                mesh_.vertices.resize(count);
                for (auto& v : mesh_.vertices) {
                    const float x = r.F32(), y = r.F32(), z = r.F32();
                    v = {x, z, y};
                }
                Trace("      Found (%d) number of vertices\n", int(count));
                break;
            }
            case 0x4120: Faces(r); break;
            case 0x4140: {
                const uint16_t count = r.U16();
                if (!r.CheckCount(count, 65535, 8)) {
                    Fail("a texture coordinate list is longer than its chunk");
                    return;
                }
                mesh_.mapping.resize(count);
                for (auto& uv : mesh_.mapping) uv = {r.F32(), r.F32()};
                Trace("      Found (%d) number of mapping points\n", int(count));
                break;
            }
            case 0x4160: {
                float rows[4][3];
                for (auto& row : rows)
                    for (float& f : row) f = r.F32();
                // The file's z up to y up: columns 1 and 2 change places, then rows 1 and 2.
                D3DXMATRIX& m = mesh_.matrix;
                for (int i = 0; i < 4; ++i) {
                    const int row = i == 1 ? 2 : (i == 2 ? 1 : i);
                    m.m[i][0] = rows[row][0];
                    m.m[i][1] = rows[row][2];
                    m.m[i][2] = rows[row][1];
                    m.m[i][3] = i == 3 ? 1.0f : 0.0f;
                }
                mesh_.hasMatrix = true;
                break;
            }
            default: break;
        }
        if (!Check(r)) return;
    }
    if (!ok_) return;
    for (const auto& face : mesh_.faces)
        for (uint16_t corner : face)
            if (corner >= mesh_.vertices.size()) {
                Fail("a face names a vertex past its vertex list");
                return;
            }
    if (!mesh_.mapping.empty() && mesh_.mapping.size() < mesh_.vertices.size()) {
        Fail("a mesh has fewer texture coordinates than vertices");
        return;
    }
    WriteMesh();
}

void ThreeDsReader::Faces(ByteReader in) {
    const uint16_t count = in.U16();
    if (!in.CheckCount(count, 65535, 8)) {
        Fail("a face list is longer than its chunk");
        return;
    }
    mesh_.faces.resize(count);
    for (auto& face : mesh_.faces) {
        const uint16_t a = in.U16(), b = in.U16(), c = in.U16();
        in.U16();  // edge flags
        face = {a, c, b};
    }
    Chunk c;
    while (Next(in, c)) {
        if (c.id == 0x4130) FaceMaterials(c.body);
    }
}

void ThreeDsReader::FaceMaterials(ByteReader in) {
    std::string name;
    if (!Name(in, name)) return;
    const uint16_t count = in.U16();
    if (!in.CheckCount(count, 65535, 2)) {
        Fail("a face material list is longer than its chunk");
        return;
    }
    if (mesh_.faces.empty() || count == 0) return;
    if (mesh_.groupNames.empty()) mesh_.faceMaterials.assign(mesh_.faces.size(), 0);
    const auto group = static_cast<int16_t>(mesh_.groupNames.size());
    if (mesh_.groupNames.size() >= 32767) {
        Fail("a mesh has too many face material groups");
        return;
    }
    mesh_.groupNames.push_back(XMaterialName(name));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t face = in.U16();
        if (face < mesh_.faceMaterials.size()) mesh_.faceMaterials[face] = group;
    }
}

void ThreeDsReader::WriteMesh() {
    // The vertices into the object's own space, less its node's pivot.
    D3DXMATRIX inverse = model::IdentityMatrix();
    if (!D3DXMatrixInverse(&inverse, nullptr, &mesh_.matrix)) inverse = model::IdentityMatrix();
    const D3DXVECTOR3& pivot = pivots_[std::size_t(objectIndex_ + 1)];
    inverse._41 -= pivot.x;
    inverse._42 -= pivot.y;
    inverse._43 -= pivot.z;
    for (auto& v : mesh_.vertices) {
        const float x = v[0], y = v[1], z = v[2];
        const float w = x * inverse._14 + y * inverse._24 + z * inverse._34 + inverse._44;
        if (std::fabs(w) < 0.00001f) continue;
        v = {(x * inverse._11 + y * inverse._21 + z * inverse._31 + inverse._41) / w,
             (x * inverse._12 + y * inverse._22 + z * inverse._32 + inverse._42) / w,
             (x * inverse._13 + y * inverse._23 + z * inverse._33 + inverse._43) / w};
    }
    D3DXMATRIX parentInverse = model::IdentityMatrix();
    if (!D3DXMatrixInverse(&parentInverse, nullptr, &parent_)) parentInverse = model::IdentityMatrix();
    D3DXMATRIX local;
    D3DXMatrixMultiply(&local, &mesh_.matrix, &parentInverse);
    current_ = mesh_.matrix;

    // Corner normals of every face.
    mesh_.normals.clear();
    mesh_.normals.reserve(mesh_.faces.size() * 3);
    for (const auto& face : mesh_.faces) {
        for (int j = 0; j < 3; ++j) {
            const auto& p = mesh_.vertices[face[std::size_t(j)]];
            const auto& next = mesh_.vertices[face[std::size_t((j + 1) % 3)]];
            const auto& previous = mesh_.vertices[face[std::size_t((j + 2) % 3)]];
            const float a[3] = {next[0] - p[0], next[1] - p[1], next[2] - p[2]};
            const float b[3] = {previous[0] - p[0], previous[1] - p[1], previous[2] - p[2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length == 0.0f || !std::isfinite(length)) {
                const float third = 1.0f / std::sqrt(3.0f);
                mesh_.normals.push_back({third, third, third});
            } else {
                mesh_.normals.push_back({n[0] / length, n[1] / length, n[2] / length});
            }
        }
    }

    if (mesh_.vertices.empty()) return;
    if (mesh_.hasMatrix) WriteMatrix(local);
    const bool numeric = std::atoi(objectName_.c_str()) > 0;
    out_.Add("Mesh ");
    if (numeric) out_.Add("x");
    out_.Add(objectName_);
    out_.Add(" {\n");
    WriteVectors(mesh_.vertices);
    WriteFaces(mesh_.faces);
    if (!mesh_.groupNames.empty() && !mesh_.groupNames.back().empty()) {
        out_.Add("MeshMaterialList {\n");
        out_.Format("%i;\n", int(mesh_.groupNames.size()));
        out_.Format("%i;\n", int(mesh_.faces.size()));
        out_.Run(mesh_.faceMaterials.size() * (XText::kNumberChars + 3), [&](char* p) {
            for (std::size_t i = 0; i < mesh_.faceMaterials.size(); ++i) {
                p = XText::PutInt(p, mesh_.faceMaterials[i]);
                p = XText::Put(p, i + 1 < mesh_.faceMaterials.size() ? ",\n" : ";;\n");
            }
            return p;
        });
        for (const std::string& group : mesh_.groupNames) {
            if (materials_.count(group) && !group.empty()) {
                out_.Add("{");
                out_.Add(group);
                out_.Add("}\n");
            } else {
                // A material the file never defines: a plain white one in its place, so
                // the groups keep their numbers.
                out_.Add("Material ");
                out_.Add(group);
                out_.Add(
                    " {\n1.000000,1.000000,1.000000,1.000000;;\n0.000000;\n0.000000,0.000000,0.000000;;\n"
                    "0.000000,0.000000,0.000000;;\n}\n");
            }
        }
        out_.Add("}\n");
    }
    if (!mesh_.normals.empty()) {
        out_.Add("MeshNormals  {\n");
        WriteVectors(mesh_.normals);
        WriteFlatFaces(mesh_.faces.size());
        out_.Add("}\n");
    }
    if (!mesh_.mapping.empty()) {
        out_.Add("MeshTextureCoords {\n");
        out_.Format("%i;\n", int(mesh_.vertices.size()));
        out_.Run(mesh_.vertices.size() * (2 * XText::kNumberChars + 4), [&](char* p) {
            for (std::size_t i = 0; i < mesh_.vertices.size(); ++i) {
                p = XText::PutFloat(p, mesh_.mapping[i][0]);
                *p++ = ';';
                p = XText::PutFloat(p, -mesh_.mapping[i][1]);
                p = XText::Put(p, i + 1 < mesh_.vertices.size() ? ";,\n" : ";;\n");
            }
            return p;
        });
        out_.Add("}\n");
    }
    out_.Add("}\n");
}

void ThreeDsReader::WriteMatrix(const D3DXMATRIX& m) {
    out_.Add("FrameTransformMatrix {\n");
    for (int i = 0; i < 16; ++i) {
        out_.Float(m.m[i / 4][i % 4]);
        if (i == 15) break;
        out_.Add(",");
        if (i % 4 == 3) out_.Add("\n");
    }
    out_.Add(";;\n}\n");
}

void ThreeDsReader::WriteVectors(const std::vector<std::array<float, 3>>& list) {
    out_.Format("%i;\n", int(list.size()));
    out_.Run(list.size() * (3 * XText::kNumberChars + 8), [&](char* p) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            p = XText::PutFloat(p, list[i][0]);
            *p++ = ';';
            p = XText::PutFloat(p, list[i][1]);
            *p++ = ';';
            p = XText::PutFloat(p, list[i][2]);
            p = XText::Put(p, i + 1 < list.size() ? ";,\n" : ";;\n");
        }
        return p;
    });
}

// One face "3;a,b,c" and its end, into room for 3 numbers and 8 characters.
char* PutFace(char* p, long a, long b, long c, bool last) {
    p = XText::Put(p, "3;");
    p = XText::PutInt(p, a);
    *p++ = ',';
    p = XText::PutInt(p, b);
    *p++ = ',';
    p = XText::PutInt(p, c);
    return XText::Put(p, last ? ";;\n" : ";,\n");
}

constexpr std::size_t kFaceChars = 3 * XText::kNumberChars + 8;

void ThreeDsReader::WriteFaces(const std::vector<std::array<uint16_t, 3>>& list) {
    out_.Format("\n%i;\n", int(list.size()));
    out_.Run(list.size() * kFaceChars, [&](char* p) {
        for (std::size_t i = 0; i < list.size(); ++i)
            p = PutFace(p, list[i][0], list[i][1], list[i][2], i + 1 == list.size());
        return p;
    });
}

void ThreeDsReader::WriteFace(long a, long b, long c, bool last) {
    out_.Run(kFaceChars, [&](char* p) { return PutFace(p, a, b, c, last); });
}

void ThreeDsReader::WriteFlatFaces(std::size_t count) {
    out_.Format("\n%i;\n", int(count));
    out_.Run(count * kFaceChars, [&](char* p) {
        for (std::size_t i = 0; i < count; ++i)
            p = PutFace(p, long(3 * i), long(3 * i + 1), long(3 * i + 2), i + 1 == count);
        return p;
    });
}

D3DXVECTOR3 ThreeDsReader::Colour(ByteReader in) {
    D3DXVECTOR3 colour(0, 0, 0);
    Chunk c;
    while (Next(in, c)) {
        if (c.id == 0x0010) {
            colour.x = c.body.F32();
            colour.y = c.body.F32();
            colour.z = c.body.F32();
        } else if (c.id == 0x0011) {
            colour.x = c.body.U8() / 255.0f;
            colour.y = c.body.U8() / 255.0f;
            colour.z = c.body.U8() / 255.0f;
        }
        if (!Check(c.body)) break;
    }
    return colour;
}

float ThreeDsReader::Percent(ByteReader in) {
    float value = 0;
    Chunk c;
    while (Next(in, c)) {
        if (c.id == 0x0030) value = float(c.body.I16());
        else if (c.id == 0x0031) value = c.body.F32();
        if (!Check(c.body)) break;
    }
    return value;
}

void ThreeDsReader::Material(ByteReader in) {
    std::string name, map;
    D3DXVECTOR3 diffuse(0, 0, 0), specular(0, 0, 0);
    float shininess = 0;
    Chunk c;
    while (Next(in, c)) {
        switch (c.id) {
            case 0xA000: Name(c.body, name); break;
            case 0xA020: diffuse = Colour(c.body); break;
            case 0xA030: specular = Colour(c.body); break;
            case 0xA040: shininess = Percent(c.body); break;
            case 0xA200: {
                Chunk t;
                while (Next(c.body, t))
                    if (t.id == 0xA300) Name(t.body, map);
                break;
            }
            default: break;
        }
    }
    if (!ok_) return;
    name = XMaterialName(name);
    Trace("     Found material : %s\n", name.c_str());
    if (hierarchyPass_) {
        materials_.insert(name);
        return;
    }
    for (char& ch : map)
        if (ch == '"') ch = '_';
    out_.Add("Material ");
    out_.Add(name);
    out_.Add(" {\n");
    out_.Format("%f,%f,%f,%f;;\n", diffuse.x, diffuse.y, diffuse.z, 1.0);
    out_.Format("%f;\n", shininess);
    out_.Format("%f,%f,%f;;\n", specular.x, specular.y, specular.z);
    out_.Format("%f,%f,%f;;\n", 0.0, 0.0, 0.0);
    out_.Add("TextureFilename {\n\"");
    out_.Add(map);
    out_.Add("\";\n}\n}\n");
}

void ThreeDsReader::Light(ByteReader in) {
    const float x = in.F32(), y = in.F32(), z = in.F32();
    if (!in.Ok()) return;
    Trace("     Found light at : %f %f %f\n", x, y, z);
    Chunk c;
    while (Next(in, c))
        if (c.id == 0x0010 || c.id == 0x0011) Trace("     Found light colour chunk id of %0X\n", c.id);
}

void ThreeDsReader::Camera(ByteReader in) {
    float values[8];
    for (float& v : values) v = in.F32();
    if (!in.Ok()) return;
    Trace("     Found camera at : %f %f %f, target %f %f %f, roll %f, lens %f\n", values[0], values[1], values[2],
          values[3], values[4], values[5], values[6], values[7]);
}

// A viewport layout: seven words of the layout, then a record per view. A record's view
// number names it; 0 and 0xFFFF are camera views, whose record ends in the camera's name.
// Read for the trace only: a short record stops the trace of that record.
void ThreeDsReader::Viewport(ByteReader in) {
    Trace(">>> Found Viewport chunk id of %0X\n", 0x7001);
    static constexpr const char* kViews[] = {"Bogus", "Top",  "Bottom", "Left",   "Right",
                                             "Front", "Back", "User",   "Camera", "Light"};
    constexpr int kCameraView = 8;
    if (!in.Skip(7 * 2)) return;
    Chunk c;
    while (Next(in, c)) {
        if (c.id != 0x7011 && c.id != 0x7012) continue;
        ByteReader& r = c.body;
        r.Skip(6 * 2);  // flags, axis lockout and the window's place and size
        const uint16_t view = r.U16();
        if (!r.Ok()) continue;
        int number = view;
        if (view == 0 || view == 0xFFFF) {
            r.Skip(6 * 4);  // zoom, centre and the two angles
            const std::string camera = r.FixedText(k3dsViewCameraNameBytes);
            if (!r.Ok()) continue;
            Trace("     Found camera name : %s\n", camera.c_str());
            number = kCameraView;
        }
        const bool known = number < int(std::size(kViews));
        Trace("Reading [%s] information with id:%d\n", known ? kViews[number] : kViews[0], number);
    }
}

void ThreeDsReader::Keyframer(ByteReader in) {
    Chunk c;
    while (Next(in, c)) {
        if (c.id == 0x7001) Viewport(c.body);
        else if (c.id == 0xB002) ObjectNode(c.body);
        else if (c.id >= 0xB003 && c.id <= 0xB007 && hierarchyPass_) {
            const std::size_t before = links_.size();
            ObjectNode(c.body, false);
            if (links_.size() > before) links_.back().kind = c.id;
        } else if (c.id >= 0xB003 && c.id <= 0xB007) ++nodeChunk_;
        else if (c.id == 0xB008) {
            const uint32_t start = c.body.U32(), end = c.body.U32();
            if (!Check(c.body)) return;
            Trace("     Found frames : %u to %u\n", start, end);
        }
    }
}

void ThreeDsReader::ObjectNode(ByteReader in, bool object) {
    KeyframerNode node;
    node.link = nodeChunk_++;
    bool discarded = false;
    NodeLink link;
    link.id = int(links_.size());  // nodes without an id chunk are numbered in order
    bool hasId = false;
    // The keys of a node without a mesh are kept from the hierarchy pass.
    KeyframerNode& keys = hierarchyPass_ ? link.keys : node;
    keepTrack_ = !hierarchyPass_ || !object;
    Chunk c;
    while (Next(in, c)) {
        ByteReader& r = c.body;
        switch (c.id) {
            case 0xB010: {
                std::string name;
                if (!Name(r, name)) return;
                Trace("Reading [%s] information with id:%d\n", name.c_str(), int(node.id));
                if (hierarchyPass_) {
                    r.U16();
                    r.U16();
                    const int16_t parent = r.I16();
                    if (!Check(r)) return;
                    link.parent = parent;
                    link.keys.name = name;
                    if (!object || name == kDummyName) {
                        keepTrack_ = true;
                        break;
                    }
                    if (nodeCount_ >= kMax3dsNodes) {
                        Fail("it holds more keyframer nodes than can be converted");
                        return;
                    }
                    link.object = nodeCount_;
                    parents_[std::size_t(nodeCount_)] = -1;
                    pivots_[std::size_t(nodeCount_)] = D3DXVECTOR3(0, 0, 0);
                    ++nodeCount_;
                } else {
                    node.name = std::move(name);
                }
                break;
            }
            case 0xB011: {
                std::string instance;
                if (!Name(r, instance)) return;
                discarded = true;
                break;
            }
            case 0xB013: {
                const float x = r.F32(), y = r.F32(), z = r.F32();
                if (!Check(r)) return;
                if (hierarchyPass_ && nodeCount_ > 0) pivots_[std::size_t(nodeCount_ - 1)] = D3DXVECTOR3(x, z, y);
                break;
            }
            case 0xB020:
            case 0xB021:
            case 0xB022: Track(r, c.id - 0xB020, keys); break;
            case 0xB024: Track(r, 3, keys); break;
            case 0xB030:
                node.id = r.I16();
                if (!Check(r)) return;
                if (!hasId) link.id = node.id, hasId = true;
                break;
            default: break;
        }
    }
    if (hierarchyPass_) {
        if (ok_ && links_.size() < std::size_t(kMax3dsNodes) * 4) links_.push_back(std::move(link));
        return;
    }
    if (ok_ && !discarded) nodes_.push_back(std::move(node));
}

// Each object node's parent by node id: the nearest ancestor that is an object node (the
// nodes between, cameras, lights and dummies, hold no mesh; the matrices written are the
// objects' own, so nothing of theirs is lost), or none.
void ThreeDsReader::ResolveParents() {
    std::map<int, std::size_t>& byId = linkById_;
    byId.clear();
    for (std::size_t i = 0; i < links_.size(); ++i) byId.emplace(links_[i].id, i);
    for (const NodeLink& link : links_) {
        if (link.object < 0) continue;
        int parent = link.parent, found = -1;
        for (std::size_t steps = 0; parent >= 0 && steps < links_.size(); ++steps) {
            const auto it = byId.find(parent);
            if (it == byId.end()) break;
            const NodeLink& up = links_[it->second];
            if (up.object >= 0) {
                found = up.object;
                break;
            }
            parent = up.parent;
        }
        parents_[std::size_t(link.object)] = int16_t(found);
    }
}

// kind 0 position, 1 rotation, 2 scale, 3 roll. Each key: its frame, a flags word and one
// float for each of bits 0 to 4 set in it (the spline terms), then the value.
void ThreeDsReader::Track(ByteReader in, int kind, KeyframerNode& node) {
    in.U16();
    in.Skip(8);
    const uint32_t count = in.U32();
    const std::size_t valueBytes = kind == 1 ? 16 : (kind == 3 ? 4 : 12);
    if (!in.CheckCount(count, kMax3dsTrackKeys, 6 + valueBytes)) {
        Fail("a keyframer track is longer than its chunk");
        return;
    }
    if (hierarchyPass_ && !keepTrack_) return;
    std::vector<NodeKey>& keys = kind == 0 ? node.position
                                           : (kind == 1 ? node.rotation : (kind == 2 ? node.scale : node.roll));
    for (uint32_t i = 0; i < count; ++i) {
        NodeKey key;
        key.frame = in.U32();
        const uint16_t flags = in.U16();
        for (int bit = 0; bit < 5; ++bit)
            if (flags & (1u << bit)) in.F32();
        if (kind == 3) {
            key.v[1] = in.F32();
        } else if (kind == 1) {
            const float angle = in.F32();
            const float x = in.F32(), y = in.F32(), z = in.F32();
            const D3DXVECTOR3 axis(-x, -z, -y);
            D3DXQUATERNION q;
            D3DXQuaternionRotationAxis(&q, &axis, angle);
            if (!keys.empty()) {
                const NodeKey& last = keys.back();
                const D3DXQUATERNION accumulated(last.v[1], last.v[2], last.v[3], last.v[0]);
                D3DXQuaternionMultiply(&q, &accumulated, &q);
            }
            key.v[0] = q.w;
            key.v[1] = q.x;
            key.v[2] = q.y;
            key.v[3] = q.z;
        } else {
            const float x = in.F32(), y = in.F32(), z = in.F32();
            key.v[1] = x;
            key.v[2] = z;
            key.v[3] = y;
        }
        if (!Check(in)) return;
        keys.push_back(key);
    }
}

// The last key at or before frame t (the first when none is), keys in rising frames.
std::size_t KeyAt(const std::vector<NodeKey>& keys, float t) {
    const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](float f, const NodeKey& k) { return f < float(k.frame); });
    return after == keys.begin() ? 0 : std::size_t(after - keys.begin()) - 1;
}

// A track's value at frame t: held before the first key and after the last, straight between
// keys (rotations along the sphere).
D3DXVECTOR3 VectorAt(const std::vector<NodeKey>& keys, float t, const D3DXVECTOR3& none) {
    if (keys.empty()) return none;
    const std::size_t i = KeyAt(keys, t);
    const NodeKey& a = keys[i];
    const D3DXVECTOR3 va(a.v[1], a.v[2], a.v[3]);
    if (i + 1 >= keys.size() || t <= float(a.frame)) return va;
    const NodeKey& b = keys[i + 1];
    const float s = (t - float(a.frame)) / float(b.frame - a.frame);
    return va + (D3DXVECTOR3(b.v[1], b.v[2], b.v[3]) - va) * s;
}

// The rotation the X converter makes of a written key: the key's conjugate.
D3DXQUATERNION RotationAt(const std::vector<NodeKey>& keys, float t) {
    auto of = [](const NodeKey& k) { return D3DXQUATERNION(-k.v[1], -k.v[2], -k.v[3], k.v[0]); };
    if (keys.empty()) return D3DXQUATERNION(0, 0, 0, 1);
    const std::size_t i = KeyAt(keys, t);
    const NodeKey& a = keys[i];
    if (i + 1 >= keys.size() || t <= float(a.frame)) return of(a);
    const NodeKey& b = keys[i + 1];
    D3DXQUATERNION q, qa = of(a), qb = of(b);
    D3DXQuaternionSlerp(&q, &qa, &qb, (t - float(a.frame)) / float(b.frame - a.frame));
    return q;
}

// The nodes without a mesh between a node and the nearest node above it that holds one, nearest
// first (their links' numbers).
std::vector<int> ThreeDsReader::NonMeshChain(int link) const {
    std::vector<int> chain;
    if (link < 0 || std::size_t(link) >= links_.size()) return chain;
    int parent = links_[std::size_t(link)].parent;
    for (std::size_t steps = 0; parent >= 0 && steps < links_.size(); ++steps) {
        const auto it = linkById_.find(parent);
        if (it == linkById_.end()) break;
        const NodeLink& up = links_[it->second];
        if (up.object >= 0) break;
        chain.push_back(int(it->second));
        parent = up.parent;
    }
    return chain;
}

// A node's matrix within its parent at frame t, in the text's axes (y up). A camera or spot
// light looks from its place at its target (the target node of the same name that follows
// it), its local -z along the view and y up, turned about the view by its roll; other nodes
// without a mesh are placed by their keys.
D3DXMATRIX ThreeDsReader::LocalAt(int link, const KeyframerNode& keys, float t) const {
    const D3DXVECTOR3 position = VectorAt(keys.position, t, D3DXVECTOR3(0, 0, 0));
    D3DXMATRIX m, step;
    const uint16_t kind = link >= 0 ? links_[std::size_t(link)].kind : 0xB002;
    if (kind == 0xB003 || kind == 0xB007) {
        const KeyframerNode* target = nullptr;
        for (std::size_t i = std::size_t(link) + 1; i < links_.size() && !target; ++i)
            if ((links_[i].kind == 0xB004 || links_[i].kind == 0xB006) && links_[i].keys.name == keys.name)
                target = &links_[i].keys;
        D3DXVECTOR3 view = (target ? VectorAt(target->position, t, position) : position) - position, right, up;
        if (D3DXVec3Length(&view) < 1e-6f) view = D3DXVECTOR3(0, 0, 1);
        D3DXVec3Normalize(&view, &view);
        D3DXVECTOR3 world(0, 1, 0);
        if (std::fabs(view.y) > 0.9999f) world = D3DXVECTOR3(0, 0, 1);
        // The text's axes are the file's mirrored, so the file's right-handed products turn.
        D3DXVec3Cross(&right, &world, &view);
        D3DXVec3Normalize(&right, &right);
        D3DXVec3Cross(&up, &view, &right);
        const float roll = D3DXToRadian(VectorAt(keys.roll, t, D3DXVECTOR3(0, 0, 0)).x);
        const D3DXVECTOR3 x = right * std::cos(roll) - up * std::sin(roll);
        const D3DXVECTOR3 y = right * std::sin(roll) + up * std::cos(roll);
        m = model::IdentityMatrix();
        const D3DXVECTOR3 rows[4] = {x, -view, y, position};
        for (int r = 0; r < 4; ++r) {
            m.m[r][0] = rows[r].x;
            m.m[r][1] = rows[r].y;
            m.m[r][2] = rows[r].z;
        }
        return m;
    }
    const D3DXVECTOR3 scale = VectorAt(keys.scale, t, D3DXVECTOR3(1, 1, 1));
    const D3DXQUATERNION rotation = RotationAt(keys.rotation, t);
    D3DXMatrixScaling(&m, scale.x, scale.y, scale.z);
    m *= *D3DXMatrixRotationQuaternion(&step, &rotation);
    m *= *D3DXMatrixTranslation(&step, position.x, position.y, position.z);
    return m;
}

// A node under nodes without a mesh: its keys and theirs made into one matrix track, at every
// frame of their span (at their keys alone when the span is longer than that is worth), so
// the frame moves as it would under them.
void ThreeDsReader::WriteComposedKeys(const KeyframerNode& node, const std::vector<int>& chain) {
    std::set<uint32_t> times;
    auto add = [&](const std::vector<NodeKey>& keys) {
        for (const NodeKey& k : keys) times.insert(k.frame);
    };
    add(node.position);
    add(node.rotation);
    add(node.scale);
    for (int link : chain) {
        const NodeLink& up = links_[std::size_t(link)];
        add(up.keys.position);
        add(up.keys.rotation);
        add(up.keys.scale);
        add(up.keys.roll);
        for (std::size_t i = std::size_t(link) + 1; i < links_.size(); ++i)
            if ((links_[i].kind == 0xB004 || links_[i].kind == 0xB006) && links_[i].keys.name == up.keys.name) {
                add(links_[i].keys.position);
                break;
            }
    }
    if (times.empty()) times.insert(0);
    if (*times.rbegin() - *times.begin() <= kMax3dsComposedSpan)
        for (uint32_t t = *times.begin(); t < *times.rbegin(); ++t) times.insert(t);
    composedWork_ += times.size() * (chain.size() + 1);
    if (composedWork_ > kMax3dsComposedWork) {
        Fail("its nodes under cameras, lights and dummies are more than can be converted");
        return;
    }
    out_.Raw("AnimationKey {\n4;\n");
    out_.Int(long(times.size()));
    out_.Raw(";\n");
    std::size_t written = 0;
    for (uint32_t t : times) {
        D3DXMATRIX m = LocalAt(-1, node, float(t));
        for (int link : chain) m *= LocalAt(link, links_[std::size_t(link)].keys, float(t));
        out_.Int(long(t));
        out_.Raw("; 16; ");
        for (int i = 0; i < 16; ++i) {
            out_.Float(m.m[i / 4][i % 4]);
            out_.Raw(i < 15 ? ", " : ";;");
        }
        out_.Raw(++written < times.size() ? ",\n" : ";\n");
    }
    out_.Raw("}\n");
}

void ThreeDsReader::WriteAnimationSet() {
    if (nodes_.empty()) return;
    auto line = [this](const char* format, auto... values) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, format, values...);
        out_.Raw(buffer);
        out_.Raw("\n");
    };
    auto keysBlock = [&](const std::vector<NodeKey>& keys, int type, int values) {
        line("AnimationKey {");
        line("%d;", type);
        line("%d;", int(keys.size()));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const NodeKey& k = keys[i];
            const char* end = i + 1 < keys.size() ? "," : ";";
            if (values == 4)
                line("%d; %d; %5.6f, %5.6f, %5.6f, %5.6f;;%s", int(k.frame), 4, k.v[0], k.v[1], k.v[2], k.v[3], end);
            else line("%d; %d; %5.6f, %5.6f, %5.6f;;%s", int(k.frame), 3, k.v[1], k.v[2], k.v[3], end);
        }
        line("}");
    };
    line("AnimationSet x3ds_animset_0 {");
    int k = 0;
    for (const KeyframerNode& node : nodes_) {
        if (SameNoCase(node.name, kDummyName)) continue;
        // A node of an object that made no frame (a light, a camera) has nothing to refer to.
        const std::string frame = XSafeName(node.name);
        if (!frames_.count(frame)) continue;
        line("Animation x3ds_anim_%d {", k++);
        line("{%s}", frame.c_str());
        const std::vector<int> chain = NonMeshChain(node.link);
        if (!chain.empty()) {
            WriteComposedKeys(node, chain);
            if (!ok_) return;
            line("}");
            continue;
        }
        if (!node.rotation.empty()) keysBlock(node.rotation, 0, 4);
        const bool unitScale = node.scale.size() == 1 && node.scale[0].v[1] == 1.0f && node.scale[0].v[2] == 1.0f &&
                               node.scale[0].v[3] == 1.0f;
        if (!node.scale.empty() && !unitScale) keysBlock(node.scale, 1, 3);
        if (!node.position.empty()) keysBlock(node.position, 2, 3);
        line("}");
    }
    line("}");
}

// A folder of this conversion's own for the text, removed with it.
class PrivateTextFile {
public:
    PrivateTextFile() {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/vantor-3ds-XXXXXX";
        if (mkdtemp(pattern.data())) folder_ = pattern;
    }
    ~PrivateTextFile() {
        if (folder_.empty()) return;
        std::remove(Path().c_str());
        rmdir(folder_.c_str());
    }
    bool Ok() const { return !folder_.empty(); }
    std::string Path() const { return folder_ + "/vxotemp.x"; }

private:
    std::string folder_;
};

// The text written to the file and read back from it through one descriptor.
bool WriteAndReadBack(const std::string& path, std::string_view text, std::vector<uint8_t>& bytes) {
    std::remove(path.c_str());
    const int fd = vantor::platform::OpenRegularDescriptor(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && vantor::platform::ReadWholeDescriptor(fd, kMax3dsTextChars, bytes);
    return ::close(fd) == 0 && ok;
}

}  // namespace tds
}  // namespace

void Set3DSTrace(FILE* stream) { tds::TraceStream() = stream; }

bool Convert3DSToXText(const uint8_t* data, std::size_t size, std::string& text) {
    text.clear();
    if (!data) return false;
    tds::ThreeDsReader reader;
    std::string_view made;
    if (!reader.Run(data, size, made)) return false;
    text.assign(made);
    return true;
}

void Free3DS() { FreeX(); }

namespace {

template <typename Out>
bool Convert(const uint8_t* data, std::size_t size, Out& out) {
    Free3DS();
    ClearRefusal();
    std::string_view text;
    if (!data || !tds::ThreeDsReader().Run(data, size, text)) return false;
    tds::PrivateTextFile file;
    std::vector<uint8_t> bytes;
    if (!file.Ok() || !tds::WriteAndReadBack(file.Path(), text, bytes)) {
        Refuse("its X text could not be written to and read from a temporary file");
        return false;
    }
    return ConvertXBytes(bytes.data(), bytes.size(), out);
}

}  // namespace

bool Convert3DSBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    block.clear();
    return Convert(data, size, block);
}

bool Convert3DSBytes(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object) {
    return Convert(data, size, object);
}

bool Convert3DS(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    block.clear();
    if (!GetD3DDevice()) return false;
    return Convert3DSBytes(data, size, block);
}

bool Convert3DS(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object) {
    if (!GetD3DDevice()) return false;
    return Convert3DSBytes(data, size, object);
}

}  // namespace vantor::objects::formats
