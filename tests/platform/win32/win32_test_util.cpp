/*
 * Builds a uniquely named folder with mkdtemp and resolves the relative paths given to its file
 * helpers against that root.
 */
#include "win32_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

TempTree::TempTree() {
    char tmpl[] = "/tmp/win32testXXXXXX";
    root_ = mkdtemp(tmpl);
    char buf[4096];
    savedCwd_ = getcwd(buf, sizeof buf) ? buf : "/";
}

TempTree::~TempTree() {
    // Leaves the folder before deleting it, in case the test had changed into it.
    if (chdir(savedCwd_.c_str()) != 0) perror("chdir");
    // With an error code remove_all does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TempTree::win() const {
    std::string w = "C:";
    // /tmp/win32testAb becomes C:\tmp\win32testAb.
    for (char c : root_)
        w += c == '/' ? '\\' : c;
    return w;
}

void TempTree::WriteFile(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content can be read once
    // the call returns.
    std::ofstream(p, std::ios::binary) << content;
}

void TempTree::MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(root_) / relative);
}

std::string TempTree::ReadFile(const std::string& relative) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(std::filesystem::path(root_) / relative, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempTree::Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(root_) / relative);
}
