// A scoped temporary data tree for tests: a fresh folder under the system's temporary
// folder, made at construction and removed with everything in it at the end. The
// process's current folder is put back too, so a test may change into the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The drive form of a host path, as the game sees it ("/tmp/x" -> "C:\tmp\x").
std::string WindowsPath(const std::string& host);

// The lines of a text file, without their line ends; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

// The bytes of a file (none when it cannot be read), and a file made of the given bytes.
std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The same, its folders made as needed first; the text form writes the characters as they are.
bool WriteFileWithFolders(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFileWithFolders(const std::string& path, const std::string& text);

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // False when the folder could not be made (host() is then "").
    bool ok() const { return !root_.empty(); }
    const std::string& host() const { return root_; }
    // The same folder in drive form ("C:\tmp\...").
    std::string win() const { return WindowsPath(root_); }
    // Host path of a file or folder given relative to the root ("a/b.txt").
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Creates a file (and its folders) under the root.
    void WriteFile(const std::string& relative, const std::string& content) const;
    void MakeDir(const std::string& relative) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    std::vector<std::string> Lines(const std::string& relative) const { return ReadLines(Path(relative)); }

private:
    std::string root_;
    std::string savedCwd_;
};
