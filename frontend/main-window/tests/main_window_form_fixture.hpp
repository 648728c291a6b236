#pragma once

// A main window built on the real application object, without the engine's
// video: what the window's construction and its menus need, nothing more.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <memory>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

class MainWindowFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The test program links the program's objects through a library,
        // which leaves out the resource objects nothing refers to.
        Q_INIT_RESOURCE(images);
        if (!App()->GlobalConfigFile())
            App()->AppInit();
    }

    void SetUp() override { window = std::make_unique<VYNBasic>(); }
    void TearDown() override { window.reset(); }

    Ui::VYNBasic *Form() { return window->ui.get(); }
    config_t *Global() { return App()->GlobalConfigFile(); }

    std::unique_ptr<VYNBasic> window;
};

// Counts the queued slot calls that reach an object.
class QueuedCallCounter : public QObject
{
public:
    explicit QueuedCallCounter(QObject *target) : target(target) { target->installEventFilter(this); }
    ~QueuedCallCounter() override { target->removeEventFilter(this); }
    int Count() const { return count; }

protected:
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (obj == target && event->type() == QEvent::MetaCall)
            count++;
        return false;
    }

private:
    QObject *target;
    int count = 0;
};
