// Fuzz targets are not part of the public header.
#pragma once
