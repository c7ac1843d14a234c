// The main window: its construction and start-up sequence, the event table, help, web pages and exit.
#include "mainwindow/frmmain.h"

#include "backdrop/picture.h"
#include "mainwindow/programfolder.h"
#include "platform/filenames.h"
#include "resources/resources.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QWindow>
#include <exception>

#ifndef ZENTHRA_WEBSITE_URL
#define ZENTHRA_WEBSITE_URL "https://zenthra.example.org"
#endif

namespace {

const char helpText[] = "Click right and left mouse on the phrases to move. Choice the image and the mp3. "
                        "When finished, press full Screen and Hide.";

QByteArray executableFolder()
{
    QByteArray folder = zenthra::fileNameBytes(QCoreApplication::applicationDirPath());
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

// The picture stored with the layout, read through the same JPEG path as the user's pictures.
std::shared_ptr<Picture> builtInBackdrop()
{
    QFile file(QString::fromLatin1(BackdropResource));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return loadJpegPicture(file.readAll());
}

QString messageOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

TFrmMain::TFrmMain(Desktop &desktop, const QByteArray &appFolder, QWidget *parent)
    : QMainWindow(parent), m_desktop(desktop)
{
    setupUi(this);

    // The client area is 862 x 492 below the menu bar.
    resize(862, 492 + MainMenu1->heightForWidth(862));
    move(229, 150); // where it was designed, not centred
    // A window without an icon of its own shows the application's, which the program's set-up has already
    // loaded: reading the six icon pictures a second time would only delay the first paint.
    if (QGuiApplication::windowIcon().isNull())
        setWindowIcon(zenthraWindowIcon());

    // Panel2 fills the client area and Image1 fills Panel2 inside its bevel; the other controls keep the
    // places the layout gave them and lie on top.
    auto *clientLayout = new QGridLayout(ClientArea);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(Panel2);
    auto *panelLayout = new QGridLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Image1);
    Panel1->raise();
    Image1->setPicture(builtInBackdrop());

    Start1->setIcon(ImageList1->icon(0));
    Stop1->setIcon(ImageList1->icon(1));
    OpenFolder1->setIcon(ImageList1->icon(0));
    FileListBox1->setPopupMenu(PmEdit);
    FlbImages->setPopupMenu(PmImage);

    connectEvents();
    if (appFolder.isEmpty()) {
        const ProgramFolder settled = settleProgramFolder(executableFolder());
        AppFolder = settled.folder;
        m_folderProblem = settled.problem;
    } else {
        AppFolder = appFolder;
    }
    ColorListBox1->setEntries(colorListEntries()); // the 50 colours, "clBlack" chosen
    FormCreate();
    ListBox3->setFocus(); // first in tab order: it has the focus when the window is first activated
    watchFrame();
}

TFrmMain::~TFrmMain() = default;

// One line per binding, in the order of the program's event table.
void TFrmMain::connectEvents()
{
    connect(BtnHelp, &QPushButton::clicked, this, &TFrmMain::BtnHelpClick);
    connect(About1, &QAction::triggered, this, &TFrmMain::About1Click);
    connect(Donationtoauthor1, &QAction::triggered, this, &TFrmMain::Donationtoauthor1Click);
    connect(Exit1, &QAction::triggered, this, &TFrmMain::Exit1Click);

    // FormKeyUp and FormResize come from keyReleaseEvent and resizeEvent below.
    connect(FullScreen1, &QAction::triggered, this, &TFrmMain::FullScreen1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmMain::Button2Click);
    connect(HideAll1, &QAction::triggered, this, &TFrmMain::HideAll1Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);

    connect(FileListBox1, &TFileListBox::click, this, &TFrmMain::FileListBox1Click);
    connect(FileListBox1, &TFileListBox::dblClick, this, &TFrmMain::FileListBox1DblClick);
    connect(Edit1, &QAction::triggered, this, &TFrmMain::Edit1Click);
    connect(OpenFolder2, &QAction::triggered, this, &TFrmMain::OpenFolder2Click);

    connect(Timer2, &QTimer::timeout, this, &TFrmMain::Timer2Timer);
    connect(LblMessage, &TPhraseLabel::mouseDown, this,
            [this](Qt::MouseButton button) { LblMessageMouseDown(button); });
    // A slider's change comes for every notification, during a drag too, not only when its position moves.
    connect(TrackBar1, &TTrackBar::change, this, &TFrmMain::TrackBar1Change);
    connect(TrackBar2, &TTrackBar::change, this, &TFrmMain::TrackBar2Change);
    connect(Start1, &QAction::triggered, this, &TFrmMain::Start1Click);
    connect(Stop1, &QAction::triggered, this, &TFrmMain::Stop1Click);

    connect(TmrBlink, &QTimer::timeout, this, &TFrmMain::TmrBlinkTimer);
    // The box's state may change by mouse, by the space key or from code: each is a click.
    connect(CheckBox1, &QCheckBox::toggled, this, &TFrmMain::CheckBox1Click);
    connect(ColorListBox1, &TColorListBox::click, this, &TFrmMain::ColorListBox1Click);

    connect(FlbImages, &TFileListBox::click, this, &TFrmMain::FlbImagesClick);
    connect(FlbImages, &TFileListBox::dblClick, this, &TFrmMain::FlbImagesDblClick);
    connect(OpenFolder1, &QAction::triggered, this, &TFrmMain::OpenFolder1Click);

    connect(Button15, &QPushButton::clicked, this, &TFrmMain::Button15Click);
    connect(Button3, &QPushButton::clicked, this, &TFrmMain::Button3Click);
    connect(Button12, &QPushButton::clicked, this, &TFrmMain::Button12Click);
    connect(UpDown1, &TUpDown::click, this, &TFrmMain::UpDown1Click);
    connect(UpDown2, &TUpDown::click, this, &TFrmMain::UpDown2Click);
}

// Start-up. A step that fails shows its message and start-up goes on, skipping only what needs the
// failed step: a missing picture folder must not cost the user the phrases and the music.
void TFrmMain::FormCreate()
{
    IsFullScreen = false;
    TickCount = 0;
    PhraseIndex = 0;
    MaxRepetitions = TrackBar2->value();
    FontSize = 10;
    // AppFolder is set by the constructor: the executable's folder, the user's own folder when the program
    // is installed where the user cannot write, or the one a test gives.
    if (!m_folderProblem.isEmpty())
        showException(m_folderProblem);

    bool messagesListed = true;
    try {
        FileListBox1->setDirectory(AppFolder + "messages");
    } catch (const std::exception &e) {
        messagesListed = false;
        showException(messageOf(e));
    }
    try {
        FlbImages->setDirectory(AppFolder + "images");
    } catch (const std::exception &e) {
        showException(messageOf(e));
    }

    MessageList.clear();
    StreamCount = 0;

    AudioStartup();
    if (!m_startupSucceeded)
        return; // the wrong audio library: the program ends without its window

    if (messagesListed) {
        try {
            LoadFirstMessageList();
        } catch (const std::exception &e) {
            showException(messageOf(e));
        }
    }
    try {
        AggiungiBrano();
    } catch (const std::exception &e) {
        showException(messageOf(e));
    }
}

void TFrmMain::showException(const QString &message)
{
    m_desktop.showFailure(message);
}

void TFrmMain::BtnHelpClick()
{
    m_desktop.message(this, Desktop::Box::Help, QString::fromLatin1(helpText));
}

void TFrmMain::About1Click()
{
    m_desktop.openUrl(this, QUrl(QStringLiteral(ZENTHRA_WEBSITE_URL)));
}

void TFrmMain::Donationtoauthor1Click()
{
    m_desktop.openUrl(this, QUrl(QStringLiteral(ZENTHRA_WEBSITE_URL "/sections/donazioni")));
}

void TFrmMain::Exit1Click()
{
    QCoreApplication::quit();
}

void TFrmMain::openInDesktop(const QByteArray &path)
{
    m_desktop.openPath(this, path);
}

void TFrmMain::keyReleaseEvent(QKeyEvent *event)
{
    FormKeyUp(event);
    QMainWindow::keyReleaseEvent(event);
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TFrmMain::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // A window manager frames the window after it is shown, often without moving or resizing its client area:
    // the first sight of the window on the screen (the platform window's expose) is when the frame is known.
    // A frame that changes later moves the client area.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        if (QWindow *handle = windowHandle())
            handle->installEventFilter(this);
        followFrame();
        break;
    case QEvent::Move:
    case QEvent::WindowStateChange:
        followFrame();
        break;
    default:
        break;
    }
    return handled;
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose)
            followFrame();
        // The platform window hears first what the desktop made of the window's state; the window itself
        // learns it only after this filter, so the answer waits for that.
        if (event->type() == QEvent::WindowStateChange)
            QMetaObject::invokeMethod(this, &TFrmMain::windowStateReported, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}
