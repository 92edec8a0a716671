/*
 * Gives a test a temporary install folder on the host's disk and points the program at it. The
 * constructor makes the tree, saves the current directory and the program and temp folder
 * overrides, and replaces them; the destructor puts them back and deletes the tree. File helpers
 * take paths relative to the root, and a moved-from object does no cleanup.
 */
#include "plat/test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kernel/dospath.h"
#include "win/fileapi.h"

namespace plat::test {

namespace {

void RemoveTree(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is itself unlinked and its target is left
    // alone.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A folder whose rights a test took away could not be listed or emptied, so the owner's
        // rights come back first.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void MakeDirs(const std::string& path) {
    // Makes each leading part in turn: "/a/b" gives "/a" and then "/a/b". Parts that already exist
    // just make mkdir fail, which is ignored.
    for (size_t k = 1; k <= path.size(); ++k)
        if (k == path.size() || path[k] == '/') mkdir(path.substr(0, k).c_str(), 0755);
}

std::string ExeBaseName() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the length.
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("program");
    size_t k = exe.find_last_of('/');
    return k == std::string::npos ? exe : exe.substr(k + 1);
}

}  // namespace

TempInstallTree::TempInstallTree() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path.
    std::string tmpl = std::string(base && *base == '/' ? base : "/tmp") + "/zqtree-XXXXXX";
    std::string buf = tmpl;
    // mkdtemp writes the chosen name over the X's in place, hence the writable copy.
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary install tree");
    root_ = buf + "/";
    for (const char* d : {"bin", "cfg", "data", "user", "tmp"}) mkdir((root_ + d).c_str(), 0755);
    chmod((root_ + "tmp").c_str(), 0700);
    char cwd[4096];
    // For a buffer that is too small the call returns the size it needs; the saved directory is
    // then empty and the destructor does not restore it.
    savedCwd_ = win::GetCurrentDirectoryA(sizeof cwd, cwd) < sizeof cwd ? cwd : "";
    savedProgram_ = plat::ProgramPathOverride();
    savedTemp_ = plat::TempFolderOverride();
    plat::SetProgramPathHost(root_ + "bin/" + ExeBaseName());
    plat::SetTempFolderHost(root_ + "tmp/");
    win::SetCurrentDirectoryA(plat::HostToDos(root_ + "bin").c_str());
    active_ = true;
}

TempInstallTree::TempInstallTree(TempInstallTree&& other) noexcept
    : root_(std::move(other.root_)),
      savedCwd_(std::move(other.savedCwd_)),
      savedProgram_(std::move(other.savedProgram_)),
      savedTemp_(std::move(other.savedTemp_)),
      active_(other.active_) {
    other.active_ = false;
}

TempInstallTree::~TempInstallTree() {
    if (!active_) return;
    // The process leaves the tree before it is removed.
    if (!savedCwd_.empty()) win::SetCurrentDirectoryA(savedCwd_.c_str());
    plat::SetProgramPathHost(savedProgram_);
    plat::SetTempFolderHost(savedTemp_);
    // root_ ends in a slash, which is cut off because RemoveTree puts its own between the parts.
    RemoveTree(root_.substr(0, root_.size() - 1));
}

std::string TempInstallTree::dos(const std::string& rel) const {
    std::string d = plat::HostToDos(root_);
    for (char c : rel) d += (c == '/') ? '\\' : c;
    return d;
}

void TempInstallTree::writeFile(const std::string& rel, const std::string& bytes) const {
    std::string p = host(rel);
    // Opening a stream creates the file but not its folders, so these are made first.
    MakeDirs(p.substr(0, p.find_last_of('/')));
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, like an empty one; exists tells them apart.
std::string TempInstallTree::readFile(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempInstallTree::exists(const std::string& rel) const {
    struct stat st;
    // A link counts as existing even when its target does not.
    return lstat(host(rel).c_str(), &st) == 0;
}

void TempInstallTree::makeDir(const std::string& rel) const { MakeDirs(host(rel)); }

TempInstallTree makeInstallTree() { return TempInstallTree(); }

}  // namespace plat::test
