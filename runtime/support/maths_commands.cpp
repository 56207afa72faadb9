/*
 * Computes trigonometry in degrees, wraps and eases angles, draws pseudo-random numbers, and
 * returns clock, date and command-line values. Angles pass through ToRadians or ToDegrees around
 * the standard calls, and EaseAngle relies on WrapValue to bring both ends into one turn first.
 * Each random draw advances the one shared state that SeedRandom sets, so the order of calls
 * decides the numbers. String results are new blocks made by NewString after the previous string
 * is freed.
 */
#include "runtime/support/maths_commands.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win32/time.h"
#include "runtime/core/core_record.h"
#include "runtime/support/conversions.h"

namespace {

// pi/180 as a single-precision constant, applied in double precision.
constexpr double kDegreesToRadians = static_cast<double>(0.017453292f);
constexpr double kRadiansToDegrees = 57.2957763671875;

// Without SeedRandom the sequence starts from 1, and the first draw is 41.
uint32_t randomState = 1;
// 0 until a code is drawn, -1 once disabled, otherwise the code kept for the run.
int32_t randomCode = 0;
std::string keptCommandLine;
bool commandLineKept = false;

// The product is rounded to float before the standard function sees it, so CosDegrees(90) gives
// about -4.4e-8, not 0.
float ToRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegreesToRadians); }

float ToDegrees(double radians) {
    float angle = static_cast<float>(radians);
    return static_cast<float>(static_cast<double>(angle) * kRadiansToDegrees);
}

// A new string of size bytes from the string service, after freeing the previous one.
char* NewString(char* previous, size_t size) {
    if (previous) AllocOrFreeString(&previous, 0);
    char* text = nullptr;
    AllocOrFreeString(&text, static_cast<int>(size));
    if (text) text[0] = 0;
    return text;
}

// The previous string is freed before the copy, so source must not point into it; size counts the
// closing 0 and must be at least 1.
char* CopyString(char* previous, const char* source, size_t size) {
    char* text = NewString(previous, size);
    if (text && source) {
        std::strncpy(text, source, size - 1);
        text[size - 1] = 0;
    }
    return text;
}

char* FormatNow(char* previous, const char* format) {
    char* text = NewString(previous, 255);
    if (!text) return nullptr;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(text, 255, format, &local);
    return text;
}

}  // namespace

float CosDegrees(float angle) { return static_cast<float>(std::cos(static_cast<double>(ToRadians(angle)))); }
float SinDegrees(float angle) { return static_cast<float>(std::sin(static_cast<double>(ToRadians(angle)))); }
float TanDegrees(float angle) { return static_cast<float>(std::tan(static_cast<double>(ToRadians(angle)))); }
float ACosDegrees(float x) { return ToDegrees(std::acos(static_cast<double>(x))); }
float ASinDegrees(float x) { return ToDegrees(std::asin(static_cast<double>(x))); }
float ATanDegrees(float x) { return ToDegrees(std::atan(static_cast<double>(x))); }
float ATan2Degrees(float y, float x) { return ToDegrees(std::atan2(static_cast<double>(y), static_cast<double>(x))); }
float CoshDegrees(float angle) { return static_cast<float>(std::cosh(static_cast<double>(ToRadians(angle)))); }
float SinhDegrees(float angle) { return static_cast<float>(std::sinh(static_cast<double>(ToRadians(angle)))); }
float TanhDegrees(float angle) { return static_cast<float>(std::tanh(static_cast<double>(ToRadians(angle)))); }
float SquareRoot(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float AbsValue(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }
float ExpValue(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float CeilValue(float x) { return static_cast<float>(std::ceil(static_cast<double>(x))); }
float FloorValue(float x) { return static_cast<float>(std::floor(static_cast<double>(x))); }

int IntValue(float x) { return vantor::support::TruncateToInt32(x); }

float WrapValue(float angle) {
    // Whole turns come off exactly (a - 360 x trunc(a / 360), sign of a) for every finite
    // angle; truncating to a 32-bit count of degrees would overflow beyond 2^31.
    float b = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
    for (int step = 0; step < 10000; ++step) {
        if (b < 0.0f) {
            b += 360.0f;
            // A tiny negative such as -1e-9 plus 360 rounds to exactly 360, which must come back
            // as 0.
            if (b >= 360.0f) b -= 360.0f;
        }
        if (b >= 0.0f && b < 360.0f) return b;
        if (b >= 360.0f) b -= 360.0f;
    }
    // Reached for NaN, which fmod also gives for an infinite angle: each comparison fails until
    // the loop runs out.
    return 0.0f;
}

float EaseValue(float target, float current, float steps) {
    // A count between 0 and 1 would overshoot the target, and 0 would divide by zero.
    if (steps < 1.0f) steps = 1.0f;
    return current + (target - current) / steps;
}

// Turns the short way round: from 350 to 10 the difference -340 becomes 20, and with 4 steps the
// result is 355. A difference of exactly 180 is left as it is.
float EaseAngle(float target, float current, float steps) {
    if (steps < 1.0f) steps = 1.0f;
    float t = WrapValue(target);
    float c = WrapValue(current);
    float d = t - c;
    if (d < -180.0f) d = t + 360.0f - c;
    if (d > 180.0f) d = t - (c + 360.0f);
    return WrapValue(c + d / steps);
}

float StepValueX(float x, float angle, float distance) { return x + SinDegrees(angle) * distance; }
float StepValueY(float y, float angle, float distance) { return y - SinDegrees(angle) * distance; }
float StepValueZ(float z, float angle, float distance) { return z + CosDegrees(angle) * distance; }

namespace vantor::support {

int DrawRandom() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator depends on; bits 16 to 30 form
    // the result.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

uint32_t RandomState() { return randomState; }

void KeepCommandLine(const char* commandLine) {
    commandLineKept = commandLine != nullptr;
    keptCommandLine = commandLine ? commandLine : "";
}

}  // namespace vantor::support

void SeedRandom(int seed) { randomState = static_cast<uint32_t>(seed); }

// Gives 0 to n inclusive. Larger limits use more draws, so n decides how far the sequence moves:
// one draw up to 10, two up to 100, three up to 1000, four above. From seed 1, n = 10 gives 41 %
// 11 = 8.
int RandomInteger(int n) {
    using vantor::support::DrawRandom;
    if (n <= 0) return 0;
    int64_t r = 0;
    if (n > 1000) r = int64_t(DrawRandom()) * 1000;
    if (n > 100) r += int64_t(DrawRandom()) * 100;
    if (n > 10) r += int64_t(DrawRandom()) * 10;
    r += DrawRandom();
    // n + 1 in 64 bits: the largest n must not wrap the divisor.
    return static_cast<int>(r % (int64_t(n) + 1));
}

int GetRandomCode() {
    // Reseeds from the clock on each call, so a sequence begun with SeedRandom ends here even when
    // the code is already fixed or disabled.
    SeedRandom(static_cast<int>(timeGetTime()));
    if (randomCode == -1) return -1;
    int draw = vantor::support::DrawRandom();
    if (randomCode == 0) randomCode = draw % 1000000;
    return randomCode;
}

void DisableRandomCode() { randomCode = -1; }

DWORD GetTimer() {
    // The platform clock already counts whole milliseconds; no resolution request needed.
    return timeGetTime();
}

int64_t GetPerformanceCount() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

char* CommandLine() { return CommandLine(nullptr); }
char* CommandLine(char* previous) {
    const std::string& line = commandLineKept ? keptCommandLine : std::string();
    return CopyString(previous, line.c_str(), line.size() + 1);
}

char* GetDate() { return GetDate(nullptr); }
char* GetDate(char* previous) { return FormatNow(previous, "%m/%d/%y"); }

char* GetTime() { return GetTime(nullptr); }
char* GetTime(char* previous) { return FormatNow(previous, "%H:%M:%S"); }

char* GetRecordString() { return GetRecordString(nullptr); }
char* GetRecordString(char* previous) {
    // A longer record string is cut to the 255-byte result rather than overrunning it.
    return CopyString(previous, GetCoreRecord()->coreStringResult, 255);
}
