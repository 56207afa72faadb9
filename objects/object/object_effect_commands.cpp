// The effect commands over the effect table; each entry holds its effect library object.
#include "objects/object/object_effect_commands.h"

#include <algorithm>
#include <cstring>

#include "objects/effects/mesh_effects.h"
#include "objects/effects/special_effect.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_make_commands.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/support/media_files.h"
#include "scene/maths/maths_commands.h"

namespace model = vantor::objects::model;
namespace effects = vantor::objects::effects;
using effects::SpecialEffect;

namespace {

// Gives null both for a number without an entry and for an entry without an effect. The entry
// keeps its effect as an untyped pointer; the cast back holds because LoadEffect, which fills
// entries, stores a SpecialEffect there.
SpecialEffect* EntryEffect(int effect) {
    model::EffectEntry* entry = model::Tables().effects.Get(effect);
    return entry ? static_cast<SpecialEffect*>(entry->effect) : nullptr;
}

// The checked entry's compiled effect, or null.
SpecialEffect* CheckedEffect(int effect) {
    if (!model::CheckEffect(effect)) return nullptr;
    SpecialEffect* e = EntryEffect(effect);
    // An effect that is held but not compiled counts as none, so the setters that go on to call
    // Effect() can rely on a compiled effect behind it.
    return e && e->Compiled() ? e : nullptr;
}

// Stored in each entry as its release function: the entry knows the effect only as an untyped
// pointer, and the destructor runs only when the real type is deleted.
void ReleaseEffect(void* effect) { delete static_cast<SpecialEffect*>(effect); }

// The named parameter, released from the semantic binding first.
D3DXHANDLE ReleasedParameter(SpecialEffect* e, const char* name) {
    if (!name) return nullptr;
    D3DXHANDLE p = e->Effect()->GetParameterByName(nullptr, name);
    // The release has to come before the caller writes the value. A parameter still bound to an
    // engine semantic would be set again when a mesh is drawn, and the value given by the command
    // would be lost.
    if (p) e->BindParameters(nullptr, p, true);
    return p;
}

// Progress numbers the object-effect command leaves in the core's last-step field.
constexpr int kStepEffectStart = 10001;
constexpr int kStepEffectChecked = 10002;
// Written after the removal loop, so the numbers do not simply rise: an object with two meshes
// leaves 10001, 10002, 11001, 11002, 11000, 12001, 12002, 13001, 13002.
constexpr int kStepEffectAttaching = 11000;
// The mesh index is added to this and to the attached step: mesh 4 shows as 11005 while its old
// effect is taken off and as 12005 while the new one is put on. The ranges stay apart for objects
// of up to 1000 meshes.
constexpr int kStepEffectRemoved = 11001;
constexpr int kStepEffectAttached = 12001;
constexpr int kStepEffectReAdding = 13001;
constexpr int kStepEffectReAdded = 13002;

// Follows a change of effect on an object that is already placed, so that the buffers are filled
// from its meshes as they now are. A newly made object goes through FinishNewObject instead.
void PlaceAgain(model::ObjectRecord* r) {
    vantor::objects::render::RemoveAndReAddObject(r);
    vantor::objects::render::AddObjectToBuffers(r);
}

// The built-in effect on every mesh, then the object placed again.
template <typename Apply>
void BuiltInOnEveryMesh(int object, Apply apply) {
    model::ObjectRecord* r = vantor::objects::object::ObjectForMeshes(object);
    if (!r) return;
    // The effect library is handed the device on each command, since RefreshD3D can have dropped
    // the earlier one.
    effects::SetEffectDevice(vantor::objects::object::GetDevice());
    for (model::MeshRecord* mesh : r->meshList)
        if (mesh) apply(mesh);
    // Done once after the loop, so the object is placed a single time however many meshes it has.
    PlaceAgain(r);
}

}  // namespace

// Works in two passes: every mesh loses its old effect, the vertices are restored, and only then
// does each mesh get the new one. The meshes share the table's effect and do not own it;
// DeleteEffect finds them again by comparing pointers.
void SetObjectEffect(int object, int effect) {
    using vantor::objects::object::WriteLoadingStep;
    WriteLoadingStep(kStepEffectStart);
    model::ObjectRecord* r = vantor::objects::object::ObjectForMeshes(object);
    // Effect 0 passes without a table check because it stands for taking the effect off.
    if (!r || (effect != 0 && !model::CheckEffect(effect))) return;
    WriteLoadingStep(kStepEffectChecked);
    for (size_t i = 0; i < r->meshList.size(); ++i) {
        WriteLoadingStep(kStepEffectRemoved + int(i));
        if (r->meshList[i]) effects::SetMeshEffectPrepared(r->meshList[i], nullptr);
    }
    // Must stand between the two passes: the new effect is then prepared on the backed-up vertices
    // and not on a posed state of them.
    model::RestoreObjectVertices(r);
    WriteLoadingStep(kStepEffectAttaching);
    // For effect 0 this stays null, and the second loop then leaves the meshes without an effect.
    SpecialEffect* e = effect >= 1 ? EntryEffect(effect) : nullptr;
    for (size_t i = 0; i < r->meshList.size(); ++i) {
        WriteLoadingStep(kStepEffectAttached + int(i));
        if (r->meshList[i]) effects::SetMeshEffectPrepared(r->meshList[i], e);
    }
    WriteLoadingStep(kStepEffectReAdding);
    PlaceAgain(r);
    WriteLoadingStep(kStepEffectReAdded);
}

void SetLimbEffect(int object, int limb, int effect) {
    if (!model::CheckLimbNoInstance(object, limb) || (effect != 0 && !model::CheckEffect(effect))) return;
    model::ObjectRecord* r = model::FindObjectRecord(object);
    // A limb number outside the frame list, an empty frame slot and a frame without a mesh all end
    // up as null here, and the command then stops without changing anything.
    model::MeshRecord* mesh = r && size_t(limb) < r->frameList.size() && r->frameList[size_t(limb)]
                                  ? r->frameList[size_t(limb)]->mesh
                                  : nullptr;
    if (!mesh) return;
    model::RestoreMeshVertices(mesh);
    effects::SetMeshEffectPrepared(mesh, effect >= 1 ? EntryEffect(effect) : nullptr);
    // Only one mesh has changed, but placing works on whole objects, so the entire object is taken
    // out and added again.
    PlaceAgain(r);
}

// One effect is shared by all meshes through counted references. Until the first mesh takes it,
// the effect belongs to this function, which must delete it on the way out; after that the meshes
// keep it alive and free it.
void SetObjectEffectFile(int object, const char* file, int loadTextures) {
    if (!file) return;
    // Remembered because the object exists from here on: it decides how the file is loaded,
    // whether a failure deletes the object, and how the object is finished.
    const bool made = !model::IsObjectPresent(object);
    if (made) {
        MakeObjectPyramid(object, 1.0f);
        // Making the pyramid can fail, and the table is where that shows.
        if (!model::IsObjectPresent(object)) return;
    }
    model::ObjectRecord* r = vantor::objects::object::ObjectForMeshes(object);
    if (!r) return;
    effects::SetEffectDevice(vantor::objects::object::GetDevice());
    auto* e = new SpecialEffect();
    // The result is not looked at here. An effect that could not be loaded is turned down by
    // SetMeshEffectPrepared at the first mesh, and the clean-up is done there.
    e->Load(file, made, loadTextures == 1);
    model::RestoreObjectVertices(r);
    bool given = false;
    for (model::MeshRecord* mesh : r->meshList) {
        if (!mesh) continue;
        if (!effects::SetMeshEffectPrepared(mesh, e)) {
            // The meshes given it so far keep their references; none given, it goes here.
            if (!given) delete e;
            if (made) vantor::objects::object::DeleteObjectRecord(object);
            ReportRuntimeError(vantor::objects::object::kErrorShaderNotMade);
            return;
        }
        // Every mesh holds a reference, so that the effect outlives whichever mesh goes first.
        effects::OwnMeshEffect(mesh);
        given = true;
    }
    // Reached when the mesh list is empty or holds only null slots: nobody took the effect, so it
    // is still this function's to free.
    if (!given) delete e;
    // A new object is finished a second time, because its meshes may no longer be the pyramid's it
    // was first finished with. An object that was there before only needs placing again.
    if (made) vantor::objects::object::FinishNewObject(object, -1.0f);
    else PlaceAgain(r);
}

void SetBumpMappingOn(int object, int image) {
    BuiltInOnEveryMesh(object, [&](model::MeshRecord* mesh) { effects::SetBumpMapping(mesh, image, true); });
}

void SetCartoonShadingOn(int object, int image, int edgeImage) {
    BuiltInOnEveryMesh(object, [&](model::MeshRecord* mesh) { effects::SetCartoonShading(mesh, image, edgeImage); });
}

void SetRainbowShadingOn(int object, int image) {
    BuiltInOnEveryMesh(object, [&](model::MeshRecord* mesh) { effects::SetRainbowShading(mesh, image); });
}

// The table entry is made last, after the file has been found and compiled, so every earlier exit
// leaves the number free.
void LoadEffect(const char* file, int effect, int loadTextures) {
    if (!model::CheckNewEffect(effect)) return;
    // A null name is reported like a missing file, whereas SetObjectEffectFile passes over it
    // silently.
    if (!file || !CoreFileExists(file)) {
        ReportRuntimeError(effects::kErrorEffectFileMissing);
        return;
    }
    effects::SetEffectDevice(vantor::objects::object::GetDevice());
    auto* e = new SpecialEffect();
    e->keepMeshLayout = 0;
    // A failed load is not kept: the number stays free.
    if (!e->Load(file, false, loadTextures == 1)) {
        delete e;
        return;
    }
    model::EffectEntry* entry = model::Tables().effects.Create(effect);
    if (!entry) {
        delete e;
        return;
    }
    // From here the entry owns the effect. It needs both fields: the pointer, and the function
    // that knows how to free it.
    entry->effect = e;
    entry->release = ReleaseEffect;
}

// Takes the effect off its meshes before freeing it. They hold plain pointers to it, so removing
// the entry first would leave them pointing at freed memory.
void DeleteEffect(int effect) {
    if (!model::CheckEffect(effect)) return;
    void* held = EntryEffect(effect);
    auto forget = [&](model::MeshRecord* mesh) {
        // The test for a null effect matters: without it, an entry that holds nothing would match
        // every mesh that has no effect.
        if (!held || !mesh || mesh->effect != held) return;
        mesh->effectNotOwned = 1;  // the table's, freed below
        vantor::objects::render::ReleaseMeshEffect(mesh);
    };
    // Meshes live in two places, the mesh table and the objects' own lists, and either kind may be
    // drawn through this effect.
    model::Tables().meshes.ForEach([&](long long, model::MeshRecord& mesh) { forget(&mesh); });
    model::Tables().objects.ForEach([&](long long, model::ObjectRecord& object) {
        for (model::MeshRecord* mesh : object.meshList) forget(mesh);
    });
    model::Tables().effects.Remove(effect);
}

// Gives 0 both for a free number and for an illegal one, but reports an error only for the illegal
// one.
int EffectExist(int effect) {
    if (effect < model::kLowestEffect || effect > model::kHighestEffect) {
        ReportRuntimeError(model::kErrorEffectNumberIllegal);
        return 0;
    }
    return model::Tables().effects.Get(effect) ? 1 : 0;
}

// The five constant setters work alike: CheckedEffect filters the number, ReleasedParameter finds
// the parameter and frees it from the engine, and the D3DX call writes the value.
void SetEffectConstantBool(int effect, const char* parameter, int value) {
    if (SpecialEffect* e = CheckedEffect(effect)) e->Effect()->SetBool(ReleasedParameter(e, parameter), value);
}

void SetEffectConstantInt(int effect, const char* parameter, int value) {
    if (SpecialEffect* e = CheckedEffect(effect)) e->Effect()->SetInt(ReleasedParameter(e, parameter), value);
}

void SetEffectConstantFloat(int effect, const char* parameter, float value) {
    if (SpecialEffect* e = CheckedEffect(effect)) e->Effect()->SetFloat(ReleasedParameter(e, parameter), value);
}

void SetEffectConstantVector(int effect, const char* parameter, int vector) {
    if (SpecialEffect* e = CheckedEffect(effect)) {
        D3DXVECTOR4 v = GetVector4(vector);
        e->Effect()->SetVector(ReleasedParameter(e, parameter), &v);
    }
}

void SetEffectConstantMatrix(int effect, const char* parameter, int matrix) {
    if (SpecialEffect* e = CheckedEffect(effect)) {
        D3DXMATRIX m = GetMatrix(matrix);
        e->Effect()->SetMatrix(ReleasedParameter(e, parameter), &m);
    }
}

void SetEffectTechnique(int effect, const char* technique) {
    SpecialEffect* e = CheckedEffect(effect);
    if (!e || !technique) return;
    // A name the effect does not have leaves the current technique in place.
    if (D3DXHANDLE t = e->Effect()->GetTechniqueByName(technique)) e->Effect()->SetTechnique(t);
}

void SetEffectTranspose(int effect, int flag) {
    if (!model::CheckEffect(effect)) return;
    // The flag belongs to the wrapper and not to the compiled effect, so EntryEffect is enough
    // here. Only 1 turns it on; 2 or -1 turns it off like 0.
    if (SpecialEffect* e = EntryEffect(effect)) e->transpose = flag == 1;
}

// Goes over the parameters twice: first to find the longest name and make rows that can hold it,
// then to fill the rows. The count is written last.
void ObjectEffectQuery(int effect) {
    SpecialEffect* e = CheckedEffect(effect);
    CoreRecord* core = vantor::objects::object::GetObjectLibraryCore();
    if (!e || !core) return;
    ID3DXEffect* fx = e->Effect();
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    D3DXEFFECT_DESC desc{};
    fx->GetDesc(&desc);
    const int count = int(desc.Parameters);
    // Starts at 8, the length of the placeholder, so that a row has room for it even when all real
    // names are shorter.
    size_t longest = std::strlen("<noname>");
    for (int i = 0; i < count; ++i) {
        D3DXPARAMETER_DESC pd{};
        if (SUCCEEDED(fx->GetParameterDesc(fx->GetParameter(nullptr, UINT(i)), &pd)) && pd.Name)
            longest = std::max(longest, std::strlen(pd.Name));
    }
    for (int i = 0; i < count; ++i)
        if (!EnsureChecklistEntry(unsigned(i), unsigned(longest))) return;
    for (int i = 0; i < count; ++i) {
        D3DXHANDLE p = fx->GetParameter(nullptr, UINT(i));
        D3DXPARAMETER_DESC pd{};
        fx->GetParameterDesc(p, &pd);
        ChecklistEntry& row = core->checklist[i];
        const char* name = pd.Name && *pd.Name ? pd.Name : "<noname>";
        std::memcpy(row.string, name, std::strlen(name) + 1);
        int kind = 0;
        // A bool, int or float scalar gives 1, 2 or 3; a float4 gives 4 and a float4x4 gives 5,
        // whichever way its rows are stored. Structs, textures and samplers stay 0.
        if (pd.Class == D3DXPC_SCALAR)
            kind = pd.Type == D3DXPT_BOOL ? 1 : pd.Type == D3DXPT_INT ? 2 : pd.Type == D3DXPT_FLOAT ? 3 : 0;
        else if (pd.Class == D3DXPC_VECTOR) kind = 4;
        else if (pd.Class == D3DXPC_MATRIX_ROWS || pd.Class == D3DXPC_MATRIX_COLUMNS) kind = 5;
        // From here any one matching test is enough to mark the parameter as the engine's; later
        // tests can only add to the answer.
        bool engine = pd.Semantic && e->BindParameterByName(pd.Semantic, nullptr);
        auto annotation = [&](const char* n) { return fx->GetAnnotationByName(p, n) != nullptr; };
        // An annotation alone does not count: the effect must also have the matching light value
        // bound.
        engine |= annotation("UIDirectional") && e->Bound(effects::kLightDirection);
        engine |= annotation("UIDirectionalInv") && e->Bound(effects::kLightDirectionInverse);
        engine |= annotation("UIPosition") && e->Bound(effects::kLightPosition);
        LPCSTR object = nullptr;
        if (D3DXHANDLE a = fx->GetAnnotationByName(p, "UIObject");
            a && SUCCEEDED(fx->GetString(a, &object)) && object) {
            std::string o = object;
            if (o == "directionalight") engine |= e->Bound(effects::kLightDirection) != nullptr;
            // Point and spot lights share the position binding.
            if (o == "pointlight" || o == "spotlight") engine |= e->Bound(effects::kLightPosition) != nullptr;
        }
        // Types numbered above D3DXPT_STRING are textures, samplers and shaders, which the
        // constant commands here do not set.
        engine |= std::strcmp(name, "XFile") == 0 || pd.Type > D3DXPT_STRING;
        row.valueA = kind;
        row.valueB = engine ? 1 : 0;
        row.valueC = int(pd.Class);
        row.valueD = int(pd.Type);
    }
    core->checklistCount = count;
    core->checklistPresent = count > 0 ? 1 : 0;
}

void PerformChecklistForEffectErrors() {
    CoreRecord* core = vantor::objects::object::GetObjectLibraryCore();
    const std::string& text = effects::LastEffectErrors();
    // Without messages the checklist is left as it was.
    if (!core || text.empty()) return;
    core->checklistHasValues = 0;
    core->checklistHasStrings = 1;
    std::vector<std::string> lines = effects::EffectErrorLines(text);
    for (std::string& line : lines) {
        // Only the message: the file, line and number before the second colon go.
        size_t first = line.find(':');
        // For example, "a.fx(12): error X3000: syntax error" has its second colon after X3000, and
        // the cut leaves "syntax error". A line with fewer than two colons is kept whole.
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        // Two characters are skipped, the colon and the space after it. When a line ends with its
        // second colon that would be one past the end, where substr throws, so the position is
        // limited to the size.
        if (second != std::string::npos) line = line.substr(std::min(line.size(), second + 2));
    }
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    for (size_t i = 0; i < lines.size(); ++i)
        if (!EnsureChecklistEntry(unsigned(i), unsigned(longest))) return;
    for (size_t i = 0; i < lines.size(); ++i) {
        ChecklistEntry& row = core->checklist[i];
        std::memcpy(row.string, lines[i].c_str(), lines[i].size() + 1);
    }
    core->checklistCount = int(lines.size());
    core->checklistPresent = lines.empty() ? 0 : 1;
}

namespace vantor::objects::object {

void ReleaseEffects() {
    // The numbers are gathered first because DeleteEffect removes entries, which must not happen
    // while the table is being walked.
    std::vector<int> numbers;
    model::Tables().effects.ForEach([&](long long number, model::EffectEntry&) { numbers.push_back(int(number)); });
    // Going through DeleteEffect makes the meshes let go of each effect before it is freed.
    for (int number : numbers) DeleteEffect(number);
}

}  // namespace vantor::objects::object
