/*
 * Checks the blob format that TCryptWriter writes and TCryptReader reads over a QBuffer, together
 * with ScrambleText and RemoveGremlins. A blob is a tag byte that sets the width of a signed
 * little-endian length, then that many UTF-16 code units, low byte first. WriteBlob and ReadBlob
 * wrap one string in a buffer of its own. Other tests drive one writer and reader on a shared
 * QBuffer to check buffering, flushing on destruction and the position a reader leaves behind.
 */
#include "settings/cCryptStream.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <climits>

namespace snipvault {
namespace {

    QByteArray Hex(const char* pHex) { return QByteArray::fromHex(pHex); }

    // The writer lives in an inner scope: its destructor flushes the buffered blob into bytes
    // before they are returned.
    QByteArray WriteBlob(const QString& pText, int32_t pBufferSize = 255)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            TCryptWriter writer(&buffer, pBufferSize);
            writer.WriteStringCryptedLeaveGremlins(pText);
        }
        return bytes;
    }

    QString ReadBlob(const QByteArray& pBytes, int32_t pBufferSize = 255)
    {
        // QBuffer takes a non-const QByteArray pointer, hence the local copy.
        QByteArray bytes = pBytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TCryptReader reader(&buffer, pBufferSize);
        return reader.ReadStringCryptedLeaveGremlins();
    }

    TEST(CryptStream, BlobLayout)
    {
        struct Case {
            QString mText;
            const char* mHex;
        };
        // Worked example: "ab" is tag 02, a one-byte length 02, then 61 00 and 62 00. The NUL case
        // shows the LeaveGremlins variants keep control characters as they are.
        const Case cases[] = {
            { QString(), "0200" },
            { QStringLiteral("ab"), "020261006200" },
            { QString(QChar(0x20AC)) + QChar(0x00FF), "0202ac20ff00" },
            { QString(QChar(u'\0')), "02010000" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mHex);
            EXPECT_EQ(WriteBlob(c.mText), Hex(c.mHex));
            EXPECT_EQ(ReadBlob(Hex(c.mHex)), c.mText);
        }
    }

    TEST(CryptStream, LengthTagWidthFollowsTheLength)
    {
        struct Case {
            qsizetype mLength;
            const char* mHead; // tag and length bytes
        };
        // The length uses the narrowest signed width that holds it. 127 fits one byte, but 128
        // needs tag 03 and two bytes (80 00). Past 32767 tag 04 takes four bytes, so 40000 =
        // 0x9C40 becomes 40 9c 00 00.
        const Case cases[] = {
            { 127, "027f" },
            { 128, "038000" },
            { 32767, "03ff7f" },
            { 32768, "0400800000" },
            { 40000, "04409c0000" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mLength);
            QString text(c.mLength, Qt::Uninitialized);
            for (qsizetype i = 0; i < c.mLength; ++i) {
                // Code units run from 0x0100 up to 0xD0FF. None is a control character that a
                // filter could change, and none is a surrogate.
                text[i] = QChar(char16_t(0x0100 + i % 0xD000));
            }
            const QByteArray head = Hex(c.mHead);
            const QByteArray blob = WriteBlob(text);
            EXPECT_EQ(blob.left(head.size()), head);
            // Each code unit adds exactly two bytes after the head.
            EXPECT_EQ(blob.size(), head.size() + 2 * c.mLength);
            EXPECT_EQ(ReadBlob(blob), text);
            // A 7-byte read buffer is far smaller than the blob, so the reader has to refill it
            // many times within one string.
            EXPECT_EQ(ReadBlob(blob, 7), text);
        }
    }

    TEST(CryptStream, TaggedIntegersRoundTripInTheShortestForm)
    {
        struct Case {
            int32_t mValue;
            const char* mHex;
        };
        // Integers use the same tags and shortest signed widths as lengths. -128 still fits one
        // byte (80), while -129 needs two (7f ff). INT_MIN and INT_MAX take the full four bytes.
        const Case cases[] = {
            { 0, "0200" },
            { -1, "02ff" },
            { -128, "0280" },
            { 128, "038000" },
            { -129, "037fff" },
            { -32768, "030080" },
            { -32769, "04ff7fffff" },
            { INT_MAX, "04ffffff7f" },
            { INT_MIN, "0400000080" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mValue);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            // ReadWrite lets the same buffer be read back after seek(0).
            buffer.open(QIODevice::ReadWrite);
            {
                TCryptWriter writer(&buffer, 255);
                writer.WriteInteger(c.mValue);
            }
            EXPECT_EQ(bytes, Hex(c.mHex));
            buffer.seek(0);
            TCryptReader reader(&buffer, 255);
            EXPECT_EQ(reader.ReadInteger(), c.mValue);
        }
    }

    TEST(CryptStream, NegativeLengthReadsAsEmptyAndConsumesNothingMore)
    {
        // Length byte fe is -2 as a signed byte. The read gives an empty string, and the "A" blob
        // that follows is still read whole, so no bytes are skipped for the negative length.
        QByteArray bytes = Hex("02fe"
                               "02014100");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TCryptReader reader(&buffer, 255);
        EXPECT_EQ(reader.ReadStringCryptedLeaveGremlins(), QString());
        EXPECT_EQ(reader.ReadStringCryptedLeaveGremlins(), QStringLiteral("A"));
    }

    TEST(CryptStream, BadBlobsRaiseReadErrors)
    {
        struct Case {
            const char* mHex;
            const char* mMessage;
        };
        // Any tag other than 02, 03 or 04 is an invalid value. Data that ends before the announced
        // length or its characters is a read error. For example, "02034100" announces 3 code units
        // but holds one, and "020141" holds half of one.
        const Case cases[] = {
            { "0500", "Invalid property value" },
            { "00", "Invalid property value" },
            { "01", "Invalid property value" },
            { "ff00", "Invalid property value" },
            { "02034100", "Stream read error" },
            { "", "Stream read error" },
            { "02", "Stream read error" },
            { "0301", "Stream read error" },
            { "04000100", "Stream read error" },
            { "020141", "Stream read error" },
            // A huge announced length fails at the end of the data, not by allocating it.
            { "04ffffff7f41004200", "Stream read error" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mHex);
            // Each case is read with a 1-byte and a 255-byte buffer, so the error must appear both
            // when every byte needs its own refill and when all data comes in one read.
            for (const int32_t bufferSize : { 1, 255 }) {
                try {
                    ReadBlob(Hex(c.mHex), bufferSize);
                    ADD_FAILURE() << "no error";
                } catch (const EReadError& e) {
                    EXPECT_STREQ(e.what(), c.mMessage);
                }
            }
        }
    }

    TEST(CryptStream, WriterBuffersUntilFlushAndReaderGivesBackWhatItReadAhead)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        {
            TCryptWriter writer(&buffer, 255);
            writer.WriteStringCryptedLeaveGremlins(QStringLiteral("first"));
            EXPECT_TRUE(bytes.isEmpty()); // still in the writer's buffer
            EXPECT_TRUE(writer.FlushBuffer());
            // 12 bytes = tag and length (2) plus five code units of 2 bytes; "second" later adds 2
            // + 6 × 2 = 14.
            EXPECT_EQ(bytes.size(), 12);
            writer.WriteStringCryptedLeaveGremlins(QStringLiteral("second"));
        }
        EXPECT_EQ(bytes.size(), 12 + 14); // flushed on destruction

        // A buffer smaller than one blob splits it across many stream writes.
        EXPECT_EQ(WriteBlob(QStringLiteral("split me"), 3), WriteBlob(QStringLiteral("split me")));

        buffer.seek(0);
        {
            TCryptReader reader(&buffer, 255);
            EXPECT_EQ(reader.ReadStringCryptedLeaveGremlins(), QStringLiteral("first"));
        }
        // The reader read ahead past the first blob, yet the device stands right after it once the
        // reader is gone. The unread bytes are given back, and the next reader can start at the
        // second blob.
        EXPECT_EQ(buffer.pos(), 12);
        // A 4-byte buffer makes the second reader refill several times within one blob.
        TCryptReader reader(&buffer, 4);
        EXPECT_EQ(reader.ReadStringCryptedLeaveGremlins(), QStringLiteral("second"));
    }

    TEST(CryptStream, FilteredVariantsReplaceControlCharacters)
    {
        // Tab, CR and LF are kept, while ESC and NUL each become one space, so both forms have the
        // same length.
        const QString raw = QStringLiteral("a\tb\x1b") + QChar(u'\0') + QStringLiteral("c\r\n");
        const QString clean = QStringLiteral("a\tb  c\r\n");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        {
            TCryptWriter writer(&buffer, 255);
            writer.WriteStringCrypted(raw);
            writer.WriteStringCryptedLeaveGremlins(raw);
        }
        // WriteStringCrypted filters before writing. Both blobs are equally long, so the first
        // half of the stream is the first blob, and it must equal a plain blob of the clean text.
        EXPECT_EQ(bytes.left(bytes.size() / 2), WriteBlob(clean));
        buffer.seek(0);
        TCryptReader reader(&buffer, 255);
        // The first blob was filtered when written. The second blob holds the raw text, and
        // ReadStringCrypted filters it on reading.
        EXPECT_EQ(reader.ReadStringCryptedLeaveGremlins(), clean);
        EXPECT_EQ(reader.ReadStringCrypted(), clean);
    }

    TEST(ScrambleText, XorsLowBytesWithTheKeyByPosition)
    {
        constexpr uint32_t kWords[] = { SNIPVAULT_STRING_KEY_WORDS };
        // Key byte N is byte N mod 4 of word N / 4, counting from the low byte of each word.
        const auto keyByte = [&](int pIndex) {
            return char16_t((kWords[pIndex / 4] >> (8 * (pIndex % 4))) & 0xFF);
        };
        EXPECT_EQ(ScrambleText(QString()), QString());

        // Position I (1-based) uses key byte I mod 8: on NULs the output is the key itself.
        const QString zeros(17, QChar(u'\0'));
        const QString scrambled = ScrambleText(zeros);
        ASSERT_EQ(scrambled.size(), zeros.size());
        // Index 0 uses key byte 1 and index 7 key byte 0; 17 characters wrap the 8-byte cycle
        // twice.
        for (qsizetype i = 0; i < zeros.size(); ++i) {
            EXPECT_EQ(scrambled[i].unicode(), keyByte(int((i + 1) % 8))) << i;
        }

        // High bytes stay; the operation undoes itself on every code unit.
        QString all(0x10000, Qt::Uninitialized);
        for (qsizetype i = 0; i < all.size(); ++i) {
            all[i] = QChar(char16_t(i));
        }
        const QString once = ScrambleText(all);
        EXPECT_NE(once, all);
        for (qsizetype i = 0; i < all.size(); ++i) {
            ASSERT_EQ(once[i].unicode() & 0xFF00, all[i].unicode() & 0xFF00) << i;
        }
        // Scrambling twice gives back the input, since XOR with the same key byte cancels out.
        EXPECT_EQ(ScrambleText(once), all);

        // Scrambled text survives a blob round trip unchanged.
        EXPECT_EQ(ScrambleText(ReadBlob(WriteBlob(once))), all);
    }

    TEST(RemoveGremlins, ReplacesControlCharactersExceptTabLineFeedAndReturn)
    {
        struct Case {
            char16_t mIn;
            char16_t mOut;
        };
        // Only code units 0 to 31 other than tab, LF and CR become spaces. DEL, C1 controls such
        // as 0x85, lone surrogates and 0xFFFF pass unchanged. The x and y on either side show that
        // neighbours and length are kept.
        const Case cases[] = {
            { 0, u' ' },
            { 8, u' ' },
            { 9, 9 },
            { 10, 10 },
            { 11, u' ' },
            { 12, u' ' },
            { 13, 13 },
            { 14, u' ' },
            { 27, u' ' },
            { 31, u' ' },
            { 32, 32 },
            { u'A', u'A' },
            { 127, 127 },
            { 0x85, 0x85 },
            { 0x20AC, 0x20AC },
            { 0xD83D, 0xD83D },
            { 0xFFFF, 0xFFFF },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.mIn));
            const QString in = QStringLiteral("x") + QChar(c.mIn) + QStringLiteral("y");
            const QString want = QStringLiteral("x") + QChar(c.mOut) + QStringLiteral("y");
            EXPECT_EQ(RemoveGremlins(in), want);
        }
        EXPECT_EQ(RemoveGremlins(QString()), QString());
    }

} // namespace
} // namespace snipvault
