// Helpers shared by the Win32 component's tests.
#pragma once

#include <string>

// A temporary folder made for one test, removed with everything in it at the end.
// The process's current folder is restored too.
class TempTree {
public:
    TempTree();
    ~TempTree();
    const std::string& host() const { return root_; }
    // The same folder in Windows form ("C:\tmp\...").
    std::string win() const;
    // Creates a file (and its folders) under the root, given a relative host path.
    void WriteFile(const std::string& relative, const std::string& content) const;
    void MakeDir(const std::string& relative) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string root_;
    std::string savedCwd_;
};
