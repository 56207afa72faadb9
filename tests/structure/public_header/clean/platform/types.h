#pragma once

using DWORD = unsigned int;
