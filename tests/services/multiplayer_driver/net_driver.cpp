// A game that plays host or joiner from a script given as arguments, one command per
// argument ("host Lobby Ann 2", "wait-created", "send-int 0 7", ...). Every answer is one
// line on standard output, so a test can compare the lines. The process kills itself after
// its time limit (VANTOR_DRIVER_LIMIT_MS, default 120 s) whatever it is doing. Waits for an
// event are bounded widely, so a loaded machine only makes them slower, never decides them.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay_hooks.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_hooks.h"
#include "services/memblock/memblock_commands.h"
#include "services/memblock/memblock_library.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_hooks.h"
#include "services/multiplayer/multiplayer_library.h"
#include "tests/services/multiplayer_driver/driver_media.h"

namespace {

namespace mp = vantor::multiplayer;
using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 60000;

int errorWord = 0;
int lastSoft = 0;
void ObserveSoft(int code, bool) { lastSoft = code; }

void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Take(char* text) {
    std::string s = text ? text : "";
    if (text) AllocOrFreeString(&text, 0);
    return s;
}

// Polls until check answers non-zero or the wait ends; the last answer.
int WaitFor(const std::function<int()>& check, int ms = kWaitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    int v = 0;
    while (!(v = check()) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return v;
}

std::vector<std::string> Words(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int Int(const std::vector<std::string>& w, std::size_t i) { return i < w.size() ? std::atoi(w[i].c_str()) : 0; }

// The rest of the command after its first n words (texts with spaces).
std::string Rest(const std::string& command, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = command.find_first_not_of(' ', at);
        at = command.find(' ', at);
        if (at == std::string::npos) return "";
    }
    return command.substr(at + 1);
}

// One line describing the current message; readers run as the test asks.
void Describe(const std::vector<std::string>& w) {
    const int type = NetMessageType();
    std::ostringstream line;
    line << "msg " << type << " from " << NetMessagePlayerFrom() << " to " << NetMessagePlayerTo();
    switch (type) {
        case 1: line << " int " << NetMessageInteger(); break;
        case 2: line << " float " << NetMessageFloat(); break;
        case 3: {
            const std::string first = Take(NetMessageString(nullptr));
            const std::string second = Take(NetMessageString(nullptr));
            line << " text " << first << " again [" << second << "]";
            break;
        }
        default: line << " " << vantor::testing::DescribeMedia(type, Int(w, 1)); break;
    }
    Say(line.str());
}

void Codes() {
    Say("codes soft " + std::to_string(lastSoft) + " error " + std::to_string(errorWord));
    lastSoft = 0;
    errorWord = 0;
}

void Run(const std::string& command) {
    const std::vector<std::string> w = Words(command);
    if (w.empty()) return;
    const std::string& op = w[0];
    if (op == "address") {
        SetNetConnectionAddress(1, w.size() > 1 ? w[1].c_str() : "");
    } else if (op == "connections") {
        ChecklistForNetConnections();
        CoreRecord* r = GetCoreRecord();
        Say("connections " + std::to_string(r->checklistCount) + " " +
            (r->checklistCount ? r->checklist[0].string : ""));
    } else if (op == "host") {
        CreateNetGame(w[1].c_str(), w[2].c_str(), Int(w, 3));
        Say("host " + std::to_string(NetGameExists()) + " port " + std::to_string(vantor::dplay::HostDiscoveryPort()));
    } else if (op == "host-type") {
        CreateNetGameOfType(w[1].c_str(), w[2].c_str(), Int(w, 3), Int(w, 4));
        Say("host " + std::to_string(NetGameExists()) + " port " + std::to_string(vantor::dplay::HostDiscoveryPort()));
    } else if (op == "sessions") {
        ChecklistForNetSessions();
        CoreRecord* r = GetCoreRecord();
        std::string line = "sessions " + std::to_string(r->checklistCount);
        for (int i = 0; i < r->checklistCount; ++i) line += std::string(" [") + r->checklist[i].string + "]";
        Say(line);
    } else if (op == "join") {
        lastSoft = 0;
        JoinNetGame(Int(w, 1), w[2].c_str());
        Say("join " + std::to_string(NetGameExists()) + " soft " + std::to_string(lastSoft));
        lastSoft = 0;
    } else if (op == "players") {
        ChecklistForNetPlayers();
        CoreRecord* r = GetCoreRecord();
        std::string line = "players " + std::to_string(r->checklistCount);
        for (int i = 0; i < r->checklistCount; ++i) {
            const ChecklistEntry& e = r->checklist[i];
            line += std::string(" [") + e.string + " " + std::to_string(e.valueA) + " local " +
                    std::to_string(e.valueC) + " server " + std::to_string(e.valueD) + "]";
        }
        Say(line);
    } else if (op == "wait-created") {
        Say("created " + std::to_string(WaitFor(NetPlayerCreated)));
    } else if (op == "wait-destroyed") {
        Say("destroyed " + std::to_string(WaitFor(NetPlayerDestroyed)));
    } else if (op == "wait-lost") {
        const int first = WaitFor(NetGameLost);  // "wait-lost": until the other side has gone
        const int second = NetGameLost();
        Say("lost " + std::to_string(first) + " then " + std::to_string(second) + " exists " +
            std::to_string(NetGameExists()));
    } else if (op == "wait-host") {
        Say("now-host " + std::to_string(WaitFor(NetGameNowHosting)));
    } else if (op == "send-int") {
        SendNetMessageInteger(Int(w, 1), Int(w, 2));
    } else if (op == "send-float") {
        SendNetMessageFloat(Int(w, 1), static_cast<float>(std::atof(w[2].c_str())));
    } else if (op == "send-string") {
        SendNetMessageString(Int(w, 1), Rest(command, 2).c_str());
    } else if (op == "send-media") {
        vantor::testing::SendMedia(Int(w, 1), w[2], Int(w, 3));
    } else if (op == "make-media") {
        vantor::testing::MakeMedia(w[1], Int(w, 2));
    } else if (op == "recv") {
        // recv [item]: waits for the next message and describes it.
        const int got = WaitFor([] {
            GetNetMessage();
            return NetMessageExists();
        });
        if (got) Describe(w);
        else Say("msg none");
    } else if (op == "count") {
        // count ms: every message taken in that time, counted by type.
        std::map<int, int> byType;
        const auto until = Clock::now() + std::chrono::milliseconds(Int(w, 1));
        while (Clock::now() < until) {
            GetNetMessage();
            if (NetMessageExists()) ++byType[NetMessageType()];
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string line = "count";
        for (auto [t, n] : byType) line += " " + std::to_string(t) + ":" + std::to_string(n);
        Say(line);
    } else if (op == "count-until") {
        // count-until TEXT TYPE:N: counts messages by type until the text has come and N of
        // that type, or the wait ends.
        std::map<int, int> byType;
        int wantType = 0, wantCount = 0;
        std::sscanf(w[2].c_str(), "%d:%d", &wantType, &wantCount);
        bool textSeen = false;
        const auto until = Clock::now() + std::chrono::milliseconds(2 * kWaitMs);
        while (Clock::now() < until && !(textSeen && byType[wantType] >= wantCount)) {
            GetNetMessage();
            if (!NetMessageExists()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ++byType[NetMessageType()];
            if (NetMessageType() == 3 && Take(NetMessageString(nullptr)) == w[1]) textSeen = true;
        }
        std::string line = "count";
        for (auto [t, n] : byType)
            if (n) line += " " + std::to_string(t) + ":" + std::to_string(n);
        Say(line);
    } else if (op == "echo") {
        // Counts messages until an integer -1 arrives, then answers its sender with the count
        // (the benchmark's receiver); repeats until the game ends.
        int count = 0;
        while (NetGameExists()) {
            GetNetMessage();
            if (!NetMessageExists()) continue;
            if (NetMessageType() == 1 && NetMessageInteger() == -1) {
                SendNetMessageInteger(NetMessagePlayerFrom(), count);
                count = 0;
            } else {
                ++count;
            }
            if (NetGameLost()) break;
        }
    } else if (op == "destroy") {
        DestroyNetPlayer(Int(w, 1));
    } else if (op == "flood") {
        // flood to count bytes: one memory block of that size sent count times, guaranteed.
        CreateMemoryBlock(9, Int(w, 3));
        int failed = 0;
        for (int i = 0; i < Int(w, 2); ++i) {
            lastSoft = 0;
            SendNetMessageMemblock(Int(w, 1), 9, 1);
            failed += lastSoft != 0;
        }
        Say("flooded " + std::to_string(Int(w, 2)) + " failed " + std::to_string(failed));
    } else if (op == "churn") {
        // churn count: a player made and destroyed again, count times.
        int made = 0;
        for (int i = 0; i < Int(w, 1); ++i) {
            const int number = CreateNetPlayerNumber(("p" + std::to_string(i)).c_str());
            if (number > 0) {
                ++made;
                DestroyNetPlayer(number);
            }
        }
        Say("churned " + std::to_string(made));
    } else if (op == "create-players") {
        // create-players count: players kept; how many the host gave.
        int made = 0;
        for (int i = 0; i < Int(w, 1); ++i) made += CreateNetPlayerNumber(("k" + std::to_string(i)).c_str()) > 0;
        Say("players made " + std::to_string(made));
    } else if (op == "create-player") {
        Say("player " + std::to_string(CreateNetPlayerNumber(w[1].c_str())));
    } else if (op == "close") {
        CloseNetGame();
        Say("closed");
    } else if (op == "codes") {
        Codes();
    } else if (op == "refused") {
        Say("refused " + std::to_string(mp::RefusedMessages()));
    } else if (op == "exists") {
        Say("exists " + std::to_string(NetGameExists()));
    } else if (op == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(Int(w, 1)));
    } else if (op == "engine") {
        Say("engine " + std::to_string(vantor::testing::StartMediaEngine(&errorWord)));
    } else {
        Say("unknown " + op);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* limit = std::getenv("VANTOR_DRIVER_LIMIT_MS");
    const int ms = limit ? std::atoi(limit) : 120000;
    ::signal(SIGALRM, SIG_DFL);
    ::ualarm(0, 0);
    ::alarm(static_cast<unsigned>((ms + 999) / 1000));
    vantor::testing::SetSoftErrorObserver(ObserveSoft);
    vantor::memblock::Constructor(nullptr);
    vantor::memblock::SetErrorHandler(&errorWord);
    vantor::memblock::PassCoreData(GetCoreRecord());
    mp::Constructor();
    mp::SetErrorHandler(&errorWord);
    mp::PassCoreData(GetCoreRecord());
    for (int i = 1; i < argc; ++i) Run(argv[i]);
    Say("done");
    return 0;
}
