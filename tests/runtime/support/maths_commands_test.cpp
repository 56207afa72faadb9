/*
 * Checks the maths commands by value: wrapping and easing of angles, degree trigonometry,
 * conversions, the random generator, the timers and the strings handed to a program. The random
 * tests replay the draws on ReferenceRandom and compare the final state as well as the results, so
 * one draw too many or too few shows up. Generator state is shared by the whole process, and the
 * first random test expects it untouched, so nothing may draw or seed before it runs. Clock tests
 * move a manual clock instead of waiting. Returned strings belong to the caller and go through
 * Take, which frees them.
 */
#include "runtime/support/maths_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/testing/clock.h"
#include "runtime/core/core_record.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The generator as written down: state = state * 214013 + 2531011, bits 16..30.
struct ReferenceRandom {
    uint32_t state;
    int Draw() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
    // The result lies in 0..n, both ends included. Larger ranges use more draws, and the first
    // draw gets the largest weight: n = 101 gives (d1 * 100 + d2 * 10 + d3) % 102. The modulus is
    // computed in 64 bits because n + 1 would overflow an int at INT_MAX.
    int Integer(int n) {
        if (n <= 0) return 0;
        long long r = 0;
        if (n > 1000) r = (long long)Draw() * 1000;
        if (n > 100) r += (long long)Draw() * 100;
        if (n > 10) r += (long long)Draw() * 10;
        r += Draw();
        return int(r % ((long long)n + 1));
    }
};

// True when text is three two-digit fields with the separator between them.
bool MatchesClockFormat(const std::string& text, char separator) {
    if (text.size() != 8) return false;
    for (size_t i = 0; i < 8; ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // Offsets 2 and 5 must hold the separator and the other six a digit. Only the shape is
        // checked, so "99:99:99" passes too.
        if (i % 3 == 2 ? text[i] != separator : !digit) return false;
    }
    return true;
}

// Takes ownership: the text is copied first, then released with a size of 0, so the caller's
// pointer is dead afterwards.
std::string Take(char* text) {
    std::string copy = text ? text : "(null)";
    AllocOrFreeString(&text, 0);
    return copy;
}

TEST(MathsWrap, CasesIncludingLargeAndNonFinite) {
    struct Case {
        float in, out;
    } cases[] = {
        {-10.5f, 349.5f}, {720.0f, 0.0f},    {359.9f, 359.9f}, {0.0f, 0.0f},   {360.0f, 0.0f},
        {-360.0f, 0.0f},  {-0.25f, 359.75f}, {725.5f, 5.5f},   {3e9f, 120.0f}, {2147483648.0f, 128.0f},
        {-1e10f, 80.0f},  {kNaN, 0.0f},      {kInf, 0.0f},     {-kInf, 0.0f},
    };
    // The comparison is exact. 3e9 is 8333333 * 360 + 120, and -1e10 leaves -280, which becomes
    // 80; both lie outside the int range, so wrapping cannot go through an int. Non-finite input
    // gives 0.
    for (const Case& c : cases) EXPECT_EQ(WrapValue(c.in), c.out) << "WrapValue(" << c.in << ")";
    float huge = WrapValue(1e20f);
    EXPECT_EQ(huge, static_cast<float>(std::fmod(double(1e20f), 360.0)));
    EXPECT_GE(huge, 0.0f);
    EXPECT_LT(huge, 360.0f);
}

TEST(MathsEase, Cases) {
    // The target comes first, the current angle second. From 350 to 10 the short way is +20, half
    // of it is 10, and 360 wraps to 0; a plain average would give 180.
    EXPECT_EQ(EaseAngle(10, 350, 2), 0.0f);
    EXPECT_EQ(EaseAngle(350, 10, 2), 0.0f);
    // A divisor below 1 counts as 1, so 0 jumps straight to the target. Likewise the 0.5 further
    // down gives 10 + (-20) / 1 = -10 and not -30.
    EXPECT_EQ(EaseAngle(90, 0, 0), 90.0f);
    EXPECT_EQ(EaseAngle(90, 0, 3), 30.0f);
    EXPECT_EQ(EaseAngle(-90, 0, 2), 315.0f);
    EXPECT_EQ(EaseValue(10, 0, 0), 10.0f);
    EXPECT_EQ(EaseValue(10, 0, 4), 2.5f);
    EXPECT_EQ(EaseValue(-10, 10, 0.5f), -10.0f);
    EXPECT_NEAR(StepValueX(1, 90, 10), 11.0f, 1e-5);
    EXPECT_NEAR(StepValueY(1, 90, 10), -9.0f, 1e-5);
    EXPECT_NEAR(StepValueZ(1, 0, 10), 11.0f, 1e-5);
    EXPECT_NEAR(StepValueZ(0, 180, 10), -10.0f, 1e-5);
}

TEST(MathsTrigonometry, DegreesAndSinglePrecision) {
    // The intermediate angle and the result are both rounded to single precision.
    auto expectedCos = [](float a) {
        float radians = float(double(a) * double(0.017453292f));
        return float(std::cos(double(radians)));
    };
    for (float a : {0.0f, 30.0f, 60.0f, 90.0f, 180.0f, -45.0f, 1000.0f}) EXPECT_EQ(CosDegrees(a), expectedCos(a));
    EXPECT_EQ(SinDegrees(90), 1.0f);
    EXPECT_NEAR(SinDegrees(30), 0.5f, 1e-6);
    EXPECT_NEAR(TanDegrees(45), 1.0f, 1e-6);
    // The arc cosine is rounded to float before it is scaled to degrees; the expected value
    // repeats that order, or the exact comparison could miss by a last digit.
    EXPECT_EQ(ACosDegrees(-1), float(double(float(std::acos(-1.0))) * 57.2957763671875));
    EXPECT_NEAR(ASinDegrees(0.5f), 30.0f, 1e-4);
    EXPECT_NEAR(ATanDegrees(1), 45.0f, 1e-4);
    EXPECT_NEAR(ATan2Degrees(1, -1), 135.0f, 1e-4);
    EXPECT_NEAR(ATan2Degrees(-1, 0), -90.0f, 1e-4);
    EXPECT_EQ(CoshDegrees(0), 1.0f);
    EXPECT_EQ(SinhDegrees(0), 0.0f);
    // The hyperbolic functions take degrees as well: 57.29578 degrees is one radian.
    EXPECT_NEAR(TanhDegrees(57.29578f), std::tanh(1.0), 1e-6);
    EXPECT_TRUE(std::isnan(ACosDegrees(2)));
}

TEST(MathsScalar, Cases) {
    EXPECT_EQ(SquareRoot(16), 4.0f);
    EXPECT_EQ(SquareRoot(2), float(std::sqrt(2.0)));
    EXPECT_TRUE(std::isnan(SquareRoot(-1)));
    EXPECT_EQ(AbsValue(-3.5f), 3.5f);
    EXPECT_EQ(ExpValue(0), 1.0f);
    EXPECT_EQ(CeilValue(1.2f), 2.0f);
    EXPECT_EQ(CeilValue(-1.2f), -1.0f);
    EXPECT_EQ(FloorValue(-1.2f), -2.0f);
    struct Case {
        float in;
        int out;
    } ints[] = {{-2.7f, -2},      {2.7f, 2},         {0.0f, 0},       {-0.5f, 0},       {kNaN, 0},
                {1e10f, INT_MAX}, {-1e10f, INT_MIN}, {kInf, INT_MAX}, {-kInf, INT_MIN}, {2147483520.0f, 2147483520}};
    // Conversion cuts towards zero and stops at the int limits; NaN gives 0. 2147483520 is the
    // largest float below 2^31, so it must pass through unchanged.
    for (const Case& c : ints) EXPECT_EQ(IntValue(c.in), c.out) << "IntValue(" << c.in << ")";
}

// From state 1 the first step gives 214013 + 2531011 = 2745024, and shifting that right by 16
// gives 41.
TEST(MathsRandom, StartStateAndSeedsFollowTheFormula) {
    // State 1 at program start gives the well-known first draws.
    EXPECT_EQ(vantor::support::DrawRandom(), 41);
    EXPECT_EQ(vantor::support::DrawRandom(), 18467);
    EXPECT_EQ(vantor::support::DrawRandom(), 6334);
    for (int seed : {0, 1, 42, 12345, -1, INT_MIN, INT_MAX}) {
        SeedRandom(seed);
        ReferenceRandom reference{uint32_t(seed)};
        // One seed serves the whole list, so the state carries over from one n to the next. Zero
        // and negative n must return 0 without drawing.
        for (int n : {0, -5, 1, 5, 10, 11, 100, 101, 1000, 1001, 2000, 32767, 1000000, INT_MAX}) {
            EXPECT_EQ(RandomInteger(n), reference.Integer(n)) << "seed " << seed << " n " << n;
        }
        EXPECT_EQ(vantor::support::RandomState(), reference.state);
    }
}

TEST(MathsRandom, DrawCountsAndRange) {
    struct Case {
        int n, draws;
    } cases[] = {{0, 0}, {5, 1}, {10, 1}, {11, 2}, {101, 3}, {2000, 4}};
    for (const Case& c : cases) {
        SeedRandom(7);
        ReferenceRandom reference{7};
        for (int i = 0; i < c.draws; ++i) reference.Draw();
        RandomInteger(c.n);
        EXPECT_EQ(vantor::support::RandomState(), reference.state) << "n " << c.n;
    }
    SeedRandom(99);
    for (int i = 0; i < 1000; ++i) {
        int r = RandomInteger(5);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 5);
    }
    // The largest n: n + 1 does not wrap.
    for (int i = 0; i < 100; ++i) EXPECT_GE(RandomInteger(INT_MAX), 0);
}

TEST(MathsRandom, CodeSeedsFromTheClockAndSticks) {
    vantor::testing::UseManualClock(1234, 0);
    ReferenceRandom reference{1234};
    int expected = reference.Draw() % 1000000;
    EXPECT_EQ(GetRandomCode(), expected);
    vantor::testing::AdvanceClock(10);
    EXPECT_EQ(GetRandomCode(), expected);
    // The second call seeded again from the clock, now at 1244, and drew once, yet it still
    // returned the code kept from the first call.
    EXPECT_EQ(vantor::support::RandomState(), 1244u * 214013u + 2531011u);
    DisableRandomCode();
    EXPECT_EQ(GetRandomCode(), -1);
}

TEST(MathsTimer, ReadsThePlatformClock) {
    vantor::testing::UseManualClock(5000, 0);
    EXPECT_EQ(GetTimer(), 5000u);
    // The performance count runs in microseconds: 5000 ms reads as 5000000.
    EXPECT_EQ(GetPerformanceCount(), 5000000);
    vantor::testing::AdvanceClock(25);
    EXPECT_EQ(GetTimer(), 5025u);
    vantor::testing::UseManualClock((1ull << 32) + 7, 0);
    EXPECT_EQ(GetTimer(), 7u);  // the 32-bit millisecond counter wraps
}

TEST(MathsRunStrings, CommandLineDateTimeAndRecordString) {
    EXPECT_EQ(Take(CommandLine()), "");
    vantor::support::KeepCommandLine("-window level1.map");
    EXPECT_EQ(Take(CommandLine()), "-window level1.map");
    // The old string is handed back to the command, which releases it, so only the new result may
    // go to Take.
    char* previous = CommandLine();
    EXPECT_EQ(Take(CommandLine(previous)), "-window level1.map");  // previous freed

    EXPECT_TRUE(MatchesClockFormat(Take(GetDate()), '/'));
    EXPECT_TRUE(MatchesClockFormat(Take(GetTime()), ':'));

    CoreRecord* record = GetCoreRecord();
    EXPECT_EQ(Take(GetRecordString()), "");
    std::string longText(400, 'x');
    record->coreStringResult = longText.data();
    // A record string is cut at 254 characters; shorter text comes back whole.
    EXPECT_EQ(Take(GetRecordString()), std::string(254, 'x'));
    char shortText[] = "result";
    record->coreStringResult = shortText;
    EXPECT_EQ(Take(GetRecordString()), "result");
    // The record still points at a local array, which is gone once the test returns.
    record->coreStringResult = nullptr;
}

}  // namespace
