// Phrase list files: the bytes of a file become its phrases, one per line, each kept byte for byte.
#pragma once

#include <QByteArray>
#include <QList>

// The phrases of a phrase list's bytes. A line ends at CR LF, at a lone LF or at a lone CR (so LF then CR
// leaves an empty phrase between them); a break at the very end adds no empty phrase, a last line without
// one still counts, and no bytes give no phrases. A NUL byte ends the text. A byte-order mark is not
// recognised: it stays at the start of the first phrase.
//
// The phrases share the one buffer the bytes are in (each is a slice of it, ended by a NUL written over its
// line break), so a list of millions of phrases costs no allocation per phrase. Takes the bytes by value:
// pass an rvalue to let the phrases share it without a copy.
QList<QByteArray> phrasesFromBytes(QByteArray bytes);

// Reads the file at path (8-bit file name bytes, any name) and returns its phrases. Throws
// std::runtime_error with a message naming the file and the reason in plain words when the file cannot be
// opened or read.
QList<QByteArray> readPhraseFile(const QByteArray &path);

// The file's bytes, read whole. Throws like readPhraseFile.
QByteArray readWholeFile(const QByteArray &path);
