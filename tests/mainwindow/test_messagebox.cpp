// The real message boxes, shown and closed as a user would: title, icon, text and the keys that close them.
#include "mainwindow/desktop.h"
#include "support/testmain.h"

#include <QLabel>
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

    void fileUrlKeepsEveryByte_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("spaces and quotes") << QByteArray("/tmp/a b/it's \"x\".txt");
        QTest::newRow("shell characters") << QByteArray("/tmp/$(rm -rf x);`y`|z&.txt");
        QTest::newRow("leading dash") << QByteArray("/tmp/-n");
        QTest::newRow("hash and percent") << QByteArray("/tmp/50%#1?.txt");
        QTest::newRow("non-ASCII") << QByteArray("/tmp/caf\xc3\xa9.txt");
        QTest::newRow("not valid text") << QByteArray("/tmp/caf\xe9.txt");
        QTest::newRow("folder") << QByteArray("/tmp/messages/");
    }

    void fileUrlKeepsEveryByte()
    {
        QFETCH(QByteArray, path);
        const QUrl url = fileUrl(path);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("file"));
        QVERIFY(url.host().isEmpty());
        QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), path);
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
