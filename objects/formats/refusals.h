// Why the last conversion refused its file, said by the loader through the runtime's warning
// with the file's name (the error stored stays the loader's own number).
#pragma once

#include <string>

namespace vantor::objects::formats {

// Forgets the last reason; each conversion starts with it.
void ClearRefusal();
// Keeps the first reason given since the last ClearRefusal.
void Refuse(const std::string& why);
const std::string& LastRefusal();

}  // namespace vantor::objects::formats
