// Limits and fixed values of object collision, the box tests and the mesh ray, named once.
#pragma once

namespace vantor::objects::collision {

// Collision types kept in an object's bounds.
constexpr int kCollisionSpheres = 1;
constexpr int kCollisionBoxes = 2;
constexpr int kCollisionPolygons = 3;

// Automatic modes: response 0 slides, response 1 stops.
constexpr int kAutomaticOff = 0;
constexpr int kAutomaticSlide = 1;
constexpr int kAutomaticStop = 2;

// The camera's stand-in box is this many times taller than wide.
constexpr float kCameraBoxHeight = 3.3f;

// The polygon test's two diagonal segments reach this fraction of the radius on each axis.
constexpr float kPolygonDiagonal = 0.6f;

// The oriented response: a face is picked only when nearer than this.
constexpr float kFaceSearchStart = 99999.0f;

// The ray results copied into the checklist: rows and the text each row can take.
constexpr int kResultRows = 9;
constexpr unsigned kResultTextLength = 256;

// Sliding: the deepest step (steps count from 0, so at most six run per pass), the rounds a
// start inside triangles is pushed out in (one per wall of a corner), and the normal height
// above which a contact is a floor.
constexpr int kSlideDeepestStep = 5;
constexpr int kSlidePushOutRounds = 4;
constexpr float kSlideFloorNormalY = 0.5f;

}  // namespace vantor::objects::collision
