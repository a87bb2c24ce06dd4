/*
 * Writes and reads a compact binary stream of tagged integers and length-prefixed UTF-16 strings
 * over a QIODevice, buffered both ways. TCryptWriter gathers bytes in mBuffer and hands them to
 * the device when the buffer is full and on destruction. TCryptReader reads ahead into its buffer
 * and, on destruction, seeks the device back over what it did not use. Reads must follow the order
 * of writes, since the stream names no fields.
 */
#include "settings/cCryptStream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace snipvault {

namespace {

    constexpr uint32_t kWords[] = { SNIPVAULT_STRING_KEY_WORDS };
    static_assert(sizeof(kWords) == 8, "the string key is two 32-bit words");

    // K[0]..K[3] are the first word's bytes in little-endian memory order, K[4]..K[7] the second's.
    constexpr uint8_t KeyByte(int pIndex)
    {
        // pIndex 5 takes the second word shifted right by 8, its second-lowest byte.
        return uint8_t(kWords[pIndex / 4] >> (8 * (pIndex % 4)));
    }

    const char* const kInvalidValue = "Invalid property value";
    const char* const kReadError = "Stream read error";

    enum : uint8_t { kTagInt8 = 2, kTagInt16 = 3, kTagInt32 = 4 };

    // Text is read at most this many bytes at a time, so that a corrupt length cannot make the
    // reader allocate far more than the stream actually holds.
    constexpr qint64 kTextChunk = 64 * 1024; // bytes

} // namespace

QString ScrambleText(const QString& pText)
{
    QString result = pText;
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The first unit uses K[1] and the eighth K[0], repeating every eight units. XOR with the
        // same byte undoes itself, so applying ScrambleText twice returns pText. Only the low byte
        // of a unit can change.
        const uint8_t key = KeyByte(int((i + 1) % 8));
        result[i] = QChar(char16_t(result[i].unicode() ^ key));
    }
    return result;
}

QString RemoveGremlins(const QString& pText)
{
    QString result = pText;
    for (QChar& ch : result) {
        const char16_t unit = ch.unicode();
        // Tab, line feed and carriage return stay; every other unit below 32 becomes a space, so
        // the length never changes.
        if (unit < 32 && unit != 9 && unit != 10 && unit != 13) {
            ch = QChar(u' ');
        }
    }
    return result;
}

TCryptWriter::TCryptWriter(QIODevice* pStream, int32_t pBufferSize)
    : mStream(pStream)
    , mBufferSize(std::max<qint64>(1, pBufferSize))
{
    mBuffer.reserve(mBufferSize);
}

TCryptWriter::~TCryptWriter() { FlushBuffer(); }

void TCryptWriter::WriteStringCryptedLeaveGremlins(const QString& pString)
{
    const qsizetype count = pString.size();
    WriteInteger(int32_t(count));
    // Two bytes per unit, low byte first, after the count: "Hi" becomes 02 02 48 00 69 00.
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = pString[i].unicode();
        bytes[2 * i] = char(unit & 0xFF);
        bytes[2 * i + 1] = char(unit >> 8);
    }
    Write(bytes.constData(), bytes.size());
}

void TCryptWriter::WriteStringCrypted(const QString& pString)
{
    WriteStringCryptedLeaveGremlins(RemoveGremlins(pString));
}

void TCryptWriter::WriteInteger(int32_t pValue)
{
    std::array<char, 5> bytes {};
    qint64 width = 4;
    // The smallest width that holds the value wins: 200 is written as 03 C8 00, -1 as 02 FF.
    if (pValue >= -128 && pValue <= 127) {
        bytes[0] = char(kTagInt8);
        width = 1;
    } else if (pValue >= -32768 && pValue <= 32767) {
        bytes[0] = char(kTagInt16);
        width = 2;
    } else {
        bytes[0] = char(kTagInt32);
    }
    const auto value = uint32_t(pValue);
    for (qint64 i = 0; i < width; ++i) {
        bytes[size_t(i + 1)] = char((value >> (8 * i)) & 0xFF);
    }
    Write(bytes.data(), width + 1);
}

void TCryptWriter::Write(const char* pData, qint64 pSize)
{
    while (pSize > 0) {
        // Flushing before appending, and only when full, leaves the last partial buffer for the
        // destructor.
        if (mBuffer.size() >= mBufferSize) {
            FlushBuffer();
        }
        const qint64 part = std::min(pSize, mBufferSize - qint64(mBuffer.size()));
        mBuffer.append(pData, part);
        pData += part;
        pSize -= part;
    }
}

bool TCryptWriter::FlushBuffer()
{
    if (mBuffer.isEmpty()) {
        return true;
    }
    // The buffer is cleared even when the write fails, so those bytes are not retried.
    const bool ok = mStream != nullptr && mStream->write(mBuffer) == mBuffer.size();
    mBuffer.clear();
    return ok;
}

TCryptReader::TCryptReader(QIODevice* pStream, int32_t pBufferSize)
    : mStream(pStream)
    , mBufferSize(std::max<qint64>(1, pBufferSize))
{
}

TCryptReader::~TCryptReader()
{
    // Give back what was read ahead, so the caller's stream stands right after the last blob.
    const qint64 unread = mBuffer.size() - mBufferPos;
    // Sequential devices such as sockets cannot seek, so their read-ahead stays consumed.
    if (mStream != nullptr && unread > 0 && !mStream->isSequential()) {
        mStream->seek(mStream->pos() - unread);
    }
}

bool TCryptReader::FillBuffer()
{
    if (mStream == nullptr) {
        return false;
    }
    mBuffer = mStream->read(mBufferSize);
    mBufferPos = 0;
    return !mBuffer.isEmpty();
}

void TCryptReader::Read(char* pData, qint64 pSize)
{
    while (pSize > 0) {
        // Refills only when the buffer is used up; a stream that ends early throws after copying
        // what it had.
        if (mBufferPos >= mBuffer.size() && !FillBuffer()) {
            throw EReadError(kReadError);
        }
        const qint64 part = std::min(pSize, qint64(mBuffer.size()) - mBufferPos);
        std::memcpy(pData, mBuffer.constData() + mBufferPos, size_t(part));
        mBufferPos += part;
        pData += part;
        pSize -= part;
    }
}

int32_t TCryptReader::ReadInteger()
{
    char tag = 0;
    Read(&tag, 1);
    qint64 width = 0;
    switch (uint8_t(tag)) {
    case kTagInt8:
        width = 1;
        break;
    case kTagInt16:
        width = 2;
        break;
    case kTagInt32:
        width = 4;
        break;
    default:
        throw EReadError(kInvalidValue);
    }
    std::array<char, 4> bytes {};
    Read(bytes.data(), width);
    uint32_t value = 0;
    for (qint64 i = 0; i < width; ++i) {
        value |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
    }
    // Sign-extend from the width that was read.
    const int shift = int(32 - 8 * width);
    // For width 1 and byte FF: shift 24 turns it into FF000000, and the signed shift back gives
    // -1.
    return int32_t(value << shift) >> shift;
}

QString TCryptReader::ReadStringCryptedLeaveGremlins()
{
    const int32_t count = ReadInteger();
    // A zero or negative count yields an empty string and reads no text bytes.
    if (count <= 0) {
        return QString();
    }
    QString result;
    QByteArray chunk;
    qint64 remaining = qint64(count) * 2; // bytes
    while (remaining > 0) {
        // kTextChunk is even, so each chunk holds whole units, and the result grows only as bytes
        // actually arrive.
        const qint64 part = std::min(remaining, kTextChunk);
        chunk.resize(part);
        Read(chunk.data(), part);
        for (qint64 i = 0; i + 1 < part; i += 2) {
            result.append(
                QChar(char16_t(uint8_t(chunk[i]) | (uint16_t(uint8_t(chunk[i + 1])) << 8))));
        }
        remaining -= part;
    }
    return result;
}

QString TCryptReader::ReadStringCrypted()
{
    return RemoveGremlins(ReadStringCryptedLeaveGremlins());
}

} // namespace snipvault
