// The real main window for tests: built on a temporary app folder with a recording desktop, its timers stopped.
#pragma once

#include "controls/image.h"
#include "mainwindow/frmmain.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

// A test's own window derives from this: it writes its files into `folder`, then calls build(). The phrase and
// blink timers are stopped once the window is built, so that tests call the tick handlers themselves instead
// of waiting for real seconds. The audio engine is shut down before each window is built.
struct WindowFixture
{
    RecordingDesktop desktop;
    AppFolder folder;
    std::unique_ptr<TFrmMain> frm;

    explicit WindowFixture(int folders = AppFolder::All) : folder(folders) {}

    void build()
    {
        // Each window starts the audio output as the program does once per run: the engine must not be
        // running yet, or start-up rightly reports it as already initialised.
        ZenthraEngine_Free();
        frm = std::make_unique<TFrmMain>(desktop, folder.path());
        child<QTimer>("Timer2")->stop();
        child<QTimer>("TmrBlink")->stop();
    }

    void show() const
    {
        frm->show();
        if (!QTest::qWaitForWindowExposed(frm.get()))
            qFatal("the window was not shown");
    }

    // A control by its object name; a name the window does not have ends the test at once.
    template<typename T> T *child(const char *name) const
    {
        T *c = frm->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control named %s", name);
        return c;
    }

    void click(const char *button) const { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }

    // A menu item as the user chooses it: one that is missing or disabled ends the test at once.
    void triggerMenu(const char *name) const
    {
        QAction *a = child<QAction>(name);
        if (!a->isEnabled())
            qFatal("menu item %s is disabled", name);
        a->trigger();
    }

    // Sizes the window so that the backdrop, Image1, is exactly `size`.
    void setImageSize(QSize size) const
    {
        TImage *image = child<TImage>("Image1");
        frm->resize(frm->size() + (size - image->size()));
        QTRY_COMPARE_WITH_TIMEOUT(image->size(), size, 2000);
    }

    // Clicks a line of a list as the user does: scrolled into view first, then pressed in its middle.
    static void clickLine(QListWidgetItem *line)
    {
        QListWidget *list = line->listWidget();
        list->scrollToItem(line);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(line).center());
    }
};
