// The main window as it is built: every control where the layout puts it, the menus, the tab order,
// start-up with and without its data folders, and the help, error, web-page and exit commands.
#include "mainwindow/frmmain.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QAction>
#include <QCheckBox>
#include <QFontInfo>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <memory>

// Builds the real main window on a temporary data folder with a desktop that records instead of
// showing, then compares it with the expected layout and start-up state. Tests find controls,
// menus and timers by object name and drive them by mouse clicks, menu triggers or direct handler
// calls. They read results back from widget properties, the form's public fields and the messages
// and URLs the desktop recorded. Each test makes its own window, but the application object is
// shared, so a test that leaves an exception handler on it must clear it before its window goes
// away.
class TestMainWindow : public QObject
{
    Q_OBJECT

    struct Window : WindowFixture
    {
        // The folders argument is a set of AppFolder flags saying which data folders exist.
        // Preparation comes first and build() last, because start-up reads the folders while the
        // window is being built.
        explicit Window(int folders = AppFolder::All, bool withPhrases = true) : WindowFixture(folders)
        {
            // The phrase list is written only if its folder was asked for. With Images and Sounds
            // alone the Messages bit is clear, so nothing is written even when withPhrases keeps
            // its default of true.
            if (withPhrases && (folders & AppFolder::Messages))
                folder.write("messages/first.txt", "Hello\nWorld\n");
            build();
        }
    };

private slots:
    void controlsAreWhereTheLayoutPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("bounds");
        // An empty text means the row makes no claim about caption or hint.
        QTest::addColumn<QString>("text"); // caption, or hint where the control has no caption

        // The control's name serves both as the row's label in the test output and as the object
        // name looked up. Bounds are relative to the parent named in the row, not to the window.
        auto row = [](const char *name, const char *cls, const char *parent, QRect r, const char *text = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                << QString::fromLatin1(parent) << r << QString::fromLatin1(text);
        };
        row("Panel2", "QFrame", "ClientArea", QRect(0, 0, 862, 492));
        // One pixel in from Panel2 on each side: 862 - 2 = 860 wide and 492 - 2 = 490 high. This
        // row's bounds are a record only, as the comparison below leaves Image1 out.
        row("Image1", "TImage", "Panel2", QRect(1, 1, 860, 490));
        row("PnlOptions", "QFrame", "Panel2", QRect(319, 8, 465, 134));
        row("FlbImages", "TFileListBox", "PnlOptions", QRect(15, 73, 154, 49));
        row("FileListBox1", "TFileListBox", "PnlOptions", QRect(15, 13, 154, 49));
        row("Button1", "QPushButton", "PnlOptions", QRect(175, 73, 121, 49), "Hide");
        row("ColorListBox1", "TColorListBox", "PnlOptions", QRect(175, 13, 121, 49));
        row("Button2", "QPushButton", "PnlOptions", QRect(360, 14, 89, 57), "Full Screen");
        row("CheckBox1", "QCheckBox", "PnlOptions", QRect(360, 103, 97, 17), "Blink");
        row("BtnHelp", "QPushButton", "PnlOptions", QRect(360, 77, 89, 25), "?");
        row("TrackBar1", "TTrackBar", "PnlOptions", QRect(297, 13, 25, 99), "Speed");
        row("TrackBar2", "TTrackBar", "PnlOptions", QRect(328, 13, 26, 99), "Max Repetitions");
        row("Panel1", "QFrame", "ClientArea", QRect(8, 8, 305, 134));
        row("ListBox3", "TListBox", "Panel1", QRect(8, 8, 249, 81));
        row("Button12", "QPushButton", "Panel1", QRect(152, 95, 49, 27), "Stop");
        row("Button15", "QPushButton", "Panel1", QRect(8, 97, 65, 25), "Add...");
        row("Button3", "QPushButton", "Panel1", QRect(97, 96, 49, 27), "Play");
        row("UpDown1", "TUpDown", "Panel1", QRect(263, 14, 34, 57), "Volume");
        row("UpDown2", "TUpDown", "Panel1", QRect(207, 95, 65, 27), "Position");
    }

    void controlsAreWhereTheLayoutPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, bounds);
        QFETCH(QString, text);

        Window w;
        auto *control = w.frm->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        // inherits() goes by the meta-object's class name and accepts subclasses, so a row naming
        // QFrame also passes for a class derived from it.
        QVERIFY(control->inherits(className.toLatin1()));
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        if (name != QLatin1String("Image1")) // Image1 fills Panel2, checked below
            QCOMPARE(control->geometry(), bounds);
        if (!text.isEmpty()) {
            // The cast succeeds for push buttons and the check box, whose caption is compared.
            // Sliders and up-downs give null here, and their tool tip is compared instead.
            auto *button = qobject_cast<QAbstractButton *>(control);
            QCOMPARE(button ? button->text() : control->toolTip(), text);
        }
    }

    void listLinesHaveTheLayoutsHeight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("height");
        QTest::newRow("ListBox3") << "ListBox3" << 13;
        QTest::newRow("FileListBox1") << "FileListBox1" << 13;
        QTest::newRow("FlbImages") << "FlbImages" << 13;
        QTest::newRow("ColorListBox1") << "ColorListBox1" << 16;
    }

    // Whatever the font: the track list's lines too, which would otherwise follow it.
    void listLinesHaveTheLayoutsHeight()
    {
        QFETCH(QString, name);
        QFETCH(int, height);
        Window w;
        auto *list = w.child<QListWidget>(name.toLatin1().constData());
        // A 20-point font needs more than 13 or 16 pixels, so a list that took its line height
        // from the font would fail here.
        list->setFont(QFont(list->font().family(), 20));
        // The lists may start with fewer than three lines, and the spacing check needs a third
        // one.
        while (list->count() < 3)
            list->addItem(QStringLiteral("line"));
        QCOMPARE(list->visualItemRect(list->item(0)).height(), height);
        QCOMPARE(list->visualItemRect(list->item(2)).top() - list->visualItemRect(list->item(0)).top(), 2 * height);
    }

    void windowAndFillingControls()
    {
        Window w;
        TFrmMain &frm = *w.frm;
        frm.show();
        // The position and the frame margins used below come from the window system, so they are
        // read only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QCOMPARE(frm.objectName(), QStringLiteral("FrmMain"));
        QCOMPARE(frm.windowTitle(), QStringLiteral("Zenthra"));
        QCOMPARE(frm.centralWidget()->size(), QSize(862, 492));
        // The smallest size is that of the whole window, frame included.
        QCOMPARE(frm.minimumSize().grownBy(frm.windowHandle()->frameMargins()), QSize(500, 500));
        QCOMPARE(frm.pos(), QPoint(229, 150));
        QVERIFY(!frm.windowIcon().isNull());
        QCOMPARE(frm.windowIcon().availableSizes().size(), 6);
        auto *panel2 = w.child<QFrame>("Panel2");
        // The inset of one pixel matches the panel's line width checked below, so the picture
        // leaves the raised edge uncovered.
        QCOMPARE(w.child<QWidget>("Image1")->geometry(), panel2->rect().adjusted(1, 1, -1, -1));
        QCOMPARE(panel2->frameShape(), QFrame::Panel);
        QCOMPARE(panel2->frameShadow(), QFrame::Raised);
        QCOMPARE(panel2->lineWidth(), 1);

        // Panel2 and Image1 follow the window's size.
        frm.resize(1000, 700);
        // The layout may follow the resize only after further events, hence the retrying
        // comparison. The panel is held against the central widget and not against 1000 by 700,
        // because the menu bar takes part of the window's height.
        QTRY_COMPARE(panel2->size(), frm.centralWidget()->size());
        QCOMPARE(w.child<QWidget>("Image1")->size(), panel2->size() - QSize(2, 2));
    }

    // The label has no row in the layout table. Only its left edge and height are pinned here, not
    // its top or width.
    void phraseLabelAsLaidOut()
    {
        Window w;
        auto *label = w.child<TPhraseLabel>("LblMessage");
        QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("Panel2"));
        QCOMPARE(label->x(), 81);
        QCOMPARE(label->height(), 202);
        QCOMPARE(label->fontName(), QStringLiteral("Times New Roman"));
        QVERIFY(label->bold());
        QCOMPARE(label->color(), clBlack);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    // The layout's faces resolve to the metric-compatible ones installed with the program.
    void fontsResolveToMetricCompatibleFaces()
    {
        Window w;
        // QFontInfo reports the face actually matched, while a QFont only repeats the one
        // requested. The label therefore still names Times New Roman in the test above and yet
        // resolves to another family here. The test needs those faces to be available.
        QCOMPARE(QFontInfo(w.child<TPhraseLabel>("LblMessage")->drawFont()).family(), QStringLiteral("Liberation Serif"));
        QCOMPARE(QFontInfo(w.frm->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(w.frm->font().pointSize(), 8);
    }

    void slidersAndUpDowns()
    {
        Window w;
        auto *speed = w.child<QSlider>("TrackBar1");
        QCOMPARE(speed->orientation(), Qt::Vertical);
        QCOMPARE(speed->minimum(), 100);
        QCOMPARE(speed->maximum(), 1000);
        QCOMPARE(speed->singleStep(), 100);
        QCOMPARE(speed->pageStep(), 2);
        QCOMPARE(speed->tickInterval(), 100);
        QCOMPARE(speed->value(), 500);
        auto *reps = w.child<QSlider>("TrackBar2");
        QCOMPARE(reps->minimum(), 5);
        QCOMPARE(reps->maximum(), 35);
        QCOMPARE(reps->singleStep(), 2);
        QCOMPARE(reps->pageStep(), 2);
        QCOMPARE(reps->tickInterval(), 3);
        // This starting value is also the MaxRepetitions that start-up is expected to leave in the
        // form.
        QCOMPARE(reps->value(), 15);
        QVERIFY(speed->invertedAppearance()); // the minimum at the top

        // Both up-downs share range, step and starting position, and differ only in orientation.
        for (const char *name : {"UpDown1", "UpDown2"}) {
            auto *ud = w.child<TUpDown>(name);
            QCOMPARE(ud->min(), 0);
            QCOMPARE(ud->max(), 100);
            QCOMPARE(ud->increment(), 10);
            QCOMPARE(ud->position(), 80);
            // Without focus they stay out of the tab order, which is why neither appears in the
            // list tabOrderAndFirstFocus expects.
            QCOMPARE(ud->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(w.child<TUpDown>("UpDown1")->orientation(), Qt::Vertical);
        QCOMPARE(w.child<TUpDown>("UpDown2")->orientation(), Qt::Horizontal);
        QVERIFY(w.child<QCheckBox>("CheckBox1")->isChecked());
    }

    void timersRunFromCreation()
    {
        RecordingDesktop desktop;
        AppFolder folder;
        // The form is constructed directly, without the fixture's build(), so the timers are seen
        // as the constructor alone leaves them. Desktop and folder are declared first so that they
        // outlive the form that uses them.
        TFrmMain frm(desktop, folder.path());
        auto *phraseTimer = frm.findChild<QTimer *>(QStringLiteral("Timer2"));
        auto *blinkTimer = frm.findChild<QTimer *>(QStringLiteral("TmrBlink"));
        QVERIFY(phraseTimer && blinkTimer);
        QVERIFY(phraseTimer->isActive());
        QCOMPARE(phraseTimer->interval(), 300);
        QVERIFY(blinkTimer->isActive());
        QCOMPARE(blinkTimer->interval(), 1000);
    }

    void menus_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("File") << "File" << QStringList{"Start1", "Stop1", "Option1", "Exit1"};
        QTest::newRow("View") << "View" << QStringList{"HideAll1", "FullScreen1"};
        QTest::newRow("?") << "?" << QStringList{"About1", "Donationtoauthor1"};
    }

    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        Window w;
        auto *bar = w.child<QMenuBar>("MainMenu1");
        QCOMPARE(w.frm->menuBar(), bar);
        QMenu *found = nullptr;
        for (QAction *a : bar->actions())
            if (a->menu() && a->text() == menu)
                found = a->menu();
        QVERIFY(found);
        QStringList names;
        // The actions are listed by object name in menu order. A separator is an action too, so
        // one with no name would show up as an empty entry and fail the comparison.
        for (QAction *a : found->actions())
            names << a->objectName();
        QCOMPARE(names, items);
    }

    void menuItemsSettings()
    {
        Window w;
        auto action = [&](const char *name) { return w.child<QAction>(name); };
        QCOMPARE(action("Start1")->text(), QStringLiteral("Start"));
        QCOMPARE(action("Stop1")->text(), QStringLiteral("Stop"));
        QCOMPARE(action("Exit1")->text(), QStringLiteral("Exit"));
        QCOMPARE(action("Option1")->text(), QStringLiteral("Option"));
        QVERIFY(!action("Option1")->isEnabled());
        QVERIFY(action("HideAll1")->isChecked());
        QCOMPARE(action("HideAll1")->text(), QStringLiteral("Hide All"));
        QCOMPARE(action("About1")->text(), QStringLiteral("About"));
        QCOMPARE(action("Donationtoauthor1")->text(), QStringLiteral("Donation to author"));

        // The shortcut is Ctrl+Shift+F; the menu writes it the other way round.
        QCOMPARE(action("FullScreen1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        // A Qt menu draws what follows the tab in its shortcut column, so the order the user reads
        // comes from this text and not from the key sequence.
        QCOMPARE(action("FullScreen1")->text(), QStringLiteral("Full Screen\tShift+Ctrl+F"));

        // Glyphs: the traffic light on Start and on the picture list's Open Folder, the stop sign on Stop.
        const QImage light = action("Start1")->icon().pixmap(16, 16).toImage();
        const QImage stop = action("Stop1")->icon().pixmap(16, 16).toImage();
        // Two null images compare equal, so missing icons are ruled out before the picture list's
        // glyph is compared with the light.
        QVERIFY(!light.isNull() && !stop.isNull());
        QVERIFY(light != stop);
        QCOMPARE(action("OpenFolder1")->icon().pixmap(16, 16).toImage(), light);
        QVERIFY(action("Exit1")->icon().isNull());
    }

    void popupMenus()
    {
        Window w;
        auto *files = w.child<TFileListBox>("FileListBox1");
        auto *pictures = w.child<TFileListBox>("FlbImages");
        // The pointers are compared, so each list must carry that very menu and not just one with
        // the same entries.
        QCOMPARE(files->popupMenu(), w.child<QMenu>("PmEdit"));
        QCOMPARE(pictures->popupMenu(), w.child<QMenu>("PmImage"));
        const QList<QAction *> edit = w.child<QMenu>("PmEdit")->actions();
        QCOMPARE(edit.size(), 2);
        QCOMPARE(edit[0]->text(), QStringLiteral("Edit"));
        QCOMPARE(edit[1]->text(), QStringLiteral("Open Folder"));
        const QList<QAction *> image = w.child<QMenu>("PmImage")->actions();
        QCOMPARE(image.size(), 1);
        // The phrase list's menu has an entry with the same caption, so the object name is what
        // tells this one apart.
        QCOMPARE(image[0]->objectName(), QStringLiteral("OpenFolder1"));
        QCOMPARE(image[0]->text(), QStringLiteral("Open Folder"));
    }

    void openDialogFilter()
    {
        Window w;
        auto *dialog = w.frm->findChild<TOpenDialog *>(QStringLiteral("OpenDialog2"));
        QVERIFY(dialog);
        // Descriptions and patterns alternate between the bars, with semicolons between the
        // patterns of one kind.
        QCOMPARE(dialog->filter(), QStringLiteral("Streamable files (wav/ogg/mp3)|*.wav;*.mp3;*.ogg|All files|*.*"));
        // The conversion puts each pattern list in brackets with spaces for semicolons and joins
        // the kinds with a double semicolon. It also turns *.* into *, since in Qt *.* would hide
        // files whose name has no dot.
        QCOMPARE(qtFileDialogFilter(dialog->filter()),
                 QStringLiteral("Streamable files (wav/ogg/mp3) (*.wav *.mp3 *.ogg);;All files (*)"));
    }

    void tabOrderAndFirstFocus()
    {
        Window w;
        w.frm->show();
        w.frm->activateWindow();
        // Only an active window has a focus widget, so the check that follows would see null
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(w.frm.get()));
        QCOMPARE(QApplication::focusWidget(), w.child<QWidget>("ListBox3"));

        const QStringList expected{"ListBox3", "Button12", "Button15", "Button3", "FlbImages", "FileListBox1",
                                   "Button1", "ColorListBox1", "Button2", "CheckBox1", "BtnHelp", "TrackBar1",
                                   "TrackBar2"};
        QStringList order;
        QWidget *at = w.child<QWidget>("ListBox3");
        for (int i = 0; i < expected.size(); ++i) {
            order << at->objectName();
            // Takes at least one step, then skips widgets that Tab does not stop at and those
            // hidden within the form. The focus chain is a ring, so the search ends at ListBox3 at
            // the latest, provided that one still qualifies.
            do
                at = at->nextInFocusChain();
            while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(w.frm.get()));
        }
        QCOMPARE(order, expected);
    }

    void startUpWithEverything()
    {
        Window w;
        QCOMPARE(w.desktop.texts(), QStringList());
        QCOMPARE(w.frm->AppFolder, w.folder.path());
        QCOMPARE(w.frm->MaxRepetitions, 15);
        // The size before any tick. A single Timer2Timer call brings it to 11, as the
        // missing-folder test checks.
        QCOMPARE(w.frm->FontSize, 10);
        QCOMPARE(w.frm->TickCount, 0);
        QCOMPARE(w.frm->PhraseIndex, 0);
        QVERIFY(!w.frm->IsFullScreen);
        QCOMPARE(w.frm->MessageList, (QList<QByteArray>{"Hello", "World"}));
        // Loading the list does not yet put a phrase on the label, so it still has its initial
        // caption and not "Hello".
        QCOMPARE(w.child<TPhraseLabel>("LblMessage")->caption(), QStringLiteral("Message"));
        QVERIFY(w.frm->startupSucceeded());
    }

    // A missing or empty data folder is reported once, in plain words naming it, and start-up goes on
    // with everything that does not need it.
    void startUpWithMissingFolders_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("withPhrases");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("phrasesLoaded");
        // In this row the folder itself is absent, while in "empty messages" it exists but holds
        // no list. Both must name the same folder.
        QTest::newRow("no messages") << int(AppFolder::Images | AppFolder::Sounds) << false << "messages" << false;
        // Missing pictures must not keep the phrases from loading.
        QTest::newRow("no images") << int(AppFolder::Messages | AppFolder::Sounds) << true << "images" << true;
        QTest::newRow("empty messages") << int(AppFolder::All) << false << "messages" << false;
    }

    void startUpWithMissingFolders()
    {
        QFETCH(int, folders);
        QFETCH(bool, withPhrases);
        QFETCH(QString, named);
        QFETCH(bool, phrasesLoaded);

        Window w(folders, withPhrases);
        // Exactly one box: the same folder must not be reported twice, and the folders that are
        // present must not be reported at all.
        QCOMPARE(w.desktop.messages.size(), 1);
        const RecordingDesktop::Shown &shown = w.desktop.messages.first();
        QCOMPARE(shown.box, Desktop::Box::Error);
        // folder.path() ends with a slash, so adding the name gives the full path the message has
        // to contain.
        QVERIFY2(shown.text.contains(QString::fromLocal8Bit(w.folder.path() + named.toLatin1())),
                 qPrintable(shown.text));
        // Start-up counts as a success even when the phrase list stays empty.
        QCOMPARE(!w.frm->MessageList.isEmpty(), phrasesLoaded);
        QVERIFY(w.frm->startupSucceeded());

        // The window still runs: the phrase timer ticks with whatever list there is.
        w.frm->Timer2Timer();
        QCOMPARE(w.frm->FontSize, 11);
    }

    void helpShowsTheStandardMessage()
    {
        Window w;
        QTest::mouseClick(w.child<QPushButton>("BtnHelp"), Qt::LeftButton);
        QCOMPARE(w.desktop.messages.size(), 1);
        QCOMPARE(w.desktop.messages[0].box, Desktop::Box::Help);
        QCOMPARE(w.desktop.messages[0].text,
                 QStringLiteral("Click right and left mouse on the phrases to move. Choice the image and the mp3. "
                                "When finished, press full Screen and Hide."));
    }

    // The rows pin the rule that a full stop is added only after a final letter or digit. Other
    // endings, such as a bracket or an exclamation mark, are left alone, and an empty message
    // stays empty instead of becoming a lone full stop.
    void errorBoxClosesMessagesWithAFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        QTest::newRow("digit") << "Code 5" << "Code 5.";
        QTest::newRow("closing bracket") << "Failed (Error code: 5)" << "Failed (Error code: 5)";
        QTest::newRow("full stop already") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Error!" << "Error!";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxClosesMessagesWithAFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Window w;
        w.frm->showException(message);
        QCOMPARE(w.desktop.messages.size(), 1);
        QCOMPARE(w.desktop.messages[0].box, Desktop::Box::Error);
        QCOMPARE(w.desktop.messages[0].text, shown);
    }

    void exceptionEscapingAHandlerIsShownAndTheProgramRunsOn()
    {
        Window w;
        // The cast relies on the test's main having created a TApplication.
        auto *app = static_cast<TApplication *>(QCoreApplication::instance());
        // The handler holds a reference to the local window, so it is cleared below before the
        // window is destroyed.
        app->setExceptionHandler([&w](const QString &m) { w.frm->showException(m); });
        QObject thrower;
        auto *button = new QPushButton(w.frm.get());
        // The exception leaves a slot during event delivery, so it has to be caught by the
        // application and not by the test.
        connect(button, &QPushButton::clicked, &thrower, [] { throw std::runtime_error("Cannot open the file x"); });
        QTest::mouseClick(button, Qt::LeftButton);
        app->setExceptionHandler({});
        // The text ends in a letter, so showException adds the full stop.
        QCOMPARE(w.desktop.texts(), QStringList{QStringLiteral("Cannot open the file x.")});
        w.frm->Timer2Timer(); // still alive
    }

    // The start-up boxes run event loops of their own: a failure while one is up is shown as any other is.
    void failureDuringAStartUpBoxIsShown()
    {
        // Stands in for a box with its own event loop: while the first box is up it runs pending
        // events, one of which throws.
        struct ThrowingDesktop : RecordingDesktop
        {
            void message(QWidget *owner, Box box, const QString &text) override
            {
                // Recording comes first, so the count is 1 during the first box only. The error
                // box for the exception comes back through this method with a count of 2 and
                // queues no further throw.
                RecordingDesktop::message(owner, box, text);
                if (messages.size() == 1) {
                    // Queued, so that the exception is thrown from an event handler inside
                    // processEvents() and not straight out of message().
                    QMetaObject::invokeMethod(qApp, [] { throw std::runtime_error("The disk went away"); },
                                              Qt::QueuedConnection);
                    QCoreApplication::processEvents();
                }
            }
        } desktop;
        AppFolder folder(AppFolder::Sounds); // no phrase lists, no pictures: a box for each
        auto *app = static_cast<TApplication *>(QCoreApplication::instance());
        // The test installs no handler of its own, so the failure is shown only if startZenthra
        // has one in place before the first box.
        const std::unique_ptr<TFrmMain> frm = startZenthra(*app, desktop, folder.path());
        app->setExceptionHandler({});
        QVERIFY(frm);
        QVERIFY2(desktop.texts().contains(QStringLiteral("The disk went away.")), qPrintable(desktop.texts().join('|')));
        // Index 0 is the box that was up when the exception came, so index 1 is the one raised on
        // top of it.
        QCOMPARE(desktop.messages.at(1).box, Desktop::Box::Error);
    }

    void webPagesOpenThroughTheDesktop()
    {
        Window w;
        w.triggerMenu("About1");
        w.triggerMenu("Donationtoauthor1");
        QCOMPARE(w.desktop.openedUrls.size(), 2);
        // URLs are recorded in the order they were opened, so About comes first and the donation
        // page second.
        const QUrl site = w.desktop.openedUrls[0];
        const QUrl donation = w.desktop.openedUrls[1];
        QCOMPARE(site.scheme(), QStringLiteral("https"));
        QVERIFY(!site.host().isEmpty());
        QCOMPARE(donation.scheme(), QStringLiteral("https"));
        QCOMPARE(donation.host(), site.host());
        QCOMPARE(donation.path(), QStringLiteral("/sections/donazioni"));
    }

    void exitEndsTheEventLoop()
    {
        Window w;
        // A request to exit made before exec() would be lost, so the menu is triggered by a zero
        // timer once the loop runs.
        QTimer::singleShot(0, w.frm.get(), [&] { w.triggerMenu("Exit1"); });
        QTimer guard; // ends the loop with 1 if Exit did not
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // Exit gives 0 and the five-second guard gives 1, so a dead menu item fails the test
        // instead of hanging it.
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

// The moc output is included after this because the class with Q_OBJECT is defined in this source
// file and must be complete at that point.
ZENTHRA_WINDOW_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
