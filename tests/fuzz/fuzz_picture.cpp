// Fuzz target: a file of one picture kind (chosen by ZENTHRA_FUZZ_EXTENSION) loaded and drawn the backdrop's way.
#include "backdrop/picture.h"
#include "fuzzfile.h"

#include <QGuiApplication>
#include <cstdlib>

#ifndef ZENTHRA_FUZZ_EXTENSION
#error "ZENTHRA_FUZZ_EXTENSION names the extension the loader chooses by, e.g. \".jpg\""
#endif

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Metafile text needs fonts, and fonts need a GUI application; no screen is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "*=false", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray file = QByteArray::fromStdString(fuzzfile::path(ZENTHRA_FUZZ_EXTENSION));
    fuzzfile::write(file.toStdString(), data, size);
    std::shared_ptr<Picture> picture = loadPicture(file);
    if (!picture)
        return 0;
    const QSize own = picture->size();
    if (own.width() <= 0 || own.height() <= 0)
        std::abort(); // a picture that loads has a size to stretch
    // A small window and a tall one: metafiles are played at the size shown, JPEGs scaled by it.
    for (const QSize device : {QSize(64, 48), QSize(17, 301)}) {
        const QImage image = picture->imageFor(device);
        if (!image.isNull() && (image.width() <= 0 || image.height() <= 0))
            std::abort();
    }
    return 0;
}
