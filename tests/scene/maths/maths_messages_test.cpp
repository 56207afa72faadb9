// Every maths command with nothing under its numbers: the message names the command and its
// first operand, and the error follows once the library is set up.
#include <functional>

#include "tests/scene/maths_test_support.h"

namespace scene_test {
namespace {

// Runs a table of maths commands against a number that holds nothing and checks what each one
// reports. An entry couples a command's name with a call, the operand word its message must
// contain and the error code it must raise. One test walks the table twice, before and after the
// library is set up, and compares the pair of error and message after each call. The calls must
// leave the number empty, or later entries would no longer meet a missing operand.
struct Missing {
    const char* name;
    // Calls whose command returns a comparison or a component also check for the fallback answer 0
    // inside this function.
    std::function<void()> run;
    // The operand reported first, which need not be the first argument: the copy commands name
    // their source, although the destination comes first in the call.
    const char* word;
    int error;  // once set up
};

// Being a constant at namespace scope, it can be used in the lambdas without a capture.
constexpr int n = 99;  // holds nothing

// Makes the entries for the commands that exist in two, three and four dimensions. #N builds the
// name in the message and ##N the function called, so N = 2 gives "AddVector2" and AddVector2. The
// last entry ends in a comma, so uses of the macro follow each other without one. Commands with a
// signature or a dimension of their own are listed by hand below.
#define VANTOR_FAMILY_CASES(N) \
    {"CopyVector" #N, [] { CopyVector##N(n, n); }, "source vector", 7801}, \
        {"AddVector" #N, [] { AddVector##N(n, n, n); }, "result vector", 7801}, \
        {"SubtractVector" #N, [] { SubtractVector##N(n, n, n); }, "result vector", 7801}, \
        {"MultiplyVector" #N, [] { MultiplyVector##N(n, 2); }, "vector", 7801}, \
        {"DivideVector" #N, [] { DivideVector##N(n, 2); }, "vector", 7801}, \
        {"ScaleVector" #N, [] { ScaleVector##N(n, n, 2); }, "result vector", 7801}, \
        {"IsEqualVector" #N, [] { EXPECT_EQ(IsEqualVector##N(n, n), 0); }, "vector a", 7801}, \
        {"IsNotEqualVector" #N, [] { EXPECT_EQ(IsNotEqualVector##N(n, n), 0); }, "vector a", 7801}, \
        {"GetXVector" #N, [] { EXPECT_EQ(GetXVector##N(n), 0.0f); }, "vector", 7801}, \
        {"GetYVector" #N, [] { EXPECT_EQ(GetYVector##N(n), 0.0f); }, "vector", 7801}, \
        {"GetLengthVector" #N, [] { EXPECT_EQ(GetLengthVector##N(n), 0.0f); }, "vector", 7801}, \
        {"GetLengthSquaredVector" #N, [] { EXPECT_EQ(GetLengthSquaredVector##N(n), 0.0f); }, "vector", 7801}, \
        {"NormalizeVector" #N, [] { NormalizeVector##N(n, n); }, "result vector", 7801}, \
        {"LinearInterpolationVector" #N, [] { LinearInterpolationVector##N(n, n, n, 1); }, "result vector", 7801}, \
        {"MaximizeVector" #N, [] { MaximizeVector##N(n, n, n); }, "result vector", 7801}, \
        {"MinimizeVector" #N, [] { MinimizeVector##N(n, n, n); }, "result vector", 7801}, \
        {"GetBaryCentricCoordinatesVector" #N, [] { GetBaryCentricCoordinatesVector##N(n, n, n, n, 1, 1); }, \
         "result vector", 7801}, \
        {"CatmullRomVector" #N, [] { CatmullRomVector##N(n, n, n, n, n, 1); }, "result vector", 7801}, \
        {"HermiteVector" #N, [] { HermiteVector##N(n, n, n, n, n, 1); }, "result vector", 7801}, \
        {"TransformVectorCoordinates" #N, [] { TransformVectorCoordinates##N(n, n, n); }, "result vector", 7801},

// Vector commands expect 7801 and matrix commands 7802, with one exception at the end:
// GetProjectionMatrix reports a missing matrix as 7801. Where operands of both kinds are missing,
// the result decides the code, so BuildRotationAxisMatrix gives 7802 here although its axis is
// missing too.
const Missing kMissing[] = {
    {"SetVector2", [] { SetVector2(n, 1, 2); }, "vector", 7801},
    {"SetVector3", [] { SetVector3(n, 1, 2, 3); }, "vector", 7801},
    {"SetVector4", [] { SetVector4(n, 1, 2, 3, 4); }, "vector", 7801},
    {"GetVector2", [] { GetVector2(n); }, "vector", 7801},
    {"GetVector4", [] { GetVector4(n); }, "vector", 7801},
    VANTOR_FAMILY_CASES(2) VANTOR_FAMILY_CASES(3)
        VANTOR_FAMILY_CASES(4){"GetZVector3", [] { GetZVector3(n); }, "vector", 7801},
    {"DotProductVector2", [] { DotProductVector2(n, n); }, "vector a", 7801},
    {"DotProductVector3", [] { DotProductVector3(n, n); }, "vector a", 7801},
    {"GetCCWVector2", [] { GetCCWVector2(n, n); }, "vector a", 7801},
    {"CrossProductVector3", [] { CrossProductVector3(n, n, n); }, "result vector", 7801},
    {"TransformVectorNormalCoordinates3", [] { TransformVectorNormalCoordinates3(n, n, n); }, "result vector", 7801},
    {"ProjectVector3", [] { ProjectVector3(n, n, n, n, n); }, "result vector", 7801},
    {"CopyMatrix", [] { CopyMatrix(n, n); }, "source matrix", 7802},
    {"AddMatrix", [] { AddMatrix(n, n, n); }, "result matrix", 7802},
    {"SubtractMatrix", [] { SubtractMatrix(n, n, n); }, "result matrix", 7802},
    {"MultiplyMatrix", [] { MultiplyMatrix(n, n, n); }, "result matrix", 7802},
    {"DivideMatrix", [] { DivideMatrix(n, 2); }, "matrix", 7802},
    {"IsEqualMatrix", [] { EXPECT_EQ(IsEqualMatrix(n, n), 0); }, "matrix a", 7802},
    {"SetIdentityMatrix", [] { SetIdentityMatrix(n); }, "matrix", 7802},
    {"IsIdentityMatrix", [] { EXPECT_EQ(IsIdentityMatrix(n), 0); }, "matrix", 7802},
    {"TransposeMatrix", [] { TransposeMatrix(n, n); }, "result matrix", 7802},
    {"BuildLookAtRHMatrix", [] { BuildLookAtRHMatrix(n, n, n, n); }, "result matrix", 7802},
    {"BuildOrthoRHMatrix", [] { BuildOrthoRHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildOrthoLHMatrix", [] { BuildOrthoLHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildPerspectiveRHMatrix", [] { BuildPerspectiveRHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildPerspectiveLHMatrix", [] { BuildPerspectiveLHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildPerspectiveFovRHMatrix", [] { BuildPerspectiveFovRHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildPerspectiveFovLHMatrix", [] { BuildPerspectiveFovLHMatrix(n, 1, 1, 1, 2); }, "matrix", 7802},
    {"BuildReflectionMatrix", [] { BuildReflectionMatrix(n, 0, 1, 0, 0); }, "matrix", 7802},
    {"BuildRotationAxisMatrix", [] { BuildRotationAxisMatrix(n, n, 1); }, "result matrix", 7802},
    {"RotateXMatrix", [] { RotateXMatrix(n, 1); }, "matrix", 7802},
    {"RotateYMatrix", [] { RotateYMatrix(n, 1); }, "matrix", 7802},
    {"RotateZMatrix", [] { RotateZMatrix(n, 1); }, "matrix", 7802},
    {"RotateYawPitchRollMatrix", [] { RotateYawPitchRollMatrix(n, 1, 2, 3); }, "matrix", 7802},
    {"ScaleMatrix", [] { ScaleMatrix(n, 1, 2, 3); }, "matrix", 7802},
    {"TranslateMatrix", [] { TranslateMatrix(n, 1, 2, 3); }, "matrix", 7802},
    {"GetProjectionMatrix", [] { GetProjectionMatrix(n); }, "matrix", 7801},
};
#undef VANTOR_FAMILY_CASES

TEST_F(MathsTest, EveryCommandNamesItselfAndItsFirstMissingOperand) {
    // The pass without set-up has to come first, because nothing in the loop undoes SetUpLibrary.
    for (bool setUp : {false, true}) {
        if (setUp) SetUpLibrary();
        for (const auto& c : kMissing) {
            c.run();
            // For the first family entry this builds "CopyVector2 - source vector does not exist".
            std::string message = std::string(c.name) + " - " + c.word + " does not exist";
            // The text is the same in both passes; only the error code depends on set-up, 0 before
            // it. Taking the report after each call ties it to that command.
            EXPECT_EQ(TakeReport(), std::make_pair(setUp ? c.error : 0, message)) << c.name;
        }
    }
    // Even commands that write a result must not create the missing number.
    EXPECT_EQ(VectorExists(n), 0);
}

}  // namespace
}  // namespace scene_test
