// Phrase list files: the bytes of a file become its phrases, one per line, each kept byte for byte.
#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

// The phrases of one list, in file order, all in one buffer: each phrase's bytes followed by a NUL. The
// index notes where every 64th phrase starts, and finds the others by scanning a few kilobytes at most (a
// stretch of long phrases keeps where each of them starts), so a list costs little more than its file, even
// a file of nothing but line breaks.
class PhraseList
{
public:
    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    void clear() { *this = PhraseList(); }

    // The phrase at index, 0 <= index < size(); throws std::out_of_range otherwise. It shares the list's
    // buffer (no copy, however long the phrase) and stays valid after the list is replaced or gone.
    QByteArray at(qsizetype index) const;
    QByteArray operator[](qsizetype index) const { return at(index); }
    QByteArray first() const { return at(0); }

    // The bytes of memory the list holds: its buffer and its index.
    qsizetype storageBytes() const;

    friend bool operator==(const PhraseList &list, const QList<QByteArray> &phrases);
    friend PhraseList phrasesFromBytes(QByteArray bytes);

private:
    static constexpr qsizetype blockPhrases = 64;
    // A block of phrases spanning more bytes than this keeps where each phrase starts, rather than be scanned.
    static constexpr qsizetype scanLimit = 4096;

    struct Block
    {
        qsizetype start;      // where the block's first phrase starts in m_text
        qsizetype starts;     // where the block's phrase starts are in m_starts, or -1: found by scanning
    };

    qsizetype startOf(qsizetype index) const;

    QByteArray m_text;             // the phrases, each followed by a NUL
    qsizetype m_count = 0;
    qsizetype m_lastEnd = 0;       // where the last phrase ends (at a NUL)
    std::vector<Block> m_blocks;   // one per blockPhrases phrases
    std::vector<qsizetype> m_starts;
};

// The phrases of a phrase list's bytes. A line ends at CR LF, at a lone LF or at a lone CR (so LF then CR
// leaves an empty phrase between them); a break at the very end adds no empty phrase, a last line without
// one still counts, and no bytes give no phrases. A NUL byte ends the text. A byte-order mark is not
// recognised: it stays at the start of the first phrase.
//
// The list keeps the bytes' own buffer, with the lines moved together over their breaks. Takes the bytes
// by value: pass an rvalue to let the list have the buffer without a copy. Throws std::length_error for more
// phrases than an int counts, and std::bad_alloc.
PhraseList phrasesFromBytes(QByteArray bytes);

// Reads the file at path (8-bit file name bytes, any name) and returns its phrases. Throws
// std::runtime_error with a message naming the file and the reason in plain words when the file cannot be
// opened or read, or its phrases cannot be held.
PhraseList readPhraseFile(const QByteArray &path);

// The file's bytes, read whole, up to the size it had when the read began: a file that grows meanwhile (a
// log another program writes) is not followed. Throws like readPhraseFile.
QByteArray readWholeFile(const QByteArray &path);
