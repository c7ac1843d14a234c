// Metafile pictures: not drawn yet, so every metafile fails at load and the backdrop stays as it was.
#include "backdrop/metafile.h"

// HOOK: the metafile renderer replaces this body. Until then an emf or wmf file is accepted by its
// extension but never becomes the backdrop.
std::shared_ptr<Picture> loadMetafilePicture(const QByteArray &, bool)
{
    return nullptr;
}
