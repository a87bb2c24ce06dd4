#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace snipvault {

// A blob that cannot be read back: bad length tag ("Invalid property value") or too few bytes
// ("Stream read error").
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// XORs the low byte of each code unit with the build's fixed 8-byte key (position I, 1-based,
// uses key byte I mod 8). Obscures stored account values; it is its own inverse.
QString ScrambleText(const QString& pText);

// Replaces control characters other than tab, line feed and carriage return by spaces.
QString RemoveGremlins(const QString& pText);

// Writes strings as blobs of a tagged length (tag 2/3/4 for a 1/2/4-byte little-endian length)
// followed by the UTF-16LE code units. Buffered so a blob lands in the target in one write; the
// caller owns the target device.
class TCryptWriter {
public:
    // Writes to pStream through a buffer of pBufferSize bytes (at least 1).
    TCryptWriter(QIODevice* pStream, int32_t pBufferSize);
    // Flushes what is still buffered.
    ~TCryptWriter();
    TCryptWriter(const TCryptWriter&) = delete;
    TCryptWriter& operator=(const TCryptWriter&) = delete;

    // Writes pString unchanged as one blob.
    void WriteStringCryptedLeaveGremlins(const QString& pString);
    // Writes RemoveGremlins(pString) as one blob.
    void WriteStringCrypted(const QString& pString);
    // Writes pValue in the shortest tagged form that holds it.
    void WriteInteger(int32_t pValue);
    // Writes pSize raw bytes.
    void Write(const char* pData, qint64 pSize);
    // Moves the buffered bytes into the stream; false when the stream refused them.
    bool FlushBuffer();

private:
    QIODevice* mStream;
    QByteArray mBuffer;
    qint64 mBufferSize; // bytes
};

// Reads blobs written by TCryptWriter. Reads ahead through its buffer; on destruction a seekable
// stream is put back just after the last byte consumed.
class TCryptReader {
public:
    // Reads from pStream through a buffer of pBufferSize bytes (at least 1), filled at first read.
    TCryptReader(QIODevice* pStream, int32_t pBufferSize);
    ~TCryptReader();
    TCryptReader(const TCryptReader&) = delete;
    TCryptReader& operator=(const TCryptReader&) = delete;

    // Reads one blob and answers its text; a negative length answers "". Throws EReadError.
    QString ReadStringCryptedLeaveGremlins();
    // Reads one blob and answers RemoveGremlins of its text. Throws EReadError.
    QString ReadStringCrypted();
    // Reads one tagged integer. Throws EReadError.
    int32_t ReadInteger();
    // Reads exactly pSize raw bytes into pData. Throws EReadError("Stream read error").
    void Read(char* pData, qint64 pSize);

private:
    bool FillBuffer();

    QIODevice* mStream;
    QByteArray mBuffer;
    qint64 mBufferSize; // bytes
    qint64 mBufferPos = 0; // bytes of mBuffer already consumed
};

} // namespace snipvault
