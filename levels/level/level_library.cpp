// The level library's state, load sequence, frame passes and commands.
#include "levels/level/level_library.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "levels/bsp/bsp_level.h"
#include "levels/collision/collision_limits.h"
#include "levels/collision/level_collision.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_limits.h"
#include "levels/render/level_render.h"
#include "levels/shaders/shader_scripts.h"
#include "levels/textures/level_textures.h"
#include "levels/zip/pk3.h"
#include "objects/object/object_position_commands.h"
#include "platform/win32/time.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"

namespace vantor::levels::level {
namespace {

// One collision slot's settings and the state of its last sweep. A radius of -1 marks an
// ellipsoid, whose sizes are in radii; a positive radius is a sphere and radii is then not read.
// The start and current points are already lowered by height.
struct WorldCollisionSlot {
    D3DXVECTOR3 start, current;
    float radius = 0;
    int kind = 0;  // 1 camera, else object
    int entity = 0;
    D3DXVECTOR3 radii;
    int responseMode = 0;
    // Latched by a sweep that hits, and held until CollisionSlotHit reads it or a sphere command
    // sets the slot again. A later sweep without a hit does not clear it.
    uint8_t hit = 0;
    D3DXVECTOR3 response;
    float height = 0;
    float tolerance = kDefaultTolerance;
    // Zero until the slot's first sweep, which then begins and ends at the entity's present
    // position instead of at an older start.
    uint8_t started = 0;
};

struct LibraryState {
    CoreRecord* core = nullptr;
    // Set by TryWorldLoaders alone. The commands that need a loaded package compare it with
    // kWorldPackage, while the sphere commands and the frame passes do not look at it.
    int worldType = kWorldNone;
    bool present = false;
    int worldCamera = 0;
    std::array<WorldCollisionSlot, kSlotCount> slots;
    std::array<uint8_t, kSlotCount> enabled{};
    // True until the first sphere or ellipsoid command that passes its checks; FirstSlotCommand
    // turns it off.
    bool slotsFresh = true;
    // The loaded level: one record, replaced whole by a level that reads.
    std::unique_ptr<bsp::LevelData> level = std::make_unique<bsp::LevelData>();
    shaders::ShaderList shaders;
    textures::LevelTextureManager textures;
    render::LevelBuffers buffers;  // the level's geometry on the device
    collision::LevelSweep sweep;
    bsp::BspError lastReadError = bsp::BspError::kNone;
};

// Built on the first call, so no other static object's construction order matters to it.
LibraryState& State() {
    static LibraryState state;
    return state;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The length test keeps size() - 4 from wrapping round on short names. "Maps.PK3" passes, "pk3"
// does not.
bool EndsWithPk3(const std::string& path) { return path.size() >= 4 && Lower(path.substr(path.size() - 4)) == ".pk3"; }

// Every "*.pk3" below root, depth first: a folder's files (in name order) before its
// subfolders. "." and ".." are skipped wherever they stand, a folder already entered (a link
// loop) is not entered again, a link is followed only when where it leads lies inside root,
// and the search stops after kMaxPackageSearchEntries entries or kMaxFoundPackages packages.
struct PackageSearch {
    // The trailing separator keeps a sibling with the same beginning out: with root "/game/maps/",
    // the folder "/game/maps2" does not match.
    std::string root;  // the level's folder, links resolved, with a trailing separator
    // Device and inode together identify a folder whatever path led to it, which is how a link
    // loop is noticed.
    std::set<std::pair<dev_t, ino_t>> entered;
    // Counted over the whole search, not per folder.
    std::size_t entries = 0;
    std::vector<std::string> found;

    // The added "/" lets a link to root itself count as inside. A link that leads nowhere fails in
    // realpath and counts as outside.
    bool Inside(const std::string& path) const {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return false;
        const std::string target = std::string(resolved) + "/";
        return target.compare(0, root.size(), root) == 0;
    }
    bool Full() const { return entries >= kMaxPackageSearchEntries || found.size() >= kMaxFoundPackages; }

    void Walk(const std::string& folder, int depth) {
        if (depth > kMaxPackageSearchDepth || Full()) return;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // The insert reports false for a folder that is already in the set, which ends this
        // branch.
        if (!entered.insert({st.st_dev, st.st_ino}).second) return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        // Names are gathered and the folder closed before any subfolder is entered, so deep trees
        // do not hold one open handle per level.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Breaking out still leaves the names read so far to be examined below; after that
            // Full() stops each further Walk at its first line.
            if (++entries > kMaxPackageSearchEntries) break;
            names.push_back(name);
        }
        ::closedir(dir);
        // readdir gives no fixed order. Sorting makes the package order repeatable, and
        // ParseScriptsOf lets that order decide which shader definition is kept.
        std::sort(names.begin(), names.end());
        std::vector<std::string> folders;
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            // lstat describes the link itself, so links can be told from real entries. For a link
            // inside root the stat on the next line overwrites st with the target's data, and the
            // folder and file tests then judge the target.
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode) && (!Inside(path) || ::stat(path.c_str(), &st) != 0)) continue;
            if (S_ISDIR(st.st_mode)) folders.push_back(path);
            else if (S_ISREG(st.st_mode) && EndsWithPk3(name) && found.size() < kMaxFoundPackages)
                found.push_back(path);
        }
        for (const std::string& sub : folders) Walk(sub, depth + 1);
    }
};

// Gives an empty list when the folder cannot be resolved. Only root is resolved; the paths found
// keep the form of the folder passed in.
std::vector<std::string> FindPackages(const std::string& folder) {
    PackageSearch search;
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return {};
    search.root = std::string(resolved);
    // The root folder "/" already ends in a separator and must not become "//", which no resolved
    // path would match.
    if (search.root.back() != '/') search.root += "/";
    search.Walk(folder, 0);
    // A member of a local is not moved by a plain return, so without the explicit move the list
    // would be copied.
    return std::move(search.found);
}

// The folder part of a path, made absolute where the working directory can be read. From "/game",
// "maps/a.pk3" gives "/game/maps" and "a.pk3" gives "/game"; "/a.pk3" gives "/". Both slash kinds
// separate.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        char here[4096];
        return ::getcwd(here, sizeof here) ? std::string(here) : std::string(".");
    }
    std::string folder = path.substr(0, cut);
    if (folder.empty()) return "/";
    if (folder[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here)) folder = std::string(here) + "/" + folder;
    }
    return folder;
}

// Makes the read level the loaded one, with the shader list built for it: textures and
// light maps looked up, faces grouped, buffers built.
void InstallLevel(std::unique_ptr<bsp::LevelData> next, shaders::ShaderList shaders) {
    LibraryState& s = State();
    IDirect3DDevice9* device = GetD3DDevice();
    // The list has to be in place before the face loop, because the shader indices stored in the
    // faces are positions in s.shaders. Texture references carried over in a copied list are reset
    // before any are looked up again.
    s.shaders = std::move(shaders);
    s.shaders.ResetTextureReferences();
    s.textures.ClearLightmaps();
    // Maps the file's light map numbers to the texture manager's own, in file order.
    std::vector<int32_t> lightmaps;
    for (const std::vector<uint8_t>& map : next->lightmaps)
        lightmaps.push_back(s.textures.CreateLightmap(device, map.data(), static_cast<int>(bsp::kLightmapSide),
                                                      static_cast<int>(bsp::kLightmapSide), 24));
    // worldFaces and faces run in parallel: entry i of both describes the same face. Each
    // file.texture must be a valid index into textureNames, as the loop uses it directly.
    for (std::size_t i = 0; i < next->worldFaces.size(); ++i) {
        bsp::WorldFace& face = next->worldFaces[i];
        const bsp::FileFace& file = next->faces[i];
        // A negative number, or one past the light maps in the file, becomes -1. With 3 light
        // maps, 2 is looked up and 3 gives -1.
        face.lightmap = file.lightmap >= 0 && static_cast<std::size_t>(file.lightmap) < lightmaps.size()
                            ? lightmaps[file.lightmap]
                            : -1;
        const std::string& name = next->textureNames[file.texture];
        const int32_t shaderIndex = s.shaders.Find(name);
        if (shaderIndex >= 0) {
            face.shader = shaderIndex;
            // Shader keys start at -2 and go down, so shader 0 gives -2 and shader 3 gives -5.
            // That leaves -1 and the numbers from zero up unused by shaders.
            face.textureKey = -2 - shaderIndex;
            shaders::WorldShader* shader = s.shaders.At(shaderIndex);
            // Many faces can share one shader; the flag makes its stage textures load for the
            // first of them only.
            if (!shader->resolved) {
                for (shaders::WorldShaderStage& stage : shader->stages)
                    for (std::size_t n = 0; n < stage.textureNames.size(); ++n) {
                        const std::string& texture = stage.textureNames[n];
                        // These two names, in any letter case, are not loaded as textures, and a
                        // reference that is already set is kept.
                        if (Lower(texture) == "$lightmap" || Lower(texture) == "$whiteimage" ||
                            stage.textureRefs[n] != -1)
                            continue;
                        stage.textureRefs[n] = s.textures.Load(device, texture);
                    }
                shader->resolved = 1;
            }
        } else {
            face.shader = -1;
            face.textureKey = s.textures.Load(device, name);
        }
    }
    // Grouping has to wait until the loop has given the faces their shader, texture key and light
    // map.
    next->groups = bsp::GroupFaces(next->worldFaces);
    // next is empty after this move, so the buffers are built from s.level.
    s.level = std::move(next);
    s.buffers.Build(device, *s.level);
    s.present = true;
}

// The shader scripts of the packages, later packages first: a later package's definition of
// a name (a patch's) is the one kept.
void ParseScriptsOf(const std::vector<std::string>& packages, shaders::ShaderList& list) {
    for (auto it = packages.rbegin(); it != packages.rend(); ++it)
        shaders::ParsePackageShaderScripts(it->c_str(), list);
}

// Builds a new list from the package registry, so packages must be registered before this is
// called for their scripts to count.
shaders::ShaderList AllShaderScripts() {
    shaders::ShaderList list;
    std::vector<std::string> paths;
    for (const zip::PackageEntry& package : zip::RegisteredPackages().packages) paths.push_back(package.path);
    ParseScriptsOf(paths, list);
    return list;
}

// Reads member M of archive A as a level; 1 when it read and is now the loaded level, with
// the shader list rebuilt from every registered package once the packages beside it are
// registered, or (base given) that list with the scripts of the packages beside it added.
// On any failure (no package, no member, a member the BSP reader refuses) nothing loaded
// changes: the level before stays whole, drawn and colliding.
int LoadPk3Level(const std::string& archive, const std::string& member, const shaders::ShaderList* base) {
    if (!EndsWithPk3(archive)) return 0;
    // Each load starts with a fresh budget instead of what earlier loads left of it.
    zip::ResetInflateBudget();
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (zip::ReadPk3Member(archive.c_str(), member.c_str(), bytes, size) != 1) return 0;
    // The member is read into a separate record, so a refused one is dropped here without touching
    // s.level.
    auto next = std::make_unique<bsp::LevelData>();
    // Changes only once a member's bytes were read. A missing package or member returns earlier
    // and leaves the previous result standing.
    State().lastReadError = bsp::ReadBspLevel(bytes.data(), size, *next);
    if (State().lastReadError != bsp::BspError::kNone) return 0;
    bytes = {};
    const std::vector<std::string> packages = FindPackages(FolderOf(archive));
    // Registration comes before AllShaderScripts, which reads the registry.
    for (const std::string& package : packages) zip::RegisterPk3(package.c_str());
    // base may point at State().shaders, which InstallLevel overwrites, so the scripts are added
    // to a copy.
    shaders::ShaderList list = base ? *base : AllShaderScripts();
    if (base) ParseScriptsOf(packages, list);
    InstallLevel(std::move(next), std::move(list));
    return 1;
}

bool TryWorldLoaders(const std::string& path, const std::string& member) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string archive = path, name = member;
        if (attempt == 1) {
            const std::size_t cut = path.find_last_of("/\\");
            if (cut != std::string::npos) {
                name = path.substr(0, cut + 1) + member;
                archive.clear();
            }
        }
        if (LoadPk3Level(archive, name, nullptr) == 1) {
            // Opens the commands that require a package level. LoadWorldPackage goes straight to
            // LoadPk3Level and leaves the type as it was.
            State().worldType = kWorldPackage;
            return true;
        }
    }
    // The level before, if any, stays loaded with its world type.
    return false;
}

D3DXVECTOR3 EntityPosition(const WorldCollisionSlot& slot) {
    if (slot.kind == 1)
        return {CameraPositionX(slot.entity), CameraPositionY(slot.entity), CameraPositionZ(slot.entity)};
    return {ObjectPositionX(slot.entity), ObjectPositionY(slot.entity), ObjectPositionZ(slot.entity)};
}

void MoveEntity(const WorldCollisionSlot& slot, const D3DXVECTOR3& p) {
    if (slot.kind == 1) PositionCamera(slot.entity, p.x, p.y, p.z);
    else PositionObject(slot.entity, p.x, p.y, p.z);
}

// Records where the next sweep begins. With height 5, an entity at y 20 gives a start at y 15;
// RunCollisionSlot adds the 5 back when it moves the entity.
void SampleCollisionStart(int slot) {
    WorldCollisionSlot& s = State().slots[slot];
    const D3DXVECTOR3 p = EntityPosition(s);
    s.start = {p.x, p.y - s.height, p.z};
}

// Sweeps the slot's shape from its last sampled start to where the entity stands now, then moves
// the entity if something was hit. Does nothing for a disabled slot or while the level has no
// vertices.
void RunCollisionSlot(int index) {
    LibraryState& state = State();
    if (state.level->vertices.empty() || !state.enabled[index]) return;
    WorldCollisionSlot& s = state.slots[index];
    const D3DXVECTOR3 p = EntityPosition(s);
    s.current = {p.x, p.y - s.height, p.z};
    // Kept apart because the sweep writes its result into s.current, which is also the point it
    // was asked to reach.
    const D3DXVECTOR3 before = s.current;
    if (!s.started) {
        s.start = s.current;
        s.started = 1;
    }
    const D3DXVECTOR3 radii = s.radius == -1 ? s.radii : D3DXVECTOR3(s.radius, s.radius, s.radius);
    const int hit = state.sweep.CollideAndSlide(*state.level, state.shaders, s.start, s.current, radii, s.current,
                                                collision::kMaximumSteps);
    // The correction the sweep made: a wanted x of 10 that ended at 7 gives -3. It is stored
    // whether or not there was a hit.
    s.response = s.current - before;
    if (!hit) return;
    s.hit = 1;
    // Mode 0 puts the entity where the slide ended; any other mode puts it back at the start of
    // the sweep.
    const D3DXVECTOR3& to = s.responseMode == 0 ? s.current : s.start;
    MoveEntity(s, {to.x, to.y + s.height, to.z});
}

// Has to come before any use of slots[slot], since the array does not check its index. Callers
// test it ahead of the world type, so a bad slot is reported even with no level loaded.
bool SlotChecked(int slot) {
    if (slot < kFirstSlot || slot > kLastSlot) {
        ReportRuntimeError(kErrorIllegalSlot);
        return false;
    }
    return true;
}

// Clears the enabled flags once, at the first setup command. Callers must run it before setting
// their own flag, which it would otherwise wipe.
void FirstSlotCommand() {
    LibraryState& s = State();
    if (!s.slotsFresh) return;
    s.enabled.fill(0);
    s.slotsFresh = false;
}

// NaN fails the first test and infinity the second. Refusing negatives also keeps -1 free as the
// ellipsoid mark in the slot's radius.
bool RadiusUsable(float r) { return r > 0 && std::isfinite(r); }

// Accepts slot 0 and does not ask for a loaded level, so spheres can be set up before LoadWorld.
void SetSphere(int slot, int kind, int entity, float radius, int responseMode) {
    if (slot < 0 || slot > kLastSlot) return ReportRuntimeError(kErrorIllegalSlot);
    if (!RadiusUsable(radius)) return;  // a zero radius would reach the sweep's divisions
    FirstSlotCommand();
    WorldCollisionSlot& s = State().slots[slot];
    s.radius = radius;
    s.entity = entity;
    s.kind = kind;
    s.responseMode = responseMode;
    s.hit = 0;
    State().enabled[slot] = 1;
    // Comes last because it reads the entity and kind just stored.
    SampleCollisionStart(slot);
}

// Unlike SetSphere it refuses slot 0 and is ignored until a package level has been loaded. One
// unusable radius of the three leaves the slot as it was.
void SetEllipsoid(int slot, int kind, int entity, float x, float y, float z) {
    if (!SlotChecked(slot) || State().worldType != kWorldPackage) return;
    if (!RadiusUsable(x) || !RadiusUsable(y) || !RadiusUsable(z)) return;
    FirstSlotCommand();
    WorldCollisionSlot& s = State().slots[slot];
    s.radius = -1;
    s.entity = entity;
    s.radii = {x, y, z};
    s.kind = kind;
    State().enabled[slot] = 1;
    SampleCollisionStart(slot);
}

}  // namespace

// --- lifecycle ---

void Constructor(HMODULE, HMODULE, HMODULE, HMODULE) {
    // Resets just these two fields. Shapes, entities and enabled flags stay, and clearing started
    // makes the next sweep begin at the entity's present position.
    for (WorldCollisionSlot& slot : State().slots) {
        slot.tolerance = kDefaultTolerance;
        slot.started = 0;
    }
}

void Destructor() { DeleteWorld(); }

void SetErrorHandler(int* word) { vantor::core::SetErrorHandler(word); }

void PassCoreData(CoreRecord* record) {
    State().core = record;
    // The chosen camera is lost with each new core record, so SetWorldCamera has to be called
    // after this.
    State().worldCamera = 0;
}

// Mode 0 drops the level, and nothing here reads it back: it must be loaded again. Other modes
// reset the slots and pass the current core record in again, which also sets the world camera to
// 0.
void RefreshD3D(int mode) {
    if (mode == 0) {
        DeleteWorld();
    } else {
        Constructor(nullptr, nullptr, nullptr, nullptr);
        PassCoreData(State().core);
    }
}

// Sweeps the movement made since WorldPostPass last sampled the starts, before the level is drawn.
void WorldPrePass() {
    for (int slot = 0; slot < kSlotCount; ++slot) RunCollisionSlot(slot);
}

void WorldRenderPass() {
    LibraryState& s = State();
    if (!s.present || s.level->vertices.empty()) return;
    render::DrawContext context;
    context.device = GetD3DDevice();
    context.level = s.level.get();
    context.shaders = &s.shaders;
    context.textures = &s.textures;
    context.buffers = &s.buffers;
    const CoreRecord* core = s.core;
    // In this pass the first three reflectionPlane values serve as the eye, ahead of the world
    // camera. When neither case applies, eyeEngine keeps the value DrawContext gave it.
    if (core && core->specialPass == 2 && core->renderPassIndex == 1)
        context.eyeEngine = {core->reflectionPlane[0], core->reflectionPlane[1], core->reflectionPlane[2]};
    else if (CameraExists(s.worldCamera))
        context.eyeEngine = {CameraPositionX(s.worldCamera), CameraPositionY(s.worldCamera),
                             CameraPositionZ(s.worldCamera)};
    // Environment coordinates follow camera 1; a frame reports no error when there is none.
    if (CameraExists(1)) context.environmentCamera = {CameraPositionX(1), CameraPositionY(1), CameraPositionZ(1)};
    context.milliseconds = timeGetTime();
    context.polygonCounter = s.core ? &s.core->polygonCounter : nullptr;
    // Without a core record fog counts as on; with one, only a fogOn of exactly 1 enables it.
    context.fog = !s.core || s.core->fogOn == 1;
    render::DrawLevel(context);
}

// Makes the positions at the end of this frame the starts of the next sweeps. It runs with no
// level too, so the starts are current when one is loaded.
void WorldPostPass() {
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (State().enabled[slot]) SampleCollisionStart(slot);
}

void Wire(vantor::core::LibrarySlotTable& table) {
    table.level.constructor = Constructor;
    table.level.destructor = Destructor;
    table.level.setErrorHandler = SetErrorHandler;
    table.level.passCoreData = PassCoreData;
    table.level.worldPrePass = WorldPrePass;
    table.level.worldRenderPass = WorldRenderPass;
    table.level.worldPostPass = WorldPostPass;
}

int WorldType() { return State().worldType; }
bool LevelPresent() { return State().present; }
bsp::BspError LastLevelReadError() { return State().lastReadError; }
LevelCounts CurrentLevelCounts() {
    const LibraryState& s = State();
    return {s.level->worldFaces.size(), s.level->vertices.size(), s.level->lightmaps.size(),   s.shaders.Size(),
            s.level->leaves.size(),     s.level->groups.size(),   s.textures.Textures().size()};
}

// The level pointer dies with the next successful load or DeleteWorld. The other two point into
// the static state and stay valid, though their contents change.
LevelView CurrentLevelView() {
    const LibraryState& s = State();
    return {s.level.get(), &s.shaders, &s.textures};
}

}  // namespace vantor::levels::level

// --- commands ---

using namespace vantor::levels::level;

void LoadWorld(const char* packagePath, const char* memberName) {
    vantor::core::MediaFile file(packagePath, State().core);
    // A name that does not fit stops the load before any loader runs, and a null member name is
    // passed on as an empty one.
    const bool loaded = file.NameFits() && TryWorldLoaders(file.Path(), memberName ? memberName : "");
    if (!loaded) ReportRuntimeError(kErrorLoadFailed);
}

// Hands over the current list as the base, so its shaders stay and those of the packages beside
// this one are added. A null path becomes an empty one, which fails the extension test.
void LoadWorldPackage(const char* packagePath) { LoadPk3Level(packagePath ? packagePath : "", "", &State().shaders); }

void DeleteWorld() {
    LibraryState& s = State();
    s.shaders.Clear();
    s.textures.Clear();
    s.buffers.Clear();
    // An empty record, not null, because the passes and the count functions dereference level
    // without a test. Its empty vertex list is what stops drawing and sweeping, while enabled
    // slots stay enabled.
    s.level = std::make_unique<vantor::levels::bsp::LevelData>();
}

void SetWorldCamera(int camera) {
    // Ignored until a package level has been loaded, so the camera must be chosen after LoadWorld.
    if (State().worldType == kWorldPackage) State().worldCamera = camera;
}

void SetCollisionCameraSphere(int slot, int camera, float radius, int responseMode) {
    SetSphere(slot, 1, camera, radius, responseMode);
}
void SetCollisionObjectSphere(int slot, int object, float radius, int responseMode) {
    SetSphere(slot, 0, object, radius, responseMode);
}
void SetCollisionCameraEllipsoid(int slot, int camera, float x, float y, float z) {
    SetEllipsoid(slot, 1, camera, x, y, z);
}
void SetCollisionObjectEllipsoid(int slot, int object, float x, float y, float z) {
    SetEllipsoid(slot, 0, object, x, y, z);
}

void SetCollisionTolerance(int slot, float value) {
    if (SlotChecked(slot) && State().worldType == kWorldPackage) State().slots[slot].tolerance = value;
}

void SetCollisionHeight(int slot, float height) {
    if (!SlotChecked(slot) || State().worldType != kWorldPackage) return;
    State().slots[slot].height = height;
    // Start and current must use the same height. Without a new sample, raising height by 10 would
    // look to the next sweep like a fall of 10.
    SampleCollisionStart(slot);
}

void DisableCollisionSlot(int slot) {
    // The shape and entity stay stored, but only a sphere or ellipsoid command enables the slot
    // again.
    if (SlotChecked(slot) && State().worldType == kWorldPackage) State().enabled[slot] = 0;
}

// An extra sweep outside the pre-pass. It does not take a new start afterwards, so until
// WorldPostPass or a setup command samples one, later sweeps begin at the same point.
void RunCollisionSlotNow(int slot) {
    if (SlotChecked(slot) && State().worldType == kWorldPackage) RunCollisionSlot(slot);
}

// Reading clears the flag: after one hit the first call gives 1 and the next gives 0, unless
// another sweep has hit in between.
int CollisionSlotHit(int slot) {
    if (!SlotChecked(slot) || State().worldType != kWorldPackage) return 0;
    const int hit = State().slots[slot].hit;
    State().slots[slot].hit = 0;
    return hit;
}

// The x part of the last sweep's correction, or 0 for an illegal slot or before a package level is
// loaded. Unlike the hit flag, reading does not clear it.
float CollisionResponseX(int slot) {
    return SlotChecked(slot) && State().worldType == kWorldPackage ? State().slots[slot].response.x : 0.0f;
}
float CollisionResponseY(int slot) {
    return SlotChecked(slot) && State().worldType == kWorldPackage ? State().slots[slot].response.y : 0.0f;
}
float CollisionResponseZ(int slot) {
    return SlotChecked(slot) && State().worldType == kWorldPackage ? State().slots[slot].response.z : 0.0f;
}
