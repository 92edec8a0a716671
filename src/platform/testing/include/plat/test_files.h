// Temporary install trees for tests: bin/ (the program folder and the current folder), cfg/,
// data/, user/ and tmp/ (the private temporary folder), removed again on destruction.
#pragma once

#include <string>

namespace plat::test {

class TempInstallTree {
public:
    TempInstallTree();
    ~TempInstallTree();
    TempInstallTree(TempInstallTree&& other) noexcept;
    TempInstallTree& operator=(TempInstallTree&&) = delete;
    TempInstallTree(const TempInstallTree&) = delete;
    TempInstallTree& operator=(const TempInstallTree&) = delete;

    // Host path of the tree's root, with a trailing "/".
    const std::string& root() const { return root_; }
    // Host path of rel (slashes) inside the tree.
    std::string host(const std::string& rel) const { return root_ + rel; }
    // DOS form (GBK) of rel inside the tree: "C:\...\rel".
    std::string dos(const std::string& rel) const;
    // DOS form of bin/, with a trailing backslash.
    std::string binDos() const { return dos("bin\\"); }

    // Host file helpers (rel in host form, UTF-8 names); parents are created as needed.
    void writeFile(const std::string& rel, const std::string& bytes) const;
    std::string readFile(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    void makeDir(const std::string& rel) const;

private:
    std::string root_;
    std::string savedCwd_;
    std::string savedProgram_;  // what was in force before, so that trees can nest
    std::string savedTemp_;
    bool active_ = false;
};

// A new tree; while it lives, GetModuleFileNameA(NULL) answers bin\<test program>.exe, the
// current folder is bin\ and GetTempPathA answers tmp\. Trees nest: destroying one restores
// what was in force when it was made.
TempInstallTree makeInstallTree();

}  // namespace plat::test
