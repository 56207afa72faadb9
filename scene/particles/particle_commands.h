// The particle library's public commands. Every command takes the system number first; those
// that check the range report 7104 outside 1..22,000,000, and a system that does not exist
// reports 7102 (getters then answer 0). Positions and angles go through the system's entity
// transform; an emitter's own offsets are in its local units (world units over its size).
#pragma once

void CreateParticles(int system, int image, int count, float size);
int MakeParticleEmitter(int system, int batchSize, int capacity, float size, int image);
void CreateSnowstormFalling(int system, int image, int count, float x, float y, float z, float width, float height,
                            float depth);
void CreateSnowstormRising(int system, int image, int count, float x, float y, float z, float width, float height,
                           float depth);
void DeleteParticles(int system);
void RemoveParticles(int system);
void SetParticleTime(int system, float time);
void SetParticleTimeStep(int system, float step);
void SetParticleEmissionRate(int system, int count);
void SetParticleSpeedFactor(int system, float factor);
void SetParticleEmitterPosition(int system, float x, float y, float z);
void SetParticleColor(int system, int red, int green, int blue);
void SetParticleColorPercent(int system, int red, int green, int blue);
void SetParticleGravity(int system, float gravity);
void SetParticleFade(int system, int percent);
void SetParticleFloorBounce(int system, int flag);
void SetParticleJitter(int system, float value);
void EnableParticleBlend(int system, int mode);
void EnableParticleBlendAlpha(int system, int mode, float alpha);
void DisableParticleBlend(int system);
void HideParticles(int system);
void ShowParticles(int system);
void PositionParticles(int system, float x, float y, float z);
void RotateParticles(int system, float x, float y, float z);
void PositionParticlesFromVector(int system, int vector);
void RotateParticlesFromVector(int system, int vector);
void CopyParticlePositionToVector(int system, int vector);
void CopyParticleAnglesToVector(int system, int vector);
float GetParticlePositionX(int system);
float GetParticlePositionY(int system);
float GetParticlePositionZ(int system);
int ParticlesExist(int system);
// Seconds on the library's own timer: 0 reset, 1 start, 2 stop, 3 advance a stopped timer by
// 0.1 s (these answer 0), 4 absolute time, 5 time since the base, 6 time since the previous 6;
// any other command answers -1.
float ParticleTimer(int command);
