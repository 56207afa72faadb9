// Operations the object library offers without public commands.
#include "objects/object/object_services.h"

#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

int GetColorRed(DWORD colour) { return int((colour >> 16) & 0xFF); }
int GetColorGreen(DWORD colour) { return int((colour >> 8) & 0xFF); }
int GetColorBlue(DWORD colour) { return int(colour & 0xFF); }

float GetPixelShaderVersion() {
    const DWORD v = DeviceCaps().PixelShaderVersion;
    // The major number sits in bits 8..15 and the minor in bits 0..7, so 0xFFFF0104 gives 1 + 4 /
    // 10 = 1.4; the major byte is read as signed, so 0x80 and above turn negative.
    return float(static_cast<signed char>((v >> 8) & 0xFF)) + float(v & 0xFF) / 10.0f;
}

float GetPixelShaderMaxValue() { return DeviceCaps().PixelShader1xMaxValue; }

bool GetObjectTransformBlock(int object, model::PositionBlock** block) {
    ObjectRecord* r = model::FindObjectRecord(object);
    if (!model::HoldsObject(r) || !block) return false;
    // The matrices are rebuilt before the address goes out. The block handed out lies inside the
    // record, so a caller's writes land on the object itself, and the pointer must not outlive the
    // record.
    model::BuildObjectMatrix(r, nullptr);
    *block = &r->transform;
    return true;
}

// A mesh without vertex data still answers true, with a null vertices pointer, so callers test
// that pointer as well as the result.
bool GetRootMeshData(int object, std::uint8_t** vertices, int* vertexCount, int** primitiveCount) {
    ObjectRecord* r = model::FindObjectRecord(object);
    if (!r || !r->root || !r->root->mesh || !vertices || !vertexCount || !primitiveCount) return false;
    model::MeshRecord* m = r->root->mesh;
    *vertices = m->vertexData.empty() ? nullptr : m->vertexData.data();
    *vertexCount = m->vertexCount;
    *primitiveCount = &m->drawPrimitiveCount;
    return true;
}

void MarkRootMeshChanged(int object) {
    ObjectRecord* r = model::FindObjectRecord(object);
    if (r && r->root && r->root->mesh) model::MarkVerticesChanged(*r->root->mesh);
}

void SetObjectCameraMask(int object, std::uint32_t mask) {
    if (ObjectRecord* r = ObjectForRecord(object)) r->cameraMask = mask;
}

void ExcludeObject(int object) {
    if (!model::IsObjectPresent(object)) return;
    // Only the flag is set; nothing is freed, which is why IncludeObject can undo it.
    model::FindObjectRecord(object)->beingDeleted = 1;
}

void IncludeObject(int object) {
    if (!model::IsObjectPresent(object)) return;
    ObjectRecord* r = model::FindObjectRecord(object);
    r->beingDeleted = 0;
    // ExcludeObject marks the object alone, but including an instance also clears the mark on its
    // source.
    if (r->instanceSource) r->instanceSource->beingDeleted = 0;
}

}  // namespace vantor::objects::object
