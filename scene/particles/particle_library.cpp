// Particle systems by number: building emitters and snowstorms, the setting commands, the
// library's timer and the lifecycle.
#include "scene/particles/particle_library.h"

#include <memory>
#include <new>

#include "platform/win32/time.h"
#include "runtime/core/camera_links.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "scene/maths/maths_commands.h"
#include "scene/particles/particle_commands.h"
#include "scene/particles/particle_internal.h"
#include "scene/particles/particle_limits.h"

namespace vantor::particles {

namespace {

// Builds, changes and destroys the numbered particle systems. BuildEmitter and BuildSnowstorm fill
// a record, hand its ownership to State().records and only then place it by number through
// State().transforms. Most setting commands find their record through Checked or Present, which
// also update the current system, and store values that the per-frame pass reads later. Pointers
// to a record's transform and to the current system must be dropped before the record dies, which
// Forget and Destructor see to. Device loss is handled by deleting the systems, and a separate
// stoppable clock serves ParticleTimer.
void FreeList(PointParticle*& head) {
    while (head) {
        PointParticle* next = head->next;
        delete head;
        head = next;
    }
}

}  // namespace

// The record owns the particles on both lists. A particle must be on just one of them, or it would
// be deleted twice.
ParticleRecord::~ParticleRecord() {
    if (snowstorm) snowstorm->Free();
    snowstorm.reset();
    FreeList(live);
    FreeList(free);
}

// Built on first use. The constructor passes on Lookup, which calls State itself, so Lookup must
// not run before construction has finished.
Library& State() {
    static Library library;
    return library;
}

vantor::core::EntityTransform* Library::Lookup(int number) { return State().Select(number); }

namespace {

// The system of a command that checks the range: 7104 outside it, 7102 when missing.
ParticleRecord* Checked(int number) { return State().Checked(number); }

// The system of a command that checks presence only: 7102 when missing.
ParticleRecord* Present(int number) {
    ParticleRecord* r = State().records.Find(number);
    // Current follows the lookup even on failure, so a missing number leaves it null.
    State().current = r;
    if (!r) ReportRuntimeError(kErrorParticlesMissing);
    return r;
}

// Drops the transform target and the current system when they belong to the number's record.
void Forget(int number) {
    Library& s = State();
    ParticleRecord* r = s.records.Find(number);
    if (!r) return;
    // Must happen while the record still exists, since the target is an address inside it.
    s.transforms.Forget(&r->transform);
    if (s.current == r) s.current = nullptr;
}

// Works by number, so the record must already be in the collection.
void PlaceNew(int number, float scale, float x, float y, float z) {
    Library& s = State();
    s.transforms.ScaleEntity(number, scale, scale, scale);
    s.transforms.PositionEntity(number, x, y, z);
    s.transforms.RotateEntity(number, 0, 0, 0);
}

// An emitter under the number (replacing any system there when `replace`); false with 7105
// reported when the sizes cannot make a vertex buffer or the device refuses one. The batch
// must fit the buffer, and every size is taken in 64 bits.
bool BuildEmitter(int number, int64_t batchSize, int64_t capacity, float size, int image, bool replace) {
    Library& s = State();
    // The order of the tests matters: once the batch is at least 1 and fits the capacity, the
    // capacity is positive and can be cast to unsigned. At 16 bytes a vertex the largest capacity
    // accepted is 268435455.
    if (batchSize < 1 || batchSize > capacity ||
        static_cast<uint64_t>(capacity) * sizeof(PointVertex) > kMaxBufferBytes || !s.device) {
        ReportRuntimeError(kErrorParticleBufferFailed);
        return false;
    }
    std::unique_ptr<ParticleRecord> r(new (std::nothrow) ParticleRecord);
    if (!r) {
        ReportRuntimeError(kErrorParticleBufferFailed);
        return false;
    }
    r->transform = vantor::core::MakeNeutralEntityTransform();
    r->device = s.device;
    r->particleSize = size;
    r->capacity = static_cast<uint64_t>(capacity);
    r->batchSize = static_cast<uint64_t>(batchSize);
    // Starting at the end makes the first AdvanceBatch wrap to 0, so the first lock discards the
    // buffer.
    r->batchStart = r->capacity;
    r->maximum = kDefaultMaximum;
    r->texture = vantor::core::HoldImageTexture(s.images, image);
    r->timeStep = kDefaultTimeStep;
    r->emissionRate = kDefaultEmissionRate;
    r->speedFactor = kDefaultSpeedFactor;
    r->colour = D3DXCOLOR(1, 1, 1, 1);
    r->visible = 1;
    r->gravity = kDefaultGravity;
    r->fade = kDefaultFade;
    r->floor = 1;
    r->blend = 1;
    r->blendMode = -1;
    // Negative means that no constant alpha is set, so SetBlending goes by blendMode.
    r->alpha = -1.0f;
    const UINT bytes = static_cast<UINT>(r->capacity * sizeof(PointVertex));
    // Dynamic use is what permits the discard and no-overwrite locks in DrawEmitter. Buffers in
    // the default pool must be released before a device reset, which RefreshD3D does in mode 0 by
    // clearing the systems.
    if (FAILED(s.device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS | D3DUSAGE_WRITEONLY,
                                            kPointVertexFormat, D3DPOOL_DEFAULT, r->vertices.Put(), nullptr)) ||
        !r->vertices) {
        ReportRuntimeError(kErrorParticleBufferFailed);
        return false;
    }
    // The old system is given up only now, after the new buffer exists, so a failure above leaves
    // it untouched.
    if (replace) {
        Forget(number);
        if (!s.records.Replace(number, std::move(r))) return false;
    } else if (!s.records.Insert(number, std::move(r))) {
        return false;
    }
    // Scaling by the size goes with SetParticleEmitterPosition, which divides by that same size.
    PlaceNew(number, size * 100, 0, 0, 0);
    return true;
}

void BuildSnowstorm(int number, int image, int count, float x, float y, float z, float width, float height, float depth,
                    bool rising) {
    Library& s = State();
    if (!s.records.CheckFree(number)) return;
    std::unique_ptr<ParticleRecord> r(new (std::nothrow) ParticleRecord);
    // The storm takes half extents, in the order height, width, depth, around an origin of 0; its
    // place in the world comes from the record's transform.
    std::unique_ptr<CSnowstorm> storm(new (std::nothrow)
                                          CSnowstorm(count, 0, 0, 0, height / 2, width / 2, depth / 2, rising));
    // SetTexture also allocates the flake slots, so it has to succeed before the storm can be
    // updated.
    if (!r || !storm || !storm->SetTexture(image, s.images)) return ReportRuntimeError(kErrorParticleBufferFailed);
    storm->BindDevice(s.device, s.core ? &s.core->polygonCounter : nullptr);
    r->transform = vantor::core::MakeNeutralEntityTransform();
    r->device = s.device;
    r->maximum = kDefaultMaximum;
    r->emissionRate = kSnowEmissionRate;
    r->snowstormFlag = 1;
    r->visible = 1;
    r->gravity = kDefaultGravity;
    r->fade = kDefaultFade;
    r->floor = 1;
    r->blend = 1;
    r->blendMode = -1;
    // Ownership passes to the record and then to the collection, so a plain pointer is kept for
    // the pre-run. It is used only after Insert has succeeded.
    CSnowstorm* flakes = storm.get();
    r->snowstorm = std::move(storm);
    if (!s.records.Insert(number, std::move(r))) return;
    // The system sits a quarter of its height below the given y: with y 10 and height 40 it is
    // placed at 0.
    PlaceNew(number, 100, x, y - height / 4, z);
    // Runs the storm ahead so that it does not begin as an empty box. The number of updates equals
    // the flake count: 100 flakes mean 100 updates of 0.1, or 10 simulated seconds.
    for (int i = 0; i < count; ++i) flakes->Update(kSnowPreRunStep, kSnowEmissionRate);
    if (auto place = vantor::core::GetCameraLinks().autoPlaceCamera) place(0, 0, 0, (y - height / 4) + z);
}

void Release(int number) {
    // Has to precede Remove, which ends the record that these pointers refer to.
    Forget(number);
    State().records.Remove(number);
}

void SetUpDevice() { State().device = GetD3DDevice(); }

// The library's own timer.
struct Timer {
    double base = 0;
    double stopTime = 0;
    double lastLap = 0;
    bool stopped = false;
};

Timer& ParticleClock() {
    static Timer timer;
    return timer;
}

double ClockSeconds() {
    LARGE_INTEGER count{}, frequency{};
    // The frequency is checked before it is used as a divisor. Without a performance counter the
    // millisecond clock serves, scaled to seconds.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&count))
        return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
    return timeGetTime() * 0.001;
}

}  // namespace

ParticleRecord* FindParticleRecord(int number) { return State().records.Find(number); }

vantor::transform::EntityCommands& ParticleTransforms() { return State().transforms; }

void Constructor(HMODULE, HMODULE) {
    State().images = vantor::core::GetImageLinks();
    SetUpDevice();
    State().current = nullptr;
}

void Destructor() {
    Library& s = State();
    // The target and the current system are dropped first, because Clear destroys the records they
    // may point into.
    s.transforms.Forget(s.transforms.Target());
    s.current = nullptr;
    s.records.Clear();
}

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) { State().core = record; }

// Mode 0 comes before the device goes and deletes the systems, whose buffers belong to it. Mode 1
// picks up the new device but does not rebuild them, so programs have to create them again. Other
// modes do nothing.
void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
        State().device = nullptr;
    } else if (mode == 1) {
        // The earlier links are kept when the current ones offer no texture getter.
        if (vantor::core::GetImageLinks().getImageTexture) State().images = vantor::core::GetImageLinks();
        SetUpDevice();
        State().current = nullptr;
        PassCoreData(State().core);
    }
}

// Hooks the library into the slot table and registers RefreshD3D for device changes;
// UpdateParticles is reached by the frame loop through its slot.
void Wire(vantor::core::LibrarySlotTable& table) {
    table.particle.constructor = Constructor;
    table.particle.destructor = Destructor;
    table.particle.setErrorHandler = SetErrorHandler;
    table.particle.passCoreData = PassCoreData;
    table.particle.updateParticles = UpdateParticles;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshParticle, RefreshD3D);
}

}  // namespace vantor::particles

using namespace vantor::particles;  // NOLINT: the command layer over the library's helpers

void CreateParticles(int system, int image, int count, float size) {
    Library& s = State();
    if (!s.records.CheckFree(system)) return;
    // Widened before multiplying, so a large count cannot overflow int and BuildEmitter can judge
    // the true size. The largest count that passes is 53687091.
    BuildEmitter(system, count, static_cast<int64_t>(count) * kEmitterBuffersPerBatch, size, image, false);
    if (auto place = vantor::core::GetCameraLinks().autoPlaceCamera) place(0, 0, 0, size);
}

// Unlike CreateParticles, replaces a system already under the number and lets the caller choose
// the capacity. Returns 1 on success and 0 on failure.
int MakeParticleEmitter(int system, int batchSize, int capacity, float size, int image) {
    if (!State().records.CheckLegal(system)) return 0;
    return BuildEmitter(system, batchSize, capacity, size, image, true) ? 1 : 0;
}

void CreateSnowstormFalling(int system, int image, int count, float x, float y, float z, float width, float height,
                            float depth) {
    BuildSnowstorm(system, image, count, x, y, z, width, height, depth, false);
}

void CreateSnowstormRising(int system, int image, int count, float x, float y, float z, float width, float height,
                           float depth) {
    BuildSnowstorm(system, image, count, x, y, z, width, height, depth, true);
}

void DeleteParticles(int system) {
    if (Present(system)) Release(system);
}

// Skips the presence check that DeleteParticles makes first.
void RemoveParticles(int system) { Release(system); }

void SetParticleTime(int system, float time) {
    // Birth times are not shifted, so the ages of live particles change by as much as the clock
    // does.
    if (ParticleRecord* r = Present(system)) r->time = time;
}

void SetParticleTimeStep(int system, float step) {
    if (ParticleRecord* r = Present(system)) r->timeStep = step;
}

void SetParticleEmissionRate(int system, int count) {
    if (ParticleRecord* r = Present(system)) r->emissionRate = count;
}

void SetParticleSpeedFactor(int system, float factor) {
    // Scales only the upward launch speed, and only for particles born from now on.
    if (ParticleRecord* r = Present(system)) r->speedFactor = factor;
}

void SetParticleEmitterPosition(int system, float x, float y, float z) {
    if (ParticleRecord* r = Present(system))
        r->emitterPosition = D3DXVECTOR3(x / r->particleSize, y / r->particleSize, z / r->particleSize);
}

void SetParticleColor(int system, int red, int green, int blue) {
    // Particles already alive keep their colours; new ones, and sparks in their fade target, take
    // this one.
    if (ParticleRecord* r = Checked(system)) r->colour = D3DXCOLOR(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
}

void SetParticleColorPercent(int system, int red, int green, int blue) {
    // Looks the record up directly, so a missing number is ignored without a report.
    ParticleRecord* r = State().records.Find(system);
    State().current = r;
    if (r) r->colour = D3DXCOLOR(red / 100.0f, green / 100.0f, blue / 100.0f, 1.0f);
}

void SetParticleGravity(int system, float gravity) {
    // Reaches live particles too: SimulateEmitter recomputes their whole path from launch with the
    // current gravity, so they shift at the next step.
    if (ParticleRecord* r = Checked(system)) r->gravity = gravity;
}

void SetParticleFade(int system, int percent) {
    // Sets the fade at birth and with it the lifetime: 50 starts at 0.5 and lasts half as long as
    // 100.
    if (ParticleRecord* r = Checked(system)) r->fade = percent;
}

void SetParticleFloorBounce(int system, int flag) {
    // With 0, particles fall on past y 0 until they fade out, and no sparks are made.
    if (ParticleRecord* r = Checked(system)) r->floor = flag;
}

void SetParticleJitter(int system, float value) {
    // Given in thousandths: 50 moves each axis by 0.05 up or down in each step.
    if (ParticleRecord* r = Checked(system)) r->jitter = value / 1000.0f;
}

void EnableParticleBlend(int system, int mode) {
    // Leaves alpha alone, so one set by EnableParticleBlendAlpha still takes precedence until
    // DisableParticleBlend clears it.
    if (ParticleRecord* r = Present(system)) r->blend = 1, r->blendMode = mode;
}

void EnableParticleBlendAlpha(int system, int mode, float alpha) {
    ParticleRecord* r = Present(system);
    // Written as a negated range so that NaN is refused as well. A refused alpha changes nothing
    // and reports nothing.
    if (!r || !(alpha >= 0 && alpha <= 100)) return;
    r->alpha = alpha;
    r->blend = 1;
    r->blendMode = mode;
}

void DisableParticleBlend(int system) {
    if (ParticleRecord* r = Present(system)) r->blend = 0, r->blendMode = -1, r->alpha = -1.0f;
}

void HideParticles(int system) {
    if (ParticleRecord* r = Present(system)) r->visible = 0;
}

void ShowParticles(int system) {
    if (ParticleRecord* r = Present(system)) r->visible = 1;
}

void PositionParticles(int system, float x, float y, float z) {
    if (Present(system)) State().transforms.PositionEntity(system, x, y, z);
}

void RotateParticles(int system, float x, float y, float z) {
    if (Checked(system)) State().transforms.RotateEntity(system, x, y, z);
}

void PositionParticlesFromVector(int system, int vector) {
    // The system is checked before the vector, so when both are missing only the system's error is
    // reported.
    if (!Checked(system)) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    const D3DXVECTOR3 v = GetVector3(vector);
    State().transforms.PositionEntity(system, v.x, v.y, v.z);
}

void RotateParticlesFromVector(int system, int vector) {
    if (!Checked(system)) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    const D3DXVECTOR3 v = GetVector3(vector);
    State().transforms.RotateEntity(system, v.x, v.y, v.z);
}

void CopyParticlePositionToVector(int system, int vector) {
    ParticleRecord* r = Checked(system);
    if (!r) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    SetVector3(vector, r->transform.position.x, r->transform.position.y, r->transform.position.z);
}

void CopyParticleAnglesToVector(int system, int vector) {
    ParticleRecord* r = Checked(system);
    if (!r) return;
    if (!VectorExists(vector)) return ReportRuntimeError(kErrorVectorMissing);
    SetVector3(vector, r->transform.angles.x, r->transform.angles.y, r->transform.angles.z);
}

float GetParticlePositionX(int system) {
    // A missing system is reported and yields 0, which the result alone cannot tell from a real
    // position of 0.
    ParticleRecord* r = Present(system);
    return r ? r->transform.position.x : 0.0f;
}

float GetParticlePositionY(int system) {
    ParticleRecord* r = Present(system);
    return r ? r->transform.position.y : 0.0f;
}

float GetParticlePositionZ(int system) {
    ParticleRecord* r = Present(system);
    return r ? r->transform.position.z : 0.0f;
}

int ParticlesExist(int system) { return State().records.Find(system) ? 1 : 0; }

float ParticleTimer(int command) {
    Timer& t = ParticleClock();
    const double real = ClockSeconds();
    // While stopped, the commands that use now see the frozen time; command 4 returns the running
    // clock regardless.
    const double now = t.stopped ? t.stopTime : real;
    switch (command) {
        case 0: t.base = now; return 0;
        case 1:
            // Moves the base on by the length of the pause. With base 10, a stop at 14 and a
            // resume at 20, the base becomes 16, and at 21 the elapsed time is 5.
            if (t.stopped) t.base += real - t.stopTime, t.stopped = false;
            return 0;
        case 2:
            // Stopping twice is harmless, since now is already stopTime then.
            t.stopTime = now;
            t.stopped = true;
            return 0;
        case 3:
            // Advances a stopped timer by a tenth of a second; on a running one it does nothing.
            if (t.stopped) t.stopTime += 0.1;
            return 0;
        case 4: return static_cast<float>(real);
        case 5: return static_cast<float>(now - t.base);
        case 6: {
            // Measured from the previous call of this command; lastLap starts at 0 and moves only
            // here.
            const double lap = now - t.lastLap;
            t.lastLap = now;
            return static_cast<float>(lap);
        }
        default: return -1;
    }
}
