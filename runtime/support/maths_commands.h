// Scalar maths in degrees, angle wrapping and easing, the engine's random generator, the
// millisecond timer, waits that keep the window alive, and a few strings about the run.
// Arguments and results are single precision; each standard function is evaluated in
// double precision and rounded back.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Trigonometry and scalar maths.
float CosDegrees(float angle);
float SinDegrees(float angle);
float TanDegrees(float angle);
float ACosDegrees(float x);
float ASinDegrees(float x);
float ATanDegrees(float x);
float ATan2Degrees(float y, float x);
float CoshDegrees(float angle);
float SinhDegrees(float angle);
float TanhDegrees(float angle);
float SquareRoot(float x);
float AbsValue(float x);
// Truncated toward zero; NaN gives 0, values beyond the int range give its nearest limit.
int IntValue(float x);
float ExpValue(float x);
float CeilValue(float x);
float FloorValue(float x);

// Angles and movement.
float WrapValue(float angle);
float EaseValue(float target, float current, float steps);
float EaseAngle(float target, float current, float steps);
float StepValueX(float x, float angle, float distance);
float StepValueY(float y, float angle, float distance);
float StepValueZ(float z, float angle, float distance);

// Random numbers: a fixed linear congruential generator, so a seed gives the same
// sequence everywhere.
void SeedRandom(int seed);
int RandomInteger(int n);
int GetRandomCode();
void DisableRandomCode();

// Timer and waits.
DWORD GetTimer();
int64_t GetPerformanceCount();
void WaitMilliseconds(unsigned int milliseconds);
void WaitForKey();
void WaitForMouse();

// Strings: each result is a new string from the string service, owned by the caller; the
// forms with a previous string free it first.
char* CommandLine();
char* CommandLine(char* previous);
char* GetDate();
char* GetDate(char* previous);
char* GetTime();
char* GetTime(char* previous);
char* InputCharacter();
char* InputCharacter(char* previous);
char* GetRecordString();
char* GetRecordString(char* previous);

namespace vantor::support {

// The process entry keeps its command line here for CommandLine (null keeps none).
void KeepCommandLine(const char* commandLine);
// One draw of the generator: 0..32767.
int DrawRandom();
// The generator's state, for tests and saved games.
uint32_t RandomState();

}  // namespace vantor::support
