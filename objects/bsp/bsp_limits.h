// Tolerances and limits of the BSP compiler and the CSG operations, named once. The tolerances
// assume strict single-precision arithmetic (the library is built without contraction).
#pragma once

#include <cstddef>

namespace vantor::objects::bsp {

// A point nearer a plane than this (inclusive) lies on it; in a solid-geometry operation, this
// part of the operands' size instead (0.01 for operands of 100), never less than the least.
constexpr float kPlaneEpsilon = 0.01f;
constexpr float kPlaneEpsilonRelative = 0.0001f;
constexpr float kLeastPlaneEpsilon = 1e-7f;
// A result's corners this many plane tolerances apart are one (a corner taken as on a plane
// by one face and cut there by its neighbour lies up to a tolerance off, twice over a chain).
constexpr float kWeldPlaneEpsilons = 4.0f;
// Corners are welded within this many of those tolerances, points split edges within one.
constexpr double kWeldEdgeTolerances = 2.0;
// The rounds of dropping needles and splitting again after the first split of a result.
constexpr int kNeedleRounds = 3;
// The most corners of a hole in a result that is closed by a fan over its rim.
constexpr std::size_t kLongestFilledRim = 16;
// Two triangles of a result face apart when the cosine of their normals is below minus this.
constexpr float kOppositeSheets = 0.9999f;
// An edge more parallel to a plane than this (|direction . normal|) does not cross it.
constexpr float kEdgeParallel = 0.01f;
// Vectors shorter than this are left as they are by normalising.
constexpr float kNormalizeShortest = 0.00001f;
// Two planes of the tree's plane list are one when normal and distance are this close.
constexpr float kPlaneMatch = 0.00001f;
// Consecutive edges with an absolute cosine above this are parallel; a convex polygon's turns
// may change sign by this much.
constexpr float kParallelEdges = 0.999999f;
constexpr float kConvexSlack = 0.00001f;
// The corners of a reset box.
constexpr float kBoxResetMinimum = 9999999.0f;
constexpr float kBoxResetMaximum = -9999999.0f;
// The enclosing box of the optional extra pass reaches this far past the faces.
constexpr float kEnclosingMargin = 10.0f;
// The most faces of a node's list each splitter candidate is scored against; a longer list is
// scored on every k-th face.
constexpr int kSplitterSample = 64;
// The faces of one group of the box tree a convex set is searched through.
constexpr int kConvexGroupFaces = 8;
// The splitter search starts above every real score.
constexpr int kSplitterScoreStart = 10000000;
// Two meshes' boxes this near count as overlapping (hidden-surface removal, difference, clip).
constexpr float kOverlapMargin = 0.1f;
// A face's ball is grown by this part of its radius, so a face wholly behind a plane by the
// ball's measure is so by its corners whatever the rounding.
constexpr float kBallSlack = 0.001f;
// A cell of the tree bounded only by faces already on nodes' planes is judged by the winding
// number at its largest face, when that face is at least this many plane tolerances wide.
constexpr float kCellFaceWidth = 4.0f;
// What a clip returns when the triangles it keeps pass the limit it was given.
constexpr int kClipPastLimit = 3;
// The scratch area of a compiler's output, in vertices.
constexpr int kOutputVertexLimit = 500000;
// The engine vertex layout the compiler reads: position, normal, one texture set.
constexpr unsigned kCompilerFvf = 0x112;
// The grid of the coverage test a box B must pass before A's triangles inside it are removed,
// and the index count up to which B is taken as a plain box without the test.
constexpr int kCoverageGrid = 5;
constexpr int kCoverageSkipIndices = 36;
constexpr int kCoverageSolid = 2;
// B's box is grown by this much before A's triangles inside it are removed.
constexpr float kRemoveInsideMargin = 0.1f;

}  // namespace vantor::objects::bsp
