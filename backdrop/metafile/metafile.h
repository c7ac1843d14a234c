// The hook where metafile pictures (emf, wmf) join the backdrop kinds.
#pragma once

#include "backdrop/picture.h"

#include <QByteArray>
#include <memory>

// A metafile's picture from the file's bytes; enhanced for emf, false for wmf. Null when the bytes are not
// a metafile of that kind, so that the backdrop stays as it was.
std::shared_ptr<Picture> loadMetafilePicture(const QByteArray &bytes, bool enhanced);
