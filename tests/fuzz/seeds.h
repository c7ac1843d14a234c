// Seed inputs for the fuzz targets, made by the repo's own writers: a few small valid files of each kind.
#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

namespace fuzzseeds {

// The fuzz targets, one per kind of input the program reads from its folders.
inline const QList<QByteArray> targets = {"phrasefile", "picture_jpg", "picture_bmp", "picture_ico",
                                          "picture_emf", "picture_wmf", "engine"};

// Named inputs for one target; empty for a target this list does not know.
QList<std::pair<QByteArray, QByteArray>> seedsFor(const QByteArray &target);

} // namespace fuzzseeds
