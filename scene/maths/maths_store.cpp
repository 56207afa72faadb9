// The store, the lifecycle entries, creation and deletion and the whole-value accessors.
#include "scene/maths/maths_store.h"

#include <climits>
#include <cstring>
#include <string>

#include "runtime/core/camera_links.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_limits.h"

namespace vantor::maths {

namespace {

// Holds only what the lifecycle entries pass in; the values themselves live in Store().
struct Library {
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    // Set by PassCoreData and not cleared again, even by a refresh. Until then a missing operand
    // or failed creation gives only a warning, with no runtime error.
    bool setUp = false;
};

Library& State() {
    static Library library;
    return library;
}

// Every 32-bit number is legal; the store reports nothing itself.
constexpr vantor::core::NumberRules kRules{INT_MIN, INT_MAX, 0, 0, 0};

// Builds the message from command and operand word, for example "GetVector3 - vector does not
// exist".
void ReportMissing(const char* command, const char* word, int error) {
    std::string text = std::string(command) + " - " + word + " does not exist";
    ShowRuntimeWarning(text.c_str());
    if (State().setUp) ReportRuntimeError(error);
}

// The old value goes first, so creation succeeds on a used number and may change its kind. If
// creation then fails, the number is left empty.
int Create(int number, int kind) {
    Store().Remove(number);
    MathsValue* value = Store().Create(number);
    if (!value) {
        ShowRuntimeWarning(kind == kMatrix ? kFailedMatrix : kFailedVector);
        if (State().setUp) ReportRuntimeError(kind == kMatrix ? kErrorMatrix : kErrorVector);
        return 0;
    }
    value->kind = kind;
    return 1;
}

int Delete(int number) {
    Store().Remove(number);
    return 1;
}

// Fetches one operand for the whole-value getters, null when Resolve has reported a failure. The
// pointer leads into the stored value, so the getters copy from it at once; it must not be kept
// past a delete or re-creation of that number.
const float* Read(const char* command, int number, int kind) {
    MathsValue* value = nullptr;
    const char* word = kind == kMatrix ? "matrix" : "vector";
    if (!Resolve(command, {{number, kind, word}}, &value, kind == kMatrix ? kErrorMatrix : kErrorVector))
        return nullptr;
    return value->f;
}

}  // namespace

// A function-local static, built at first use, so commands work before the library is set up.
vantor::core::NumberedStore<MathsValue>& Store() {
    static vantor::core::NumberedStore<MathsValue> store(kRules);
    return store;
}

// Asks the display library at each call instead of using the pointer kept in the state.
IDirect3DDevice9* CurrentDevice() { return GetD3DDevice(); }
// Null before set-up as well as when the camera library has published no link; callers must test
// it.
CameraMatricesService CameraService() {
    return State().setUp ? vantor::core::GetCameraLinks().cameraMatrices : nullptr;
}

// An empty number passes, which leaves absence to be reported separately by Resolve.
bool CheckMathsKind(int number, int kind) {
    const MathsValue* value = Store().Find(number);
    return !value || value->kind == kind;
}

// Turns operand numbers into stored values, in argument order; values needs room for one pointer
// per operand. On false some entries may already be filled, so callers use them only after true.
bool Resolve(const char* command, std::initializer_list<Operand> operands, MathsValue** values,
             int missingMatrixError) {
    // Kinds are checked for all operands before presence for any. If the first is missing and the
    // second has the wrong kind, only the mismatch is reported, without a text message.
    for (const Operand& o : operands) {
        if (!CheckMathsKind(o.number, o.kind)) {
            ReportRuntimeError(kErrorVector);
            return false;
        }
    }
    int i = 0;
    for (const Operand& o : operands) {
        MathsValue* value = Store().Find(o.number);
        if (!value) {
            ReportMissing(command, o.word, o.kind == kMatrix ? missingMatrixError : kErrorVector);
            return false;
        }
        values[i++] = value;
    }
    return true;
}

void ClearStore() { Store().Clear(); }

void Constructor(HMODULE) { State().device = GetD3DDevice(); }
// Leaves the values in place; ClearStore is what empties the store.
void Destructor() {}
void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) {
    State().core = record;
    State().setUp = true;
}

// Mode 0 drops the device pointer and mode 1 fetches the new one; neither touches the store, so
// vectors and matrices survive a refresh.
void RefreshD3D(int mode) {
    if (mode == 0) State().device = nullptr;
    if (mode != 1) return;
    Constructor(nullptr);
    if (State().core) PassCoreData(State().core);
}

void Wire(vantor::core::LibrarySlotTable& table) {
    table.maths.constructor = Constructor;
    table.maths.destructor = Destructor;
    table.maths.setErrorHandler = SetErrorHandler;
    table.maths.passCoreData = PassCoreData;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMaths, RefreshD3D);
}

}  // namespace vantor::maths

using vantor::maths::kMatrix;
using vantor::maths::kVector2;
using vantor::maths::kVector3;
using vantor::maths::kVector4;

int CreateVector2(int number) { return vantor::maths::Create(number, kVector2); }
int CreateVector3(int number) { return vantor::maths::Create(number, kVector3); }
int CreateVector4(int number) { return vantor::maths::Create(number, kVector4); }
int CreateMatrix4(int number) { return vantor::maths::Create(number, kMatrix); }
int DeleteVector2(int number) { return vantor::maths::Delete(number); }
int DeleteVector3(int number) { return vantor::maths::Delete(number); }
int DeleteVector4(int number) { return vantor::maths::Delete(number); }
int DeleteMatrix4(int number) { return vantor::maths::Delete(number); }

// Tests presence only, so a matrix counts as well.
int VectorExists(int number) { return vantor::maths::Store().Exists(number) ? 1 : 0; }

D3DXVECTOR2 GetVector2(int number) {
    const float* f = vantor::maths::Read("GetVector2", number, kVector2);
    return f ? D3DXVECTOR2(f) : D3DXVECTOR2();
}
D3DXVECTOR3 GetVector3(int number) {
    const float* f = vantor::maths::Read("GetVector3", number, kVector3);
    return f ? D3DXVECTOR3(f) : D3DXVECTOR3();
}
D3DXVECTOR4 GetVector4(int number) {
    const float* f = vantor::maths::Read("GetVector4", number, kVector4);
    return f ? D3DXVECTOR4(f) : D3DXVECTOR4();
}
D3DXMATRIX GetMatrix(int number) {
    const float* f = vantor::maths::Read("GetMatrix", number, kMatrix);
    return f ? D3DXMATRIX(f) : D3DXMATRIX();
}
