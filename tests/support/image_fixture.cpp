#include "support/image_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/core/rw_file_system.h"

namespace {

std::string ToEnginePath(const std::string& host) {
    std::string out = "C:";
    for (char c : host)
        out += c == '/' ? '\\' : c;
    return out;
}

}  // namespace

ImageFixtureEnv::ImageFixtureEnv() {
    char tmpl[] = "/tmp/bw-image-XXXXXX";
    if (mkdtemp(tmpl) == nullptr || !engine.started) return;
    dir = tmpl;
    if (!RwFileSystemManagerOpen(4)) return;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return;
    RwFileSystemManagerSetDefault(fs);
    ok = true;
}

ImageFixtureEnv::~ImageFixtureEnv() {
    RwFileSystemManagerClose();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

std::string ImageFixtureEnv::Path(const std::string& name) const { return ToEnginePath(dir + "/" + name); }
std::string ImageFixtureEnv::HostPath(const std::string& name) const { return dir + "/" + name; }
std::string ImageFixtureEnv::Folder() const { return ToEnginePath(dir + "/"); }

void ImageFixtureEnv::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(HostPath(name), std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ImageFixtureEnv::ReadFile(const std::string& name) const {
    std::ifstream in(HostPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
