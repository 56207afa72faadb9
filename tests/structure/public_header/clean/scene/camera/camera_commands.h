/*
 * Declares one camera command, which is given its camera as an int.
 */
#pragma once

void CreateCamera(int camera);
