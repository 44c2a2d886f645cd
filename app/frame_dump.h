// Frame dumps of scripted runs: the frame the top mode's game camera has just drawn,
// written as a PNG picture into the Save folder's "dumps" subfolder.
#pragma once

class InteractionMode;

// Writes the frame buffer of the mode's game camera to "<Save>\dumps\<name>.png" (the
// folder is created when missing). The name is letters, digits, '_', '-' and '.', and
// names no folder. 1, or 0 after logging why nothing was written.
int FrameDumpWrite(InteractionMode* mode, const char* name);

// Whether a dump name is one FrameDumpWrite accepts.
bool FrameDumpNameValid(const char* name);
