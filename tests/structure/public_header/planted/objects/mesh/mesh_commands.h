/*
 * Declares one mesh command, taking a file name and an int.
 */
#pragma once

void LoadMesh(const char* file, int mesh);
