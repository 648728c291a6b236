#pragma once

// A main window with its profile open, reachable as the application's main
// window the way the account classes find it, and account types for the
// tests that record what is asked of them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <string>

#include <util/config-file.h>

#include "autoconfig/auth_oauth.hpp"
#include "main-window/tests/managers_fixture.hpp"

#include "ui_window_basic_main.h"

namespace vyn_test
{

// What accounts of the test types have been asked to do.
struct AccountCalls {
    int saved = 0;
    int loaded = 0;
    int uiLoaded = 0;
};

// A plain account whose own state is one value in its service's section.
class TestAccount : public Auth
{
public:
    TestAccount(const Def &d, AccountCalls *calls_, bool loads_) : Auth(d), calls(calls_), loads(loads_) {}

    std::string secret;

    void SaveInternal() override
    {
        calls->saved++;
        config_set_string(VYNBasic::Get()->Config(), def.serviceName.c_str(), "Secret", secret.c_str());
    }
    bool LoadInternal() override
    {
        calls->loaded++;
        const char *value = config_get_string(VYNBasic::Get()->Config(), def.serviceName.c_str(), "Secret");
        secret = value ? value : "";
        return loads;
    }
    void LoadUI() override { calls->uiLoaded++; }

private:
    AccountCalls *calls;
    bool loads;
};

// Registers a plain account type once per process; the registry only grows,
// so every test uses service names of its own.
inline void RegisterTestAccount(const std::string &service, AccountCalls *calls, bool loads,
                                bool managesBroadcasts = false)
{
    Auth::Def def{service, Auth::AccountKind::OAuthKey, false, managesBroadcasts};
    Auth::RegisterAuth(def, [def, calls, loads] { return std::make_shared<TestAccount>(def, calls, loads); });
}

class AccountTest : public ManagersTest
{
protected:
    void SetUp() override
    {
        ManagersTest::SetUp();
        if (HasFatalFailure())
            return;
        App()->SetMainWindow(window.get());
    }

    void TearDown() override
    {
        App()->SetMainWindow(nullptr);
        ManagersTest::TearDown();
    }

    std::string ProfileIni(const std::string &dir = "Untitled") const { return ProfilesPath() + dir + "/basic.ini"; }

    static mode_t Mode(const std::string &file)
    {
        struct stat st = {};
        EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 0777;
    }

    QPushButton *BroadcastButton() const { return window->ui->broadcastButton; }
};

// Closes every message box that opens while it lives, keeping its title and
// text.
class MessageBoxes
{
public:
    MessageBoxes()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                return;
            titles << box->windowTitle();
            texts << box->text();
            box->done(QMessageBox::Ok);
        });
        timer.start(5);
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer timer;
};

} // namespace vyn_test
