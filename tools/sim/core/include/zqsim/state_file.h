// Text snapshots of the simulator's persistent state (--state DIR): one line a record, fields
// separated by tabs, with backslash escapes for tab, line ends and the backslash itself, so that
// GBK texts with blanks survive. Files are replaced atomically (a temporary file in the same
// folder, flushed, then renamed over the old one), so a crash leaves the old or the new file.
#pragma once
#include <string>
#include <vector>

namespace zqsim::state {

std::string escape(const std::string& s);
// Nullopt-free form: false on a dangling or unknown escape.
bool unescape(const std::string& s, std::string& out);
// One line of fields (no line end); fields are escaped.
std::string line(const std::vector<std::string>& fields);
// Splits and unescapes one line; false on a bad escape.
bool fields(const std::string& line, std::vector<std::string>& out);

// Writes text to path through a temporary file and a rename; "" on success, else the error.
std::string write_atomic(const std::string& path, const std::string& text);
// Whole file; false when it cannot be read.
bool read_text(const std::string& path, std::string& out);
// Creates the folder (and its parents); "" on success, else the error.
std::string ensure_dir(const std::string& dir);

// Numbers in the text form that reads back to the same value.
std::string num(double v);
std::string num(long long v);
// Strict parses of a whole field; false on anything else.
bool parse(const std::string& s, double& v);
bool parse(const std::string& s, long long& v);
bool parse(const std::string& s, int& v);
bool parse(const std::string& s, unsigned& v);
bool parse(const std::string& s, char& v);  // exactly one byte

// A password kept as a salted digest: compared without holding the text anywhere on disk.
class Secret {
 public:
  Secret() = default;
  Secret(const std::string& text) { set(text); }  // NOLINT: assigned from the world's texts
  Secret& operator=(const std::string& text) {
    set(text);
    return *this;
  }
  void set(const std::string& text);
  bool matches(const std::string& text) const;
  // The stored form "salt:digest", and back (false when malformed).
  std::string stored() const { return salt_ + ":" + digest_; }
  bool restore(const std::string& stored);

 private:
  std::string salt_, digest_;
};
inline bool operator==(const Secret& s, const std::string& t) { return s.matches(t); }
inline bool operator!=(const Secret& s, const std::string& t) { return !s.matches(t); }
inline bool operator==(const std::string& t, const Secret& s) { return s.matches(t); }
inline bool operator!=(const std::string& t, const Secret& s) { return !s.matches(t); }

}  // namespace zqsim::state
