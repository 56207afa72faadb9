// A compiled D3DX effect as meshes use it: loaded from a file, its parameters bound to the
// engine's matrices, light, camera, time and bones by their semantics (or light annotations),
// its texture parameters counted, and its passes begun for a mesh.
//
// What a caller must know: a failed Load leaves no effect (Compiled() false) and keeps the
// compiler's messages in LastEffectErrors(). Names of the semantic table compare without case;
// when several parameters claim one slot, the last wins.
#pragma once

#include <array>
#include <string>

#include "objects/effects/effects_limits.h"
#include "objects/model/records.h"
#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/win32/com.h"

namespace vantor::objects::effects {

// The slots of the semantic table, in table order.
enum Semantic : int {
    kWorld,
    kView,
    kProjection,
    kWorldView,
    kViewProjection,
    kWorldViewProjection,
    kWorldInverse,
    kViewInverse,
    kWorldViewInverse,
    kWorldTranspose,
    kViewTranspose,
    kProjectionTranspose,
    kViewProjectionTranspose,
    kWorldViewProjectionTranspose,
    kWorldInverseTranspose,
    kViewInverseTranspose,
    kLightDirection,
    kLightDirectionInverse,
    kLightPosition,
    kCameraPosition,
    kAlphaOverride,
    kTime,
    kSinTime,
    kMeshRadius,
    kBonePalette,
    kSemanticCount
};

class SpecialEffect {
public:
    SpecialEffect();
    virtual ~SpecialEffect();

    // Compiles the file, trying in turn: its own folder (when the path names one), the data
    // folder's "effects" folder, the data folder's "media" folder with the whole path, and a
    // copy with the vertex declarations an old shader lacks. The current folder is put back on
    // every path. Then reads its annotations and makes its first valid technique current.
    bool Load(const std::string& path, bool loadXFile, bool loadTextures);
    bool Compiled() const { return bool(effect_); }
    ID3DXEffect* Effect() const { return effect_.Get(); }

    // Clear: the slot holding the parameter is emptied (true when one held it, or for
    // "xfile"). Otherwise the name's slot takes the parameter (true when the name is in the
    // table); with no parameter, whether the name's slot is bound.
    bool BindParameters(const char* name, D3DXHANDLE parameter, bool clear);
    bool BindParameterByName(const char* name, D3DXHANDLE parameter) { return BindParameters(name, parameter, false); }
    D3DXHANDLE Bound(Semantic slot) const { return handles_[size_t(slot)]; }

    // The semantic table's values for the mesh, from the device's transforms, light 0 and the
    // clock, set on the bound parameters.
    void UpdateParameters(const model::MeshRecord* mesh);
    // The mesh's textures on the texture parameters, the effect begun; its pass count.
    UINT BeginEffect(const model::MeshRecord* mesh);
    void EndEffect();

    // With an X file read, its geometry replaces the mesh's; always true.
    virtual bool CopyEffectMesh(model::MeshRecord* mesh);
    // Unless the layout is kept, the mesh gains the vertex elements the shaders read and its
    // vertex backup is made again.
    virtual void PrepareMesh(model::MeshRecord* mesh);

    // Meshes that own the effect hold a reference each; the last release deletes it.
    void AddReference() { ++references_; }
    static void ReleaseReference(void* effect);

    bool transpose = false;
    int keepMeshLayout = 0;
    int generateNormals = 0;
    bool usesNormals = false, usesColour = false, usesTangents = false, usesBinormals = false;
    bool usesBonePalette = false;
    uint32_t failedTextureMask = 0;
    std::array<int, kMaxTextureParameters> textureParameters{};
    int textureParameterCount = 0;
    int textureParameterTotal = 0;  // every texture parameter, also those past the list's room
    std::string fileName, xFileName;
    model::MeshRecord* xFileMesh = nullptr;  // owned

private:
    bool ReadAnnotations(bool loadXFile, bool loadTextures);

    int references_ = 0;
    vantor::platform::ComRef<ID3DXEffect> effect_;
    std::array<D3DXHANDLE, kSemanticCount> handles_{};
};

// The compiler's messages of the last failed load; empty once the library is set up.
std::string& LastEffectErrors();
// The lines of a message text: a line ends at a CR, an LF or a CRLF; nothing past the text.
std::vector<std::string> EffectErrorLines(const std::string& text);

// Writes the source with the declarations an old vertex shader lacks ("dcl_" nowhere: after
// each "vs." and its version) and with "target[" commented out; false when the source cannot
// be read or the patched file exists or cannot be written.
bool PatchShaderSource(const std::string& source, const std::string& patched);

// The engine's data folder, ending in a separator (empty: only the first attempt is made).
std::string EffectDataFolder();
// The data folder a program starts with: the "effects" folder beside its executable, where
// the build puts the built-in effects, else a private temporary folder.
std::string StartEffectDataFolder();
void SetEffectDataFolder(const std::string& folder);

// The device the effects are made on (null: loads fail).
void SetEffectDevice(IDirect3DDevice9* device);
IDirect3DDevice9* EffectDevice();
// The clock "time" and "sintime" read, in milliseconds; a test hook may replace it.
void SetEffectClock(unsigned (*milliseconds)());

}  // namespace vantor::objects::effects
