// Scripted runs of the whole program, for tests and CI: an input script drives the keyboard,
// the mouse and a controller frame by frame through the platform's scripted input source,
// waits for log lines and dumps frames; a fixed step makes every frame exactly 1/60 s on a
// stepped clock, so two runs of one script see the same frames.
//
// Environment switches, read when the run starts:
//   BRACKWELL_INPUT_SCRIPT=<file>   the script to run
//   BRACKWELL_FIXED_STEP=1          frames of exactly 1/60 s on the stepped clock
//   BRACKWELL_DUMP_FRAMES=120,300   dump these frames as "frame120", "frame300"
//
// Script: one command a line, "<frame> <verb> <args>"; blank lines and lines starting
// with '#' are skipped. Frames are counted from 0, the first frame step. "<frame>" is a
// number (counted from the start, or from the frame a `wait` ended in), "+N" (N frames
// after the previous command took effect) or left out (the same as "+0"). A command due
// in a frame whose step has begun runs before the next step. Verbs:
//   key <dik> down|up          a key (DirectInput code 1..255)
//   tap <dik>                  down now, up the next frame
//   type <text>                taps for each character (US layout: letters, digits and
//                              space; Shift for capitals); the next "+N" counts from the
//                              frame its last key goes up
//   mouse <x> <y>              places the pointer and queues a pointer move there
//   button <0-3> down|up       a mouse button
//   click <x> <y>              mouse, then button 0 down now and up the next frame
//   pad axis <n> <value>       axis 0..7 of the scripted controller, -32768..32767
//   pad button <n> <value>     button 0..31 of the scripted controller, 1|down or 0|up
//   dump <name>                after the frame is drawn, "<Save>\dumps\<name>.png"
//   wait "<log line>" [frames] until a whole log line equal to the text is written
//                              (default limit 600 frames; past it the run ends in error)
//   quit                       ends the run
// A garbled line is logged as an error naming the line, and the run ends at its first
// frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InteractionMode;

enum InputScriptVerb {
    SCRIPT_KEY,
    SCRIPT_TAP,
    SCRIPT_TYPE,
    SCRIPT_MOUSE,
    SCRIPT_BUTTON,
    SCRIPT_CLICK,
    SCRIPT_PAD_AXIS,
    SCRIPT_PAD_BUTTON,
    SCRIPT_DUMP,
    SCRIPT_WAIT,
    SCRIPT_QUIT,
};

// One parsed command.
struct InputScriptCommand {
    int line = 0;          // line number in the file, from 1
    bool relative = true;  // "+N" or no frame: counted from the previous command
    int frame = 0;         // N
    InputScriptVerb verb = SCRIPT_QUIT;
    int a = 0;         // key, button, axis or x; the wait's frame limit
    int b = 0;         // down (1) or up (0), y, or the pad value
    std::string text;  // the text to type, the dump name or the awaited log line
};

// Parses a script. True, or false with `error` naming the first garbled line
// ("line 3: <why>: <the line>").
bool InputScriptParse(const std::string& text, std::vector<InputScriptCommand>* commands, std::string* error);

// The keys that type one character: its DirectInput code and whether Shift goes with it.
// False for a character the US table has no key for.
bool InputScriptKeyForChar(char c, uint8_t* dik, bool* shift);

// ---- The run ----------------------------------------------------------------------------
// WinMain calls these: Start after the log is open and before MANAGER::Init (so a wait can
// see the start-up's lines), BeforeStep in each frame step before MANAGER::Execute,
// AfterRender from MANAGER::Render once the frame is drawn, End after shutdown.
// Reads the switches, loads the script, starts the stepped clock. A script that cannot be
// read or is garbled is logged as an error; the run then ends at its first frame.
void ScriptedRunStart();
// Applies the commands due in this frame. False when the run is to end (quit, a wait
// that timed out, a garbled script).
bool ScriptedRunBeforeStep();
void ScriptedRunAfterRender(InteractionMode* top);
void ScriptedRunEnd();
// The fixed step is on: frames of exactly ScriptedRunStep() seconds, the clock advanced by
// ScriptedRunStepNs() before each.
bool ScriptedRunFixedStep();
float ScriptedRunStep();
uint64_t ScriptedRunStepNs();
// The number of the frame being run (0 is the first frame step; -1 before it).
int ScriptedRunFrame();
// True when the last run's script ended in error (garbled, unreadable or timed out).
bool ScriptedRunFailed();
