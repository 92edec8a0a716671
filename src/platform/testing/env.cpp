/*
 * Sets up the surroundings a test program runs in, once for the program and partly again before
 * each test. SetUp swaps clock, dialogs, printer, audio and shell for test versions and adds a
 * listener that empties the scripts and captures at every test start. TearDown hands the
 * presenters, sink, audio, launcher and clock back.
 */
#include "plat/test_env.h"

#include "plat/audio.h"
#include "plat/msgbox_presenter.h"
#include "plat/test_clock.h"
#include "plat/test_dialogs.h"
#include "plat/file_dialog_presenter.h"
#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_net.h"
#include "plat/test_shell.h"
#include "plat/test_sound.h"
#if __has_include("plat/test_vcl.h")
#include "plat/test_vcl.h"
#endif

namespace plat::test {

namespace {

class ResetPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        resetMessageBoxes();
        // Installed again each time, so a test that switched to the real boxes does not affect the
        // next.
        useScriptedMessageBoxes();
        setStrictMessageBoxes(true);
        resetDialogs();
        useScriptedDialogs();
        usePrintCapture();
        clearSounds();
    }
};

}  // namespace

void Env::SetUp() {
    setTz("Asia/Shanghai");
    // Starts at the host's time, with the tick 65536 ms short of passing 32 bits.
    useFakeClock(0, 0xFFFF0000u);
    useScriptedMessageBoxes();
    setStrictMessageBoxes(true);
    useScriptedDialogs();
    usePrintCapture();
    setAudioDevice(&nullAudioDevice());
    useShellRecorder();  // nothing a test runs starts a real program
#if __has_include("plat/test_vcl.h")
    useModalDriver();  // a ShowModal nobody expected fails instead of waiting for ever
#endif
    netLoopbackOnly();
    setFontSource(FontSource::FixedMetrics);
    static bool listening = false;
    // Keeps a repeated SetUp from adding a second listener.
    if (!listening) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ResetPerTest);
        listening = true;
    }
}

void Env::TearDown() {
    setMessageBoxPresenter(nullptr);
    setFileDialogPresenter(nullptr);
    setPrinterSink(nullptr);
    setAudioDevice(nullptr);
    restoreShellLauncher();
    restoreHostClock();
}

::testing::Environment* installEnv() {
    // The static registers the environment once, however often this is called; googletest owns it.
    static ::testing::Environment* env = ::testing::AddGlobalTestEnvironment(new Env);
    return env;
}

std::vector<SoundCall> sounds() { return nullAudioCalls(); }
void clearSounds() { clearNullAudioCalls(); }

}  // namespace plat::test
