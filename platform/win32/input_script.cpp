/*
 * Plays a text script of timed input as SDL events. Loading parses each line into queued entries
 * whose times count from the script's start; each RunInputScript call takes the due entries off
 * the front and PushStep turns their steps into events. Queue, start time, pointer position and
 * target window live in one Script without a lock, so loading and running belong on one thread.
 * Parsing checks arguments in advance, and the push side relies on those ranges.
 */
#include "platform/win32/input_script_hooks.h"

#include <SDL2/SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/testing/clock.h"
#include "platform/win32/keys.h"

namespace vantor::testing {
namespace {

enum class Action { KeyDown, KeyUp, MoveTo, MoveBy, ButtonDown, ButtonUp, Wheel, Close };

// Values are checked in ParseEvent and used unchecked in PushStep, so a step built elsewhere must
// keep the same ranges.
struct Step {
    Action action;
    int a = 0;  // scan code, x, dx, button or wheel steps
    int b = 0;  // y, dy
};

// The events of one moment; a typed character's later steps each wait for a later pass.
struct Entry {
    // Counted from the script's start, not the clock's zero; RunInputScript adds originMs.
    uint64_t atMs;
    // True when the entry must wait until the clock has moved past the last push, even if its time
    // has come.
    bool ownPass;
    std::vector<Step> steps;
};

// Entries stay in time order because the loader refuses a time that goes back, so only the front
// one needs checking.
struct Script {
    std::deque<Entry> entries;
    bool started = false;
    uint64_t originMs = 0;
    uint64_t lastPushMs = 0;  // a step that needs its own pass waits for a later time
    bool pushedOnce = false;
    // Also set by an explicit load, so VANTOR_INPUT cannot later replace a script loaded by a
    // call.
    bool environmentRead = false;
    uint32_t window = 0;
    // The last pointer position pushed: the base for moveby and the place of button events. It
    // starts at 0,0 after each load or clear.
    int x = 0;
    int y = 0;
};

Script& TheScript() {
    static Script script;
    return script;
}

int SdlScancodeOf(int scanCode) {
    // Checked before the cast, since 256 would otherwise wrap to 0. The result 0 is SDL's unknown
    // scan code.
    if (scanCode < 0 || scanCode > 255) return 0;
    return vantor::platform::SdlScancodeFromScanCode(static_cast<BYTE>(scanCode));
}

bool ParseNumber(const std::string& word, long low, long high, int* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-zero octal: "0x1E" gives 30 and "010" gives 8.
    // Trailing characters, as in "12x", leave end short of the terminator and fail; *value is then
    // untouched.
    long n = std::strtol(word.c_str(), &end, 0);
    if (*end != 0 || n < low || n > high) return false;
    *value = static_cast<int>(n);
    return true;
}

bool ParseButton(const std::string& word, int* button) {
    // The index found here also selects from kButtons in PushStep, so both tables must keep the
    // same order.
    static const char* const kNames[] = {"left", "right", "middle"};
    for (int i = 0; i < 3; ++i) {
        if (strcasecmp(word.c_str(), kNames[i]) == 0 || word == std::to_string(i)) {
            *button = i;
            return true;
        }
    }
    return false;
}

// The scan code and shift of a character on a US keyboard; false for other characters.
bool KeyOfCharacter(char c, int* scanCode, bool* shift) {
    // The three tables run in parallel: 'a' and 'A' both stand at index 24, where kCodes holds
    // 0x1E. A character added to one needs its partner in the others.
    static const char kPlain[] = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./ ";
    static const char kShifted[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>? ";
    static const int kCodes[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
                                 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
                                 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x39};
    // The bound leaves out the terminating null, which would otherwise match and read past kCodes.
    for (size_t i = 0; i + 1 < sizeof kPlain; ++i) {
        // Space stands in both strings, so it is kept from counting as shifted.
        if (c == kPlain[i] || c == kShifted[i]) {
            *scanCode = kCodes[i];
            *shift = c == kShifted[i] && c != ' ';
            return true;
        }
    }
    return false;
}

constexpr int kLeftShift = 0x2A;
// A script longer than this is not a script someone wrote.
constexpr size_t kMaxScriptBytes = size_t(16) << 20;

// Parses one line after its time; an empty message means success.
std::string ParseEvent(std::istringstream& words, uint64_t atMs, std::vector<Entry>* out) {
    std::string verb;
    words >> verb;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    // The count must match exactly: a surplus word is an error, not ignored.
    auto want = [&](size_t n) { return args.size() == n; };
    Entry entry{atMs, false, {}};
    const char* v = verb.c_str();
    if (strcasecmp(v, "keydown") == 0 || strcasecmp(v, "keyup") == 0) {
        int code = 0;
        if (!want(1) || !ParseNumber(args[0], 1, 255, &code)) return "expected one scan code from 1 to 255";
        // Refused at load so that the message can name the line, rather than an unknown key being
        // pushed later.
        if (!SdlScancodeOf(code)) return "unknown scan code " + args[0];
        entry.steps.push_back({strcasecmp(v, "keydown") == 0 ? Action::KeyDown : Action::KeyUp, code, 0});
    } else if (strcasecmp(v, "move") == 0 || strcasecmp(v, "moveby") == 0) {
        bool by = strcasecmp(v, "moveby") == 0;
        int a = 0, b = 0;
        // Only a relative move may be negative: "moveby -5 0" is accepted, "move -5 0" is not.
        long low = by ? -32768 : 0;
        if (!want(2) || !ParseNumber(args[0], low, 32767, &a) || !ParseNumber(args[1], low, 32767, &b)) {
            return "expected two coordinates";
        }
        entry.steps.push_back({by ? Action::MoveBy : Action::MoveTo, a, b});
    } else if (strcasecmp(v, "buttondown") == 0 || strcasecmp(v, "buttonup") == 0) {
        int button = 0;
        if (!want(1) || !ParseButton(args[0], &button)) return "expected left, right, middle, 0, 1 or 2";
        entry.steps.push_back({strcasecmp(v, "buttondown") == 0 ? Action::ButtonDown : Action::ButtonUp, button, 0});
    } else if (strcasecmp(v, "wheel") == 0) {
        int steps = 0;
        if (!want(1) || !ParseNumber(args[0], -1000, 1000, &steps)) return "expected a number of wheel steps";
        entry.steps.push_back({Action::Wheel, steps, 0});
    } else if (strcasecmp(v, "close") == 0) {
        if (!want(0)) return "close takes no arguments";
        entry.steps.push_back({Action::Close, 0, 0});
    } else if (strcasecmp(v, "text") == 0) {
        if (args.empty()) return "expected characters";
        std::string text = args[0];
        // The words were split at white space, so a run of blanks between them is typed as a
        // single space.
        for (size_t i = 1; i < args.size(); ++i) text += " " + args[i];
        // Collected apart from *out, so a character that cannot be typed drops the whole line and
        // not just its tail.
        std::vector<Entry> keys;
        for (char c : text) {
            int code = 0;
            bool shift = false;
            if (!KeyOfCharacter(c, &code, &shift)) return "only printable ASCII characters can be typed";
            // Only the first press may share a pass with what came before. "Ab" makes four entries
            // with one time: shift and A down, A and shift up, b down, b up; the last three each
            // wait for a later pass.
            Entry down{atMs, !keys.empty(), {}};
            Entry up{atMs, true, {}};
            if (shift) down.steps.push_back({Action::KeyDown, kLeftShift, 0});
            down.steps.push_back({Action::KeyDown, code, 0});
            up.steps.push_back({Action::KeyUp, code, 0});
            // Shift goes up after the character, so it is held for the whole key press.
            if (shift) up.steps.push_back({Action::KeyUp, kLeftShift, 0});
            keys.push_back(down);
            keys.push_back(up);
        }
        out->insert(out->end(), keys.begin(), keys.end());
        return "";
    } else {
        return "unknown event '" + verb + "'";
    }
    out->push_back(entry);
    return "";
}

void Push(SDL_Event& event) {
    // Lets a script push events before anything else has started SDL's event subsystem.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) SDL_InitSubSystem(SDL_INIT_EVENTS);
    SDL_PushEvent(&event);
}

SDL_Keycode KeycodeOf(SDL_Scancode scancode) {
    // The layout lookup needs the keyboard set up with video. Without it the key code is the scan
    // code with SDL's mask bit, so letters do not come out as characters.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return SDL_GetKeyFromScancode(scancode);
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}

void PushStep(const Step& step) {
    Script& s = TheScript();
    SDL_Event e;
    // Fields not set below stay zero, among them keysym.mod: a held shift shows only through its
    // own key event.
    SDL_zero(e);
    switch (step.action) {
        case Action::KeyDown:
        case Action::KeyUp: {
            bool down = step.action == Action::KeyDown;
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = s.window;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = static_cast<SDL_Scancode>(SdlScancodeOf(step.a));
            e.key.keysym.sym = KeycodeOf(e.key.keysym.scancode);
            break;
        }
        case Action::MoveTo:
        case Action::MoveBy: {
            // With the pointer at 100,50, "moveby -10 5" gives 90,55 and a relative motion of
            // -10,5. The result is not clamped to the window.
            int x = step.action == Action::MoveTo ? step.a : s.x + step.a;
            int y = step.action == Action::MoveTo ? step.b : s.y + step.b;
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = s.window;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.xrel = x - s.x;
            e.motion.yrel = y - s.y;
            // Stored only after xrel and yrel are taken, as they are differences from the old
            // position.
            s.x = x;
            s.y = y;
            break;
        }
        case Action::ButtonDown:
        case Action::ButtonUp: {
            // SDL numbers the middle button 2 and the right one 3, unlike the script, hence the
            // table.
            static const Uint8 kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
            bool down = step.action == Action::ButtonDown;
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = s.window;
            e.button.button = kButtons[step.a];
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            // Two quick presses therefore arrive as two single clicks, never as a double click
            // counted by SDL.
            e.button.clicks = 1;
            e.button.x = s.x;
            e.button.y = s.y;
            break;
        }
        case Action::Wheel:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = s.window;
            e.wheel.y = step.a;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            break;
        case Action::Close:
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = s.window;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            break;
    }
    Push(e);
}

}  // namespace

bool LoadInputScript(const std::string& text, std::string* errors) {
    ClearInputScript();
    Script& s = TheScript();
    s.environmentRead = true;
    std::istringstream lines(text);
    std::string line, report;
    int number = 0;
    bool haveTime = false;
    uint64_t lastMs = 0;
    while (std::getline(lines, line)) {
        ++number;
        size_t hash = line.find('#');
        // Cut before the words are split, so a '#' ends a text event too.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string time;
        if (!(words >> time)) continue;
        bool relative = time[0] == '+';
        int ms = 0;
        std::string message;
        // The search for '-' also refuses "-0", which would pass the range check as 0.
        if (!ParseNumber(relative ? time.substr(1) : time, 0, 100000000, &ms) || time.find('-') != std::string::npos) {
            message = "expected a time in milliseconds, got '" + time + "'";
        }
        // After a line at 100, "+50" means 150.
        uint64_t atMs = relative ? lastMs + static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
        if (message.empty() && haveTime && atMs < lastMs) message = "time goes back";
        std::vector<Entry> parsed;
        if (message.empty()) message = ParseEvent(words, atMs, &parsed);
        if (!message.empty()) {
            report += "line " + std::to_string(number) + ": " + message + "\n";
            continue;
        }
        haveTime = true;
        // Reached only by good lines, so a "+" time after a skipped line counts from the last line
        // that parsed.
        lastMs = atMs;
        s.entries.insert(s.entries.end(), parsed.begin(), parsed.end());
    }
    if (!report.empty()) std::fputs(("input script: " + report).c_str(), stderr);
    if (errors) *errors = report;
    return report.empty();
}

bool LoadInputScriptFile(const char* path, std::string* errors) {
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(path ? path : "", kMaxScriptBytes, bytes)) {
        // An unreadable file also drops the script loaded before, and VANTOR_INPUT is not tried in
        // its place.
        ClearInputScript();
        TheScript().environmentRead = true;
        std::string message = std::string("cannot read input script ") + (path ? path : "(none)") + "\n";
        std::fputs(message.c_str(), stderr);
        if (errors) *errors = message;
        return false;
    }
    return LoadInputScript(std::string(bytes.begin(), bytes.end()), errors);
}

void ClearInputScript() {
    Script& s = TheScript();
    uint32_t window = s.window;
    bool environmentRead = s.environmentRead;
    // Resets the clock origin and pointer as well. The window and environmentRead are carried
    // over, so a clear neither loses the target nor causes VANTOR_INPUT to be read again.
    s = Script{};
    s.window = window;
    s.environmentRead = environmentRead;
}

void RunInputScript() {
    Script& s = TheScript();
    if (!s.environmentRead) {
        // Set before the lookup, so the variable is read once even when it is unset or its file
        // fails.
        s.environmentRead = true;
        const char* path = std::getenv("VANTOR_INPUT");
        if (path && *path) LoadInputScriptFile(path);
    }
    // Returns before the start is recorded, so time spent with an empty queue does not count
    // against a later script.
    if (s.entries.empty()) return;
    uint64_t now = vantor::platform::ClockMilliseconds();
    if (!s.started) {
        s.started = true;
        s.originMs = now;
    }
    while (!s.entries.empty()) {
        Entry& entry = s.entries.front();
        // With an origin of 1000, an entry at 250 is due at 1250. A late pass at 1400 pushes all
        // that is overdue, in order, except where an entry needs its own pass.
        if (s.originMs + entry.atMs > now) break;
        // lastPushMs equals now once this pass has pushed something, so the entry waits, and all
        // behind it too. A second pass within the same millisecond does not release it either.
        // pushedOnce keeps the initial 0 from being taken for a push.
        if (entry.ownPass && s.pushedOnce && now <= s.lastPushMs) break;
        s.lastPushMs = now;
        s.pushedOnce = true;
        // Copied because pop_front destroys the entry that the reference names.
        std::vector<Step> steps = entry.steps;
        s.entries.pop_front();
        for (const Step& step : steps) PushStep(step);
    }
}

// Also true before the first RunInputScript call has read VANTOR_INPUT; it says nothing about
// whether the pushed events have been handled.
bool InputScriptFinished() { return TheScript().entries.empty(); }

// Read when each event is pushed, so a change applies to entries already queued.
void SetInputScriptWindow(uint32_t sdlWindowId) { TheScript().window = sdlWindowId; }
uint32_t InputScriptWindow() { return TheScript().window; }

}  // namespace vantor::testing
