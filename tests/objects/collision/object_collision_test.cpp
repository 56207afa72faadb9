// One object against all in creation order, hits reported as they begin, limbs, the
// automatic mode sliding or stopping across frames, and the camera's stand-in box.
#include "tests/objects/collision/collision_test_support.h"

namespace collision_test {
namespace {

TEST_F(CollisionTest, AgainstAllTheLastInCreationOrderWins) {
    ObjectRecord* a = MakeSphere(1, 1);
    MakeBox(9, 1, 1, 1);
    MakeBox(3, 1, 1, 1);
    MakeBox(5, 1, 1, 1);
    Place(model::FindObjectRecord(5), 50, 0, 0);  // away
    EXPECT_EQ(collision::CheckObjectCollision(*a, nullptr), 3);
    collision::SetCollisionOff(*model::FindObjectRecord(3));
    EXPECT_EQ(collision::CheckObjectCollision(*a, nullptr), 9);
    model::FindObjectRecord(9)->beingDeleted = 1;
    EXPECT_EQ(collision::CheckObjectCollision(*a, nullptr), 0);
    model::FindObjectRecord(9)->beingDeleted = 0;
    collision::DisableCollisions();
    EXPECT_EQ(collision::CheckObjectCollision(*a, nullptr), 0);
    collision::EnableCollisions();
    EXPECT_EQ(collision::CheckObjectCollision(*a, nullptr), 9);
}

TEST_F(CollisionTest, AHitIsReportedWhenItBegins) {
    ObjectRecord* a = MakeSphere(1, 1);
    ObjectRecord* b = MakeSphere(2, 1);
    Place(b, 1.5f, 0, 0);
    const int expected[] = {1, 0, 0};
    for (int e : expected) EXPECT_EQ(collision::CheckObjectHit(*a, 2, b), e);
    Place(b, 5, 0, 0);
    EXPECT_EQ(collision::CheckObjectHit(*a, 2, b), 0);
    Place(b, 1.5f, 0, 0);
    EXPECT_EQ(collision::CheckObjectHit(*a, 2, b), 1);
    // Against all: the partner's number, once.
    Place(b, 5, 0, 0);
    EXPECT_EQ(collision::CheckObjectHit(*a, 0, nullptr), 0);
    Place(b, 1.5f, 0, 0);
    EXPECT_EQ(collision::CheckObjectHit(*a, 0, nullptr), 2);
    EXPECT_EQ(collision::CheckObjectHit(*a, 0, nullptr), 0);
}

TEST_F(CollisionTest, LimbsAndLimbHits) {
    ObjectRecord* a = MakeBox(1, 1, 1, 1);
    ObjectRecord* b = MakeBox(2, 1, 1, 1);
    Place(b, 1.5f, 0, 0);
    EXPECT_EQ(collision::CheckLimbCollision(*a, -1, *b, -1), 0);
    EXPECT_EQ(collision::CheckLimbCollision(*a, 0, *b, 0), 1);
    EXPECT_EQ(collision::CheckLimbCollision(*a, 3, *b, -1), -1);
    EXPECT_EQ(collision::CheckLimbHit(*a, 0, *b, 0), 1);
    EXPECT_EQ(collision::CheckLimbHit(*a, 0, *b, 0), -1);
    Place(b, 5, 0, 0);
    EXPECT_EQ(collision::CheckLimbHit(*a, 0, *b, 0), -1);
    Place(b, 1.5f, 0, 0);
    EXPECT_EQ(collision::CheckLimbHit(*a, 0, *b, 0), 1);
}

// One frame as the frame loop runs it: the automatic pass, then the positions remembered.
void Frame() {
    collision::RunAutomaticCollisions();
    collision::RememberCollisionPositions();
}

TEST_F(CollisionTest, AutomaticMoversSlideOrStopAcrossFrames) {
    ObjectRecord* wall = MakeBox(1, 1, 5, 5);
    ObjectRecord* slider = MakeSphere(2, 0.5f);
    ObjectRecord* stopper = MakeSphere(3, 0.5f);
    collision::SetAutomaticCollision(*slider, 0.5f, 0);
    collision::SetAutomaticCollision(*stopper, 0.5f, 1);
    Place(slider, -3, 0, 0);
    Place(stopper, -3, 0, 2);
    Frame();
    // Each frame both step 0.4 in x toward the wall and 0.1 along it.
    for (int step = 1; step <= 10; ++step) {
        Place(slider, slider->transform.position.x + 0.4f, 0, slider->transform.position.z + 0.1f);
        Place(stopper, stopper->transform.position.x + 0.4f, 0, stopper->transform.position.z + 0.1f);
        Frame();
    }
    // The slider rests against the wall's -x face and kept moving along it; the stopper
    // stayed where it was in the frame before it would have entered.
    EXPECT_TRUE(Near(slider->transform.position.x, -1.5f)) << slider->transform.position.x;
    EXPECT_TRUE(Near(slider->transform.position.z, 1.0f)) << slider->transform.position.z;
    EXPECT_TRUE(Near(stopper->transform.position.x, -1.8f)) << stopper->transform.position.x;
    EXPECT_TRUE(Near(stopper->transform.position.z, 2.3f)) << stopper->transform.position.z;
    EXPECT_EQ(collision::CheckObjectCollision(*slider, wall), 0);
    EXPECT_EQ(collision::CheckObjectCollision(*stopper, wall), 0);
}

TEST_F(CollisionTest, ATurnedBoxMoverGetsItsTurnBack) {
    MakeBox(1, 1, 1, 1);
    ObjectRecord* mover = MakeBox(2, 0.5f, 0.5f, 0.5f);
    collision::SetAutomaticCollision(*mover, 0, 1);
    Place(mover, -3, 0, 0);
    Frame();
    Place(mover, -1.2f, 0, 0);
    Turn(mover, 0, 30, 0);
    Frame();
    EXPECT_TRUE(Near(mover->transform.position.x, -3));
    EXPECT_TRUE(Near(mover->transform.angles.y, 0));
    // A sphere keeps its new turn.
    collision::SetCollisionToSpheres(*mover);
    collision::SetCollisionRadius(*mover, 0.5f);
    Place(mover, -1.2f, 0, 0);
    Turn(mover, 0, 30, 0);
    Frame();
    EXPECT_TRUE(Near(mover->transform.position.x, -3));
    EXPECT_TRUE(Near(mover->transform.angles.y, 30));
}

struct FakeCamera {
    bool present = true;
    D3DXVECTOR3 position{0, 0, 0};
    int placed = 0;
};
FakeCamera& Camera() {
    static FakeCamera camera;
    return camera;
}

void BindFakeCamera() {
    collision::CameraLinks links;
    links.position = [](int, D3DXVECTOR3* out) {
        if (!Camera().present) return false;
        *out = Camera().position;
        return true;
    };
    links.place = [](int, const D3DXVECTOR3& p) {
        Camera().position = p;
        ++Camera().placed;
    };
    collision::BindCameraLinks(links);
}

TEST_F(CollisionTest, TheCameraStandInIsABoxAtTheCamera) {
    BindFakeCamera();
    MakeBox(1, 1, 1, 1);
    Camera().position = {0, 0, -5};
    collision::SetAutomaticCameraCollision(1, 0.5f, 1, 0);
    const ObjectRecord& standIn = collision::CameraStandIn();
    EXPECT_EQ(standIn.bounds.maximum.y, 0.5f * 3.3f);
    EXPECT_EQ(standIn.transform.scale, D3DXVECTOR3(1, 1, 1));
    Frame();
    Camera().position = {0, 0, -1.2f};
    Frame();
    // Stopped: back where it was at the end of the frame before.
    EXPECT_EQ(Camera().placed, 1);
    EXPECT_TRUE(Near(Camera().position.z, -5));
    // In camera mode 1 it passes through what moved in the same frame.
    collision::SetAutomaticCameraCollision(1, 0.5f, 1, 1);
    ObjectRecord* box = model::FindObjectRecord(1);
    Frame();
    Place(box, 0, 0, -3);
    Camera().position = {0, 0, -3.2f};
    Frame();
    EXPECT_EQ(Camera().placed, 1);
    // The box stood still this frame: the camera moving in it is put back.
    Camera().position = {0, 0, -3.1f};
    Frame();
    EXPECT_EQ(Camera().placed, 2);
    EXPECT_TRUE(Near(Camera().position.z, -3.2f));
    // Its camera gone, the stand-in takes no part and nothing is placed.
    Camera().present = false;
    Frame();
    Frame();
    EXPECT_EQ(Camera().placed, 2);
}

}  // namespace
}  // namespace collision_test
