// The maths store: one number space, the kind check and the missing-operand reports,
// before and after the library is set up.
#include <cmath>
#include <functional>
#include <limits>

#include "runtime/core/camera_links.h"
#include "tests/scene/maths_test_support.h"

namespace scene_test {
namespace {

// Exercises the store behind the numbered vectors and matrices: creating, replacing, deleting, and
// the reports for operands that are absent or of another kind. Most tests call commands and then
// take the error word and message together, so that one report cannot hide in the next. A shared
// table of faulty calls runs in two tests, once without set-up and once with it, because set-up
// decides whether a missing operand reaches the error word. The last tests cover matrices supplied
// through the camera link and values kept across a refresh.
TEST_F(MathsTest, OneNumberSpaceForEveryKind) {
    SetUpLibrary();
    EXPECT_EQ(CreateMatrix4(5), 1);
    EXPECT_EQ(CreateVector3(5), 1);  // the matrix is gone
    EXPECT_TRUE(vantor::maths::CheckMathsKind(5, vantor::maths::kVector3));
    EXPECT_EQ(GetVector3(5), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(GetMatrix(5), D3DXMATRIX());
    EXPECT_EQ(errorWord, 7801);  // a vector is no matrix
    // Cleared by hand, so that the check at the end covers only the calls below.
    errorWord = 0;

    CreateMatrix4(6);
    EXPECT_EQ(VectorExists(6), 1);   // any kind counts
    EXPECT_EQ(DeleteVector2(6), 1);  // deletes whatever the number holds
    EXPECT_EQ(VectorExists(6), 0);
    EXPECT_EQ(DeleteMatrix4(6), 1);  // nothing there: still 1

    // Zero, negative numbers and both ends of the int range are ordinary numbers to the store.
    for (int number : {0, -7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_EQ(CreateVector4(number), 1);
        SetVector4(number, 1, 2, 3, 4);
        EXPECT_EQ(GetVector4(number), D3DXVECTOR4(1, 2, 3, 4)) << number;
    }
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(MathsTest, WholeValueAccessorsReportKindAndPresence) {
    SetUpLibrary();
    CreateVector2(1);
    // A slot of the wrong kind reads as zeros and raises the error without a message. A missing
    // slot, tested next, also names the command and operand.
    EXPECT_EQ(GetVector3(1), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(TakeReport(), std::make_pair(7801, std::string()));
    EXPECT_EQ(GetVector3(2), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(TakeReport(), std::make_pair(7801, std::string("GetVector3 - vector does not exist")));
    EXPECT_EQ(GetMatrix(2), D3DXMATRIX());
    EXPECT_EQ(TakeReport(), std::make_pair(7802, std::string("GetMatrix - matrix does not exist")));
    CreateVector2(3);
    SetVector2(3, 5, 6);
    EXPECT_EQ(GetVector2(3), D3DXVECTOR2(5, 6));
    // A good read leaves neither an error nor a message, nor anything over from the reports taken
    // before.
    EXPECT_EQ(TakeReport(), std::make_pair(0, std::string()));
}

struct ErrorCase {
    const char* what;
    std::function<void()> run;
    // Missing operands give 0 here, although their message already appears. A wrong kind gives
    // 7801 with or without set-up.
    int errorBeforeSetUp;
    int errorAfterSetUp;
    const char* message;  // "" for none
};

// Operands: 1, 2 hold 3D vectors, 3 a 2D vector, 4 a matrix, 9 nothing.
void MakeOperands() {
    CreateVector3(1);
    CreateVector3(2);
    CreateVector2(3);
    CreateMatrix4(4);
}

// Several entries fix the order of the checks. AddVector3(9, 3, 1) has a missing result and a 2D
// operand, and the kind wins, so no message appears. For the look-at builder, a missing eye vector
// gives 7801 but a missing result matrix 7802. MultiplyMatrixScalar reports under the name
// MultiplyMatrix.
const ErrorCase kErrorCases[] = {
    {"copy, destination missing", [] { CopyVector3(9, 1); }, 0, 7801,
     "CopyVector3 - destination vector does not exist"},
    {"copy, both missing: source first", [] { CopyVector3(9, 8); }, 0, 7801,
     "CopyVector3 - source vector does not exist"},
    {"result of the wrong kind", [] { AddVector2(1, 3, 3); }, 7801, 7801, ""},
    {"kind before presence", [] { AddVector3(9, 3, 1); }, 7801, 7801, ""},
    {"missing vector b", [] { AddVector3(1, 2, 9); }, 0, 7801, "AddVector3 - vector b does not exist"},
    {"matrix operand holding a vector", [] { TransformVectorCoordinates3(1, 2, 1); }, 7801, 7801, ""},
    {"missing matrix in the vector family", [] { TransformVectorCoordinates3(1, 2, 9); }, 0, 7801,
     "TransformVectorCoordinates3 - matrix does not exist"},
    {"getter names itself", [] { EXPECT_EQ(GetZVector4(9), 0.0f); }, 0, 7801, "GetZVector4 - vector does not exist"},
    {"w getter names itself", [] { EXPECT_EQ(GetWVector4(9), 0.0f); }, 0, 7801, "GetWVector4 - vector does not exist"},
    {"missing projection matrix", [] { ProjectVector3(1, 2, 9, 4, 4); }, 0, 7801,
     "ProjectVector3 - projection matrix does not exist"},
    {"look-at result holding a vector", [] { BuildLookAtLHMatrix(1, 1, 2, 2); }, 7801, 7801, ""},
    {"look-at missing eye", [] { BuildLookAtLHMatrix(4, 9, 1, 2); }, 0, 7801,
     "BuildLookAtLHMatrix - eye vector does not exist"},
    {"look-at missing result", [] { BuildLookAtLHMatrix(9, 1, 1, 2); }, 0, 7802,
     "BuildLookAtLHMatrix - result matrix does not exist"},
    {"matrix b missing", [] { MultiplyMatrix(4, 4, 9); }, 0, 7802, "MultiplyMatrix - matrix b does not exist"},
    {"scalar product's message", [] { MultiplyMatrixScalar(9, 2); }, 0, 7802, "MultiplyMatrix - matrix does not exist"},
    {"view matrix reports 7801", [] { GetViewMatrix(9); }, 0, 7801, "GetViewMatrix - matrix does not exist"},
    {"world matrix reports 7801", [] { GetWorldMatrix(9); }, 0, 7801, "GetWorldMatrix - matrix does not exist"},
    {"rotation axis missing", [] { BuildRotationAxisMatrix(4, 9, 1); }, 0, 7801,
     "BuildRotationAxisMatrix - rotation axis vector does not exist"},
    {"inverse answers 0", [] { EXPECT_EQ(InverseMatrix(4, 9), 0.0f); }, 0, 7802,
     "InverseMatrix - source matrix does not exist"},
    {"equality answers 0", [] { EXPECT_EQ(IsNotEqualMatrix(4, 9), 0); }, 0, 7802,
     "IsNotEqualMatrix - matrix b does not exist"},
};

TEST_F(MathsTest, ErrorsBeforeSetUp) {
    // Creating slots does not need the library to be set up.
    MakeOperands();
    for (const auto& c : kErrorCases) {
        c.run();
        EXPECT_EQ(TakeReport(), std::make_pair(c.errorBeforeSetUp, std::string(c.message))) << c.what;
    }
}

TEST_F(MathsTest, ErrorsAfterSetUpAndNothingChanges) {
    SetUpLibrary();
    MakeOperands();
    // Distinct contents for the two vectors, because many of the faulty calls name vector 1 as
    // their result and must not write to it.
    SetVector3(1, 1, 2, 3);
    SetVector3(2, 4, 5, 6);
    for (const auto& c : kErrorCases) {
        c.run();
        EXPECT_EQ(TakeReport(), std::make_pair(c.errorAfterSetUp, std::string(c.message))) << c.what;
    }
    EXPECT_EQ(GetVector3(1), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(GetVector3(2), D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(GetMatrix(4), D3DXMATRIX());
    // Naming 9 as a destination must not bring it into being.
    EXPECT_EQ(VectorExists(9), 0);
}

TEST_F(MathsTest, ViewAndProjectionComeFromCameraZeroWhenBound) {
    SetUpLibrary();
    CreateMatrix4(1);
    SetIdentityMatrix(1);
    GetViewMatrix(1);  // no camera service: unchanged
    EXPECT_EQ(IsIdentityMatrix(1), 1);
    vantor::core::CameraLinks links;
    // Stands in for the camera service: it answers for camera 0 and refuses others, so a command
    // asking for another camera would not receive these matrices.
    links.cameraMatrices = [](int camera, D3DMATRIX* view, D3DMATRIX* projection) {
        if (camera != 0) return false;
        D3DXMATRIX m;
        *view = *D3DXMatrixTranslation(&m, 1, 2, 3);
        *projection = *D3DXMatrixScaling(&m, 4, 5, 6);
        return true;
    };
    vantor::core::PublishCameraLinks(links);
    GetViewMatrix(1);
    // The translation sits in the last row, so its y of 2 is at _42.
    EXPECT_EQ(GetMatrix(1)._42, 2.0f);
    GetProjectionMatrix(1);
    // The scale on z, 6, sits on the diagonal and shows that the projection, not the view, was
    // copied.
    EXPECT_EQ(GetMatrix(1)._33, 6.0f);
    // Replaces the projection left in slot 1 with the world matrix, here the identity.
    GetWorldMatrix(1);
    EXPECT_EQ(IsIdentityMatrix(1), 1);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(MathsTest, ValuesSurviveADeviceRefresh) {
    SetUpLibrary();
    CreateVector3(1);
    SetVector3(1, 7, 8, 9);
    // Neither call may empty the store or undo the set-up.
    vantor::maths::RefreshD3D(0);
    vantor::maths::RefreshD3D(1);
    EXPECT_EQ(GetVector3(1), D3DXVECTOR3(7, 8, 9));
    // Before set-up a missing vector would leave the error word at 0, so 7801 shows that the
    // library is still connected.
    GetVector3(2);  // still set up: the missing vector reports
    EXPECT_EQ(errorWord, 7801);
}

}  // namespace
}  // namespace scene_test
