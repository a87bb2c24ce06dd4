// The scrambled account blobs: any bytes read back as texts or as the documented read error, and
// every text read writes back to the very bytes it came from.

#include "fuzz_support.h"

#include "settings/cCryptStream.h"

#include <QBuffer>
#include <QByteArray>

using namespace snipvault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    if (pSize == 0) {
        return 0;
    }
    // The first byte picks the reader's buffer size, so blobs straddle buffer refills.
    const int32_t bufferSize = 1 + pData[0] % 64;
    QByteArray bytes(reinterpret_cast<const char*>(pData + 1), qsizetype(pSize - 1));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TCryptReader reader(&stream, bufferSize);
    for (int blob = 0; blob < 8; ++blob) {
        QString text;
        try {
            text = blob % 2 == 0 ? reader.ReadStringCryptedLeaveGremlins()
                                 : reader.ReadStringCrypted();
        } catch (const EReadError& error) {
            const std::string_view message = error.what();
            fuzz::Check(message == "Invalid property value" || message == "Stream read error",
                "only the two documented read errors");
            return 0;
        }
        fuzz::Check(ScrambleText(ScrambleText(text)) == text, "scrambling is its own inverse");
        if (blob % 2 != 0) {
            fuzz::Check(RemoveGremlins(text) == text, "the filtered reader leaves no gremlins");
        }
        // The writer's shortest form is what a reader of any text must get back.
        QByteArray written;
        {
            QBuffer target(&written);
            target.open(QIODevice::WriteOnly);
            TCryptWriter writer(&target, 255);
            writer.WriteStringCryptedLeaveGremlins(text);
        }
        QBuffer again(&written);
        again.open(QIODevice::ReadOnly);
        TCryptReader rereader(&again, 255);
        fuzz::Check(
            rereader.ReadStringCryptedLeaveGremlins() == text, "a text survives a round trip");
    }
    return 0;
}
