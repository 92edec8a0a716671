// A process killed while it saves a file leaves the old file or the new one: the saves run in a
// forked child, which is killed at a few moments after its first save began.
#pragma once

#include <functional>
#include <string>

namespace killsave {

// The file's bytes; "<missing>" when it cannot be opened.
std::string ReadWhole(const std::string& path);
// The threads of this process (a fork copies only the calling one, so the test needs one).
int ThreadCount();
// For each of four pauses: restore() puts the old file back; a child then calls save(b) in a
// loop, b alternating between the two contents (false: the new file), and is killed after
// the pause. The file left must be oldFile or newFile.
void ExpectOldOrNewAfterKills(const std::string& path, const std::string& oldFile, const std::string& newFile,
                              const std::function<void()>& restore, const std::function<void(bool)>& save);

}  // namespace killsave
