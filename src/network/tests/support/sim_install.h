// Header-only base of the test environments that run against the simulator: Winsock on the
// loopback-only policy, a simulator started with the test's configuration, an installation
// tree of its world with the configuration store on it, and the socket window. At the end it
// stops the simulator and fails the test on any protocol violation the simulator saw. Include
// it only in programs linked with zqsim_core.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

class SimInstallation {
public:
    SimInstallation(const SimInstallation&) = delete;
    SimInstallation& operator=(const SimInstallation&) = delete;

    zqsim::Simulator& sim() { return *sim_; }
    const zqfix::World& world() { return sim_->world(); }
    const plat::test::TempInstallTree& tree() const { return tree_; }

protected:
    SimInstallation() { plat::test::netLoopbackOnly(); }
    ~SimInstallation() {
        if (!sim_) return;
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        DestroySocketWindow();
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
    }

    // Starts the simulator and installs its world into the tree.
    void Start(const zqsim::Config& cfg) {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        sim_ = std::make_unique<zqsim::Simulator>(cfg);
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
        EXPECT_EQ(CreateSocketWindow(), 1);
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
};
