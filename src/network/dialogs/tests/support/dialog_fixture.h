// Fixture of the dialog tests: an installation tree as the current folder with the
// configuration store on it, a clean application and input state, box-glyph fonts, the shell
// fakes reset and the server-manager binding forgotten.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "network/servermgr.h"
#include "plat/plat_test.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/config_store.h"
#include "support/fake_shell.h"
#include "vcl/forms.h"
#include "win/winapi.h"

namespace dlgtest {

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        ResetShellFakes();
        ResetSvrMgrInterface();
    }
    void TearDown() override {
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        win::MSG m{};
        while (win::PeekMessageA(&m, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
        }
        ResetSvrMgrInterface();
        EXPECT_TRUE(plat::test::unmetModals().empty());
    }
    // Server.ini (13) and Setting.ini (4) through the store, the cache cleared.
    static std::string Ini(uint8_t id, const char* section, const char* key, const char* def = "<none>") {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(id, section, key, def);
    }
    static void SetIni(uint8_t id, const char* section, const char* key, const std::string& value) {
        ConfigureMgr::GetInstance()->WriteString(id, section, key, value.c_str());
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // The user's copy of a settings file, as stored.
    std::string UserFile(const char* name) const {
        const std::string rel = std::string("user/") + name;
        return tree.exists(rel) ? tree.readFile(rel) : std::string();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;
};

}  // namespace dlgtest
