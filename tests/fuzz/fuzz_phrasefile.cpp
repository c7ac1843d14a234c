// Fuzz target: a phrase list's bytes, read from a file as the program reads it, become phrases that keep every promise.
#include "fuzzfile.h"
#include "phrases/phrasefile.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray file = QByteArray::fromStdString(fuzzfile::path(".txt"));
    fuzzfile::write(file.toStdString(), data, size);
    PhraseList phrases;
    try {
        phrases = readPhraseFile(file);
    } catch (const std::runtime_error &) {
        return 0; // a refusal in words is a correct answer
    }

    // Every phrase is a line of the text before any NUL, ends in a NUL of its own and holds no break.
    const char *text = reinterpret_cast<const char *>(data);
    const size_t textLength = size ? strnlen(text, size) : 0;
    size_t total = 0;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const QByteArray phrase = phrases.at(i);
        if (phrase.constData()[phrase.size()] != '\0' || phrase.contains('\n') || phrase.contains('\r')
            || phrase.contains('\0'))
            std::abort();
        total += size_t(phrase.size());
    }
    if (total > textLength || (textLength > 0 && phrases.isEmpty() && std::strspn(text, "\r\n") < textLength))
        std::abort();
    // A phrase taken from the list outlives the list through its shared reference.
    if (!phrases.isEmpty()) {
        QByteArray last = phrases.at(phrases.size() - 1);
        phrases.clear();
        last.detach();
    }
    return 0;
}
