// The Windows command line of this process: Linux hands over an argument vector, Windows
// programs get one string. The arguments are joined as a Windows program's caller would
// have quoted them, so a program that splits its command line gets them back whole.
#pragma once

#include <string>

namespace vantor::platform {

// Arguments 1..count-1 joined by single spaces. An argument that is empty or holds a space,
// tab or double quote is put in double quotes; inside them a double quote is escaped with a
// backslash, and backslashes are doubled where they precede a double quote.
std::string JoinCommandLine(int count, const char* const* arguments);

}  // namespace vantor::platform
