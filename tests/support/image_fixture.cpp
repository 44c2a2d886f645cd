/*
 * Brings up the file system that image tests need and converts between names in the temporary
 * folder and engine paths. A test checks ok before using the rest.
 */
#include "support/image_fixture.h"

#include "engine/core/rw_file_system.h"

ImageFixtureEnv::ImageFixtureEnv() {
    // The members are already constructed here, so their results can be tested; ok stays false on
    // each early return.
    if (!tree.ok() || !engine.started) return;
    if (!RwFileSystemManagerOpen(4)) return;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return;
    RwFileSystemManagerSetDefault(fs);
    ok = true;
}

// Runs before the members are destroyed, so the manager closes while the folder and engine still
// exist.
ImageFixtureEnv::~ImageFixtureEnv() { RwFileSystemManagerClose(); }

std::string ImageFixtureEnv::Path(const std::string& name) const { return WindowsPath(tree.Path(name)); }
std::string ImageFixtureEnv::HostPath(const std::string& name) const { return tree.Path(name); }
std::string ImageFixtureEnv::Folder() const { return WindowsPath(tree.Path("")); }

void ImageFixtureEnv::WriteFile(const std::string& name, const std::string& bytes) const {
    tree.WriteFile(name, bytes);
}

std::string ImageFixtureEnv::ReadFile(const std::string& name) const { return tree.ReadFile(name); }
