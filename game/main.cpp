// The process entry is the engine's: it joins the command line and runs WinMain.
#include <string>

#include "platform/win32/kernel.h"
#include "engine/startup.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
}
