// The media half of the sample data tree: fonts and their list, cursors, menu and splash
// art, sounds and videos, all made here from generated pictures, tones and noise and from
// a font of the system's font package rasterised with FreeType.
#pragma once

#include <string>

// Writes the media files below root (the folder that holds System and Data; a host path,
// relative to the current folder or absolute), making the folders they need. The same
// bytes come out on every run. The engine must be started: images go through its PNG
// writer. When no engine file system serves drive paths, one is registered for the run.
// Returns false, with a line on standard error, when a file cannot be made.
bool SampleMediaWrite(const std::string& root);
