// Images on an object's meshes and the texture stages: one texture, a texture per stage, a
// second stage over the first (detail, light, sphere, cube and blend mapping), scrolling and
// scaling texture coordinates, sampling, and normal smoothing. Instances are refused (they
// share their source's meshes). An image number the image library does not know gives a slot
// without a texture.
#pragma once

// Every mesh reset to one texture slot holding the image (image 0: no texture).
void TextureObject(int object, int image);
void TextureObject(int object, int stage, int image);
void ScrollObjectTexture(int object, float u, float v);
void ScrollObjectTexture(int object, int stage, float u, float v);  // no public entry
void ScaleObjectTexture(int object, float u, float v);
void ScaleObjectTexture(int object, int stage, float u, float v);
void SetObjectSmoothing(int object, float percent);  // 0..100
void SetObjectNormals(int object);
// Direct3D address mode and mip filter of stage 0 (or the stage given).
void SetObjectTexture(int object, int addressMode, int mipFilter);
void SetObjectTexture(int object, int stage, int addressMode, int mipFilter);
void SetDetailMappingOn(int object, int image);
void SetSphereMappingOn(int object, int image);
// The six images are the cube faces +x, -x, +y, -y, +z, -z; each mesh's second slot holds the
// cube, released when the last slot holding it lets go.
void SetCubeMappingOn(int object, int image1, int image2, int image3, int image4, int image5, int image6);
void SetLightMappingOn(int object, int image);
void SetBlendMappingOn(int object, int image, int operation);
void SetBlendMappingOn(int object, int stage, int image, int coordinateMode, int operation);
void SetObjectStageTexture(int object, int stage, int image);
