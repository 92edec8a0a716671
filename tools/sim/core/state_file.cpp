// Text snapshots of the persistent state: escaping, strict number parses, atomic replacement.
#include "zqsim/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "public/md5.h"

namespace zqsim::state {

// Turns backslash, tab, line feed and carriage return into two-character sequences, so the result
// holds no raw separator and a record stays on one line. Other bytes pass unchanged.
std::string escape(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': o += "\\\\"; break;
      case '\t': o += "\\t"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      default: o.push_back(c);
    }
  }
  return o;
}

bool unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    // A backslash at the very end has nothing to escape, so the text is rejected. On any failure
    // out holds the part decoded so far.
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      default: return false;
    }
  }
  return true;
}

std::string line(const std::vector<std::string>& f) {
  std::string o;
  for (size_t i = 0; i < f.size(); ++i) {
    if (i) o.push_back('\t');
    o += escape(f[i]);
  }
  return o;
}

// Inverse of line(). escape() leaves no raw tab in a field, so splitting on tabs can come before
// unescaping. An empty line gives one empty field, so an empty list written by line() comes back
// as a list of one.
bool fields(const std::string& l, std::vector<std::string>& out) {
  out.clear();
  size_t p = 0;
  for (;;) {
    const size_t t = l.find('\t', p);
    std::string f;
    if (!unescape(l.substr(p, t == std::string::npos ? std::string::npos : t - p), f)) return false;
    out.push_back(std::move(f));
    if (t == std::string::npos) return true;
    p = t + 1;
  }
}

std::string write_atomic(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target because rename() replaces a file in one step only
  // within one file system; the process id keeps two processes from sharing it.
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string e = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return "cannot write " + tmp + ": " + e;
    }
    done += size_t(n);
  }
  // The data has to reach the disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string e = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "cannot write " + tmp + ": " + e;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string e = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "cannot replace " + path + ": " + e;
  }
  return {};
}

bool read_text(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream o;
  o << f.rdbuf();
  out = o.str();
  return !f.bad();
}

std::string ensure_dir(const std::string& dir) {
  if (dir.empty()) return "empty state folder";
  std::string part;
  // Running i up to and including size() treats the end of the string as a last slash, so a/b
  // creates a, then a/b. A leading slash gives an empty part and is skipped.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    part = dir.substr(0, i);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return "cannot create " + part + ": " + std::strerror(errno);
  }
  // mkdir also reports EEXIST for a plain file, so this check is what proves the path is a folder.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is not a folder";
  return {};
}

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
std::string num(long long v) { return std::to_string(v); }

bool parse(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  // The whole string must be consumed, so 12x fails. strtod accepts inf and nan without an error,
  // which is why isfinite is needed too.
  return end == s.c_str() + s.size() && errno == 0 && std::isfinite(v);
}
bool parse(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return end == s.c_str() + s.size() && errno == 0;
}
bool parse(const std::string& s, int& v) {
  long long x = 0;
  // The range is checked on the wider type before narrowing; v keeps its old value on failure.
  if (!parse(s, x) || x < -2147483648LL || x > 2147483647LL) return false;
  v = int(x);
  return true;
}
bool parse(const std::string& s, unsigned& v) {
  long long x = 0;
  if (!parse(s, x) || x < 0 || x > 4294967295LL) return false;
  v = unsigned(x);
  return true;
}
bool parse(const std::string& s, char& v) {
  if (s.size() != 1) return false;
  v = s[0];
  return true;
}

namespace {
// Gives eight bytes as sixteen lowercase hex digits, so a salt made here never contains the colon
// that restore() splits on.
std::string fresh_salt() {
  unsigned char b[8] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  bool ok = false;
  if (fd >= 0) {
    ok = ::read(fd, b, sizeof b) == ssize_t(sizeof b);
    ::close(fd);
  }
  if (!ok) {
    const unsigned long long x = (unsigned long long)std::time(nullptr) ^ ((unsigned long long)getpid() << 32);
    std::memcpy(b, &x, sizeof b);
  }
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  return s;
}
std::string digest_of(const std::string& salt, const std::string& text) {
  const std::string in = salt + ":" + text;
  return MD5HexUpper(in.data(), in.size());
}
}  // namespace

void Secret::set(const std::string& text) {
  salt_ = fresh_salt();
  digest_ = digest_of(salt_, text);
}

// An empty salt marks a secret neither set nor restored; it matches no text.
bool Secret::matches(const std::string& text) const { return !salt_.empty() && digest_of(salt_, text) == digest_; }

bool Secret::restore(const std::string& s) {
  // Expects salt:digest with a non-empty salt and 32 hex digits. Both members are assigned after
  // the checks, so a rejected string leaves the secret as it was.
  const size_t c = s.find(':');
  if (c == std::string::npos || c == 0 || s.size() - c - 1 != 32) return false;
  for (size_t i = c + 1; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  salt_ = s.substr(0, c);
  digest_ = s.substr(c + 1);
  return true;
}

}  // namespace zqsim::state
