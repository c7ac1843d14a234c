// The phrase label: mnemonics, wrapping and centring, sizes in points or pixels, transparency, presses, repaints.
#include "controls/phraselabel.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Tests the label mainly by its pixels. OnPaper shows a label on a white parent, image() grabs the
// label's box with the parent's background in it, and inkBox() shrinks that picture to the
// rectangle that was drawn on, which the tests then measure or compare. Other tests read the
// stripped caption or the resolved font directly, send presses through the window, or record paint
// events. The declaration below lets a button held in a signal spy's QVariant be read back as
// Qt::MouseButton.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// The alpha byte is set because pixel() on a Format_RGB32 image gives opaque values; without it no
// pixel would equal the background.
constexpr QRgb paper = 0xFFFFFFFF;

// A parent of plain white with the label on it, shown.
struct OnPaper
{
    // Held by value: when the struct goes, the parent deletes the label, so nobody else may.
    QWidget parent;
    TPhraseLabel *label;
    // The parent is 20 pixels larger each way and the label starts at 10,10, which leaves a margin
    // of 10 all round: the default size gives a parent of 220 x 80.
    explicit OnPaper(const QString &caption, QSize size = {200, 60})
    {
        parent.resize(size.width() + 20, size.height() + 20);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::white);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        label = new TPhraseLabel(&parent);
        label->setGeometry(10, 10, size.width(), size.height());
        label->setCaption(caption);
        parent.show();
        // A warning only, since a failing QVERIFY would leave this constructor and not the test
        // that is building the object.
        if (!QTest::qWaitForWindowExposed(&parent))
            qWarning("not exposed");
    }
    // The label's box as it looks on the screen, over its parent.
    QImage image()
    {
        // Grabbing the parent, not the label, brings in the background under it. Coordinates in
        // the result are the label's own, with 0,0 at its top left.
        return parent.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The smallest rectangle holding every pixel that is not the background.
QRect inkBox(const QImage &img, QRgb background = paper)
{
    // Starts as a null rectangle, which the first ink pixel replaces whole. Ink at 3,5 and 7,9
    // gives left 3, top 5, and width and height 5. With no ink it stays null: isValid() is false
    // and the width is 0.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data only fills a table,
// and its partner runs once for each row. The class has no fields, so nothing carries over from
// one test to the next.
class TestPhraseLabel : public QObject
{
    Q_OBJECT
private slots:
    void mnemonicsAreTakenOut_data();
    void mnemonicsAreTakenOut();
    void underlineGoesUnderTheMarkedLetterOnly_data();
    void underlineGoesUnderTheMarkedLetterOnly();
    void doubledAmpersandDrawsOne();
    void sizeBelowZeroIsPixelsZeroIsDefault_data();
    void sizeBelowZeroIsPixelsZeroIsDefault();
    void negativeSizeDrawsThatManyPixelsHigh();
    void wrapsBetweenWordsCentredFromTop();
    void tabsAreExpanded();
    void parentShowsThroughAroundTheText();
    void drawsInItsColourResolved();
    void reportsEveryPressWithItsButton();
    void takesNoFocus();
    void repaintsOwnBoxOnlyWhenSomethingChanged_data();
    void repaintsOwnBoxOnlyWhenSomethingChanged();
};

// The underlined positions count in the stripped text, not in the caption: in "&a &b" the b stands
// at 4, but at 2 once both marks are gone.
void TestPhraseLabel::mnemonicsAreTakenOut_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("underlined");
    QTest::newRow("none") << "Plain" << "Plain" << QList<int>{};
    QTest::newRow("first") << "&AB" << "AB" << QList<int>{0};
    QTest::newRow("middle") << "W&XYZ" << "WXYZ" << QList<int>{1};
    QTest::newRow("doubled draws one") << "A&&B" << "A&B" << QList<int>{};
    // Pairs are taken from the left: the first two marks become one drawn "&" at 0, and the third
    // marks the B, now at 1.
    QTest::newRow("doubled then single") << "&&&B" << "&B" << QList<int>{1};
    QTest::newRow("two marks") << "&a &b" << "a b" << QList<int>{0, 2};
    QTest::newRow("lone mark at the end") << "AB&" << "AB" << QList<int>{};
    QTest::newRow("marked space") << "A& B" << "A B" << QList<int>{1};
    QTest::newRow("empty") << "" << "" << QList<int>{};
}

void TestPhraseLabel::mnemonicsAreTakenOut()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QList<int>, underlined);
    const MnemonicText m = stripMnemonics(caption);
    QCOMPARE(m.text, text);
    QCOMPARE(m.underlined, underlined);
}

// The plain column is the caption without its mark. It is drawn as the reference picture, and the
// underlined index counts in it.
void TestPhraseLabel::underlineGoesUnderTheMarkedLetterOnly_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("underlined");
    QTest::newRow("first") << "&AB" << "AB" << 0;
    QTest::newRow("middle") << "W&XYZ" << "WXYZ" << 1;
    QTest::newRow("last") << "AB&C" << "ABC" << 2;
}

// Draws the caption with and without its mark at the same size and compares the two pictures pixel
// by pixel, so whatever differs has to be the underline.
void TestPhraseLabel::underlineGoesUnderTheMarkedLetterOnly()
{
    QFETCH(QString, caption);
    QFETCH(QString, plain);
    QFETCH(int, underlined);

    OnPaper marked(caption);
    marked.label->setFontSize(20);
    OnPaper unmarked(plain);
    unmarked.label->setFontSize(20);
    const QImage got = marked.image();
    const QImage want = unmarked.image();

    // The "&" is not drawn, so the letters stand where they stand without it; only the underline is added,
    // below the letters, under the one marked letter.
    const QRect letters = inkBox(want);
    // Measured for the parent as the paint device, so that a size in points is turned into pixels
    // at the resolution the label is drawn with.
    const QFontMetrics fm(marked.label->drawFont(), &marked.parent);
    // Repeats the label's centring: a text 40 wide in a box of 200 starts at 80.
    const int start = (want.width() - fm.horizontalAdvance(plain)) / 2;
    // The advance up to the marked letter and the advance including it bound its column. For
    // "WXYZ" with index 1 these are the widths of "W" and "WX". Two pixels on each side allow for
    // rounding.
    const int from = start + fm.horizontalAdvance(plain.left(underlined)) - 2;
    const int to = start + fm.horizontalAdvance(plain.left(underlined + 1)) + 2;
    int differing = 0;
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            if (got.pixel(x, y) == want.pixel(x, y))
                continue;
            ++differing;
            QVERIFY2(y > letters.bottom() - 2 && x >= from && x <= to,
                     qPrintable(QStringLiteral("stray pixel at %1,%2").arg(x).arg(y)));
        }
    }
    // Without this, a label that drew no underline at all would pass, since the loop would find
    // nothing to complain about.
    QVERIFY(differing > 0);
}

void TestPhraseLabel::doubledAmpersandDrawsOne()
{
    OnPaper doubled(QStringLiteral("A&&B"));
    doubled.label->setFontSize(20);
    const QRect got = inkBox(doubled.image());

    // The same text with its one "&" drawn as it stands, by Qt's plain text drawing.
    QImage want(got.isValid() ? doubled.label->size() : QSize(1, 1), QImage::Format_RGB32);
    // A new QImage has undefined contents, so it has to be filled before drawing or stray values
    // would count as ink.
    want.fill(paper);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&want);
        p.setFont(doubled.label->drawFont());
        p.setPen(Qt::black);
        // Without the flag Qt::TextShowMnemonic, drawText() treats "&" as an ordinary character.
        p.drawText(want.rect(), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("A&B"));
    }
    const QRect expected = inkBox(want);
    QVERIFY2(qAbs(got.width() - expected.width()) <= 1 && qAbs(got.height() - expected.height()) <= 1
                 && qAbs(got.left() - expected.left()) <= 1 && qAbs(got.top() - expected.top()) <= 1,
             qPrintable(QStringLiteral("drawn %1,%2 %3x%4, expected %5,%6 %7x%8")
                            .arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())
                            .arg(expected.left()).arg(expected.top()).arg(expected.width()).arg(expected.height())));
}

// A QFont holds its size in one unit and reports -1 for the other, so each row has -1 in one of
// the two size columns.
void TestPhraseLabel::sizeBelowZeroIsPixelsZeroIsDefault_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("pixels");
    QTest::newRow("points") << 28 << 28 << -1;
    QTest::newRow("one point") << 1 << 1 << -1;
    QTest::newRow("minus thirteen is 13 px") << -13 << -1 << 13;
    QTest::newRow("minus two is 2 px") << -2 << -1 << 2;
    QTest::newRow("zero is the widget's own size") << 0 << 8 << -1;
}

void TestPhraseLabel::sizeBelowZeroIsPixelsZeroIsDefault()
{
    QFETCH(int, size);
    QFETCH(int, points);
    QFETCH(int, pixels);
    TPhraseLabel label;
    QFont own = label.font();
    // Gives the zero row a known answer, 8 points, whatever font the platform starts with.
    own.setPointSize(8);
    label.setFont(own);
    label.setFontSize(size);
    // The getter returns the number as it was set, sign included; only drawFont() turns -13 into
    // 13 pixels.
    QCOMPARE(label.fontSize(), size);
    const QFont f = label.drawFont();
    QCOMPARE(f.pointSize(), points);
    QCOMPARE(f.pixelSize(), pixels);
    // The test sets neither the label's fontName nor its boldness, so these are the defaults.
    QCOMPARE(f.family(), QStringLiteral("Times New Roman"));
    QVERIFY(f.bold());
}

void TestPhraseLabel::negativeSizeDrawsThatManyPixelsHigh()
{
    // Builds a new label for each size and measures an "H", which has no part below the baseline,
    // so the height of the ink follows the font size alone.
    auto inkHeight = [](int size) {
        OnPaper shown(QStringLiteral("H"), {200, 100});
        shown.label->setFontSize(size);
        return inkBox(shown.image()).height();
    };
    const int px20 = inkHeight(-20);
    const int px40 = inkHeight(-40);
    QVERIFY(px20 > 0);
    // Glyph heights are rounded to whole pixels, so doubling is checked within 2: a height of 13
    // at 20 pixels allows 24 to 28 at 40.
    QVERIFY2(px40 >= 2 * px20 - 2 && px40 <= 2 * px20 + 2, qPrintable(QStringLiteral("%1 %2").arg(px20).arg(px40)));
    // Forty pixels are less than forty points.
    QVERIFY(inkHeight(40) > px40 + 5);
    // Zero draws at the widget's own size, not at nothing.
    QCOMPARE(inkHeight(0), inkHeight(QFontInfo(QWidget().font()).pointSize()));
}

void TestPhraseLabel::wrapsBetweenWordsCentredFromTop()
{
    OnPaper one(QStringLiteral("Hi"), {200, 100});
    // Column 199 is the last of the 200. Ink from 90 to 108 leaves 90 free columns on the left and
    // 91 on the right, which is within the tolerance of 2.
    const QRect single = inkBox(one.image());
    // Centred: as much room on the left as on the right; from the top: the letters start near it.
    QVERIFY(qAbs(single.left() - (199 - single.right())) <= 2);
    QVERIFY(single.top() < single.height());

    OnPaper many(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), {120, 40});
    const QRect box = inkBox(many.image());
    // More lines than the box holds: the text is cut at the box's bottom, no word is cut at the sides.
    QVERIFY(box.height() > 2 * single.height());
    // Row 39 is the last of the 40, so ink there shows that the lines run on until the box cuts
    // them.
    QCOMPARE(box.bottom(), 39);
    QVERIFY(box.left() > 0 && box.right() < 119);
}

void TestPhraseLabel::tabsAreExpanded()
{
    OnPaper spaced(QStringLiteral("a b"));
    OnPaper tabbed(QStringLiteral("a\tb"));
    // A tab drawn as a single space would give about equal widths; the 10 extra pixels show that
    // it was expanded.
    QVERIFY(inkBox(tabbed.image()).width() > inkBox(spaced.image()).width() + 10);
}

void TestPhraseLabel::parentShowsThroughAroundTheText()
{
    // Builds its own parent instead of using OnPaper, because red shows whether the label fills
    // its box with some colour of its own, where white on white would not.
    QWidget parent;
    parent.resize(240, 120);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::red);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    auto *label = new TPhraseLabel(&parent);
    label->setGeometry(20, 20, 200, 80);
    label->setCaption(QStringLiteral("Message"));
    // The colour value has red in its low byte and blue in its high one, the reverse of QRgb, so
    // this is what must come out as qRgb(0, 0, 255).
    label->setColor(0xFF0000); // blue
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    const QImage img = parent.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb red = qRgb(255, 0, 0);
    // Two opposite corners and a point at the left edge, halfway down, all clear of the centred
    // text.
    QCOMPARE(img.pixel(0, 0), red);
    QCOMPARE(img.pixel(199, 79), red);
    QCOMPARE(img.pixel(2, 40), red);
    // And the text is there, in blue, with red between the letters.
    const QRect ink = inkBox(img, red);
    QVERIFY(ink.isValid());
    // One pixel of pure blue is enough, since the edges of letters may blend with the red. The
    // flag stands in both loop conditions because a break would leave only the inner loop.
    bool blue = false;
    for (int y = ink.top(); y <= ink.bottom() && !blue; ++y)
        for (int x = ink.left(); x <= ink.right() && !blue; ++x)
            blue = img.pixel(x, y) == qRgb(0, 0, 255);
    QVERIFY(blue);
}

void TestPhraseLabel::drawsInItsColourResolved()
{
    OnPaper shown(QStringLiteral("WWW"), {200, 60});
    // Large, wide letters have strokes thick enough to hold pixels of the full colour, and only
    // those are counted.
    shown.label->setFontSize(30);
    shown.label->setColor(0x00FF00); // green: the middle byte
    QApplication::processEvents();
    const QImage img = shown.image();
    int green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            green += img.pixel(x, y) == qRgb(0, 255, 0);
    QVERIFY(green > 20);
}

void TestPhraseLabel::reportsEveryPressWithItsButton()
{
    OnPaper shown(QStringLiteral("Message"));
    QSignalSpy pressed(shown.label, &TPhraseLabel::mouseDown);
    QWindow *window = shown.parent.windowHandle();
    // The centre in the parent's coordinates, which are also the window's, as the parent is the
    // top-level widget.
    const QPoint at = shown.label->geometry().center();

    // Through the window, as the platform delivers presses: the second press of a double click comes as a
    // double-click event and must still count.
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseClick(window, Qt::RightButton, Qt::ShiftModifier, at);
    QTest::mouseClick(window, Qt::MiddleButton, {}, at);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);

    QList<Qt::MouseButton> buttons;
    for (const QList<QVariant> &args : pressed)
        buttons << args.at(0).value<Qt::MouseButton>();
    // Three single clicks and then the two presses of the double click make five reports.
    QCOMPARE(buttons, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::LeftButton,
                                              Qt::LeftButton}));
    // The signal carries the button, the modifiers and the position, in that order; the second
    // press was the one with Shift.
    QCOMPARE(pressed.at(1).at(1).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    // The position is reported in the label's coordinates: the centre is 109,39 in the parent and
    // 99,29 in the label, which sits at 10,10.
    QCOMPARE(pressed.at(0).at(2).toPoint(), shown.label->mapFrom(&shown.parent, at));
}

void TestPhraseLabel::takesNoFocus()
{
    OnPaper shown(QStringLiteral("Message"));
    auto *button = new QPushButton(QStringLiteral("b"), &shown.parent);
    // A child added to a parent already on the screen stays hidden until it is shown, and a hidden
    // widget does not get the focus.
    button->show();
    button->setFocus();
    QCOMPARE(shown.label->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(shown.parent.windowHandle(), Qt::LeftButton, {}, shown.label->geometry().center());
    QVERIFY(button->hasFocus());
}

// The "same" rows repeat what the label holds when the change is made: the caption and size 10
// from the test's set-up, and colour 0 and bold as defaults. Change the set-up and these rows must
// follow.
void TestPhraseLabel::repaintsOwnBoxOnlyWhenSomethingChanged_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("repaints");
    QTest::newRow("same caption") << QByteArray("caption") << QVariant("Message") << false;
    QTest::newRow("new caption") << QByteArray("caption") << QVariant("Next") << true;
    QTest::newRow("same size") << QByteArray("fontSize") << QVariant(10) << false;
    QTest::newRow("new size") << QByteArray("fontSize") << QVariant(11) << true;
    QTest::newRow("same colour") << QByteArray("color") << QVariant(0u) << false;
    QTest::newRow("new colour") << QByteArray("color") << QVariant(0xFFFFFFu) << true;
    QTest::newRow("same boldness") << QByteArray("bold") << QVariant(true) << false;
    QTest::newRow("not bold") << QByteArray("bold") << QVariant(false) << true;
    QTest::newRow("new font") << QByteArray("fontName") << QVariant("MS Sans Serif") << true;
}

namespace {
// Notes which widget was painted and where. It returns false for every event, so the widgets still
// receive them and paint as usual.
class PaintRecorder : public QObject
{
public:
    QList<QPair<QObject *, QRegion>> paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back({watched, static_cast<QPaintEvent *>(event)->region()});
        return false;
    }
};
} // namespace

void TestPhraseLabel::repaintsOwnBoxOnlyWhenSomethingChanged()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, repaints);

    OnPaper shown(QStringLiteral("Message"), {100, 50});
    shown.label->setFontSize(10);
    // Lets the paints caused by showing the label and setting its size run first; recorded later,
    // they would fail the rows that expect none.
    QApplication::processEvents();
    PaintRecorder recorder;
    shown.parent.installEventFilter(&recorder);
    shown.label->installEventFilter(&recorder);

    if (property == "color")
        shown.label->setColor(value.toUInt());
    else
        QVERIFY(shown.label->setProperty(property.constData(), value));
    // A widget's update() only schedules a paint, so nothing is recorded until events are
    // processed. The second pass picks up what the first may have posted.
    QApplication::processEvents();
    QApplication::processEvents();

    bool labelPainted = false;
    for (const auto &[who, region] : recorder.paints) {
        if (who == shown.label) {
            labelPainted = true;
        } else {
            // What lies beneath is painted again only under the label's box.
            QVERIFY2(shown.label->geometry().contains(region.boundingRect()), "parent repainted outside the label");
        }
    }
    // Whether the label was painted decides, not how often, so several paints count as one.
    QCOMPARE(labelPainted, repaints);
}

QTEST_MAIN(TestPhraseLabel)
#include "test_phraselabel.moc"
