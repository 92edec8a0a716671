/*
 * Gives each instance its own folder, named from the process id and a process-wide counter, clears
 * any leftover of that name first, and ignores errors when removing it.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
  static std::atomic<int> n{0};
  const char* base = std::getenv("TMPDIR");
  path_ = std::string(base && *base ? base : "/tmp") + "/zq-" + std::to_string(getpid()) + "-" +
          std::to_string(n++);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  const char* keep = std::getenv("ZQ_KEEP_SANDBOX");
  if (keep && std::string(keep) == "1") return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
