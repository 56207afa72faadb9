// Loading an effect, binding its parameters by the semantic table and setting them for a mesh.
#include "objects/effects/special_effect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

#include "objects/effects/effect_layouts.h"
#include "objects/formats/mesh_textures.h"
#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/model/mesh_data.h"
#include "platform/base/regular_file.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"

namespace vantor::objects::effects {

using vantor::platform::ComRef;

namespace {

// Loads an effect file, ties its parameters to a fixed set of values and feeds those values from
// the device and the mesh at draw time. Load tries several places for the file, then
// ReadAnnotations binds parameters through the semantic table and notes which textures and vertex
// elements the shaders want. PrepareMesh uses those notes to convert a mesh. BeginEffect sets the
// mesh's textures and calls UpdateParameters, which fills the bound slots. Device, data folder,
// clock and last error text are shared by all effects, and the device must be set before Load.
struct SemanticName {
    const char* name;
    Semantic slot;
};

// Names on one row share a slot; "xfile" is accepted and binds nothing.
const SemanticName kSemantics[] = {
    {"world", kWorld},
    {"view", kView},
    {"projection", kProjection},
    {"worldview", kWorldView},
    {"viewprojection", kViewProjection},
    {"worldviewprojection", kWorldViewProjection},
    {"worldit", kWorldInverse},
    {"WorldInverse", kWorldInverse},
    {"viewit", kViewInverse},
    {"ViewInverse", kViewInverse},
    {"worldviewit", kWorldViewInverse},
    {"WorldViewInverse", kWorldViewInverse},
    {"WorldTranspose", kWorldTranspose},
    {"ViewTranspose", kViewTranspose},
    {"ProjectionTranspose", kProjectionTranspose},
    {"ViewProjectionTranspose", kViewProjectionTranspose},
    {"WorldViewProjectionTranspose", kWorldViewProjectionTranspose},
    {"WorldInverseTranspose", kWorldInverseTranspose},
    {"ViewInverseTranspose", kViewInverseTranspose},
    {"UIDirectional", kLightDirection},
    {"directionalight", kLightDirection},
    {"UIDirectionalInv", kLightDirectionInverse},
    {"UIPosition", kLightPosition},
    {"pointlight", kLightPosition},
    {"spotlight", kLightPosition},
    {"cameraposition", kCameraPosition},
    {"eyeposition", kCameraPosition},
    {"alphaoverride", kAlphaOverride},
    {"time", kTime},
    {"sintime", kSinTime},
    {"meshradius", kMeshRadius},
    {"bonematrixpalette", kBonePalette},
};

// Compares without regard to case and needs both words to end together: "world" against
// "worldview" stops at the end of the first, finds 'v' in the other and gives false. Neither
// pointer may be null.
bool Same(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Returns the pointer by reference, so that the setter and the readers share one static.
IDirect3DDevice9*& Device() {
    static IDirect3DDevice9* device = nullptr;
    return device;
}

// A steady clock does not jump when the system time is changed. The count is cut to an unsigned,
// which with 32 bits wraps after about 49.7 days.
unsigned SystemMilliseconds() {
    using namespace std::chrono;
    return unsigned(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The start folder is worked out on first use, even when that first use is SetEffectDataFolder,
// which then replaces it.
std::string& DataFolder() {
    static std::string folder = StartEffectDataFolder();
    return folder;
}

// Case-blind search of the text for the word from the position; npos when absent.
size_t FindNoCase(const std::string& text, const char* word, size_t from) {
    const size_t n = std::strlen(word);
    // Testing i + n against the size, and not i against size - n, avoids wrapping below zero when
    // the word is longer than the text.
    for (size_t i = from; i + n <= text.size(); ++i)
        if (Same(text.substr(i, n).c_str(), word)) return i;
    return std::string::npos;
}

// A reference to the function pointer, so that SetEffectClock can replace the clock and
// UpdateParameters calls the current one.
unsigned (*&Clock())() {
    static unsigned (*clock)() = SystemMilliseconds;
    return clock;
}

// The current folder, put back when the guard goes.
class FolderGuard {
public:
    FolderGuard() {
        char buffer[1024] = {};
        // If the folder cannot be read saved_ stays empty, and the destructor then changes
        // nothing.
        if (GetCurrentDirectoryA(sizeof buffer, buffer)) saved_ = buffer;
    }
    ~FolderGuard() {
        if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
    }

private:
    std::string saved_;
};

}  // namespace

// Holds the messages of the latest failed load that had some. A load that succeeds does not clear
// it.
std::string& LastEffectErrors() {
    static std::string text;
    return text;
}

// Treats "\r\n", "\r" and "\n" each as one break and keeps blank lines: "a\r\n\r\nb" gives "a", ""
// and "b". A break at the very end adds no empty line.
std::vector<std::string> EffectErrorLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

void SetEffectDevice(IDirect3DDevice9* device) { Device() = device; }
IDirect3DDevice9* EffectDevice() { return Device(); }
// Null brings the system clock back, so the pointer UpdateParameters calls is not null.
void SetEffectClock(unsigned (*milliseconds)()) { Clock() = milliseconds ? milliseconds : SystemMilliseconds; }

SpecialEffect::SpecialEffect() = default;

// The mesh read from the effect's XFile belongs to the effect; meshes that use it get a copy
// through CopyEffectMesh.
SpecialEffect::~SpecialEffect() {
    delete xFileMesh;
    xFileMesh = nullptr;
}

// Takes an untyped pointer because the model code is given it as a plain release callback. The
// effect is deleted once the count reaches zero or below, and null is ignored.
void SpecialEffect::ReleaseReference(void* effect) {
    auto* e = static_cast<SpecialEffect*>(effect);
    if (e && --e->references_ <= 0) delete e;
}

// Prefers the effects folder beside the executable, else a private temporary folder. Either comes
// back with a closing slash, since Load joins file names straight onto it; empty means there is
// none.
std::string StartEffectDataFolder() {
    char executable[4096] = {};
    const std::string path(executable, GetModuleFileNameA(nullptr, executable, sizeof executable));
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        const std::string beside = path.substr(0, slash + 1) + kEffectFolderName;
        if (vantor::platform::DirectoryExists(beside.c_str())) return beside + "/";
    }
    const std::string temporary = vantor::platform::PrivateTemporaryFolder("vtrdata");
    return temporary.empty() ? temporary : temporary + "/";
}

std::string EffectDataFolder() { return DataFolder(); }
void SetEffectDataFolder(const std::string& folder) { DataFolder() = folder; }

// Writes a copy of an effect source with two changes: input declarations are added after a vertex
// shader version when the text has none, and "target[" lines are commented out from that word on.
// Returns true only if the whole copy was written.
bool PatchShaderSource(const std::string& source, const std::string& patched) {
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(source.c_str()), kMaxPatchedSourceBytes, bytes))
        return false;
    const std::string text(bytes.begin(), bytes.end());
    // Judged once for the whole text: a single declaration anywhere means no shader in it gets the
    // added ones.
    const bool declared = FindNoCase(text, "dcl_", 0) != std::string::npos;
    const bool targets = FindNoCase(text, "target[", 0) != std::string::npos;
    std::string out;
    out.reserve(text.size() + 256);
    for (size_t i = 0; i < text.size();) {
        // FindNoCase gives the next match at or after i, so comparing with i asks whether the word
        // starts right here.
        if (!declared && FindNoCase(text, "vs.", i) == i) {
            // The version's six characters, or what remains of the text.
            const size_t n = std::min<size_t>(6, text.size() - i);
            out.append(text, i, n);
            // For example "vs.1.1" becomes "vs.1.1 dcl_position v0 dcl_normal v3 dcl_color v6
            // dcl_texcoord v7", and copying goes on after the version.
            out += " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
            i += n;
        } else if (targets && FindNoCase(text, "target[", i) == i) {
            // The two slashes take the place of the word's first two letters: "target[0]" becomes
            // "//rget[0]". What remains no longer matches, so it is copied as it stands.
            out += "//";
            i += 2;
        } else {
            out += text[i++];
        }
    }
    // A file already there is never overwritten.
    const int fd = vantor::platform::OpenRegularDescriptor(vantor::platform::ResolvePathForCreate(patched.c_str()),
                                                           O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, and the partial copy is then removed.
    const bool written = ::write(fd, out.data(), out.size()) == ssize_t(out.size());
    ::close(fd);
    if (!written) std::remove(vantor::platform::ResolvePath(patched.c_str()).c_str());
    return written;
}

// Tries the file in its own folder, then in the effects folder, then under the media folder, and
// last as a patched copy. The first that compiles is kept; then its parameters are read and a
// technique is chosen. On failure no effect is held, though fileName keeps the path asked for.
bool SpecialEffect::Load(const std::string& path, bool loadXFile, bool loadTextures) {
    effect_.Reset();
    fileName = path;
    if (!Device()) return false;
    const size_t slash = path.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    // Puts the caller's folder back on each return. Until then the effect's folder stays current,
    // because ReadAnnotations opens texture and mesh files by the names written in the effect.
    FolderGuard guard;
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    // The messages of the first attempt that compiled something are the ones kept: later
    // attempts only look elsewhere for the same file.
    std::string messages;
    auto attempt = [&](const std::string& name) {
        // A missing file is passed over without a message, so that it cannot hide the compiler
        // errors of a file that was found.
        if (!vantor::platform::FileExists(name.c_str())) return false;
        ComRef<ID3DXBuffer> errors;
        if (SUCCEEDED(D3DXCreateEffectFromFileA(Device(), name.c_str(), nullptr, nullptr, 0, nullptr, effect_.Put(),
                                                errors.Put())))
            return true;
        effect_.Reset();
        // The length is bounded by the buffer's size in case the text has no closing zero.
        if (errors && messages.empty())
            messages.assign(static_cast<const char*>(errors->GetBufferPointer()),
                            strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
        return false;
    };
    bool loaded = attempt(file);
    const std::string data = DataFolder();
    if (!loaded && !data.empty()) {
        std::string effects = data;
        // Eight is the length of "plugins/". A data folder of "/a/plugins/" is cut at 3 and
        // becomes "/a/effects/", with the same kind of slash at the end.
        const size_t tail = effects.size() >= 8 ? effects.size() - 8 : 0;
        if (effects.size() >= 8 &&
            (Same(effects.c_str() + tail, "plugins\\") || Same(effects.c_str() + tail, "plugins/")))
            effects = effects.substr(0, tail) + "effects" + effects.back();
        loaded = attempt(effects + file);
    }
    if (!loaded && !data.empty()) {
        loaded = attempt(data + "media/" + path);
        // The file was found elsewhere, so its textures are looked for beside it there.
        if (loaded) SetCurrentDirectoryA((data + "media/" + folder).c_str());
    }
    if (!loaded && !data.empty()) {
        // A name of this load's own, so that a copy left behind never blocks a later load.
        static unsigned serial = 0;
        const std::string patched = data + "_modified_fx_" + std::to_string(::getpid()) + "_" +
                                    std::to_string(++serial) + ".fx";
        if (PatchShaderSource(file, patched)) {
            loaded = attempt(patched);
            // The effect is compiled by now, or has failed, so the copy is no longer needed in
            // either case.
            std::remove(vantor::platform::ResolvePath(patched.c_str()).c_str());
        }
    }
    if (!loaded) {
        if (!messages.empty()) LastEffectErrors() = messages;
        return false;
    }
    // Comes before the technique is chosen, while the effect's folder is still current.
    if (!ReadAnnotations(loadXFile, loadTextures)) {
        effect_.Reset();
        return false;
    }
    D3DXHANDLE technique = nullptr;
    // A null start asks for the first technique that is valid on this device; an effect without
    // one cannot be drawn and is given up.
    if (effect_->FindNextValidTechnique(nullptr, &technique) != D3D_OK || !technique) {
        effect_.Reset();
        return false;
    }
    effect_->SetTechnique(technique);
    return true;
}

// Does nothing unless the effect was loaded with its XFile mesh. Callers run it before
// PrepareMesh, because it replaces the geometry whose layout PrepareMesh converts.
bool SpecialEffect::CopyEffectMesh(model::MeshRecord* mesh) {
    if (xFileMesh && mesh) model::CloneMeshGeometry(mesh, xFileMesh);
    return true;
}

// Normals are asked for by generateNormals, not by what the shaders read; the other elements
// follow the flags ReadAnnotations set. An effect with keepMeshLayout leaves the mesh alone.
void SpecialEffect::PrepareMesh(model::MeshRecord* mesh) {
    if (!mesh || keepMeshLayout) return;
    ConvertMeshForEffect(mesh, generateNormals != 0, usesTangents, usesBinormals, usesColour, usesBonePalette);
    // The backup must match the new layout, so the old one is dropped and another made from the
    // converted vertices.
    mesh->vertexBackup.clear();
    model::BackupMeshVertices(mesh);
}

// Three uses in one. With clear it empties the first slot holding the handle; with a name and a
// handle it binds them; with a name and a null handle it tells whether the slot is bound. False
// means the name is unknown or nothing was found.
bool SpecialEffect::BindParameters(const char* name, D3DXHANDLE parameter, bool clear) {
    if (clear) {
        for (D3DXHANDLE& h : handles_)
            if (parameter && h == parameter) {
                h = nullptr;
                return true;
            }
        return name && Same(name, "xfile");
    }
    if (!name) return false;
    for (const SemanticName& s : kSemantics)
        if (Same(name, s.name)) {
            if (!parameter) return handles_[size_t(s.slot)] != nullptr;
            // A later parameter of the same meaning takes the slot from an earlier one, so one
            // handle per slot receives the value.
            handles_[size_t(s.slot)] = parameter;
            return true;
        }
    return Same(name, "xfile");
}

// Goes once over the parameters, binding them and sorting out textures, then over the shaders of
// each pass to learn their inputs. Counts and flags are reset first, so that a second load starts
// afresh.
bool SpecialEffect::ReadAnnotations(bool loadXFile, bool loadTextures) {
    if (!effect_) return false;
    textureParameterCount = 0;
    textureParameterTotal = 0;
    failedTextureMask = 0;
    D3DXEFFECT_DESC desc{};
    effect_->GetDesc(&desc);
    int textureIndex = 0;
    for (UINT i = 0; i < desc.Parameters; ++i) {
        D3DXHANDLE p = effect_->GetParameter(nullptr, i);
        D3DXPARAMETER_DESC pd{};
        if (!p || FAILED(effect_->GetParameterDesc(p, &pd))) continue;
        // An annotation that is absent or not a string gives an empty text, which lets the lookups
        // below fall through from one name to the next.
        auto text = [&](const char* annotation) -> std::string {
            LPCSTR s = nullptr;
            D3DXHANDLE a = effect_->GetAnnotationByName(p, annotation);
            return a && SUCCEEDED(effect_->GetString(a, &s)) && s ? s : "";
        };
        // For these three the annotation's name is the meaning, and its value is not read.
        for (const char* light : {"UIDirectional", "UIDirectionalInv", "UIPosition"})
            if (effect_->GetAnnotationByName(p, light)) BindParameterByName(light, p);
        std::string object = text("Object");
        if (object.empty()) object = text("UIObject");
        if (!object.empty()) BindParameterByName(object.c_str(), p);
        // The class test admits scalars, vectors and matrices; objects such as textures and
        // strings come after them in the enumeration.
        if (pd.Semantic && pd.Class <= D3DXPC_MATRIX_COLUMNS) BindParameterByName(pd.Semantic, p);
        std::string resource = text("resourcename");
        if (resource.empty()) resource = text("name");
        if (resource.empty()) resource = text("file");
        // A parameter without a resource name is not treated as a texture and takes no place in
        // the counts below.
        if (resource.empty()) continue;
        if (loadTextures) {
            std::string type = text("resourcetype");
            if (type.empty()) type = text("type");
            if (type.empty()) type = text("texturetype");
            auto integer = [&](const char* annotation) {
                // A missing size stays -1, which as an unsigned number equals D3DX_DEFAULT, so
                // D3DX chooses the size itself.
                INT v = -1;
                D3DXHANDLE a = effect_->GetAnnotationByName(p, annotation);
                return a && SUCCEEDED(effect_->GetInt(a, &v)) ? v : -1;
            };
            ComRef<IDirect3DBaseTexture9> texture;
            const vantor::core::ImageLinks& images = vantor::core::GetImageLinks();
            if (type.empty() || Same(type.c_str(), "2d")) {
                // Goes through the image library when one is linked; otherwise image stays 0 and
                // the texture counts as failed.
                int image = images.getImageTexture
                                ? vantor::objects::formats::FindTextureFile(images, resource.c_str(), "", 1)
                                : 0;
                if (image > 0) texture = ComRef<IDirect3DBaseTexture9>::Share(images.getImageTexture(image));
            } else if (Same(type.c_str(), "volume")) {
                ComRef<IDirect3DVolumeTexture9> volume;
                if (SUCCEEDED(D3DXCreateVolumeTextureFromFileExA(Device(), resource.c_str(), UINT(integer("width")),
                                                                 UINT(integer("height")), UINT(integer("depth")), 1, 0,
                                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                                 D3DX_DEFAULT, 0, nullptr, nullptr, volume.Put())))
                    texture = ComRef<IDirect3DBaseTexture9>::Share(volume.Get());
            } else if (Same(type.c_str(), "cube")) {
                ComRef<IDirect3DCubeTexture9> cube;
                if (SUCCEEDED(D3DXCreateCubeTextureFromFileExA(Device(), resource.c_str(), UINT(integer("width")), 0, 0,
                                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                               D3DX_DEFAULT, 0, nullptr, nullptr, cube.Put())))
                    texture = ComRef<IDirect3DBaseTexture9>::Share(cube.Get());
            }
            if (!texture || FAILED(effect_->SetTexture(p, texture.Get()))) {
                // Bits past the mask's are not kept.
                if (textureIndex < kFailedTextureBits) failedTextureMask |= 1u << textureIndex;
            }
            ++textureIndex;
        } else {
            // The total goes on counting past the eight that are stored, so that callers can
            // refuse the effect: ten parameters give a total of 10 and a count of 8.
            ++textureParameterTotal;
            if (textureParameterCount < kMaxTextureParameters)
                textureParameters[size_t(textureParameterCount++)] = int(i);
        }
    }
    if (loadXFile) {
        LPCSTR x = nullptr;
        if (effect_->GetParameterByName(nullptr, "XFile") && SUCCEEDED(effect_->GetString("XFile", &x)) && x) {
            xFileName = x;
            // The effect owns this mesh, so one from an earlier load is deleted before its pointer
            // is reused.
            delete xFileMesh;
            xFileMesh = nullptr;
            vantor::objects::geometry::LoadXMesh(x, &xFileMesh);
        }
    }
    usesBonePalette = Bound(kBonePalette) != nullptr;
    usesNormals = usesColour = usesTangents = usesBinormals = false;
    // Looks at each technique and not just the chosen one, so the mesh gains what any pass could
    // read. Passes without a vertex shader add nothing.
    for (UINT t = 0; t < desc.Techniques; ++t) {
        D3DXHANDLE technique = effect_->GetTechnique(t);
        D3DXTECHNIQUE_DESC td{};
        effect_->GetTechniqueDesc(technique, &td);
        for (UINT k = 0; k < td.Passes; ++k) {
            D3DXPASS_DESC pass{};
            if (FAILED(effect_->GetPassDesc(effect_->GetPass(technique, k), &pass)) || !pass.pVertexShaderFunction)
                continue;
            D3DXSEMANTIC semantics[64];
            UINT count = 0;
            // The first call, with a null array, only reports the count; a shader with more inputs
            // than the array holds is skipped before the second call fills it.
            if (FAILED(D3DXGetShaderInputSemantics(pass.pVertexShaderFunction, nullptr, &count)) || count > 64)
                continue;
            D3DXGetShaderInputSemantics(pass.pVertexShaderFunction, semantics, &count);
            for (UINT s = 0; s < count; ++s) {
                usesNormals |= semantics[s].Usage == D3DDECLUSAGE_NORMAL;
                usesColour |= semantics[s].Usage == D3DDECLUSAGE_COLOR;
                usesTangents |= semantics[s].Usage == D3DDECLUSAGE_TANGENT;
                usesBinormals |= semantics[s].Usage == D3DDECLUSAGE_BINORMAL;
            }
        }
    }
    return true;
}

// Computes the matrices, light and camera values from the device's present state and sets the
// bound parameters. World, view and projection must therefore be on the device before the effect
// begins.
void SpecialEffect::UpdateParameters(const model::MeshRecord* mesh) {
    IDirect3DDevice9* d = Device();
    if (!effect_ || !d) return;
    D3DXMATRIX m[kSemanticCount];
    // Identity is the value left where a matrix is not read or not computed, such as an inverse
    // that nothing bound needs.
    for (D3DXMATRIX& x : m) D3DXMatrixIdentity(&x);
    d->GetTransform(D3DTS_WORLD, &m[kWorld]);
    d->GetTransform(D3DTS_VIEW, &m[kView]);
    d->GetTransform(D3DTS_PROJECTION, &m[kProjection]);
    // Direct3D multiplies row vectors from the left, so world comes first, then view, then
    // projection.
    D3DXMatrixMultiply(&m[kWorldView], &m[kWorld], &m[kView]);
    D3DXMatrixMultiply(&m[kViewProjection], &m[kView], &m[kProjection]);
    D3DXMatrixMultiply(&m[kWorldViewProjection], &m[kWorldView], &m[kProjection]);
    // Inverses only where a bound value reads them.
    if (Bound(kWorldInverse) || Bound(kWorldInverseTranspose) || Bound(kLightDirectionInverse))
        D3DXMatrixInverse(&m[kWorldInverse], nullptr, &m[kWorld]);
    if (Bound(kViewInverse) || Bound(kViewInverseTranspose) || Bound(kCameraPosition))
        D3DXMatrixInverse(&m[kViewInverse], nullptr, &m[kView]);
    if (Bound(kWorldViewInverse)) D3DXMatrixInverse(&m[kWorldViewInverse], nullptr, &m[kWorldView]);

    D3DLIGHT9 light{};
    // These stand when the device has no light 0: a light shining along positive z, placed at the
    // origin.
    D3DXVECTOR4 direction(0, 0, 1, 0), position(0, 0, 0, 1);
    if (SUCCEEDED(d->GetLight(0, &light))) {
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            direction = D3DXVECTOR4(light.Direction.x, light.Direction.y, light.Direction.z, 0);
            // A directional light has no place, so one is set 1000 units back against its
            // direction: (0, -1, 0) gives (0, 1000, 0).
            position = D3DXVECTOR4(-1000 * light.Direction.x, -1000 * light.Direction.y, -1000 * light.Direction.z, 1);
        } else {
            // For other lights the direction runs from the light to the mesh's origin, held in the
            // world matrix's fourth row. A light at the origin and a mesh at (10, 0, 0) give (10,
            // 0, 0), later normalised to (1, 0, 0).
            direction = D3DXVECTOR4(m[kWorld]._41 - light.Position.x, m[kWorld]._42 - light.Position.y,
                                    m[kWorld]._43 - light.Position.z, 1);
            position = D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 1);
        }
    }
    D3DXVECTOR4 objectDirection;
    // Must come before the transposes below, as it needs the inverse in its plain form. When no
    // bound value needs that inverse the matrix is identity, and the result is not sent.
    D3DXVec4Transform(&objectDirection, &direction, &m[kWorldInverse]);
    auto normalise3 = [](D3DXVECTOR4& v) {
        float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero vector is left as it is, since dividing by its length would give no numbers.
        if (length > 0) v.x /= length, v.y /= length, v.z /= length;
    };
    normalise3(objectDirection);
    normalise3(direction);
    // The fourth row of the inverse view matrix is the eye's place in the world. It is read before
    // the transposes, which would move it into the fourth column.
    const D3DXVECTOR4 camera(m[kViewInverse]._41, m[kViewInverse]._42, m[kViewInverse]._43, 1);

    // Walks the slots by number, so it relies on the order of the Semantic values from kWorld to
    // kWorldViewInverse.
    if (transpose)
        for (int i = kWorld; i <= kWorldViewInverse; ++i) D3DXMatrixTranspose(&m[i], &m[i]);
    D3DXMatrixTranspose(&m[kWorldTranspose], &m[kWorld]);
    D3DXMatrixTranspose(&m[kViewTranspose], &m[kView]);
    D3DXMatrixTranspose(&m[kProjectionTranspose], &m[kProjection]);
    D3DXMatrixTranspose(&m[kViewProjectionTranspose], &m[kViewProjection]);
    D3DXMatrixTranspose(&m[kWorldViewProjectionTranspose], &m[kWorldViewProjection]);
    D3DXMatrixTranspose(&m[kWorldInverseTranspose], &m[kWorldInverse]);
    D3DXMatrixTranspose(&m[kViewInverseTranspose], &m[kViewInverse]);

    // Also depends on the enumeration: the matrix slots must lie together, from kWorld to
    // kViewInverseTranspose, with the same numbers as the array.
    for (int i = kWorld; i <= kViewInverseTranspose; ++i)
        if (Bound(Semantic(i))) effect_->SetMatrix(Bound(Semantic(i)), &m[i]);
    if (Bound(kLightDirection)) effect_->SetVector(Bound(kLightDirection), &direction);
    if (Bound(kLightDirectionInverse)) effect_->SetVector(Bound(kLightDirectionInverse), &objectDirection);
    if (Bound(kLightPosition)) effect_->SetVector(Bound(kLightPosition), &position);
    if (Bound(kCameraPosition)) effect_->SetVector(Bound(kCameraPosition), &camera);
    // Without an alpha factor on the mesh the parameter keeps its value. The factor's top byte is
    // scaled to the range 0 to 1: 0x80 gives 128 / 255, about 0.5.
    if (Bound(kAlphaOverride) && mesh && mesh->alphaFactorOn)
        effect_->SetFloat(Bound(kAlphaOverride), float((mesh->alphaFactor >> 24) & 0xFF) / 255.f);
    // The shader gets seconds: 2500 milliseconds become 2.5.
    if (Bound(kTime)) effect_->SetFloat(Bound(kTime), float(Clock()()) / 1000.f);
    if (Bound(kSinTime)) effect_->SetFloat(Bound(kSinTime), std::sin(float(Clock()()) / 1000.f));
    if (Bound(kBonePalette) && mesh && mesh->boneCount > 0) {
        // At most what the palette, the mesh and the parameter hold.
        D3DXPARAMETER_DESC pd{};
        effect_->GetParameterDesc(Bound(kBonePalette), &pd);
        // A parameter that is no array reports 0 elements and is counted as one matrix. With 60
        // bones and matrices and an array of 50, the first 50 are sent.
        size_t count = std::min<size_t>({size_t(mesh->boneCount), size_t(kMaxBonePalette), mesh->bones.size(),
                                         mesh->boneMatrices.size(), size_t(std::max(1u, pd.Elements))});
        std::vector<D3DXMATRIX> palette(count);
        for (size_t i = 0; i < count; ++i) {
            D3DXMATRIX frame;
            // A bone without a frame matrix keeps identity, so its offset alone goes into the
            // palette.
            D3DXMatrixIdentity(&frame);
            if (mesh->boneMatrices[i]) frame = *mesh->boneMatrices[i];
            // The offset comes first: it takes a vertex into the bone's space, and the frame then
            // carries it to where the bone is now.
            D3DXMatrixMultiply(&palette[i], &mesh->bones[i].offset, &frame);
        }
        effect_->SetMatrixArray(Bound(kBonePalette), palette.data(), UINT(count));
    }
}

// Returns the number of passes, or 0 when there is no effect or it cannot begin, in which case
// there is nothing to draw.
UINT SpecialEffect::BeginEffect(const model::MeshRecord* mesh) {
    if (!effect_) return 0;
    if (mesh)
        for (int i = 0; i < textureParameterCount && i < int(mesh->textures.size()); ++i) {
            const model::TextureSlot& slot = mesh->textures[size_t(i)];
            effect_->SetTexture(effect_->GetParameter(nullptr, UINT(textureParameters[size_t(i)])),
                                slot.extraTexture ? slot.extraTexture.Get() : slot.texture);
        }
    UINT passes = 0;
    if (FAILED(effect_->Begin(&passes, 0))) return 0;
    // Done before the first BeginPass, which applies the values to the device, so no separate
    // commit is needed.
    UpdateParameters(mesh);
    return passes;
}

// Closes what BeginEffect opened, after the last pass has ended.
void SpecialEffect::EndEffect() {
    if (effect_) effect_->End();
}

}  // namespace vantor::objects::effects
