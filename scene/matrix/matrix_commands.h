// The terrain-grid library's public commands. Every command takes the grid number first:
// outside 1..22,000,000 it reports 7010, a grid that does not exist 7013, and getters then
// answer 0. Heights, tiles and shifts change the stored points; the vertices follow at the
// next UpdateMatrix (which PositionMatrix and SetMatrixTexture also run).
#pragma once

void CreateMatrix(int matrix, float width, float depth, int tilesX, int tilesZ);
void DeleteMatrix(int matrix);
void FillMatrix(int matrix, float height, int tile);
void SetRandomMatrixHeights(int matrix, int maximum);
void SetMatrixHeight(int matrix, int x, int z, float height);
float GetMatrixHeight(int matrix, int x, int z);
void SetMatrixNormal(int matrix, int x, int z, float nx, float ny, float nz);
void SetMatrixTile(int matrix, int x, int z, int tile);
void SetMatrixTexture(int matrix, int image, int across, int down);
void SetMatrixTextureMode(int matrix, int addressMode, int mipFilter);
void SetMatrixTileInset(int matrix, float u, float v);
void SetMatrixWireframeOn(int matrix);
void SetMatrixWireframeOff(int matrix);
void SetMatrixRenderFlags(int matrix, int wireframe, int transparency, int cull, int filter, int lighting, int fog,
                          int ambient);
void EnableMatrixBlend(int matrix);
void EnableMatrixBlendMode(int matrix, int mode);
void DisableMatrixBlend(int matrix);
void SetMatrixLatePass(int matrix, int flag);
void ShiftMatrixUp(int matrix);
void ShiftMatrixDown(int matrix);
void ShiftMatrixLeft(int matrix);
void ShiftMatrixRight(int matrix);
void UpdateMatrix(int matrix);
void PositionMatrix(int matrix, float x, float y, float z);
void PositionMatrixFromVector(int matrix, int vector);
void CopyMatrixPositionToVector(int matrix, int vector);
float GetMatrixPositionX(int matrix);
float GetMatrixPositionY(int matrix);
float GetMatrixPositionZ(int matrix);
float GetGroundHeight(int matrix, float x, float z);
int MatrixExists(int matrix);
int GetMatrixTileCount(int matrix);
int MatrixHasTexture(int matrix);
int MatrixIsWireframe(int matrix);
