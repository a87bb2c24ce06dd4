// What the backends that read the clipboard through Qt report about one clipboard content: the
// program's backend (X11 here, without a display connection under the offscreen platform) and
// the dummy must agree, since the recording of copied texts rests on it. The dummy once ignored
// the password manager's mark that the X11 backend honours.

#include "platform/cPlatformShared.h"
#include "platform/dummy/cDummyPlatform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace snipvault {
namespace {

    // One clipboard content and what every backend must report for it: mFill builds the mime data,
    // and the four flags are compared with the TClipboardContent fields of the same names.
    struct TClipboardCase {
        const char* mName;
        std::function<void(QMimeData&)> mFill;
        bool mHasText;
        // Also decides the expected text: when true the backend's text must equal the mime data's
        // text, when false it must be an empty string.
        bool mReadOk;
        bool mSecret;
        bool mOwnWrite;
    };

    // The format whose value marks content as secret: in the cases, "secret" counts with or
    // without a trailing line end, while any other value, such as "public", does not.
    const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

    const TClipboardCase kCases[] = {
        { "plain text", [](QMimeData& d) { d.setText(QStringLiteral("copied")); }, true, true,
            false, false },
        { "empty text", [](QMimeData& d) { d.setText(QString()); }, true, false, false, false },
        { "image only", [](QMimeData& d) { d.setData(QStringLiteral("image/png"), "\x89PNG"); },
            false, false, false, false },
        { "marked secret",
            [](QMimeData& d) {
                d.setText(QStringLiteral("hunter2"));
                d.setData(kHint, "secret");
            },
            true, true, true, false },
        { "marked secret with a line end",
            [](QMimeData& d) {
                d.setText(QStringLiteral("hunter2"));
                // The trailing line end must not hide the mark; both backends must still report
                // the content as secret.
                d.setData(kHint, "secret\n");
            },
            true, true, true, false },
        { "mark of another kind",
            [](QMimeData& d) {
                d.setText(QStringLiteral("open"));
                d.setData(kHint, "public");
            },
            true, true, false, false },
        { "our own write",
            [](QMimeData& d) {
                d.setText(QStringLiteral("pasted"));
                // Only this format together with this run's token counts as the program's own
                // write. The same format with a different value, as in the next case, must read as
                // an ordinary copy, so the backend compares the token and not just the presence of
                // the format.
                d.setData(OwnWriteFormat(), OwnWriteToken());
            },
            true, true, false, true },
        { "another run's own write",
            [](QMimeData& d) {
                d.setText(QStringLiteral("pasted"));
                d.setData(OwnWriteFormat(), "1-deadbeef");
            },
            true, true, false, false },
    };

    void CheckBackend(TPlatform& pPlatform, const char* pBackend)
    {
        // Every case runs against the same backend, and the clipboard is replaced in each round,
        // so no case sees the previous one's data.
        for (const TClipboardCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << pBackend << ": " << c.mName);
            // The clipboard takes ownership of the data in setMimeData. The pointer stays valid
            // until the next round's setMimeData replaces it, which is why the check at the end of
            // the loop can still read data->text().
            auto* data = new QMimeData;
            c.mFill(*data);
            QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
            // Reads back through the backend what was just put on the application clipboard, with
            // no event loop in between.
            const TClipboardContent content = pPlatform.ReadClipboard();
            EXPECT_EQ(content.mHasText, c.mHasText);
            EXPECT_EQ(content.mReadOk, c.mReadOk);
            EXPECT_EQ(content.mSecret, c.mSecret);
            EXPECT_EQ(content.mOwnWrite, c.mOwnWrite);
            EXPECT_EQ(content.mText, c.mReadOk ? data->text() : QString());
        }
    }

    TEST(PlatformClipboard, ProgramBackendReadsEveryMark)
    {
        const std::unique_ptr<TPlatform> platform = CreatePlatform();
        CheckBackend(*platform, "program's backend");
    }

    TEST(PlatformClipboard, DummyReadsEveryMarkAsTheProgramBackendDoes)
    {
        TDummyPlatform dummy;
        CheckBackend(dummy, "dummy");
    }

} // namespace
} // namespace snipvault
