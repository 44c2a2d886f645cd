/*
 * Gives a test its own folder to work in and does whole-file reads and writes on host paths.
 * TempTree joins relative names to its root; its WriteFile goes through the free functions, which
 * create missing folders first. The constructor notes the current folder before a test can change
 * it, and the destructor returns there before deleting the root.
 */
#include "support/temp_tree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string WindowsPath(const std::string& host) {
    std::string w = "C:";
    for (char c : host)
        w += c == '/' ? '\\' : c;
    return w;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

bool WriteFileWithFolders(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ignored;
    // The error is dropped because a folder that is still missing makes the write below fail, and
    // that result is returned.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return WriteBytes(path, bytes);
}

bool WriteFileWithFolders(const std::string& path, const std::string& text) {
    return WriteFileWithFolders(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TempTree::TempTree() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "bw-test-XXXXXX").string();
    // Without a system temporary folder the pattern would be a relative name and land in the
    // current folder.
    if (ec) pattern = "/tmp/bw-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) root_ = buffer.data();
    char cwd[4096];
    savedCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
}

TempTree::~TempTree() {
    // Comes before the removal so the process is not left in a deleted folder.
    if (chdir(savedCwd_.c_str()) != 0) std::perror("chdir");
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TempTree::WriteFile(const std::string& relative, const std::string& content) const {
    WriteFileWithFolders(Path(relative), content);
}

void TempTree::MakeDir(const std::string& relative) const {
    std::error_code ignored;
    std::filesystem::create_directories(Path(relative), ignored);
}

std::string TempTree::ReadFile(const std::string& relative) const {
    std::ifstream f(Path(relative), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempTree::Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
