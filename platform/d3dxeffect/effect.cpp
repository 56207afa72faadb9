// The effect: parameters with their values, techniques and passes made from the front end's
// description; a pass's shaders are assembled and made on the device once, when the effect is
// made, and BeginPass sets the pass's states through the device.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/base/saturating.h"
#include "platform/d3dx/shader_preprocessor.h"
#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/effect_limits.h"
#include "platform/d3dxeffect/effect_states.h"
#include "platform/d3dxeffect/fx_parser.h"
#include "platform/d3dxeffect/hlsl_compiler.h"
#include "platform/win32/com.h"
#include "platform/win32/paths.h"

namespace {

using namespace vantor::d3dxeffect;
using vantor::platform::ComRef;

// Turns effect source into an ID3DXEffect and runs its passes on the device. The two create
// functions end in Create, which preprocesses and parses the text and has Build turn the parsed
// description into a tree of parameters, techniques and passes. Handles are the addresses of those
// objects, listed with their kind in handles_; a string that is no such address is tried as a
// parameter or technique name. Setters change only the stored words, texts and textures, and
// ApplyPass carries them to the device from BeginPass or CommitChanges. The calls go in the order
// Begin, BeginPass, EndPass, End.
struct Parameter;

// A state assignment looked up once, when the effect is made: its state, the number or name
// it sets and the parameter it refers to.
struct ResolvedState {
    // Points into the pass's states or the parameter's samplerStates, so that vector must not grow
    // or shrink once Resolve has run.
    const FxState* state = nullptr;
    StateInfo info;
    bool valued = false;  // value holds what a number or name sets
    DWORD value = 0;
    // Null when the value names no parameter. The parameter is read afresh each time the state is
    // applied, so later Set calls take effect without resolving again.
    Parameter* referenced = nullptr;
};

// One node of the parameter tree, also used for annotations. Only an outermost node fills words;
// its elements and members leave theirs empty and reach their share through root and offset, so a
// write through a parent is seen by its children and the other way round.
struct Parameter {
    std::string name, semantic;
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    unsigned rows = 1, columns = 1, elements = 0;
    std::vector<std::unique_ptr<Parameter>> annotations;
    std::vector<std::unique_ptr<Parameter>> members;  // an array's elements, else a struct's members
    Parameter* root = nullptr;    // the parameter whose words an element or member shares, null for its own
    // Counted in 32-bit words, not bytes. With struct { float3 a; float b; } s[2] the whole takes
    // 8 words, s[1] starts at 4 with size 4, and s[1].b sits at offset 7 with size 1.
    size_t offset = 0, size = 0;  // its words there: the first and how many
    // Its values (float bits, int or BOOL), packed: every element in turn, a struct's members
    // in turn.
    std::vector<uint32_t> words;
    // Counts the members of the struct type even for an array of structs, where the members list
    // holds the elements instead.
    UINT structMembers = 0;
    std::string text;
    ComRef<IDirect3DBaseTexture9> texture;
    std::vector<FxState> samplerStates;
    // Looked up from samplerStates once all the parameters exist. Only the outermost parameters
    // get this list filled.
    std::vector<ResolvedState> samplerResolved;

    // The scalar, vector and two matrix classes come first in the D3DX enumeration, before objects
    // and structs, so one comparison covers them.
    bool Numeric() const { return parameterClass <= D3DXPC_MATRIX_COLUMNS; }
    // True when the parameter has words to read or write. Objects such as textures, strings and
    // samplers take none, so Storage gives null for them.
    bool Valued() const { return size && (Numeric() || parameterClass == D3DXPC_STRUCT); }
    // Values in one element: an array of float4x3 gives 12 whatever its length.
    unsigned Count() const { return rows * columns; }
};

// A shader a pass sets, assembled or compiled, with the uniforms a compiled one reads (set
// with the shader).
struct PassShader {
    ComRef<IDirect3DVertexShader9> vertex;
    ComRef<IDirect3DPixelShader9> pixel;
    // Kept after the shader is made because GetPassDesc hands it out. Empty code marks a NULL
    // entry, which Chosen treats as no shader.
    std::vector<DWORD> code;
    std::vector<HlslBinding> bindings;
    std::vector<Parameter*> bound;  // each binding's parameter, or null
};

// The shaders of one stage: none (NULL), one, or the elements of a shader array the pass picks
// from by a number or by an int parameter read when the pass is applied (Shaders[Count]).
struct StageShaders {
    std::vector<PassShader> choices;
    std::string pick;  // the parameter choosing the element, empty for `fixed`
    // Stays 0 when the pass gives no index, so a single shader, or the first of an array, is
    // taken.
    unsigned fixed = 0;
};

struct Pass {
    std::string name;
    std::vector<std::unique_ptr<Parameter>> annotations;
    std::vector<FxState> states;
    // Made from states after CheckPass has accepted them. ApplyPass walks this list, so
    // assignments with an unknown name are already gone.
    std::vector<ResolvedState> resolved;
    StageShaders stage[2];  // vertex, pixel
};

struct Technique {
    std::string name;
    std::vector<std::unique_ptr<Parameter>> annotations;
    std::vector<std::unique_ptr<Pass>> passes;
    // The states its passes set, recorded once: Begin captures them and End puts them back.
    ComRef<IDirect3DStateBlock9> touched;
    // Set as soon as recording starts, even if ending it fails. Begin then saves the whole device
    // state instead of trying to record each time, until OnLostDevice clears the flag.
    bool recorded = false;
};

// Tells what object an address in handles_ belongs to, so that a technique's handle passed where a
// parameter is wanted is refused and not cast to the wrong type.
enum class HandleKind { kParameter, kTechnique, kPass };

// Copies the bits instead of casting the pointer, which the language's aliasing rules would not
// allow.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Owns everything the caller can reach by handle, and keeps the state of the running technique in
// current_, pass_, began_ and saved_. Lookups, value access and building meet in the same
// Parameter objects, while the device is touched when shaders are made and when states are saved,
// applied or put back.
class Effect final : public vantor::platform::ComObject<ID3DXEffect> {
public:
    // Takes only the device; the effect has no parameters or techniques until Build has run.
    Effect(IDirect3DDevice9* device) : device_(ComRef<IDirect3DDevice9>::Share(device)) {}

    // Makes everything the description holds; false with messages when a state or shader is
    // bad.
    bool Build(const std::string& file, FxEffect& fx, std::string& errors) {
        file_ = file;
        // Borrowed from the description for CompileHlsl, so fx must outlive this call. The pointer
        // is cleared once the shaders are made.
        source_ = &fx.source;
        shaderValues_.clear();
        // Shader parameters are indexed before any pass is checked, because a pass may name one
        // instead of giving a shader itself. The map points at the initial values inside fx, and a
        // repeated name keeps the last.
        for (const FxParameter& p : fx.parameters)
            if (p.type == D3DXPT_VERTEXSHADER || p.type == D3DXPT_PIXELSHADER) shaderValues_[p.name] = &p.initial;
        for (FxParameter& p : fx.parameters) {
            // Parameters come before techniques because checking and resolving a pass looks its
            // names up in parameters_. MakeParameter moves sampler states out of the description
            // but leaves shader values in place, so the pointers in shaderValues_ still hold.
            auto made = MakeParameter(p, nullptr, 0);
            for (FxAnnotation& a : p.annotations) made->annotations.push_back(MakeAnnotation(a));
            parameters_.push_back(std::move(made));
        }
        // Done in a second loop so that a sampler can name a texture declared after it.
        for (auto& p : parameters_) p->samplerResolved = Resolve(p->samplerStates);
        for (FxTechnique& t : fx.techniques) {
            auto technique = std::make_unique<Technique>();
            technique->name = t.name;
            for (FxAnnotation& a : t.annotations) technique->annotations.push_back(MakeAnnotation(a));
            for (FxPass& p : t.passes) {
                auto pass = std::make_unique<Pass>();
                pass->name = p.name;
                for (FxAnnotation& a : p.annotations) pass->annotations.push_back(MakeAnnotation(a));
                pass->states = std::move(p.states);
                // Has to come before Resolve and Bound: it refuses bad values and fills the stage
                // choices whose bindings are tied to parameters just below.
                if (!CheckPass(*pass, errors)) return false;
                pass->resolved = Resolve(pass->states);
                for (StageShaders& stage : pass->stage)
                    for (PassShader& shader : stage.choices) shader.bound = Bound(shader.bindings);
                // The address stays the same when the owning pointer moves into the list, so it
                // can be registered first.
                Register(pass.get(), HandleKind::kPass);
                technique->passes.push_back(std::move(pass));
            }
            Register(technique.get(), HandleKind::kTechnique);
            techniques_.push_back(std::move(technique));
        }
        source_ = nullptr;
        shaderValues_.clear();
        // Kept only as a number for GetDesc; the functions themselves are not needed after
        // compiling.
        functions_ = UINT(fx.functions.size());
        // The first technique is current from the start, so Begin works without SetTechnique. With
        // no techniques it is null and Begin refuses.
        current_ = techniques_.empty() ? nullptr : techniques_.front().get();
        return true;
    }

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = {"Vantor effect front end", UINT(parameters_.size()), UINT(techniques_.size()), functions_};
        return D3D_OK;
    }

    // The name and semantic pointers refer to strings inside the parameter and last as long as the
    // effect. An empty semantic is reported as null.
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override {
        Parameter* p = FindParameter(handle);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        *desc = {};
        desc->Name = p->name.c_str();
        desc->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
        desc->Class = p->parameterClass;
        desc->Type = p->type;
        desc->Rows = p->rows;
        desc->Columns = p->columns;
        desc->Elements = p->elements;
        desc->Annotations = UINT(p->annotations.size());
        desc->StructMembers = p->structMembers;
        // Covers the whole array or struct: float4 v[3] gives 12 words, so 48 bytes. Objects
        // report 0.
        desc->Bytes = p->Valued() ? UINT(p->size * 4) : 0;
        return D3D_OK;
    }

    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override {
        Technique* t = FindTechnique(handle);
        if (!t || !desc) return D3DERR_INVALIDCALL;
        *desc = {t->name.c_str(), UINT(t->passes.size()), UINT(t->annotations.size())};
        return D3D_OK;
    }

    // The shader code reported is that of the element Chosen picks now, so for a shader array
    // picked by a parameter it can differ from one call to the next. The code pointers belong to
    // the pass.
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override {
        Pass* p = FindPass(handle);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        const PassShader* vertex = Chosen(p->stage[0]);
        const PassShader* pixel = Chosen(p->stage[1]);
        *desc = {p->name.c_str(), UINT(p->annotations.size()), vertex ? vertex->code.data() : nullptr,
                 pixel ? pixel->code.data() : nullptr};
        return D3D_OK;
    }

    // Without a parent the index runs over the effect's own parameters. With one it runs over
    // members, which are the elements for an array and the struct's members otherwise.
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        if (!parent) return index < parameters_.size() ? Handle(parameters_[index].get()) : nullptr;
        Parameter* p = FindParameter(parent);
        return p && index < p->members.size() ? Handle(p->members[index].get()) : nullptr;
    }

    // A name may be a path of members and elements: "g_lights[1].colour".
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        if (!name) return nullptr;
        if (!parent) return Handle(ByPath(parameters_, name));
        Parameter* p = FindParameter(parent);
        // An array must first be narrowed to one element; a member name asked straight of an array
        // gives null.
        return p && p->parameterClass == D3DXPC_STRUCT && !p->elements ? Handle(ByPath(p->members, name)) : nullptr;
    }

    // Searches the outermost parameters only; any parent gives null.
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
        if (!semantic || parent) return nullptr;
        return FirstWhere(parameters_, [&](const Parameter& p) { return SameName(p.semantic, semantic); });
    }

    D3DXHANDLE GetParameterElement(D3DXHANDLE handle, UINT index) override {
        Parameter* p = FindParameter(handle);
        return p && index < p->members.size() ? Handle(p->members[index].get()) : nullptr;
    }

    // Annotations are parameters themselves, registered like the others, so the handle returned
    // works with GetParameterDesc, GetValue and the typed getters.
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override {
        auto* list = Annotations(object);
        return list && index < list->size() ? Handle((*list)[index].get()) : nullptr;
    }

    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override {
        auto* list = Annotations(object);
        if (!list || !name) return nullptr;
        return FirstWhere(*list, [&](const Parameter& a) { return SameName(a.name, name); });
    }

    D3DXHANDLE GetTechnique(UINT index) override {
        return index < techniques_.size() ? Handle(techniques_[index].get()) : nullptr;
    }

    // The name must match exactly, case included.
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        if (!name) return nullptr;
        return FirstWhere(techniques_, [&](const Technique& t) { return t.name == name; });
    }

    D3DXHANDLE GetPass(D3DXHANDLE handle, UINT index) override {
        Technique* t = FindTechnique(handle);
        return t && index < t->passes.size() ? Handle(t->passes[index].get()) : nullptr;
    }

    D3DXHANDLE GetPassByName(D3DXHANDLE handle, LPCSTR name) override {
        Technique* t = FindTechnique(handle);
        if (!t || !name) return nullptr;
        return FirstWhere(t->passes, [&](const Pass& p) { return p.name == name; });
    }

    // --- values --------------------------------------------------------------------------
    HRESULT SetValue(D3DXHANDLE handle, const void* data, UINT bytes) override {
        Parameter* p = FindParameter(handle);
        if (!p || !data) return D3DERR_INVALIDCALL;
        // The byte count is not used here: the text must end with a zero.
        if (p->type == D3DXPT_STRING) return SetString(handle, static_cast<const char*>(data));
        if (p->type >= D3DXPT_TEXTURE && p->type <= D3DXPT_TEXTURECUBE) {
            if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* texture = nullptr;
            // The data holds the texture's interface pointer, not texture contents, so exactly one
            // pointer is copied out.
            std::memcpy(&texture, data, sizeof texture);
            return SetTexture(handle, texture);
        }
        auto [words, count] = Storage(p);
        if (!words) return D3DERR_INVALIDCALL;
        // Takes whole words only and no more than the parameter holds: 10 bytes into a float4 sets
        // the first two floats and leaves the others as they were.
        size_t n = std::min<size_t>(count, bytes / 4);
        std::memcpy(words, data, n * 4);
        return D3D_OK;
    }

    // Copies the stored words out as they are, up to the smaller of the buffer and the parameter.
    // Strings, textures and other objects have no words and give an error.
    HRESULT GetValue(D3DXHANDLE handle, void* data, UINT bytes) override {
        Parameter* p = FindParameter(handle);
        if (!p || !data) return D3DERR_INVALIDCALL;
        auto [words, count] = Storage(p);
        if (!words) return D3DERR_INVALIDCALL;
        std::memcpy(data, words, std::min<size_t>(count, bytes / 4) * 4);
        return D3D_OK;
    }

    HRESULT SetBool(D3DXHANDLE handle, BOOL value) override { return SetScalar(handle, value != 0, float(value != 0)); }
    HRESULT SetInt(D3DXHANDLE handle, INT value) override { return SetScalar(handle, value, float(value)); }
    HRESULT SetFloat(D3DXHANDLE handle, FLOAT value) override {
        // SetScalar wants both forms of the number and stores the one that fits the parameter's
        // type; the integer form is clamped because a float can lie far outside the range of int.
        return SetScalar(handle, vantor::platform::ClampToInt(double(value)), value);
    }

    HRESULT GetBool(D3DXHANDLE handle, BOOL* value) override {
        return GetScalarAs(handle, value, [](int i, float) { return BOOL(i != 0); });
    }
    HRESULT GetInt(D3DXHANDLE handle, INT* value) override {
        return GetScalarAs(handle, value, [](int i, float) { return i; });
    }
    HRESULT GetFloat(D3DXHANDLE handle, FLOAT* value) override {
        return GetScalarAs(handle, value, [](int, float f) { return f; });
    }

    // Converts each component to the parameter's type and sets up to four words from the first: a
    // float2 takes x and y, and an array of float4 changes only in its first element.
    HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override {
        Parameter* p = FindParameter(handle);
        if (!p || !vector || !p->Numeric()) return D3DERR_INVALIDCALL;
        const float v[4] = {vector->x, vector->y, vector->z, vector->w};
        auto [words, count] = Storage(p);
        for (size_t i = 0; i < std::min<size_t>(count, 4); ++i) words[i] = Word(*p, v[i]);
        return D3D_OK;
    }

    HRESULT GetVector(D3DXHANDLE handle, D3DXVECTOR4* vector) override {
        Parameter* p = FindParameter(handle);
        if (!p || !vector || !p->Numeric()) return D3DERR_INVALIDCALL;
        // Starts at zero, so components the parameter lacks read as 0: a float2 of 5 and 6 gives
        // (5, 6, 0, 0).
        float v[4] = {};
        auto [words, count] = Storage(p);
        for (size_t i = 0; i < std::min<size_t>(count, 4); ++i) v[i] = Number(*p, words[i]);
        *vector = D3DXVECTOR4(v[0], v[1], v[2], v[3]);
        return D3D_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
        return SetMatrixArray(handle, matrix, 1);
    }

    HRESULT GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) override {
        Parameter* p = FindParameter(handle);
        if (!p || !matrix || !p->Numeric()) return D3DERR_INVALIDCALL;
        auto [words, count] = Storage(p);
        // Entries outside the parameter's rows and columns keep the identity's values, so a
        // float4x3 comes back with 0, 0, 0, 1 in its last column. For an array only the first
        // element is read.
        D3DXMatrixIdentity(matrix);
        for (unsigned r = 0; r < p->rows; ++r)
            for (unsigned c = 0; c < p->columns; ++c) matrix->m[r][c] = Number(*p, words[r * p->columns + c]);
        return D3D_OK;
    }

    // Matrices fill the elements in turn, each by its rows and columns (the rest of a 4x4
    // matrix is dropped); at most as many as the array holds.
    HRESULT SetMatrixArray(D3DXHANDLE handle, const D3DXMATRIX* matrices, UINT count) override {
        Parameter* p = FindParameter(handle);
        if (!p || !matrices || !p->Numeric()) return D3DERR_INVALIDCALL;
        auto [words, total] = Storage(p);
        // With float4x3 bones[2], per is 12, total is 24 and room is 2. Row 2, column 1 of the
        // second matrix then goes to word 12 + 2 * 3 + 1 = 19. Words are kept row by row for both
        // matrix classes; Registers turns them for the device.
        size_t per = p->Count();
        size_t room = per ? total / per : 0;
        for (size_t k = 0; k < std::min<size_t>(count, room); ++k)
            for (unsigned r = 0; r < p->rows; ++r)
                for (unsigned c = 0; c < p->columns; ++c)
                    words[k * per + r * p->columns + c] = Word(*p, matrices[k].m[r][c]);
        return D3D_OK;
    }

    HRESULT SetMatrixTranspose(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
        if (!matrix) return D3DERR_INVALIDCALL;
        // Transposes into a local copy, so the caller's matrix is left as it was.
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, matrix);
        return SetMatrix(handle, &t);
    }

    HRESULT SetString(D3DXHANDLE handle, LPCSTR text) override {
        Parameter* p = FindParameter(handle);
        if (!p || !text || p->type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
        p->text = text;
        return D3D_OK;
    }

    HRESULT GetString(D3DXHANDLE handle, LPCSTR* text) override {
        Parameter* p = FindParameter(handle);
        if (!p || !text || p->type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
        *text = p->text.c_str();
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override {
        Parameter* p = FindParameter(handle);
        // The texture types sit next to each other in the D3DX enumeration, from the plain one to
        // the cube one, so two comparisons cover them all.
        if (!p || p->type < D3DXPT_TEXTURE || p->type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
        // Only remembered here. The device gets it when a pass uses it, directly or through a
        // sampler.
        p->texture = ComRef<IDirect3DBaseTexture9>::Share(texture);
        return D3D_OK;
    }

    HRESULT GetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9** texture) override {
        Parameter* p = FindParameter(handle);
        if (!p || !texture || p->type < D3DXPT_TEXTURE || p->type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
        *texture = p->texture.CopyOut();
        return D3D_OK;
    }

    // --- techniques and passes -------------------------------------------------------------
    HRESULT SetTechnique(D3DXHANDLE handle) override {
        Technique* t = FindTechnique(handle);
        // Refused between Begin and End, because BeginPass indexes the passes of current_ and the
        // saved states belong to it.
        if (!t || began_) return D3DERR_INVALIDCALL;
        current_ = t;
        return D3D_OK;
    }

    D3DXHANDLE GetCurrentTechnique() override { return current_ ? Handle(current_) : nullptr; }

    // Every technique made is valid: its shaders were made with the effect.
    HRESULT ValidateTechnique(D3DXHANDLE handle) override { return FindTechnique(handle) ? D3D_OK : E_FAIL; }

    // A null handle starts at the first technique, another handle just after its own. At the end
    // of the list next stays null and S_FALSE is returned, which still counts as success, so
    // callers have to compare with D3D_OK.
    HRESULT FindNextValidTechnique(D3DXHANDLE handle, D3DXHANDLE* next) override {
        if (!next) return D3DERR_INVALIDCALL;
        *next = nullptr;
        size_t start = 0;
        if (handle) {
            Technique* t = FindTechnique(handle);
            if (!t) return D3DERR_INVALIDCALL;
            for (size_t i = 0; i < techniques_.size(); ++i)
                if (techniques_[i].get() == t) start = i + 1;
        }
        for (size_t i = start; i < techniques_.size(); ++i)
            if (ValidateTechnique(Handle(techniques_[i].get())) == D3D_OK) {
                *next = Handle(techniques_[i].get());
                return D3D_OK;
            }
        return S_FALSE;
    }

    HRESULT Begin(UINT* passes, DWORD flags) override {
        if (!current_ || began_) return D3DERR_INVALIDCALL;
        began_ = true;
        // Emptied first, so that with D3DXFX_DONOTSAVESTATE End finds nothing to put back.
        saved_.Reset();
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            // Only what the passes set is saved and put back; a device that cannot record
            // (one recording already) saves everything.
            Technique& t = *current_;
            if (!t.recorded) Record(t);
            // Capture refreshes the block with the device's present values for the states it
            // lists. The technique keeps its own reference, so dropping saved_ in End leaves the
            // block ready for the next Begin.
            if (t.touched && SUCCEEDED(t.touched->Capture())) saved_ = t.touched;
            else device_->CreateStateBlock(D3DSBT_ALL, saved_.Put());
        }
        if (passes) *passes = UINT(current_->passes.size());
        return D3D_OK;
    }

    HRESULT BeginPass(UINT index) override {
        // Needs Begin first and no other pass open. With two passes only the indices 0 and 1 are
        // accepted.
        if (!began_ || pass_ || index >= current_->passes.size()) return D3DERR_INVALIDCALL;
        pass_ = current_->passes[index].get();
        ApplyPass(*pass_);
        return D3D_OK;
    }

    // Parameters changed inside a pass reach the device.
    HRESULT CommitChanges() override {
        if (!pass_) return D3DERR_INVALIDCALL;
        // Applies the whole pass again, states and textures included, since no record is kept of
        // which parameters changed.
        ApplyPass(*pass_);
        return D3D_OK;
    }

    // Sends nothing to the device: the pass's states stay set until another pass replaces them or
    // End puts the saved ones back.
    HRESULT EndPass() override {
        if (!pass_) return D3DERR_INVALIDCALL;
        pass_ = nullptr;
        return D3D_OK;
    }

    HRESULT End() override {
        if (!began_) return D3DERR_INVALIDCALL;
        // Also closes a pass left open, so End does not depend on EndPass having been called.
        pass_ = nullptr;
        began_ = false;
        if (saved_) saved_->Apply();
        saved_.Reset();
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = device_.CopyOut();
        return D3D_OK;
    }
    // Lets go of all the state blocks, which a D3D9 device requires before it can be reset.
    // Clearing recorded makes the next Begin record each technique anew.
    HRESULT OnLostDevice() override {
        saved_.Reset();
        for (auto& t : techniques_) {
            t->touched.Reset();
            t->recorded = false;
        }
        return D3D_OK;
    }
    // Nothing to do here, as the blocks come back on demand in Begin.
    HRESULT OnResetDevice() override { return D3D_OK; }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_ID3DXEffect ? static_cast<ID3DXEffect*>(this) : nullptr;
    }

private:
    // D3DXHANDLE is a string pointer type, so an object's address passes through it as an opaque
    // value and must never be read as text.
    static D3DXHANDLE Handle(const void* object) { return static_cast<D3DXHANDLE>(object); }

    // The handle of the first item of a list of owned items that the test accepts.
    template <typename List, typename Test>
    static D3DXHANDLE FirstWhere(const List& list, Test test) {
        for (const auto& item : list)
            if (test(*item)) return Handle(item.get());
        return nullptr;
    }

    void Register(const void* object, HandleKind kind) { handles_[object] = kind; }

    // A handle of the kind, or (for parameters and techniques) a name.
    template <typename T>
    T* Find(D3DXHANDLE handle, HandleKind kind) {
        if (!handle) return nullptr;
        auto found = handles_.find(handle);
        if (found == handles_.end()) return nullptr;
        return found->second == kind ? static_cast<T*>(const_cast<void*>(static_cast<const void*>(handle))) : nullptr;
    }

    // Takes a handle or a path name. The handle is tried first, because the bytes behind a real
    // handle are an object and not text.
    Parameter* FindParameter(D3DXHANDLE handle) {
        if (Parameter* p = Find<Parameter>(handle, HandleKind::kParameter)) return p;
        // A known address that was not a parameter belongs to a technique or pass; stopping here
        // keeps it from being read as a string.
        if (!handle || handles_.count(handle)) return nullptr;
        return ByPath(parameters_, handle);
    }

    // The first of the list named by the path's head, then its members (.name) and elements ([n]).
    static Parameter* ByPath(const std::vector<std::unique_ptr<Parameter>>& list, const std::string& path) {
        size_t at = path.find_first_of(".[");
        const std::string head = path.substr(0, at);
        Parameter* p = nullptr;
        for (const auto& candidate : list)
            if (candidate->name == head) {
                p = candidate.get();
                break;
            }
        while (p && at != std::string::npos) {
            if (path[at] == '[') {
                const size_t close = path.find(']', at);
                // Refuses a missing or empty index and allows at most five digits, so the number
                // read below stays at or under 99999 and cannot overflow.
                if (close == std::string::npos || close == at + 1 || close - at > 6) return nullptr;
                unsigned index = 0;
                for (size_t i = at + 1; i < close; ++i) {
                    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return nullptr;
                    index = index * 10 + unsigned(path[i] - '0');
                }
                if (!p->elements || index >= p->members.size()) return nullptr;
                p = p->members[index].get();
                at = close + 1 < path.size() ? close + 1 : std::string::npos;
                // After a closing bracket the path must end or go on with a dot or another
                // bracket, so "a[1]b" names nothing.
                if (at != std::string::npos && path[at] != '.' && path[at] != '[') return nullptr;
                continue;
            }
            const size_t next = path.find_first_of(".[", at + 1);
            const std::string member = path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            // Only a single struct has named members. On an array the index must come first.
            if (p->parameterClass != D3DXPC_STRUCT || p->elements) return nullptr;
            Parameter* found = nullptr;
            // Keeps the first member of the name, as the search for the head does.
            for (const auto& m : p->members)
                if (m->name == member) found = found ? found : m.get();
            p = found;
            at = next;
        }
        return p;
    }

    // Works like FindParameter: the address first, then an exact name, never reading a known
    // handle as text.
    Technique* FindTechnique(D3DXHANDLE handle) {
        if (Technique* t = Find<Technique>(handle, HandleKind::kTechnique)) return t;
        if (!handle || handles_.count(handle)) return nullptr;
        for (const auto& t : techniques_)
            if (t->name == handle) return t.get();
        return nullptr;
    }

    // Accepts a handle only. Pass names can repeat between techniques, so a name alone would not
    // say which is meant.
    Pass* FindPass(D3DXHANDLE handle) { return Find<Pass>(handle, HandleKind::kPass); }

    // Tries the object as a parameter, then a technique, then a pass. A plain string naming both a
    // parameter and a technique therefore gives the parameter's annotations.
    std::vector<std::unique_ptr<Parameter>>* Annotations(D3DXHANDLE object) {
        if (Parameter* p = FindParameter(object)) return &p->annotations;
        if (Technique* t = FindTechnique(object)) return &t->annotations;
        if (Pass* p = FindPass(object)) return &p->annotations;
        return nullptr;
    }

    // An element's or member's words are its share of the words of the parameter holding them.
    static std::pair<uint32_t*, size_t> Storage(Parameter* p) {
        if (!p->Valued()) return {nullptr, 0};
        // The offset counts from the outermost parameter, however deep the nesting, so one step to
        // root is enough.
        Parameter* holder = p->root ? p->root : p;
        return {holder->words.data() + p->offset, p->size};
    }

    // Converts a number to the stored form of the parameter's type: 2.7 is kept as float bits in a
    // float, as 2 in an int and as 1 in a BOOL.
    static uint32_t Word(const Parameter& p, float value) {
        if (p.type == D3DXPT_FLOAT) return Bits(value);
        if (p.type == D3DXPT_BOOL) return value != 0;
        return uint32_t(int32_t(value));
    }
    static float Number(const Parameter& p, uint32_t word) {
        if (p.type == D3DXPT_FLOAT) return AsFloat(word);
        // Words of the other types are read as signed, so a stored -1 comes back as -1 and not as
        // a large positive number.
        return float(int32_t(word));
    }

    // Sets the first word only, from the form that fits its type: SetInt with 3 stores the bits of
    // 3.0 in a float, 3 in an int and 1 in a BOOL. Other elements and components stay as they
    // were.
    HRESULT SetScalar(D3DXHANDLE handle, int integer, float real) {
        Parameter* p = FindParameter(handle);
        if (!p || !p->Numeric()) return D3DERR_INVALIDCALL;
        auto [words, count] = Storage(p);
        if (!count) return D3DERR_INVALIDCALL;
        words[0] = p->type == D3DXPT_FLOAT ? Bits(real) : p->type == D3DXPT_BOOL ? uint32_t(integer != 0) : integer;
        return D3D_OK;
    }

    // Reads the first value as both int and float and lets the caller's conversion choose. The
    // output is not written when the call fails.
    template <typename T, typename Convert>
    HRESULT GetScalarAs(D3DXHANDLE handle, T* value, Convert convert) {
        float f = 0;
        int i = 0;
        if (!value || FAILED(GetScalar(handle, i, f))) return D3DERR_INVALIDCALL;
        *value = convert(i, f);
        return D3D_OK;
    }

    HRESULT GetScalar(D3DXHANDLE handle, int& integer, float& real) {
        Parameter* p = FindParameter(handle);
        if (!p || !p->Numeric()) return D3DERR_INVALIDCALL;
        auto [words, count] = Storage(p);
        if (!count) return D3DERR_INVALIDCALL;
        real = Number(*p, words[0]);
        // A float is clamped into the range of int; the other types hand back the stored word
        // exactly, without passing through a float.
        integer = p->type == D3DXPT_FLOAT ? vantor::platform::ClampToInt(double(real)) : int32_t(words[0]);
        return D3D_OK;
    }

    // Words a parameter of the description takes: its values, or its members' in turn, for
    // each element.
    static size_t WordsOf(const FxParameter& d) {
        size_t one = 0;
        if (d.parameterClass == D3DXPC_STRUCT) {
            for (const FxParameter& m : d.members) one += WordsOf(m);
        } else if (d.parameterClass != D3DXPC_OBJECT) {
            one = size_t(d.rows) * d.columns;
        }
        return one * std::max(1u, d.elements);
    }

    // The parameter, its elements and its members; those within share the words of `root`
    // (the outermost, which holds them and its initial numbers) from `offset` on.
    std::unique_ptr<Parameter> MakeParameter(FxParameter& d, Parameter* root, size_t offset) {
        auto p = std::make_unique<Parameter>();
        p->name = d.name;
        p->semantic = d.semantic;
        p->parameterClass = d.parameterClass;
        p->type = d.type;
        p->rows = d.rows;
        p->columns = d.columns;
        p->elements = d.elements;
        p->structMembers = UINT(d.members.size());
        p->root = root;
        p->offset = offset;
        p->size = WordsOf(d);
        // Only the outermost parameter gets storage, zeroed so that values without an initial
        // number read as 0. It is sized once and not resized later.
        if (!root) p->words.assign(p->size, 0);
        if (d.initial.kind == FxValue::Kind::kString) p->text = d.initial.text;
        // Moves the states out of the description, which therefore cannot be used to make the same
        // sampler twice.
        if (d.initial.kind == FxValue::Kind::kSampler) p->samplerStates = std::move(d.initial.states);
        Parameter* holder = root ? root : p.get();
        if (d.elements) {
            // Each element is made from a copy of the description that is no longer an array. The
            // semantic and initial value are dropped because they belong to the array as a whole.
            FxParameter element = d;
            element.elements = 0;
            element.semantic.clear();
            element.initial = FxValue{};
            const size_t each = WordsOf(element);
            // Element e starts e times its size after the array: elements of 4 words in an array
            // at offset 2 start at 2, 6 and 10.
            for (unsigned e = 0; e < d.elements; ++e)
                p->members.push_back(MakeParameter(element, holder, offset + e * each));
        } else {
            // Members follow each other with no padding, unlike shader registers; Registers adds
            // that when the values go to the device.
            size_t at = offset;
            for (FxParameter& m : d.members) {
                p->members.push_back(MakeParameter(m, holder, at));
                at += WordsOf(m);
            }
        }
        // Runs after the children exist, because filling a struct walks down to them.
        if (!root) Fill(*p, d.initial.numbers);
        Register(p.get(), HandleKind::kParameter);
        return p;
    }

    // The initial numbers into the words, each as the type of the value it lands in.
    static void Fill(Parameter& p, const std::vector<float>& numbers) {
        if (p.parameterClass == D3DXPC_STRUCT) {
            for (auto& m : p.members) Fill(*m, numbers);
            return;
        }
        auto [words, count] = Storage(&p);
        for (size_t i = 0; i < count && p.offset + i < numbers.size(); ++i) words[i] = Word(p, numbers[p.offset + i]);
    }

    // Builds a parameter description around the annotation's value and makes an outermost
    // parameter of it with its own words. It is not added to parameters_, so it cannot be found by
    // name there.
    std::unique_ptr<Parameter> MakeAnnotation(FxAnnotation& a) {
        FxParameter d;
        d.name = a.name;
        d.type = a.type;
        d.parameterClass = a.type == D3DXPT_STRING ? D3DXPC_OBJECT : D3DXPC_SCALAR;
        unsigned count = unsigned(std::max<size_t>(1, a.value.numbers.size()));
        // Two to four numbers make a vector and one a scalar. A fifth number is dropped, as only
        // four columns are made and Fill stops at the storage.
        d.columns = a.value.kind == FxValue::Kind::kNumbers ? std::min(count, 4u) : 1;
        if (d.columns > 1) d.parameterClass = D3DXPC_VECTOR;
        d.initial = std::move(a.value);
        return MakeParameter(d, nullptr, 0);
    }

    // Finds the first outermost parameter with exactly this name. Values of another kind give
    // null, which callers take to mean that no parameter is involved.
    Parameter* Referenced(const FxValue& value) {
        if (value.kind != FxValue::Kind::kReference) return nullptr;
        for (const auto& p : parameters_)
            if (p->name == value.text) return p.get();
        return nullptr;
    }

    // Adds a line in the form file(line): error Xcode: message. It returns false so that a check
    // can report and fail in one return statement.
    bool Error(std::string& errors, int line, int code, const std::string& message) {
        errors += file_ + "(" + std::to_string(line) + "): error X" + std::to_string(code) + ": " + message + "\n";
        return false;
    }

    // A pass's shader state: NULL, asm, compile, or a shader parameter (or an element of a
    // shader array) named in parentheses; each shader is compiled or assembled and made.
    bool MakeShader(Pass& pass, const FxState& s, bool vertex, std::string& errors) {
        const FxValue& v = s.value;
        StageShaders& stage = pass.stage[vertex ? 0 : 1];
        // Starts the stage afresh, so when a pass assigns the same shader state twice the later
        // choices replace the earlier ones.
        stage = StageShaders{};
        // Leaves choices empty, for which Chosen gives null and ApplyPass unsets the stage's
        // shader.
        if (v.kind == FxValue::Kind::kName && SameName(v.text, "NULL")) return true;
        if (v.kind != FxValue::Kind::kReference) return MakeOne(stage, v, s.line, vertex, errors);
        auto found = shaderValues_.find(v.text);
        if (found == shaderValues_.end())
            return Error(errors, s.line, kErrorUndeclared, "'" + v.text + "': no shader of that name");
        const FxValue& shaders = *found->second;
        if (shaders.kind == FxValue::Kind::kList) {
            // Every element is made now, not only the one picked, since a parameter may pick any
            // of them later. An element without a line of its own reports the pass state's line.
            for (const FxValue& element : shaders.elements)
                if (!MakeOne(stage, element, element.line ? element.line : s.line, vertex, errors)) return false;
        } else if (!MakeOne(stage, shaders, s.line, vertex, errors)) {
            return false;
        }
        if (v.index) {
            // A leading digit means a fixed element: with three shaders the index 2 is taken and 3
            // is refused. Anything else is the name of a parameter read when the pass is applied.
            if (!v.target.empty() && std::isdigit(static_cast<unsigned char>(v.target[0]))) {
                stage.fixed = unsigned(std::strtoul(v.target.c_str(), nullptr, 10));
                if (stage.fixed >= stage.choices.size())
                    return Error(errors, s.line, kErrorTypeMismatch, "'" + v.text + "': index past the array's end");
            } else {
                stage.pick = v.target;
                bool known = false;
                // The name must belong to an outermost numeric parameter, because Chosen reads it
                // with GetInt.
                for (const auto& p : parameters_) known |= p->name == v.target && p->Numeric();
                if (!known) return Error(errors, s.line, kErrorUndeclared, "'" + v.target + "': undeclared identifier");
            }
        }
        return true;
    }

    bool MakeOne(StageShaders& stage, const FxValue& v, int line, bool vertex, std::string& errors) {
        PassShader shader;
        if (v.kind == FxValue::Kind::kName && SameName(v.text, "NULL")) {
            // A NULL within an array still takes a place, so the elements after it keep their
            // indices.
            stage.choices.push_back(std::move(shader));
            return true;
        }
        if (v.kind == FxValue::Kind::kCompile) {
            // The first letter of the target has to agree with the stage: "vs_2_0" suits a vertex
            // shader and is refused for a pixel shader.
            if ((v.target[0] == 'v' || v.target[0] == 'V') != vertex)
                return Error(errors, line, kErrorBadState, "'" + v.target + "' is not a target for this shader");
            HlslShader compiled;
            if (!CompileHlsl(file_, *source_, v.text, v.target, v.arguments, line, compiled, errors)) return false;
            // The bindings are kept with the shader and tied to parameters by Build; only compiled
            // shaders have them, so an assembled one takes its constants from the pass's own
            // states.
            shader.bindings = std::move(compiled.bindings);
            if (!MakeFromTokens(shader, std::move(compiled.code), vertex, line, errors)) return false;
            stage.choices.push_back(std::move(shader));
            return true;
        }
        if (v.kind != FxValue::Kind::kAsm)
            return Error(errors, line, kErrorBadState, "a shader must be asm, compile, a shader parameter or NULL");
        ComRef<ID3DXBuffer> code, messages;
        HRESULT result = D3DXAssembleShader(v.text.c_str(), UINT(v.text.size()), nullptr, nullptr, 0, code.Put(),
                                            messages.Put());
        if (FAILED(result) || !code) {
            // The assembler counts lines from the block's first; the effect's own numbers are given.
            std::string text = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
            return Error(errors, v.line, kErrorShader,
                         "the shader does not assemble: " + text.substr(0, text.find('\n')));
        }
        const auto* words = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer's size is in bytes and shader code comes in 32-bit tokens, hence the division
        // by 4.
        if (!MakeFromTokens(shader, std::vector<DWORD>(words, words + code->GetBufferSize() / 4), vertex, v.line,
                            errors))
            return false;
        stage.choices.push_back(std::move(shader));
        return true;
    }

    bool MakeFromTokens(PassShader& shader, std::vector<DWORD> stream, bool vertex, int line, std::string& errors) {
        HRESULT made = vertex ? device_->CreateVertexShader(stream.data(), shader.vertex.Put())
                              : device_->CreatePixelShader(stream.data(), shader.pixel.Put());
        if (FAILED(made)) return Error(errors, line, kErrorShader, "the device refuses the shader");
        // The code is moved in only after the device has accepted it, so a filled code always
        // comes with a made shader.
        shader.code = std::move(stream);
        return true;
    }

    // The element a stage sets now: its fixed one, or the one its parameter picks (none when
    // the parameter is past the array's end).
    const PassShader* Chosen(const StageShaders& stage) {
        if (stage.choices.empty()) return nullptr;
        unsigned index = stage.fixed;
        if (!stage.pick.empty()) {
            INT picked = 0;
            // Read through the name each time, so changing the parameter switches shaders at the
            // next BeginPass or CommitChanges. A negative value picks none, and is tested before
            // it becomes a large unsigned index.
            if (FAILED(GetInt(stage.pick.c_str(), &picked)) || picked < 0) return nullptr;
            index = unsigned(picked);
        }
        if (index >= stage.choices.size() || stage.choices[index].code.empty()) return nullptr;
        return &stage.choices[index];
    }

    // The values of the uniforms a compiled shader reads, on their registers.
    void ApplyBindings(const std::vector<HlslBinding>& bindings, const std::vector<Parameter*>& bound, bool vertex) {
        // Bindings and bound run side by side, one parameter for each binding.
        for (size_t i = 0; i < bindings.size() && i < bound.size(); ++i) {
            const HlslBinding& b = bindings[i];
            Parameter* p = bound[i];
            // A uniform with no parameter of its name is left alone, and its registers keep
            // whatever the device holds.
            if (!p) continue;
            if (b.sampler) {
                // A vertex shader's samplers are the device's vertex texture samplers.
                ApplySampler(vertex ? D3DVERTEXTEXTURESAMPLER0 + b.reg : b.reg, p->samplerResolved);
                continue;
            }
            if (!p->Valued()) continue;
            std::vector<float> registers = Registers(*p);
            if (b.loopCount) {
                // The turns of the counter from loopStart by loopStep below (or up to) the uniform
                // plus loopOffset, as many as D3D9 runs at most; NaN runs none.
                const float span = registers.empty() ? 0.0f : (registers[0] + b.loopOffset - b.loopStart) / b.loopStep;
                const float turns = b.loopInclusive ? std::floor(span) + 1 : std::ceil(span);
                // An outer loop counts blocks of kMaxRepTurns turns, rounded up so that a last
                // partial block still runs.
                const float each = b.loopOuter ? std::ceil(turns / float(kMaxRepTurns)) : turns;
                // The limit is applied before the conversion to int, as a float too large for int
                // has no defined conversion. Zero and negative counts also end at 0.
                const int count[4] = {each > 0 ? int(std::min(each, float(kMaxRepTurns))) : 0, b.loopAddressStart,
                                      b.loopAddressStep, 0};
                if (vertex) device_->SetVertexShaderConstantI(b.reg, count, 1);
                else device_->SetPixelShaderConstantI(b.reg, count, 1);
                continue;
            }
            // Bounded by both the shader's register count and the values at hand, so the device
            // never reads past the vector.
            UINT count = std::min<UINT>(b.count, UINT(registers.size() / 4));
            if (!count) continue;
            if (vertex) device_->SetVertexShaderConstantF(b.reg, registers.data(), count);
            else device_->SetPixelShaderConstantF(b.reg, registers.data(), count);
        }
    }

    // Each binding's parameter by name (the last of the name, as parameters shadow).
    std::vector<Parameter*> Bound(const std::vector<HlslBinding>& bindings) {
        std::vector<Parameter*> out;
        for (const HlslBinding& b : bindings) {
            Parameter* p = nullptr;
            for (const auto& candidate : parameters_)
                if (candidate->name == b.name) p = candidate.get();
            out.push_back(p);
        }
        return out;
    }

    // The states looked up; those that name no state are left out.
    std::vector<ResolvedState> Resolve(const std::vector<FxState>& states) {
        std::vector<ResolvedState> out;
        for (const FxState& s : states) {
            ResolvedState r;
            // The address is taken from the list passed in, so callers give the stored vector and
            // never a temporary one.
            r.state = &s;
            if (!FindState(s.name, r.info)) continue;
            r.valued = StateValue(r.info, s.value, r.value);
            r.referenced = Referenced(s.value);
            out.push_back(r);
        }
        return out;
    }

    // The technique's passes applied while the device records: the block holds every state
    // they set.
    void Record(Technique& t) {
        if (FAILED(device_->BeginStateBlock())) return;  // tried again at the next Begin
        // Set before the passes are applied, so a block that cannot be finished is not recorded
        // again at every Begin.
        t.recorded = true;
        // Between BeginStateBlock and EndStateBlock the device gathers these calls instead of
        // carrying them out. The values recorded do not matter, since Capture replaces them; what
        // counts is which states are listed.
        for (auto& pass : t.passes) ApplyPass(*pass);
        if (FAILED(device_->EndStateBlock(t.touched.Put()))) t.touched.Reset();
    }

    // Every state of the pass names a state, takes a value it can and refers to parameters
    // that exist; the shaders are made.
    bool CheckPass(Pass& pass, std::string& errors) {
        // Goes through the states in order and stops at the first error. Warnings are added to the
        // same text without failing, and Create hands them over with a finished effect too.
        for (const FxState& s : pass.states) {
            StateInfo info;
            // Target[n] of the older effect model is refused (the engine's loader patches it out of
            // files that have it); other unknown states, as the reference compiler, only warn.
            if (SameName(s.name, "Target"))
                return Error(errors, s.line, kErrorBadState, "'Target' is not a state of this effect model");
            if (!FindState(s.name, info)) {
                // As the reference compiler, only a warning: the assignment is left out.
                errors += file_ + "(" + std::to_string(s.line) + "): warning X" + std::to_string(kErrorBadState) +
                          ": '" + s.name + "' is not a state; the assignment is left out\n";
                continue;
            }
            // A state may take its value from a parameter: ZEnable = <UseDepth>.
            const bool fromParameter = Referenced(s.value) != nullptr;
            switch (info.kind) {
                case StateKind::kVertexShader:
                case StateKind::kPixelShader: {
                    bool vertex = info.kind == StateKind::kVertexShader;
                    if (!MakeShader(pass, s, vertex, errors)) return false;
                    break;
                }
                case StateKind::kLight:
                case StateKind::kMaterial:
                case StateKind::kClipPlane:
                case StateKind::kVertexConstantBool:
                case StateKind::kVertexConstantInt:
                case StateKind::kPixelConstantBool:
                case StateKind::kPixelConstantInt: {
                    DWORD named = 0;
                    // Accepts a parameter or a list of numbers; a name is accepted only where the
                    // state has a table of names, such as a light's type.
                    const bool ok = fromParameter || s.value.kind == FxValue::Kind::kNumbers ||
                                    (info.values && StateValue(info, s.value, named));
                    if (!ok) return Error(errors, s.line, kErrorBadState, "'" + s.name + "' cannot take this value");
                    break;
                }
                case StateKind::kTexture:
                case StateKind::kSamplerObject:
                case StateKind::kVertexConstant:
                case StateKind::kPixelConstant:
                case StateKind::kTransform: {
                    // NULL needs no parameter behind it, and for a texture it unsets the slot when
                    // the pass is applied.
                    if (s.value.kind == FxValue::Kind::kName && SameName(s.value.text, "NULL")) break;
                    // Float constants may be written as plain numbers. A texture, sampler or
                    // transform has to come from a parameter.
                    if (s.value.kind == FxValue::Kind::kNumbers &&
                        (info.kind == StateKind::kVertexConstant || info.kind == StateKind::kPixelConstant))
                        break;
                    if (!Referenced(s.value))
                        return Error(errors, s.line, kErrorUndeclared, "'" + s.value.text + "': undeclared identifier");
                    break;
                }
                default: {
                    DWORD value = 0;
                    // Plain states need one DWORD, so a value that neither refers to a parameter
                    // nor converts is refused here instead of being skipped when the pass runs.
                    if (!fromParameter && !StateValue(info, s.value, value))
                        return Error(errors, s.line, kErrorBadState, "'" + s.name + "' cannot take this value");
                }
            }
        }
        return true;
    }

    // A parameter's values as four-float registers: a matrix of the column class gives one
    // register per column (so m4x4 with the registers transforms a row vector), the row class
    // one per row, anything else its values in turn; a struct's members each start a register.
    static std::vector<float> Registers(Parameter& p) {
        std::vector<float> out;
        if (p.parameterClass == D3DXPC_STRUCT) {
            // An array of structs has the struct class too, so this walks its elements first and
            // their members in the next call.
            for (auto& m : p.members) {
                std::vector<float> part = Registers(*m);
                out.insert(out.end(), part.begin(), part.end());
            }
            return out;
        }
        auto [words, total] = Storage(&p);
        if (!words) return out;
        const size_t per = p.Count();
        // Every element starts on its own register: float a[3] gives 12 floats, each value
        // followed by three zeros, although it is stored in 3 words.
        const size_t count = std::max(1u, p.elements);
        const bool matrix = p.parameterClass == D3DXPC_MATRIX_COLUMNS || p.parameterClass == D3DXPC_MATRIX_ROWS;
        for (size_t e = 0; e < count; ++e) {
            const uint32_t* w = words + e * per;
            if (!matrix) {
                for (size_t i = 0; i < per; ++i) out.push_back(Number(p, w[i]));
                while (out.size() % 4) out.push_back(0);
                continue;
            }
            bool columns = p.parameterClass == D3DXPC_MATRIX_COLUMNS;
            unsigned lines = columns ? p.columns : p.rows, across = columns ? p.rows : p.columns;
            for (unsigned l = 0; l < lines; ++l)
                for (unsigned k = 0; k < 4; ++k)
                    out.push_back(k < across ? Number(p, w[columns ? k * p.columns + l : l * p.columns + k]) : 0.f);
        }
        return out;
    }

    // A state's DWORD: from its number or names, or the first value of the parameter it names
    // (a float state takes the float's bits).
    bool Scalar(const ResolvedState& r, DWORD& out) {
        if (r.valued) {
            out = r.value;
            return true;
        }
        Parameter* p = r.referenced;
        if (!p || !p->Numeric() || !Storage(p).second) return false;
        const float f = Number(*p, Storage(p).first[0]);
        if (r.info.isFloat) out = Bits(f);
        else out = f < 0 ? DWORD(int32_t(f)) : DWORD(f);
        return true;
    }

    // A state's numbers: its list, or the values of the parameter it names.
    std::vector<float> Floats(const ResolvedState& r) {
        std::vector<float> out;
        if (Parameter* p = r.referenced; p && p->Numeric()) {
            auto [words, count] = Storage(p);
            for (size_t i = 0; i < count; ++i) out.push_back(Number(*p, words[i]));
        } else if (r.state->value.kind == FxValue::Kind::kNumbers) {
            out = r.state->value.numbers;
        } else if (r.valued) {
            out.push_back(float(r.value));
        }
        return out;
    }

    // Missing components are 0 except alpha, which is 1: the numbers 1, 0.5 give (1, 0.5, 0, 1).
    static D3DCOLORVALUE Colour(const std::vector<float>& v) {
        return {v.size() > 0 ? v[0] : 0.f, v.size() > 1 ? v[1] : 0.f, v.size() > 2 ? v[2] : 0.f,
                v.size() > 3 ? v[3] : 1.f};
    }
    static D3DVECTOR Vector(const std::vector<float>& v) {
        return {v.size() > 0 ? v[0] : 0.f, v.size() > 1 ? v[1] : 0.f, v.size() > 2 ? v[2] : 0.f};
    }

    // One member of a light; a light the device has not been given starts as its default
    // (directional, white, along +z).
    void ApplyLight(DWORD index, const ResolvedState& r) {
        // The first member of a light in a pass reads the light from the device, later ones find
        // it here. Members the pass does not name thus keep the device's values.
        auto found = lights_.find(index);
        if (found == lights_.end()) {
            D3DLIGHT9 start{};
            if (FAILED(device_->GetLight(index, &start))) {
                start = D3DLIGHT9{};
                start.Type = D3DLIGHT_DIRECTIONAL;
                start.Diffuse = {1.f, 1.f, 1.f, 0.f};
                start.Direction = {0.f, 0.f, 1.f};
            }
            found = lights_.emplace(index, start).first;
        }
        D3DLIGHT9& light = found->second;
        std::vector<float> v = Floats(r);
        const float f = v.empty() ? 0.f : v[0];
        switch (r.info.number) {
            case kLightType: {
                DWORD type = 0;
                // The type is the one whole number among the members, so it goes through Scalar;
                // without a value the old type stays.
                if (Scalar(r, type)) light.Type = D3DLIGHTTYPE(type);
                break;
            }
            case kLightDiffuse: light.Diffuse = Colour(v); break;
            case kLightSpecular: light.Specular = Colour(v); break;
            case kLightAmbient: light.Ambient = Colour(v); break;
            case kLightPosition: light.Position = Vector(v); break;
            case kLightDirection: light.Direction = Vector(v); break;
            case kLightRange: light.Range = f; break;
            case kLightFalloff: light.Falloff = f; break;
            case kLightAttenuation0: light.Attenuation0 = f; break;
            case kLightAttenuation1: light.Attenuation1 = f; break;
            case kLightAttenuation2: light.Attenuation2 = f; break;
            case kLightTheta: light.Theta = f; break;
            case kLightPhi: light.Phi = f; break;
            default: return;
        }
    }

    void ApplyMaterial(const ResolvedState& r) {
        D3DMATERIAL9 material{};
        // Reads the current material back and sets it whole after changing one member, so several
        // material states in a pass add up instead of wiping each other.
        device_->GetMaterial(&material);
        std::vector<float> v = Floats(r);
        switch (r.info.number) {
            case kMaterialDiffuse: material.Diffuse = Colour(v); break;
            case kMaterialAmbient: material.Ambient = Colour(v); break;
            case kMaterialSpecular: material.Specular = Colour(v); break;
            case kMaterialEmissive: material.Emissive = Colour(v); break;
            case kMaterialPower: material.Power = v.empty() ? 0.f : v[0]; break;
            default: return;
        }
        device_->SetMaterial(&material);
    }

    // Sets a sampler parameter's states on the given slot. The slot comes from the caller, so the
    // same parameter can serve several slots.
    void ApplySampler(DWORD sampler, const std::vector<ResolvedState>& states) {
        for (const ResolvedState& r : states) {
            if (r.info.kind == StateKind::kTexture) {
                // A texture state that names no parameter, or one holding no texture, unsets the
                // slot instead of leaving an earlier texture there.
                device_->SetTexture(sampler, r.referenced ? r.referenced->texture.Get() : nullptr);
                continue;
            }
            DWORD value = 0;
            if (r.info.kind == StateKind::kSampler && Scalar(r, value))
                device_->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(r.info.number), value);
        }
    }

    void ApplyPass(Pass& pass) {
        IDirect3DDevice9* d = device_.Get();
        // A pass's light members are gathered and each light set once, whole, after them (a
        // spot light set member by member would be refused before its range is set).
        lights_.clear();
        // States run in the order written. A shader's uniforms are set together with it, so a
        // constant assigned later in the pass wins over them on the same register.
        for (const ResolvedState& r : pass.resolved) {
            const FxState& s = *r.state;
            const StateInfo& info = r.info;
            switch (info.kind) {
                case StateKind::kRender: {
                    DWORD value = 0;
                    if (Scalar(r, value)) d->SetRenderState(D3DRENDERSTATETYPE(info.number), value);
                    break;
                }
                case StateKind::kStage: {
                    DWORD value = 0;
                    if (Scalar(r, value))
                        d->SetTextureStageState(DWORD(s.index), D3DTEXTURESTAGESTATETYPE(info.number), value);
                    break;
                }
                case StateKind::kSampler: {
                    DWORD value = 0;
                    if (Scalar(r, value)) d->SetSamplerState(DWORD(s.index), D3DSAMPLERSTATETYPE(info.number), value);
                    break;
                }
                case StateKind::kTexture:
                    d->SetTexture(DWORD(s.index), r.referenced ? r.referenced->texture.Get() : nullptr);
                    break;
                case StateKind::kSamplerObject:
                    // Sets all the states of the named sampler on this slot, as if each had been
                    // written in the pass.
                    if (r.referenced) ApplySampler(DWORD(s.index), r.referenced->samplerResolved);
                    break;
                case StateKind::kVertexShader: {
                    const PassShader* shader = Chosen(pass.stage[0]);
                    // A null shader is passed on too, which returns the stage to the fixed
                    // pipeline instead of keeping the previous pass's shader.
                    d->SetVertexShader(shader ? shader->vertex.Get() : nullptr);
                    if (shader) ApplyBindings(shader->bindings, shader->bound, true);
                    break;
                }
                case StateKind::kPixelShader: {
                    const PassShader* shader = Chosen(pass.stage[1]);
                    d->SetPixelShader(shader ? shader->pixel.Get() : nullptr);
                    if (shader) ApplyBindings(shader->bindings, shader->bound, false);
                    break;
                }
                case StateKind::kLight: ApplyLight(DWORD(s.index), r); break;
                case StateKind::kLightEnable: {
                    DWORD on = 0;
                    if (Scalar(r, on)) d->LightEnable(DWORD(s.index), on != 0);
                    break;
                }
                case StateKind::kMaterial: ApplyMaterial(r); break;
                case StateKind::kClipPlane: {
                    std::vector<float> v = Floats(r);
                    // SetClipPlane reads exactly four floats, so missing ones become 0 and extra
                    // ones are dropped.
                    v.resize(4, 0.f);
                    d->SetClipPlane(DWORD(s.index), v.data());
                    break;
                }
                case StateKind::kVertexConstantBool:
                case StateKind::kPixelConstantBool:
                case StateKind::kVertexConstantInt:
                case StateKind::kPixelConstantInt: {
                    std::vector<float> v = Floats(r);
                    if (v.empty()) break;
                    std::vector<int> ints;
                    for (float f : v) ints.push_back(vantor::platform::ClampToInt(double(f)));
                    const bool isBool = info.kind == StateKind::kVertexConstantBool ||
                                        info.kind == StateKind::kPixelConstantBool;
                    const bool vertex = info.kind == StateKind::kVertexConstantBool ||
                                        info.kind == StateKind::kVertexConstantInt;
                    if (isBool) {
                        // One BOOL register takes one value, so the count is the number of values,
                        // each brought to 0 or 1. Integer registers hold four, so below 5 values
                        // are filled up to 8 and set 2 registers.
                        for (int& i : ints) i = i != 0;
                        if (vertex) d->SetVertexShaderConstantB(UINT(s.index), ints.data(), UINT(ints.size()));
                        else d->SetPixelShaderConstantB(UINT(s.index), ints.data(), UINT(ints.size()));
                    } else {
                        while (ints.size() % 4) ints.push_back(0);
                        if (vertex) d->SetVertexShaderConstantI(UINT(s.index), ints.data(), UINT(ints.size() / 4));
                        else d->SetPixelShaderConstantI(UINT(s.index), ints.data(), UINT(ints.size() / 4));
                    }
                    break;
                }
                case StateKind::kVertexConstant:
                case StateKind::kPixelConstant: {
                    std::vector<float> registers;
                    if (Parameter* p = r.referenced; p && p->Numeric()) registers = Registers(*p);
                    else if (s.value.kind == FxValue::Kind::kNumbers) registers = s.value.numbers;
                    while (registers.size() % 4) registers.push_back(0);
                    // A state that names a limited number of registers sets no more than that,
                    // even from a larger parameter; a limit of 0 means none. Without it the
                    // registers after them would be overwritten.
                    if (info.registers && registers.size() > info.registers * 4u) registers.resize(info.registers * 4u);
                    if (registers.empty()) break;
                    UINT count = UINT(registers.size() / 4);
                    if (info.kind == StateKind::kVertexConstant)
                        d->SetVertexShaderConstantF(UINT(s.index), registers.data(), count);
                    else d->SetPixelShaderConstantF(UINT(s.index), registers.data(), count);
                    break;
                }
                case StateKind::kTransform:
                    // Only a 4x4 matrix can be a transform; anything else leaves the device's one
                    // in place.
                    if (Parameter* p = r.referenced; p && p->Numeric() && p->Count() == 16) {
                        D3DXMATRIX m;
                        GetMatrix(Handle(p), &m);
                        // The state's index is added to the transform's number, which reaches the
                        // numbered matrices that follow each other in D3D9.
                        d->SetTransform(D3DTRANSFORMSTATETYPE(info.number + DWORD(s.index)), &m);
                    }
                    break;
            }
        }
        for (auto& [index, light] : lights_) d->SetLight(index, &light);
        lights_.clear();
    }

    ComRef<IDirect3DDevice9> device_;
    std::string file_;
    const std::string* source_ = nullptr;                           // while the effect is built
    std::unordered_map<std::string, const FxValue*> shaderValues_;  // shader parameters, while built
    std::map<DWORD, D3DLIGHT9> lights_;                             // while a pass is applied
    // Held by pointer so that addresses stay fixed while the list grows; handles, root and the
    // resolved states all rely on that.
    std::vector<std::unique_ptr<Parameter>> parameters_;
    std::vector<std::unique_ptr<Technique>> techniques_;
    // Filled while the effect is built and only read afterwards. An address has to be listed here
    // to be accepted as a handle.
    std::unordered_map<const void*, HandleKind> handles_;
    UINT functions_ = 0;
    Technique* current_ = nullptr;
    // Set between BeginPass and EndPass, and always one of current_'s passes.
    Pass* pass_ = nullptr;
    bool began_ = false;
    // Empty outside Begin and End, and inside them when the caller asked for no saving.
    ComRef<IDirect3DStateBlock9> saved_;
};

// Does nothing when the caller wants no messages or there are none, so the output keeps the null
// set by the create function.
HRESULT HandMessages(const std::string& messages, ID3DXBuffer** out) {
    if (!out || messages.empty()) return D3D_OK;
    if (FAILED(D3DXCreateBuffer(DWORD(messages.size() + 1), out))) return E_OUTOFMEMORY;
    // The extra byte carries the closing zero, as callers read the buffer as a C string.
    std::memcpy((*out)->GetBufferPointer(), messages.c_str(), messages.size() + 1);
    return D3D_OK;
}

// The common path of both create functions: preprocess, parse, build. The output effect is written
// only at the end, so on failure it keeps the null the caller has put there.
HRESULT Create(IDirect3DDevice9* device, const std::string& file, const std::string& folder, const void* data,
               size_t size, const D3DXMACRO* defines, LPD3DXINCLUDE include, ID3DXEffect** effect,
               ID3DXBuffer** errors) {
    std::string messages;
    vantor::d3dx::PreprocessedText text;
    if (!vantor::d3dx::Preprocess(file, static_cast<const char*>(data), size, defines, include, folder, text,
                                  messages)) {
        // These messages go out as they are. Those of the later steps count lines in the
        // preprocessed text and pass through MapMessages first.
        HandMessages(messages, errors);
        return D3DXERR_INVALIDDATA;
    }
    FxEffect fx;
    if (!ParseEffect(file, text.text.data(), text.text.size(), fx, messages)) {
        HandMessages(text.MapMessages(file, messages), errors);
        return D3DXERR_INVALIDDATA;
    }
    ComRef<Effect> made;
    try {
        made = ComRef<Effect>::Adopt(new Effect(device));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!made->Build(file, fx, messages)) {
        HandMessages(text.MapMessages(file, messages), errors);
        return D3DXERR_INVALIDDATA;
    }
    // A finished effect can still have warnings, such as a pass assignment that was left out.
    HandMessages(text.MapMessages(file, messages), errors);
    *effect = made.Detach();
    return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT length, const D3DXMACRO* defines,
                         LPD3DXINCLUDE include, DWORD, LPD3DXEFFECTPOOL, ID3DXEffect** effect,
                         ID3DXBuffer** compilationErrors) {
    // Cleared before anything can fail, so the caller may test or release both outputs after an
    // error. The unnamed flags and pool parameters have no effect.
    if (compilationErrors) *compilationErrors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !data) return D3DERR_INVALIDCALL;
    // Source from memory has no path, so messages call it "memory" and the folder for includes is
    // empty.
    return Create(device, "memory", "", data, length, defines, include, effect, compilationErrors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR file, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD, LPD3DXEFFECTPOOL, ID3DXEffect** effect,
                                  ID3DXBuffer** compilationErrors) {
    if (compilationErrors) *compilationErrors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !file) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    const std::string path = vantor::platform::ResolvePath(file);
    if (!vantor::platform::ReadWholeFile(path, kMaxEffectSourceBytes, bytes)) {
        const bool exists = vantor::platform::FileExists(file);
        HandMessages(std::string(file) + "(0): error X" + std::to_string(kErrorFile) + ": " +
                         (exists ? "the file cannot be read or is larger than " +
                                       std::to_string(kMaxEffectSourceBytes >> 20) + " MiB"
                                 : std::string("cannot open the file")) +
                         "\n",
                     compilationErrors);
        return D3DXERR_INVALIDDATA;
    }
    // Files it includes are found beside it.
    const std::string name = file;
    // Both kinds of slash count: "fx\\water.fx" gives the folder "fx", and a bare "water.fx" an
    // empty one.
    const size_t slash = name.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
    return Create(device, file, folder, bytes.data(), bytes.size(), defines, include, effect, compilationErrors);
}
