// A started engine with the test device, the Win32 file system mounted as "C" and a
// temporary folder, for tests that read and write image files.
#pragma once

#include <string>

#include "support/temp_tree.h"
#include "support/test_device.h"

struct ImageFixtureEnv {
    ImageFixtureEnv();
    ~ImageFixtureEnv();
    ImageFixtureEnv(const ImageFixtureEnv&) = delete;
    ImageFixtureEnv& operator=(const ImageFixtureEnv&) = delete;

    // The engine path ("C:\...\name") of a file in the temporary folder.
    std::string Path(const std::string& name) const;
    // The host path of the same file.
    std::string HostPath(const std::string& name) const;
    // The folder as an image search-path entry ("C:\...\").
    std::string Folder() const;

    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

    bool ok = false;
    TestEngine engine;
    TempTree tree;
};
