/*
 * Turns a root folder into an absolute media tree and runs the font, art, sound and video writers
 * over it in that order, stopping at the first that fails. Files written before a failure stay on
 * disk. Each relative name leads to one host file, reached either by its plain path or by a
 * drive-letter form that the engine accepts. A scoped object keeps a file system for such drive
 * paths available until the last writer has returned.
 */
#include "tools/sample_data/sample_media.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/rw_file_system.h"
#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

std::string MediaTree::Host(const std::string& relative) const {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return path.string();
}

// Goes through Host, so the folder is made here too. With root "/tmp/s", "Data/Fonts.ini" becomes
// "C:\tmp\s\Data\Fonts.ini".
std::string MediaTree::Drive(const std::string& relative) const {
    std::string drive = "C:";
    for (char c : Host(relative))
        drive += c == '/' ? '\\' : c;
    return drive;
}

bool MediaFail(const std::string& what) {
    std::fprintf(stderr, "sample_media: could not write %s\n", what.c_str());
    return false;
}

bool MediaWriteFile(const MediaTree& tree, const std::string& relative, const std::string& bytes) {
    std::ofstream out(tree.Host(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so a late write error is set on the stream before it is tested.
    out.close();
    return bool(out) || MediaFail(relative);
}

}  // namespace sample_media

namespace {

// Handles a file system for the engine's writers for the length of one run when the
// caller has none that serves drive paths; the manager is closed again only when it held
// nothing before.
class DriveFileSystem {
public:
    explicit DriveFileSystem(const std::string& drivePath) {
        if (RwFileSystemManagerGetForPath(drivePath.c_str()) != nullptr) {
            ok_ = true;
            return;
        }
        // Must be read before the manager is opened and filled, as the destructor relies on it.
        wasEmpty_ = RwFileSystemManagerGetNumFileSystems() == 0;
        if (!RwFileSystemManagerOpen(kMaxFileSystems)) return;
        RwFileSystem* fs = RwWinFileSystemCreate(kHandles, "C:", "C");
        if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return;
        if (RwFileSystemManagerGetDefault() == nullptr) RwFileSystemManagerSetDefault(fs);
        ok_ = RwFileSystemManagerGetForPath(drivePath.c_str()) != nullptr;
    }
    ~DriveFileSystem() {
        if (wasEmpty_) RwFileSystemManagerClose();
    }
    DriveFileSystem(const DriveFileSystem&) = delete;
    DriveFileSystem& operator=(const DriveFileSystem&) = delete;
    bool ok() const { return ok_; }

private:
    static constexpr RwInt32 kMaxFileSystems = 4;
    static constexpr RwInt32 kHandles = 8;
    bool ok_ = false;
    bool wasEmpty_ = false;
};

}  // namespace

bool SampleMediaWrite(const std::string& root) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(root, error);
    if (error || root.empty()) return sample_media::MediaFail("into folder \"" + root + "\"");
    const sample_media::MediaTree tree(absolute.lexically_normal().string());
    // The path only probes for drive support, though Drive also makes the Data folder.
    DriveFileSystem files(tree.Drive("Data/Fonts.ini"));
    if (!files.ok()) return sample_media::MediaFail("images: no engine file system for drive paths");
    return sample_media::WriteFonts(tree) && sample_media::WriteArt(tree) && sample_media::WriteSounds(tree) &&
           sample_media::WriteVideos(tree);
}
