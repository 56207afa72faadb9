// The errors of every object command family, by table: an illegal number stores 7006, a free
// one 7008, and an instance is accepted or refused (silently) as the family says; a refused
// command changes nothing and a query answers 0.
#include <cstring>

#include "objects/object/object_commands.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

// Runs each object command and query through tables that give its name, a call on an object
// number, and whether its family takes instances. A command is first called with illegal and free
// numbers, then with instance 2 of cube 1, and a Snapshot taken before and after that call decides
// whether it was carried out or refused. Queries are held to an answer of 0 where the check fails,
// and the making commands get a table of their own. Error() is shared state that keeps its value
// between calls, so the tests clear it before the call they judge.
struct Command {
    const char* name;
    void (*call)(int object);
    bool acceptsInstances;
};

// Everything a command could change on the instance or its source, compared byte for byte
// where the records are plain.
struct Snapshot {
    // The whole block is copied, but operator== looks only at position, angles and scale.
    model::PositionBlock transform;
    BYTE visible, ghost, transparent, locked, noDepth;
    DWORD instanceAlpha;
    std::vector<std::uint8_t> userData;
    // From here down the values come from the source's root mesh: a mesh command wrongly let
    // through on an instance would show up there.
    std::vector<std::uint8_t> vertices;
    BYTE wireframe, lighting, culling, fog, depthRead, transparency;
    // Only the number of texture slots is kept, so a command that adds a stage is noticed by the
    // growth.
    std::size_t slots;
    D3DMATERIAL9 material;
    float mipBias;

    // Copies everything by value, so a snapshot taken before a command stays as it was while the
    // records change. The source must have a root with a mesh. The list below fills the fields in
    // the order they are declared: swapping two neighbouring BYTE fields would still compile and
    // compare the wrong things.
    static Snapshot Of(const model::ObjectRecord& instance, const model::ObjectRecord& source) {
        const model::MeshRecord& m = *source.root->mesh;
        return {instance.transform,
                instance.visible,
                instance.ghost,
                instance.transparent,
                instance.locked,
                instance.noDepth,
                instance.instanceAlpha,
                instance.userData,
                m.vertexData,
                m.wireframe,
                m.lighting,
                m.culling,
                m.fog,
                m.depthRead,
                m.transparency,
                m.textures.size(),
                m.material,
                m.mipBias};
    }
    bool operator==(const Snapshot& o) const {
        // Compares the bits of the three floats with no tolerance, so even a tiny move counts as a
        // change. Unlike a float comparison, it tells 0 from -0.
        auto same = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        return same(transform.position, o.transform.position) && same(transform.angles, o.transform.angles) &&
               same(transform.scale, o.transform.scale) && visible == o.visible && ghost == o.ghost &&
               transparent == o.transparent && locked == o.locked && noDepth == o.noDepth &&
               instanceAlpha == o.instanceAlpha && userData == o.userData && vertices == o.vertices &&
               wireframe == o.wireframe && lighting == o.lighting && culling == o.culling && fog == o.fog &&
               depthRead == o.depthRead && transparency == o.transparency && slots == o.slots &&
               std::memcmp(&material, &o.material, sizeof material) == 0 && mipBias == o.mipBias;
    }
};

// The rows run in this order on the same instance, and each accepted row must leave a visible
// change on what the rows before it left. XRotateObject uses 77 because RotateObject has already
// set 10, and ZRotateObject uses 10 because that one set 30; repeating a value would make the row
// fail.
const Command kCommands[] = {
    // Position and rotation: instances accepted.
    {"PositionObject", [](int n) { PositionObject(n, 1, 2, 3); }, true},
    {"ScaleObject", [](int n) { ScaleObject(n, 200, 200, 200); }, true},
    {"RotateObject", [](int n) { RotateObject(n, 10, 20, 30); }, true},
    {"XRotateObject", [](int n) { XRotateObject(n, 77); }, true},
    {"ZRotateObject", [](int n) { ZRotateObject(n, 10); }, true},
    {"PointObject", [](int n) { PointObject(n, 5, 6, 7); }, true},
    {"MoveObject", [](int n) { MoveObject(n, 3); }, true},
    {"MoveObjectDown", [](int n) { MoveObjectDown(n, 3); }, true},
    {"MoveObjectRight", [](int n) { MoveObjectRight(n, 3); }, true},
    {"TurnObjectRight", [](int n) { TurnObjectRight(n, 30); }, true},
    {"PitchObjectUp", [](int n) { PitchObjectUp(n, 30); }, true},
    {"RollObjectLeft", [](int n) { RollObjectLeft(n, 30); }, true},
    {"FixObjectPivot", [](int n) { FixObjectPivot(n); }, true},
    // Appearance: the record's own flags accept instances, the meshes' do not.
    {"HideObject", [](int n) { HideObject(n); }, true},
    {"SetObjectAlpha", [](int n) { SetObjectAlpha(n, 50); }, true},
    {"SetObjectDiffuse", [](int n) { SetObjectDiffuse(n, 0xFF102030u); }, true},
    {"GhostObjectOn", [](int n) { GhostObjectOn(n); }, true},
    {"LockObjectOn", [](int n) { LockObjectOn(n); }, true},
    {"DisableObjectZDepth", [](int n) { DisableObjectZDepth(n); }, true},
    {"SetObject", [](int n) { SetObject(n, 0, 1, 0, 1, 0, 0, 0); }, false},
    {"SetObjectWireframe", [](int n) { SetObjectWireframe(n, 1); }, false},
    {"SetObjectTransparency", [](int n) { SetObjectTransparency(n, 4); }, false},
    {"SetObjectCull", [](int n) { SetObjectCull(n, 0); }, false},
    {"SetObjectLight", [](int n) { SetObjectLight(n, 0); }, false},
    {"SetObjectFog", [](int n) { SetObjectFog(n, 0); }, false},
    {"ColorObject", [](int n) { ColorObject(n, 0xFF00FF00u); }, false},
    {"SetObjectAmbience", [](int n) { SetObjectAmbience(n, 0xFF00FF00u); }, false},
    {"SetObjectSpecularPower", [](int n) { SetObjectSpecularPower(n, 3); }, false},
    {"FadeObject", [](int n) { FadeObject(n, 50); }, false},
    {"GhostObjectOff", [](int n) { GhostObjectOff(n); }, false},
    {"DisableObjectZRead", [](int n) { DisableObjectZRead(n); }, false},
    {"SetObjectMipmapBias", [](int n) { SetObjectMipmapBias(n, 0.5f); }, false},
    // Textures: never instances.
    {"TextureObject", [](int n) { TextureObject(n, 1, 0); }, false},
    {"ScrollObjectTexture", [](int n) { ScrollObjectTexture(n, 0.5f, 0.5f); }, false},
    {"ScaleObjectTexture", [](int n) { ScaleObjectTexture(n, 2, 2); }, false},
    {"SetObjectSmoothing", [](int n) { SetObjectSmoothing(n, 100); }, false},
    {"SetDetailMappingOn", [](int n) { SetDetailMappingOn(n, 0); }, false},
    {"SetLightMappingOn", [](int n) { SetLightMappingOn(n, 0); }, false},
    {"SetBlendMappingOn", [](int n) { SetBlendMappingOn(n, 2, 0, 3, 7); }, false},
    {"SetCubeMappingOn", [](int n) { SetCubeMappingOn(n, 1, 1, 1, 1, 1, 1); }, false},
    {"SetObjectStageTexture", [](int n) { SetObjectStageTexture(n, 3, 0); }, false},
};

// Queries answer 0 on a failed check.
struct Query {
    const char* name;
    // Integer queries are cast to float in the table so that one pointer type fits them all.
    float (*call)(int object);
    // When false, the instance must get the answer 0 without an error. When true, only the missing
    // error and a repeatable answer are checked, not the value.
    bool acceptsInstances;
};
const Query kQueries[] = {
    {"ObjectPositionX", [](int n) { return ObjectPositionX(n); }, true},
    {"ObjectAngleZ", [](int n) { return ObjectAngleZ(n); }, true},
    {"GetObjectCentreY", [](int n) { return GetObjectCentreY(n); }, true},
    {"ObjectVisible", [](int n) { return float(ObjectVisible(n)); }, true},
    {"ObjectSize", [](int n) { return ObjectSize(n); }, true},
    {"ObjectSizeY", [](int n) { return ObjectSizeY(n, 1); }, true},
    {"ObjectCollisionRadius", [](int n) { return ObjectCollisionRadius(n); }, false},
    {"ObjectCollisionCenterX", [](int n) { return ObjectCollisionCenterX(n); }, true},
    {"ObjectScreenX", [](int n) { return float(ObjectScreenX(n)); }, true},
    {"ObjectScreenY", [](int n) { return float(ObjectScreenY(n)); }, true},
    {"ObjectInScreen", [](int n) { return float(ObjectInScreen(n)); }, true},
};

// Gives every test the same scene: cube 1, its instance 2, and number 3 left free for the 7008
// cases.
class CommandErrorTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        MakeObjectCube(1, 2);
        PositionObject(1, 3, 4, 50);
        ASSERT_TRUE(model::NewInstance(2, Record(1)));
        // Stops here if the scene itself stored an error, before a test can blame it on a command.
        ASSERT_EQ(Error(), 0);
    }
};

TEST_F(CommandErrorTest, CommandsByFamily) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        // The numbers sit on both sides of the limits: 0 and 22000001 are just outside, while
        // 22000000 is the highest legal number and, being free, gives 7008 instead of 7006. The
        // first pair is spelled out because the element type of the list is deduced from it.
        for (auto [number, error] : {std::pair{0, 7006}, {-1, 7006}, {22000001, 7006}, {3, 7008}, {22000000, 7008}}) {
            Error() = 0;
            c.call(number);
            EXPECT_EQ(Error(), error) << number;
            // A failed command must not create the object it was asked for. This comes after the
            // error is read, so the query cannot disturb that result.
            EXPECT_EQ(ObjectExist(number), 0) << number;
        }
        // Taken anew for each row, since accepted commands leave their changes on the instance for
        // the next one.
        const Snapshot before = Snapshot::Of(*Record(2), *Record(1));
        Error() = 0;
        c.call(2);
        EXPECT_EQ(Error(), 0) << "an instance is refused or accepted without an error";
        // Works both ways: a refused command must leave the snapshots equal, and an accepted one
        // must make them differ, so a command that silently does nothing fails as well.
        EXPECT_EQ(Snapshot::Of(*Record(2), *Record(1)) == before, !c.acceptsInstances);
    }
}

TEST_F(CommandErrorTest, QueriesByFamily) {
    for (const Query& q : kQueries) {
        SCOPED_TRACE(q.name);
        for (auto [number, error] : {std::pair{0, 7006}, {22000001, 7006}, {3, 7008}}) {
            Error() = 0;
            EXPECT_EQ(q.call(number), 0.0f) << number;
            EXPECT_EQ(Error(), error) << number;
        }
        Error() = 0;
        // Kept to compare with a second call, which would differ if asking changed the state that
        // the answer is read from.
        const float answer = q.call(2);
        EXPECT_EQ(Error(), 0);
        if (!q.acceptsInstances) {
            EXPECT_EQ(answer, 0.0f);
        }
        EXPECT_EQ(q.call(2), answer) << "asking twice gives the same answer";
    }
    // Some queries answer for the instance as for its source.
    EXPECT_EQ(ObjectSize(2), ObjectSize(1));
    // The fixture makes a new instance for this test, so the HideObject row of the command table
    // has no effect here.
    EXPECT_EQ(ObjectVisible(2), 1);
}

TEST_F(CommandErrorTest, MakingByFamily) {
    struct Make {
        const char* name;
        void (*call)(int object);
    };
    // MakeObjectFromLimb copies from limb 0 of cube 1, so that object has to survive every row.
    const Make makes[] = {
        {"MakeObjectSphere", [](int n) { MakeObjectSphere(n, 2); }},
        {"MakeObjectCube", [](int n) { MakeObjectCube(n, 2); }},
        {"MakeObjectBox", [](int n) { MakeObjectBox(n, 1, 2, 3); }},
        {"MakeObjectPyramid", [](int n) { MakeObjectPyramid(n, 2); }},
        {"MakeObjectCylinder", [](int n) { MakeObjectCylinder(n, 2); }},
        {"MakeObjectCone", [](int n) { MakeObjectCone(n, 2); }},
        {"MakeObjectPlane", [](int n) { MakeObjectPlane(n, 2, 3); }},
        {"MakeObjectSquarePlane", [](int n) { MakeObjectSquarePlane(n, 2); }},
        {"MakeObjectTriangle", [](int n) { MakeObjectTriangle(n, 0, 0, 0, 1, 0, 0, 0, 1, 0); }},
        {"MakeObjectFromLimb", [](int n) { MakeObjectFromLimb(n, 1, 0); }},
    };
    for (const Make& m : makes) {
        SCOPED_TRACE(m.name);
        // Number 1 is taken by an object and 2 by an instance; both count as taken and give 7007.
        for (auto [number, error] : {std::pair{0, 7006}, {22000001, 7006}, {1, 7007}, {2, 7007}}) {
            Error() = 0;
            m.call(number);
            EXPECT_EQ(Error(), error) << number;
        }
        // The cube has 4 vertices on each of its 6 sides, 24 in all. Another count would mean a
        // refused command had rebuilt it.
        EXPECT_EQ(Record(1)->root->mesh->vertexCount, 24) << "a taken number keeps its object";
        Error() = 0;
        m.call(9);
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(ObjectExist(9), 1);
        // Frees 9 again; otherwise the next row would find it taken and get 7007.
        DeleteObject(9);
    }
    // Limbs and meshes are checked first.
    for (auto [source, limb, error] : {std::tuple{5, 0, 7008}, {1, -1, 7021}, {1, 1, 7023}, {0, 0, 7006}}) {
        // Number 9 is free and legal, so the error can only come from the source: object 5 is
        // free, limb -1 is illegal, cube 1 has no limb 1, and object 0 is illegal.
        Error() = 0;
        MakeObjectFromLimb(9, source, limb);
        EXPECT_EQ(Error(), error) << source << " " << limb;
        EXPECT_EQ(ObjectExist(9), 0);
    }
    // Meshes have their own codes: 7001 for a number out of range and 7003 for mesh 4, which was
    // never made.
    for (auto [mesh, error] : {std::pair{0, 7001}, {22000001, 7001}, {4, 7003}}) {
        Error() = 0;
        MakeObjectFromMesh(9, mesh, 0);
        EXPECT_EQ(Error(), error) << mesh;
        EXPECT_EQ(ObjectExist(9), 0);
    }
    Error() = 0;
    // Unlike the making commands above, which store 7007 for number 2, this one refuses the
    // instance without an error.
    MakeEmptyObject(2, 0x112, 3, 3);
    EXPECT_EQ(Error(), 0) << "an instance is refused silently";
    // An instance has no root of its own, and a command that had gone through would have given it
    // one. This is also why Snapshot::Of reads the mesh from the source.
    EXPECT_EQ(Record(2)->root, nullptr);
}

}  // namespace
}  // namespace object_test
