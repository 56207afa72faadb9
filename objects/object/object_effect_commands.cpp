// The effect commands over the effect table; each entry holds its effect library object.
#include "objects/object/object_effect_commands.h"

#include <algorithm>
#include <cstring>

#include "objects/effects/special_effect.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "objects/render/mesh_settings.h"
#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/support/media_files.h"
#include "scene/maths/maths_commands.h"

namespace model = vantor::objects::model;
namespace effects = vantor::objects::effects;
using effects::SpecialEffect;

namespace {

SpecialEffect* EntryEffect(int effect) {
    model::EffectEntry* entry = model::Tables().effects.Get(effect);
    return entry ? static_cast<SpecialEffect*>(entry->effect) : nullptr;
}

// The checked entry's compiled effect, or null.
SpecialEffect* CheckedEffect(int effect) {
    if (!model::CheckEffect(effect)) return nullptr;
    SpecialEffect* e = EntryEffect(effect);
    return e && e->Compiled() ? e : nullptr;
}

void ReleaseEffect(void* effect) { delete static_cast<SpecialEffect*>(effect); }

// The named parameter, released from the semantic binding first.
D3DXHANDLE ReleasedParameter(SpecialEffect* e, const char* name) {
    if (!name) return nullptr;
    D3DXHANDLE p = e->Effect()->GetParameterByName(nullptr, name);
    if (p) e->BindParameters(nullptr, p, true);
    return p;
}

}  // namespace

void LoadEffect(const char* file, int effect, int loadTextures) {
    if (!model::CheckNewEffect(effect)) return;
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
    entry->effect = e;
    entry->release = ReleaseEffect;
}

void DeleteEffect(int effect) {
    if (!model::CheckEffect(effect)) return;
    void* held = EntryEffect(effect);
    model::Tables().meshes.ForEach([&](long long, model::MeshRecord& mesh) {
        if (held && mesh.effect == held) {
            mesh.effectNotOwned = 1;  // the table's, freed below
            vantor::objects::render::ReleaseMeshEffect(&mesh);
        }
    });
    model::Tables().effects.Remove(effect);
}

int EffectExist(int effect) {
    if (effect < model::kLowestEffect || effect > model::kHighestEffect) {
        ReportRuntimeError(model::kErrorEffectNumberIllegal);
        return 0;
    }
    return model::Tables().effects.Get(effect) ? 1 : 0;
}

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
    if (D3DXHANDLE t = e->Effect()->GetTechniqueByName(technique)) e->Effect()->SetTechnique(t);
}

void SetEffectTranspose(int effect, int flag) {
    if (!model::CheckEffect(effect)) return;
    if (SpecialEffect* e = EntryEffect(effect)) e->transpose = flag == 1;
}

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
        if (pd.Class == D3DXPC_SCALAR)
            kind = pd.Type == D3DXPT_BOOL ? 1 : pd.Type == D3DXPT_INT ? 2 : pd.Type == D3DXPT_FLOAT ? 3 : 0;
        else if (pd.Class == D3DXPC_VECTOR) kind = 4;
        else if (pd.Class == D3DXPC_MATRIX_ROWS || pd.Class == D3DXPC_MATRIX_COLUMNS) kind = 5;
        bool engine = pd.Semantic && e->BindParameterByName(pd.Semantic, nullptr);
        auto annotation = [&](const char* n) { return fx->GetAnnotationByName(p, n) != nullptr; };
        engine |= annotation("UIDirectional") && e->Bound(effects::kLightDirection);
        engine |= annotation("UIDirectionalInv") && e->Bound(effects::kLightDirectionInverse);
        engine |= annotation("UIPosition") && e->Bound(effects::kLightPosition);
        LPCSTR object = nullptr;
        if (D3DXHANDLE a = fx->GetAnnotationByName(p, "UIObject");
            a && SUCCEEDED(fx->GetString(a, &object)) && object) {
            std::string o = object;
            if (o == "directionalight") engine |= e->Bound(effects::kLightDirection) != nullptr;
            if (o == "pointlight" || o == "spotlight") engine |= e->Bound(effects::kLightPosition) != nullptr;
        }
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
    if (!core || text.empty()) return;
    core->checklistHasValues = 0;
    core->checklistHasStrings = 1;
    std::vector<std::string> lines = effects::EffectErrorLines(text);
    for (std::string& line : lines) {
        // Only the message: the file, line and number before the second colon go.
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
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
    std::vector<int> numbers;
    model::Tables().effects.ForEach([&](long long number, model::EffectEntry&) { numbers.push_back(int(number)); });
    for (int number : numbers) DeleteEffect(number);
}

}  // namespace vantor::objects::object
