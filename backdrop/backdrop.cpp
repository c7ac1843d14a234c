// Backdrop pictures: the picture list's handlers, which make the chosen file the backdrop or open the folder.
#include "mainwindow/frmmain.h"

#include "backdrop/picture.h"
#include "controls/filelistbox.h"
#include "controls/image.h"

#include <cmath>
#include <utility>

namespace {

QByteArray imagesFolder(const QByteArray &appFolder)
{
    return appFolder + "images/";
}

// The picture control's size in device pixels: what the picture is decoded for.
QSize deviceSizeOf(const QWidget *widget)
{
    const qreal dpr = widget->devicePixelRatioF();
    return {int(std::lround(widget->width() * dpr)), int(std::lround(widget->height() * dpr))};
}

} // namespace

// The user chose a picture. Anything that goes wrong (no current line, an extension not accepted, a file
// that is not of its kind, damaged or unreadable) leaves the backdrop as it was, with no message.
void TFrmMain::FlbImagesClick()
{
    try {
        const QByteArray name = FlbImages->fileName();
        if (name.isEmpty())
            return;
        std::shared_ptr<Picture> picture = loadPicture(imagesFolder(AppFolder) + name);
        if (!picture)
            return;
        // Decoded now, at the size it is about to be drawn (the picture keeps the result for that paint):
        // a JPEG whose header is sound but whose data cannot be decoded must not blank the backdrop.
        if (picture->imageFor(deviceSizeOf(Image1)).isNull())
            return;
        Image1->setPicture(std::move(picture));
    } catch (...) {
    }
}

// Opens the picture folder in the desktop's file manager, so that the user can add pictures.
void TFrmMain::FlbImagesDblClick()
{
    try {
        openInDesktop(imagesFolder(AppFolder));
    } catch (...) {
    }
}

void TFrmMain::OpenFolder1Click()
{
    FlbImagesDblClick();
}
