// Scripted message boxes. Each test says which boxes it expects and how to answer them; in
// strict mode (the default) a box nobody expected fails the test and gets its default button.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/base.h"

namespace plat::test {

// Which box an answer is for: text and caption are substrings (GBK, "" matches anything),
// and (type & flagsMask) must equal flags.
struct Match {
    Match(std::string text_ = {}, std::string caption_ = {}, win::UINT flags_ = 0, win::UINT flagsMask_ = 0)
        : text(std::move(text_)), caption(std::move(caption_)), flags(flags_), flagsMask(flagsMask_) {}
    std::string text;
    std::string caption;
    win::UINT flags;
    win::UINT flagsMask;
};

// A box that was shown (expected or not) and what it was answered.
struct BoxRecord {
    std::string text;
    std::string caption;
    win::UINT type = 0;
    int answer = 0;        // 0 when WM_QUIT ended the box
    bool expected = false;
    bool fromWorker = false;
};

// Answers the next box matching m. Expectations are used in the order they were given.
// The box runs its modal loop: what was posted before it is dispatched inside, then it is
// answered.
void expectMessageBox(const Match& m, int answer);
// The same, running whileShown inside the box's loop before answering (advance() the clock
// there to let timers fire inside the box, raise nested boxes, post WM_QUIT, ...).
void expectMessageBox(const Match& m, int answer, std::function<void()> whileShown);

std::vector<BoxRecord> shownBoxes();
// Expectations that no box has used yet.
std::vector<Match> unmetMessageBoxes();
// Forgets expectations and records (Env does this before each test).
void resetMessageBoxes();
void setStrictMessageBoxes(bool strict);

// Installs the scripted presenter (Env does this).
void useScriptedMessageBoxes();
// Shows real message-box windows for the rest of the current test (the next test starts
// scripted again): the boxes are answered by injected input.
void useRealMessageBoxes();

}  // namespace plat::test
