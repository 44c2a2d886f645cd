/*
 * Plays a text script of timed keyboard, mouse and controller input into the running game and can
 * write frame dumps. InputScriptParse turns the lines into commands; ScriptedRunStart reads the
 * settings from the environment and loads the script into the shared state g_run. Once a frame
 * ScriptedRunBeforeStep runs what is due and ScriptedRunAfterRender writes the dumps, while
 * OnLogLine watches the log for the line a wait needs. A false from ScriptedRunBeforeStep asks the
 * caller to end the run. ScriptedRunEnd removes the log listener, unplugs the scripted controller
 * and puts the clock back.
 */
#include "app/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_dump.h"
#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/log.h"
#include "app/manager.h"
#include "platform/crt/crt.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_script.h"
#include "platform/win32/win32.h"

namespace {

constexpr int kDefaultWaitFrames = 600;
constexpr int kStepsPerSecond = 60;
constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr size_t kMaxScriptBytes = 1u << 20;
// Far below the int limit of about 2.1 billion, so DueFrame has room to add it to a frame already
// reached.
constexpr int kMaxFrame = 100000000;
constexpr int kMouseButtons = 4;
constexpr int kPadAxes = 8;
constexpr int kPadButtons = 32;
constexpr long kPadAxisMin = -32768;
constexpr long kPadAxisMax = 32767;
constexpr int kMaxPosition = 65535;
constexpr uint8_t kLeftShift = DIK_LSHIFT;
constexpr char kPadName[] = "Scripted Pad";

// ---- Parsing --------------------------------------------------------------------------

// A cursor over one line's words.
struct LineReader {
    const char* at;

    void SkipBlanks() {
        while (*at == ' ' || *at == '\t')
            ++at;
    }
    bool AtEnd() {
        SkipBlanks();
        return *at == '\0';
    }
    std::string Word() {
        SkipBlanks();
        const char* start = at;
        while (*at && *at != ' ' && *at != '\t')
            ++at;
        return std::string(start, at);
    }
    // The rest of the line after one blank, as it stands.
    std::string Rest() {
        // Only the blank that ends the command word is dropped; further ones belong to the text,
        // so two blanks before "a" type a space and then a.
        if (*at == ' ' || *at == '\t') ++at;
        std::string rest(at);
        at += rest.size();
        return rest;
    }
};

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& word, long low, long high, long* out) {
    if (word.empty()) return false;
    // strtol reports overflow through errno and does not clear it, so an old error would spoil a
    // good number. The test of *end refuses trailing characters, as in "12x", and out is written
    // only on success.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

bool ParseInt(const std::string& word, long low, long high, int* out) {
    long value = 0;
    if (!ParseNumber(word, low, high, &value)) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ParseUpDown(const std::string& word, int* out) {
    if (word == "down" || word == "1") {
        *out = 1;
        return true;
    }
    if (word == "up" || word == "0") {
        *out = 0;
        return true;
    }
    return false;
}

// Parses one non-blank, non-comment line into `command`; on failure `why` says what is
// wrong.
bool ParseLine(const std::string& line, InputScriptCommand* command, std::string* why) {
    LineReader reader{line.c_str()};
    std::string word = reader.Word();
    // The frame: "+N", "N" or none.
    if (!word.empty() && (word[0] == '+' || (word[0] >= '0' && word[0] <= '9'))) {
        const bool relative = word[0] == '+';
        // "+5" counts from the previous command and "5" from the base frame, as DueFrame works
        // out. The lower bound of 0 also refuses "+-5".
        if (!ParseInt(relative ? word.substr(1) : word, 0, kMaxFrame, &command->frame)) {
            *why = "bad frame \"" + word + "\"";
            return false;
        }
        command->relative = relative;
        word = reader.Word();
    }
    auto number = [&](long low, long high, int* out, const char* what) {
        const std::string w = reader.Word();
        if (ParseInt(w, low, high, out)) return true;
        *why = std::string("bad ") + what + " \"" + w + "\"";
        return false;
    };
    auto upDown = [&](int* out) {
        const std::string w = reader.Word();
        if (ParseUpDown(w, out)) return true;
        *why = "expected down or up, not \"" + w + "\"";
        return false;
    };
    bool ok = true;
    if (word == "key") {
        command->verb = SCRIPT_KEY;
        // The && stops at the first bad word, so why names that one. Key codes stay within 1 to
        // 255 because ApplyChange narrows them to a BYTE.
        ok = number(1, 255, &command->a, "key code") && upDown(&command->b);
    } else if (word == "tap") {
        command->verb = SCRIPT_TAP;
        ok = number(1, 255, &command->a, "key code");
    } else if (word == "type") {
        command->verb = SCRIPT_TYPE;
        command->text = reader.Rest();
        if (command->text.empty()) {
            *why = "nothing to type";
            return false;
        }
        // Each character is checked now, so a script that cannot be typed fails before the run and
        // TypeText need not test the lookup. The early return skips the check for leftover words,
        // as Rest has taken the whole line.
        for (char c : command->text) {
            uint8_t dik = 0;
            bool shift = false;
            if (!InputScriptKeyForChar(c, &dik, &shift)) {
                *why = std::string("no key types '") + c + "'";
                return false;
            }
        }
        return true;
    } else if (word == "mouse" || word == "click") {
        command->verb = word == "mouse" ? SCRIPT_MOUSE : SCRIPT_CLICK;
        ok = number(0, kMaxPosition, &command->a, "x") && number(0, kMaxPosition, &command->b, "y");
    } else if (word == "button") {
        command->verb = SCRIPT_BUTTON;
        ok = number(0, kMouseButtons - 1, &command->a, "mouse button") && upDown(&command->b);
    } else if (word == "pad") {
        const std::string kind = reader.Word();
        if (kind == "axis") {
            command->verb = SCRIPT_PAD_AXIS;
            ok = number(0, kPadAxes - 1, &command->a, "axis") &&
                 number(kPadAxisMin, kPadAxisMax, &command->b, "axis value");
        } else if (kind == "button") {
            command->verb = SCRIPT_PAD_BUTTON;
            ok = number(0, kPadButtons - 1, &command->a, "pad button") && upDown(&command->b);
        } else {
            *why = "expected pad axis or pad button";
            return false;
        }
    } else if (word == "dump") {
        command->verb = SCRIPT_DUMP;
        command->text = reader.Word();
        // Checked while parsing, so that a bad name shows before the run and not at the dump's
        // frame.
        if (!FrameDumpNameValid(command->text.c_str())) {
            *why = "bad dump name \"" + command->text + "\" (letters, digits, '_', '-', '.')";
            return false;
        }
    } else if (word == "wait") {
        command->verb = SCRIPT_WAIT;
        reader.SkipBlanks();
        if (*reader.at != '"') {
            *why = "the awaited line goes in double quotes";
            return false;
        }
        // The text runs to the next double quote, so it cannot contain one. For wait "Level ready"
        // 300 the text is Level ready and the frame limit 300; without the number the limit is
        // 600.
        const char* start = ++reader.at;
        const char* end = std::strchr(start, '"');
        if (!end) {
            *why = "the awaited line has no closing quote";
            return false;
        }
        command->text.assign(start, end);
        reader.at = end + 1;
        command->a = kDefaultWaitFrames;
        if (!reader.AtEnd()) ok = number(1, kMaxFrame, &command->a, "frame limit");
    } else if (word == "quit") {
        command->verb = SCRIPT_QUIT;
    } else {
        *why = word.empty() ? "no command" : "unknown command \"" + word + "\"";
        return false;
    }
    if (ok && !reader.AtEnd()) {
        *why = "unexpected \"" + reader.Word() + "\"";
        return false;
    }
    return ok;
}

// ---- The run ----------------------------------------------------------------------------

// A key or button change due at a later frame (the second half of a tap, a click, typing).
struct PendingChange {
    int frame;
    bool mouse;  // a mouse button, else a key
    int code;
    bool down;
};

// State of the one run, read and changed by the functions below. ScriptedRunStart replaces it as a
// whole, so nothing carries over from an earlier run.
struct ScriptedRun {
    bool active = false;  // a script is running
    bool failed = false;  // the script ended in error
    bool fixedStep = false;
    std::vector<InputScriptCommand> commands;
    size_t next = 0;       // the next command to run
    // Starts at -1 because ScriptedRunBeforeStep counts up first, which makes the first frame 0.
    int frame = -1;        // the frame being run
    int base = 0;          // absolute frames count from here
    int previous = 0;      // the frame the previous command took effect
    int blockedUntil = 0;  // typing: no command before this frame
    std::vector<PendingChange> pending;
    // The awaited line of a running wait.
    bool waiting = false;
    bool waitSeen = false;
    int waitSeenFrame = 0;
    int waitStart = 0;
    bool dumpDue = false;         // the next command is a dump, due after this frame's render
    int pad = -1;                 // the scripted controller
    uint64_t steps = 0;           // fixed steps taken
    std::vector<int> dumpFrames;  // BRACKWELL_DUMP_FRAMES, ascending
    size_t nextDumpFrame = 0;
};

ScriptedRun g_run;

// Logs what went wrong with the command of a line; the run then ends.
void ScriptError(int line, const char* what, const std::string& detail) {
    LogError("ERROR::INPUTSCRIPT:line %d: %s%s", line, what, detail.c_str());
    g_run.failed = true;
}

std::string EnvironmentValue(const char* name) {
    char buffer[1024];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    // The call returns 0 for a missing variable and the needed size for a value that does not fit;
    // both give an empty string, so a value can have at most 1023 characters.
    if (length == 0 || length >= sizeof(buffer)) return std::string();
    return std::string(buffer, length);
}

// Reads the script file; false after logging when it cannot be read.
bool ReadScript(const std::string& path, std::string* text) {
    FILE* file = win32_fopen(path.c_str(), "rb");
    if (!file) {
        LogError("ERROR::INPUTSCRIPT:could not open the script %s", path.c_str());
        return false;
    }
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text->append(chunk, got);
        if (text->size() > kMaxScriptBytes) {
            std::fclose(file);
            LogError("ERROR::INPUTSCRIPT:the script %s is larger than %u bytes", path.c_str(),
                     static_cast<unsigned>(kMaxScriptBytes));
            return false;
        }
    }
    std::fclose(file);
    return true;
}

// "120,300" -> {120, 300}; false on anything else.
bool ParseFrameList(const std::string& text, std::vector<int>* frames) {
    size_t at = 0;
    // The <= lets a trailing comma count as an empty last item, which ParseInt refuses: "120,"
    // fails at position 4. For "120,300" position 8 is past the length 7 and the loop ends.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        int frame = 0;
        if (!ParseInt(text.substr(at, comma - at), 0, kMaxFrame, &frame)) return false;
        frames->push_back(frame);
        at = comma + 1;
    }
    // ScriptedRunAfterRender walks the list once with a single index, which needs ascending order.
    std::sort(frames->begin(), frames->end());
    return true;
}

void OnLogLine(const char* text) {
    if (!g_run.waiting || g_run.waitSeen) return;
    // While a wait is running, next still points at it, so this is the awaited text. Lines logged
    // before the wait began are not considered.
    const std::string& wanted = g_run.commands[g_run.next].text;
    // A text with line ends is several lines; a line matches as a whole.
    const char* line = text;
    for (;;) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // Only the frame is noted; the first match counts, and the command list moves on in
        // ScriptedRunBeforeStep. A line that merely contains the text does not match.
        if (length == wanted.size() && std::memcmp(line, wanted.data(), length) == 0) {
            g_run.waitSeen = true;
            g_run.waitSeenFrame = g_run.frame;
            return;
        }
        if (!end) return;
        line = end + 1;
    }
}

void ApplyChange(const PendingChange& change) {
    if (change.mouse) {
        DInputTestMouseButton(change.code, change.down);
    } else if (change.down) {
        DInputTestKeyDown(static_cast<BYTE>(change.code));
    } else {
        DInputTestKeyUp(static_cast<BYTE>(change.code));
    }
}

// Applies a change now when it is due in this frame, else keeps it for its frame.
void Schedule(int frame, bool mouse, int code, bool down) {
    const PendingChange change{frame, mouse, code, down};
    if (frame <= g_run.frame) {
        ApplyChange(change);
    } else {
        g_run.pending.push_back(change);
    }
}

void PlacePointer(int x, int y) {
    if (!g_Manager || !g_Manager->inputManager || g_Manager->inputManager->SetMousePosition(x, y) != 0) {
        Log("Input script: no mouse to place at %i, %i", x, y);
        return;
    }
    QueueInputEvent(INPUT_DEVICE_MOUSE, 5, 0, INPUT_STATE_MOVE, static_cast<float>(x), static_cast<float>(y));
}

// Types the text from this frame on: each character's key goes down and comes up the next
// frame; Shift goes down with the first capital of a run and up with the next key after
// it. Returns the frame of the last change.
int TypeText(const std::string& text) {
    int at = g_run.frame;
    bool shiftHeld = false;
    for (char c : text) {
        uint8_t dik = 0;
        bool shift = false;
        InputScriptKeyForChar(c, &dik, &shift);
        if (shift != shiftHeld) {
            // Scheduled before the key, so within the frame Shift changes first. For "aB" from
            // frame 10: a is down at 10 and up at 11, Shift and b go down at 12, b comes up at 13
            // and Shift at 14, which is returned.
            Schedule(at, false, kLeftShift, shift);
            shiftHeld = shift;
        }
        Schedule(at, false, dik, true);
        Schedule(at + 1, false, dik, false);
        at += 2;
    }
    if (shiftHeld) {
        Schedule(at, false, kLeftShift, false);
        return at;
    }
    return at - 1;
}

// Runs one command due now. False when the run is to end.
bool RunCommand(const InputScriptCommand& command) {
    // The real frame and not the due one, so a late command pushes the relative ones after it back
    // as well.
    g_run.previous = g_run.frame;
    switch (command.verb) {
    case SCRIPT_KEY: Schedule(g_run.frame, false, command.a, command.b != 0); break;
    case SCRIPT_TAP:
        Schedule(g_run.frame, false, command.a, true);
        // The release waits a frame so that a poll in between can see the key down.
        Schedule(g_run.frame + 1, false, command.a, false);
        break;
    case SCRIPT_TYPE:
        // Typing spreads over several frames, so a relative command after it counts from the last
        // key change, and blockedUntil holds back an absolute one until then.
        g_run.previous = TypeText(command.text);
        g_run.blockedUntil = g_run.previous;
        break;
    case SCRIPT_MOUSE: PlacePointer(command.a, command.b); break;
    case SCRIPT_BUTTON: Schedule(g_run.frame, true, command.a, command.b != 0); break;
    case SCRIPT_CLICK:
        PlacePointer(command.a, command.b);
        Schedule(g_run.frame, true, 0, true);
        Schedule(g_run.frame + 1, true, 0, false);
        break;
    case SCRIPT_PAD_AXIS: DInputTestControllerAxis(g_run.pad, command.a, command.b); break;
    case SCRIPT_PAD_BUTTON: DInputTestControllerButton(g_run.pad, command.a, command.b != 0); break;
    // Ends the run without setting failed, so a quit does not count as an error.
    case SCRIPT_QUIT: Log("Input script: quit at frame %i", g_run.frame); return false;
    case SCRIPT_DUMP:
    case SCRIPT_WAIT: break;  // run by the caller
    }
    return true;
}

// The frame a command is due in.
int DueFrame(const InputScriptCommand& command) {
    // After a wait seen at frame 200, a command at "30" is due at 230, and one at "+5" after it at
    // 235. A due frame already past means the command runs at once.
    const int due = (command.relative ? g_run.previous : g_run.base) + command.frame;
    return std::max(due, g_run.blockedUntil);
}

}  // namespace

bool InputScriptKeyForChar(char c, uint8_t* dik, bool* shift) {
    static const char kTopRow[] = "qwertyuiop";
    static const char kHomeRow[] = "asdfghjkl";
    static const char kBottomRow[] = "zxcvbnm";
    static const char kDigits[] = "1234567890";
    *shift = c >= 'A' && c <= 'Z';
    const char lower = *shift ? static_cast<char>(c - 'A' + 'a') : c;
    struct Row {
        const char* keys;
        uint8_t first;
    };
    // Keys of one keyboard row have consecutive DIK codes, so the offset in the row gives the
    // code: 'e' is at offset 2 from DIK_Q, and 0x10 + 2 = 0x12. The digits end with 0 because
    // DIK_0 follows DIK_9.
    const Row rows[] = {{kDigits, DIK_1}, {kTopRow, DIK_Q}, {kHomeRow, DIK_A}, {kBottomRow, DIK_Z}};
    if (lower == ' ') {
        *dik = DIK_SPACE;
        return true;
    }
    for (const Row& row : rows) {
        // strchr would find the terminator for a zero character and give a code past the row, so
        // that character is kept out.
        const char* found = lower ? std::strchr(row.keys, lower) : nullptr;
        if (found) {
            *dik = static_cast<uint8_t>(row.first + (found - row.keys));
            return true;
        }
    }
    return false;
}

bool InputScriptParse(const std::string& text, std::vector<InputScriptCommand>* commands, std::string* error) {
    commands->clear();
    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Blank and comment lines are counted too, so the number in a message matches the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // ParseLine works on a C string and would drop what follows a zero byte without a word.
        if (line.find('\0') != std::string::npos) {
            *error = "line " + std::to_string(lineNumber) + ": a zero byte in the line";
            return false;
        }
        InputScriptCommand command;
        command.line = lineNumber;
        std::string why;
        if (!ParseLine(line.substr(first), &command, &why)) {
            *error = "line " + std::to_string(lineNumber) + ": " + why + ": " + line;
            return false;
        }
        commands->push_back(command);
    }
    return true;
}

void ScriptedRunStart() {
    g_run = ScriptedRun();
    g_run.fixedStep = EnvironmentValue("BRACKWELL_FIXED_STEP") == "1";
    const std::string dumps = EnvironmentValue("BRACKWELL_DUMP_FRAMES");
    if (!dumps.empty() && !ParseFrameList(dumps, &g_run.dumpFrames)) {
        LogError("ERROR::INPUTSCRIPT:BRACKWELL_DUMP_FRAMES is not a list of frame numbers: \"%s\"", dumps.c_str());
        // ParseFrameList may have added some numbers before it met the bad one. failed makes the
        // first ScriptedRunBeforeStep end the run.
        g_run.dumpFrames.clear();
        g_run.failed = true;
    }
    const std::string path = EnvironmentValue("BRACKWELL_INPUT_SCRIPT");
    if (!path.empty()) {
        std::string text;
        std::string error;
        if (!ReadScript(path, &text)) {
            g_run.failed = true;
        } else if (!InputScriptParse(text, &g_run.commands, &error)) {
            LogError("ERROR::INPUTSCRIPT:%s: %s", path.c_str(), error.c_str());
            g_run.failed = true;
        } else {
            g_run.active = true;
            Log("Input script %s: %i commands", path.c_str(), static_cast<int>(g_run.commands.size()));
        }
        // The controller must be there when the input manager looks for controllers.
        const bool usesPad = std::any_of(g_run.commands.begin(), g_run.commands.end(), [](const auto& c) {
            return c.verb == SCRIPT_PAD_AXIS || c.verb == SCRIPT_PAD_BUTTON;
        });
        if (g_run.active && usesPad) g_run.pad = DInputTestPlugController(kPadName, kPadAxes, kPadButtons);
        LogSetListener(OnLogLine);
    }
    if (g_run.fixedStep || g_run.active) {
        // The game's random numbers start from the same seed in every run.
        crt_srand(1);
    }
    if (g_run.fixedStep) {
        Win32UseSteppedClock();
        Log("Fixed step: %i frames a second", kStepsPerSecond);
    }
}

bool ScriptedRunBeforeStep() {
    ++g_run.frame;
    if (g_run.failed) {
        Log("Input script: the run ends at frame %i", g_run.frame);
        return false;
    }
    if (!g_run.active) return true;
    // Changes left over from earlier commands, in the order they were made.
    for (auto it = g_run.pending.begin(); it != g_run.pending.end();) {
        if (it->frame <= g_run.frame) {
            ApplyChange(*it);
            it = g_run.pending.erase(it);
        } else {
            ++it;
        }
    }
    // Runs as many commands as are due in this frame, in script order; a command that is not due
    // holds back those after it, even ones with an earlier frame number.
    while (g_run.next < g_run.commands.size()) {
        const InputScriptCommand& command = g_run.commands[g_run.next];
        if (g_run.waiting) {
            if (g_run.waitSeen) {
                g_run.waiting = false;
                // Frame numbers after a wait count from the frame the line was logged in, not from
                // the frame that notices it.
                g_run.previous = g_run.base = g_run.waitSeenFrame;
                ++g_run.next;
                continue;
            }
            // With a limit of 600, a wait begun at frame 100 is still open at 700 and fails at
            // 701.
            if (g_run.frame - g_run.waitStart > command.a) {
                ScriptError(command.line, "timed out waiting for ", "\"" + command.text + "\"");
                return false;
            }
            return true;
        }
        if (DueFrame(command) > g_run.frame) return true;
        if (command.verb == SCRIPT_DUMP) {
            // next stays on the dump until ScriptedRunAfterRender has taken it, so later commands
            // cannot change the picture and run in the next frame at the earliest.
            g_run.dumpDue = true;
            return true;
        }
        if (command.verb == SCRIPT_WAIT) {
            g_run.waiting = true;
            g_run.waitSeen = false;
            g_run.waitStart = g_run.frame;
            continue;
        }
        // Moved on before the command runs, so after a quit as the last command ScriptedRunEnd
        // does not report an unreached line.
        ++g_run.next;
        if (!RunCommand(command)) return false;
    }
    return true;
}

void ScriptedRunAfterRender(InteractionMode* top) {
    if (g_run.dumpDue) {
        g_run.dumpDue = false;
        const InputScriptCommand& command = g_run.commands[g_run.next++];
        g_run.previous = g_run.frame;
        if (!FrameDumpWrite(top, command.text.c_str())) g_run.failed = true;
    }
    while (g_run.nextDumpFrame < g_run.dumpFrames.size() && g_run.dumpFrames[g_run.nextDumpFrame] <= g_run.frame) {
        // Named after the requested frame, so 120 gives "frame120". This also works without a
        // script.
        const std::string name = "frame" + std::to_string(g_run.dumpFrames[g_run.nextDumpFrame++]);
        if (!FrameDumpWrite(top, name.c_str())) g_run.failed = true;
    }
}

void ScriptedRunEnd() {
    LogSetListener(nullptr);
    if (g_run.active && g_run.next < g_run.commands.size())
        Log("Input script: the run ended at frame %i before line %i", g_run.frame, g_run.commands[g_run.next].line);
    // A tap or click cut off halfway still gets its release, so that its key or button does not
    // stay down; presses that never came due are dropped.
    for (const PendingChange& change : g_run.pending)
        if (!change.down) ApplyChange(change);
    g_run.pending.clear();
    if (g_run.pad >= 0) DInputTestUnplugController(g_run.pad);
    g_run.pad = -1;
    if (g_run.fixedStep) Win32UseSystemClock();
    g_run.active = false;
}

bool ScriptedRunFixedStep() { return g_run.fixedStep; }

float ScriptedRunStep() { return 1.0f / kStepsPerSecond; }

uint64_t ScriptedRunStepNs() {
    // Whole nanoseconds that add up to exactly one second every 60 steps.
    const uint64_t step = g_run.steps++;
    // Differences of running totals spread the rounding: the first three steps are 16666666,
    // 16666667 and 16666667, together 50000000, where a fixed 1000000000 / 60 would lose 40 every
    // second. Each call moves the count on, so call it once per step.
    return (step + 1) * kNsPerSecond / kStepsPerSecond - step * kNsPerSecond / kStepsPerSecond;
}

int ScriptedRunFrame() { return g_run.frame; }

bool ScriptedRunFailed() { return g_run.failed; }
