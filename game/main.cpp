// The process entry is the engine's: it joins the arguments into a Windows command line and
// runs WinMain.
#include <string>

#include "engine/startup.h"
#include "platform/win32/command_line.h"
#include "platform/win32/kernel.h"

int main(int argc, char** argv) {
    std::string commandLine = vantor::platform::JoinCommandLine(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
}
