// The image library's public commands. Images are numbered 1..22,000,000; images loaded for
// other libraries take negative numbers. Queries of a missing image answer -1 for sizes,
// 1.0 for scales and null for textures, without an error.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"

IDirect3DTexture9* CreateImage(int image, int width, int height);
IDirect3DTexture9* CreateImageWithUsage(int image, int width, int height, DWORD usage);
IDirect3DTexture9* CreateRenderTargetImage(int image, int width, int height, DWORD format);
void DeleteImage(int image);
int ImageExists(int image);
bool HasImage(int image);
IDirect3DTexture9* GetImageTexture(int image);
// The texture an image draws with: its cube map for a cube-map load, else its texture.
IDirect3DBaseTexture9* GetImageBaseTexture(int image);
int GetImageWidth(int image);
int GetImageHeight(int image);
float GetImageUScale(int image);
float GetImageVScale(int image);
const char* GetImageName(int image);
void SetImageCubeFace(int image, void* cubeTexture, int face);
void GetImageCubeFace(int image, void** cubeTexture, int* face);
void PasteImage(int image, int x, int y);
void PasteImage(int image, int x, int y, int transparent);
void SetImageColorKey(int red, int green, int blue);
void SetImageFiltering(BYTE on);
void SetImageMipFilter(int mode);
void SetImageMipLodBias(float bias);
void SetImageByteSetting(BYTE value);
void SetImageMemoryMode(int mode);
void SetImageIntSetting(int value);
// An .ico file as a 48 x 48 icon (for a window class); null when it cannot be read.
HICON LoadImageIcon(const char* file);
void FreeImageIcon(HICON icon);
void ImageCommandNotSupported();
void ImageCommandIgnored();

// Picture files.
void LoadImage(const char* file, int image);
void LoadImage(const char* file, int image, int mode);
void LoadImage(const char* file, int image, int mode, int divisor);
int TryLoadImage(const char* file, int image);
int LoadOrFindImage(const char* file);
int LoadOrFindImage(const char* file, int divisor);
bool SaveImage(const char* file, int image);
bool SaveImage(const char* file, int image, int compression);

// Pixels, grabbing and stretching.
void LockImage(int image);
void UnlockImage(int image);
void WriteImagePixel(int image, int row, int column, int alpha, int red, int green, int blue);
void ReadImagePixel(int image, int row, int column, int* red, int* green, int* blue);
void SetImageTranslucency(int image, int alpha);
void GetImageData(int image, DWORD* width, DWORD* height, DWORD* depth, BYTE** pixels, DWORD* size, int mode);
void SetImageData(int image, DWORD width, DWORD height, DWORD depth, BYTE* pixels);
// The same with the buffer's length: at most size bytes are copied, the rest left as it was.
void SetImageData(int image, DWORD width, DWORD height, DWORD depth, BYTE* pixels, size_t size);
bool GrabImage(int image, int x1, int y1, int x2, int y2);
bool GrabImage(int image, int x1, int y1, int x2, int y2, int type);
void StretchImageTexture(int image, int width, int height);
