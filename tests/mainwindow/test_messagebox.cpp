// The real desktop: message boxes shown and closed as a user would (title, icon, text and the keys that close
// them), the open-file dialog, and the opener.
#include "mainwindow/desktop.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class TestMessageBox : public QObject
{
    Q_OBJECT

    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        bool closed = false;
    };

    // Shows the box through the real desktop; while it is up, reads it and presses key on it.
    static Seen showAndPress(Desktop::Box box, const QString &text, Qt::Key key, QWidget *owner = nullptr)
    {
        Seen seen;
        QTimer::singleShot(0, [&] {
            auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!mb)
                return;
            seen.title = mb->windowTitle();
            seen.text = mb->text();
            seen.icon = mb->icon();
            seen.buttons = int(mb->buttons().size());
            QTest::keyClick(mb, key);
        });
        QtDesktop desktop;
        desktop.message(owner, box, text);
        seen.closed = QApplication::activeModalWidget() == nullptr;
        return seen;
    }

private slots:
    void boxes_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("help, Escape") << int(Desktop::Box::Help) << int(Qt::Key_Escape) << "Zenthra" << int(QMessageBox::NoIcon);
        QTest::newRow("help, Enter") << int(Desktop::Box::Help) << int(Qt::Key_Return) << "Zenthra" << int(QMessageBox::NoIcon);
        QTest::newRow("error") << int(Desktop::Box::Error) << int(Qt::Key_Return) << "Zenthra" << int(QMessageBox::Critical);
        QTest::newRow("audio error") << int(Desktop::Box::AudioError) << int(Qt::Key_Escape) << "Error" << int(QMessageBox::NoIcon);
        QTest::newRow("version") << int(Desktop::Box::Version) << int(Qt::Key_Return) << "Error" << int(QMessageBox::Critical);
    }

    void boxes()
    {
        QFETCH(int, box);
        QFETCH(int, key);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QWidget owner;
        owner.show();
        const Seen seen = showAndPress(Desktop::Box(box), QStringLiteral("Line one\r\nLine two"), Qt::Key(key), &owner);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, QStringLiteral("Line one\r\nLine two"));
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons, 1);
        QVERIFY(seen.closed);
    }

    // The help box breaks its text into lines no wider than half the screen, and no narrower than the text
    // needs: a short text stays on one line, a long one fills lines of nearly half the screen.
    void helpBreaksAtHalfTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("the help") << QStringLiteral("Click right and left mouse on the phrases to move. Choice the image "
                                                    "and the mp3. When finished, press full Screen and Hide.")
                                  << false;
        QTest::newRow("long") << QStringLiteral("Phrase after phrase over the picture. ").repeated(30) << true;
    }

    void helpBreaksAtHalfTheScreen()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
        QCOMPARE(half, 960);
        int labelWidth = 0, labelHeight = 0, lineHeight = 0, widest = 0;
        QTimer::singleShot(0, [&] {
            auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            auto *label = mb ? mb->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")) : nullptr;
            if (label) {
                labelWidth = label->contentsRect().width();
                labelHeight = label->contentsRect().height();
                lineHeight = label->fontMetrics().lineSpacing();
                widest = label->fontMetrics().boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::TextWordWrap, text).width();
            }
            QTest::keyClick(mb, Qt::Key_Escape);
        });
        QtDesktop().message(nullptr, Desktop::Box::Help, text);
        QVERIFY(labelWidth > 0);
        QVERIFY2(labelWidth <= half, qPrintable(QString::number(labelWidth)));
        if (wraps) {
            QVERIFY2(widest > half - 100, qPrintable(QStringLiteral("lines %1 wide").arg(widest)));
        } else {
            QVERIFY2(labelHeight < 2 * lineHeight, qPrintable(QStringLiteral("%1 high, lines of %2").arg(labelHeight).arg(lineHeight)));
        }
    }

    // The open-file dialog keeps nothing between runs: it leaves no settings file in the user's configuration
    // folder, and it does not start where another program's dialog settings say it was last.
    void openDialogKeepsNoSettings()
    {
        QTemporaryDir config;
        QTemporaryDir elsewhere;
        QTemporaryDir chosenFolder;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // Without the program's care, Qt's own dialog settings would be read and written in that folder.
        const QString settingsFile = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        QVERIFY2(settingsFile.startsWith(config.path() + QLatin1Char('/')), qPrintable(settingsFile));

        const auto configFiles = [&] {
            return QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // Chooses a file in the real dialog, noting the folder it opened in.
        const auto choose = [&](const QString &name, QString *openedIn) {
            QTimer poll;
            int polls = 0;
            poll.callOnTimeout([&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                auto *nameEdit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!nameEdit || !dialog->isVisible()) {
                    if (++polls == 500 && QApplication::activeModalWidget()) // ten seconds: give up, cancelled
                        QApplication::activeModalWidget()->close();
                    return;
                }
                poll.stop();
                *openedIn = dialog->directory().absolutePath();
                nameEdit->setText(chosenFolder.filePath(name)); // typed into the name box
                QMetaObject::invokeMethod(dialog, "accept");
            });
            poll.start(20);
            return QtDesktop().chooseFile(nullptr, QStringLiteral("All files (*)"));
        };

        QString openedIn;
        QCOMPARE(choose(QStringLiteral("first.mp3"), &openedIn), QFile::encodeName(chosenFolder.filePath("first.mp3")));
        QCOMPARE(configFiles(), QStringList());

        // Another program's dialog left its settings: they are not read, and not changed.
        QSettings other(settingsFile, QSettings::IniFormat);
        other.setValue("FileDialog/lastVisited", QUrl::fromLocalFile(elsewhere.path()).toString());
        other.setValue("FileDialog/history", QStringList{QUrl::fromLocalFile(elsewhere.path()).toString()});
        other.sync();
        QFile written(settingsFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray before = written.readAll();
        written.close();
        QVERIFY(before.contains("lastVisited"));

        QCOMPARE(choose(QStringLiteral("second.mp3"), &openedIn), QFile::encodeName(chosenFolder.filePath("second.mp3")));
        QVERIFY2(openedIn != QDir(elsewhere.path()).absolutePath(), qPrintable(openedIn));
        QCOMPARE(configFiles(), QStringList{QFileInfo(settingsFile).fileName()});
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), before);
    }

    // The desktop's opener gets the path's exact bytes as its one argument: no shell sees it.
    void openerGetsTheExactPath_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("spaces and quotes") << QByteArray("a b 'c' \"d\".txt");
        QTest::newRow("shell characters") << QByteArray("$(touch pwned);`x`|y&z.txt");
        QTest::newRow("leading dash") << QByteArray("-n");
        QTest::newRow("newline") << QByteArray("two\nlines");
        QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9.txt");
        QTest::newRow("not valid text") << QByteArray("caf\xe9.txt");
    }

    void openerGetsTheExactPath()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir bin;
        const QString out = bin.filePath(QStringLiteral("argument"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" + out.toLocal8Bit() + "'\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

        const QByteArray path = QFile::encodeName(bin.path()) + '/' + name;
        QtDesktop().openPath(nullptr, path);
        qputenv("PATH", oldPath);

        QTRY_VERIFY(QFile::exists(out));
        QFile got(out);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), path);
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
