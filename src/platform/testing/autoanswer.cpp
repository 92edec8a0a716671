/*
 * Answers message boxes from a script in place of a user. Tests queue expectations, and the
 * presenter gives each box the first unused one that matches, records the box and closes it from
 * inside a modal loop through a posted step message. A box that nothing matches gets its default
 * button and, in strict mode, fails the test. The script is shared under one mutex, which is
 * released before the loop and the callbacks run, so a whileShown callback may use this API or
 * raise another box.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "kernel/text_gbk.h"
#include "plat/msgbox_presenter.h"
#include "plat/test_msgbox.h"
#include "win/user.h"

using namespace win;

namespace plat::test {

namespace {

struct Expectation {
    Match match;
    int answer = 0;
    std::function<void()> whileShown;
    // Used entries stay in the list and are skipped, so what is left unused can be listed as
    // unmet.
    bool used = false;
};

struct Script {
    std::mutex mu;
    std::vector<Expectation> expected;
    std::vector<BoxRecord> shown;
    bool strict = true;
    // Not set back by resetMessageBoxes, so a step message left over from an earlier box cannot
    // pass for a later one.
    uint64_t nextStep = 1;
};

Script& script() {
    static auto* s = new Script;
    return *s;
}

// Text and caption match as substrings, and an empty one matches any box. Only the masked type
// bits count: with mask 0xF and flags 4, type 0x24 matches.
bool matches(const Match& m, const MessageBoxRequest& box) {
    if (!m.text.empty() && box.text.find(m.text) == std::string::npos) return false;
    if (!m.caption.empty() && box.caption.find(m.caption) == std::string::npos) return false;
    return (box.type & m.flagsMask) == m.flags;
}

// The step message that answers a box from inside its own loop.
UINT stepMessage() {
    static UINT msg = RegisterWindowMessageA("plat.test.msgbox.step");
    return msg;
}

class ScriptedPresenter final : public IMessageBoxPresenter {
public:
    int show(const MessageBoxRequest& box) override {
        Script& s = script();
        std::function<void()> whileShown;
        int answer = 0;
        bool found = false;
        size_t record;
        uint64_t step;
        {
            std::lock_guard<std::mutex> lk(s.mu);
            for (auto& e : s.expected)
                if (!e.used && matches(e.match, box)) {
                    e.used = true;
                    found = true;
                    answer = e.answer;
                    whileShown = e.whileShown;
                    break;
                }
            s.shown.push_back(BoxRecord{box.text, box.caption, box.type, 0, found, box.fromWorker});
            // An index, not a reference, because a nested box may grow the vector and move its
            // elements.
            record = s.shown.size() - 1;
            step = s.nextStep++;
        }
        if (!found) {
            int def = DefaultButtonOf(box.type);
            {
                std::lock_guard<std::mutex> lk(s.mu);
                s.shown[record].answer = def;
                if (!s.strict) return def;
            }
            ADD_FAILURE() << "unexpected message box: caption \"" << GbkToUtf8(box.caption) << "\" text \""
                          << GbkToUtf8(box.text) << "\" type 0x" << std::hex << box.type;
            return def;
        }
        // The answer comes from inside the box's loop, after what was already posted.
        bool done = false;
        PostMessageA(nullptr, stepMessage(), static_cast<WPARAM>(step), 0);
        ModalEnd end = RunModalLoop([&] { return done; }, [&](MSG& m) {
            if (m.hwnd || m.message != stepMessage()) return false;
            if (m.wParam == step) {
                if (whileShown) whileShown();
                // A quit raised meanwhile ends the box before anyone could answer it.
                MSG q;
                // PM_NOREMOVE leaves the quit message queued. done then stays false, and a loop
                // that ends by Quit yields 0 in place of the scripted answer.
                done = !PeekMessageA(&q, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
            }
            return true;  // a step of a box that has gone is swallowed
        });
        int result = end == ModalEnd::Quit ? 0 : answer;
        std::lock_guard<std::mutex> lk(s.mu);
        s.shown[record].answer = result;
        return result;
    }
};

ScriptedPresenter& presenter() {
    static auto* p = new ScriptedPresenter;
    return *p;
}

}  // namespace

void expectMessageBox(const Match& m, int answer) { expectMessageBox(m, answer, nullptr); }

void expectMessageBox(const Match& m, int answer, std::function<void()> whileShown) {
    Script& s = script();
    std::lock_guard<std::mutex> lk(s.mu);
    s.expected.push_back(Expectation{m, answer, std::move(whileShown), false});
}

std::vector<BoxRecord> shownBoxes() {
    Script& s = script();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.shown;
}

std::vector<Match> unmetMessageBoxes() {
    Script& s = script();
    std::lock_guard<std::mutex> lk(s.mu);
    std::vector<Match> out;
    for (auto& e : s.expected)
        if (!e.used) out.push_back(e.match);
    return out;
}

// Leaves strict as it is. Call it with no box open, since show writes its answer back by index.
void resetMessageBoxes() {
    Script& s = script();
    std::lock_guard<std::mutex> lk(s.mu);
    s.expected.clear();
    s.shown.clear();
}

void setStrictMessageBoxes(bool strict) {
    Script& s = script();
    std::lock_guard<std::mutex> lk(s.mu);
    s.strict = strict;
}

void useScriptedMessageBoxes() { setMessageBoxPresenter(&presenter()); }

void useRealMessageBoxes() { setMessageBoxPresenter(nullptr); }

}  // namespace plat::test
