// Meshes by number: X files and voxel shells.
#include "objects/object/object_mesh_file_commands.h"

#include <memory>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_mesh_edits.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace model = vantor::objects::model;
namespace geometry = vantor::objects::geometry;

// Loads, saves and reshapes meshes held by number in the shared mesh table. Loading lets go of any
// vertex-data lock, prepares the number, reads the file, computes the bounds and only then grows
// the table and hands it ownership of the mesh. The other commands need a mesh that already exists
// at the number and work on it in place.
void LoadMesh(const char* file, int mesh) {
    vantor::core::MediaFile media(file, vantor::objects::object::GetObjectLibraryCore());
    // A mesh freed at that number takes its vertex-data lock with it.
    vantor::objects::object::ForgetVertexDataLock(nullptr, model::Tables().meshes.Find(mesh));
    if (!model::PrepareNewMesh(mesh)) return;
    model::MeshRecord* loaded = nullptr;
    if (!geometry::LoadXMesh(media, &loaded) || !loaded) {
        ReportRuntimeError(vantor::objects::object::kErrorMeshNotLoaded);
        return;
    }
    model::ComputeMeshBounds(loaded);
    model::GrowMeshTable(mesh);
    model::StoreMesh(mesh, std::unique_ptr<model::MeshRecord>(loaded));
}

// The number is checked first, so a bad one is handled by CheckMesh even when the file name is
// null; a null name alone returns silently.
void SaveMesh(const char* file, int mesh) {
    if (!model::CheckMesh(mesh) || !file) return;
    geometry::SaveXMesh(file, model::Tables().meshes.Find(mesh));
}

void MakeVoxelMesh(int mesh, int cellsX, int cellsY, int cellsZ, int, int) {
    if (!model::CheckMesh(mesh)) return;
    model::MeshRecord* m = model::Tables().meshes.Find(mesh);
    // The bounds are recomputed only after a successful build, since they have to follow the new
    // geometry.
    if (geometry::BuildVoxelShellMesh(m, cellsX, cellsY, cellsZ)) model::ComputeMeshBounds(m);
}

namespace vantor::objects::object {

void MakeMeshUnindexed(int mesh) {
    if (!model::CheckMesh(mesh)) return;
    model::UnindexMesh(model::Tables().meshes.Find(mesh));
}

}  // namespace vantor::objects::object
