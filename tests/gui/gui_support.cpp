/*
 * Builds catalogue documents and runs the main-window fixture. SetUp gives every test a fresh fake
 * service that answers login, removes the settings file, makes a new gPrefs, records message boxes
 * instead of showing them and fixes the window's timer intervals. TearDown undoes these in
 * reverse: the window first, then gPrefs, then the service. A test calls StoreAccount and
 * ServeCatalogue before MakeWindow, because making the window logs in and starts the first
 * refresh. WaitForRefreshEnd then polls the probe until the refresh thread handle is cleared.
 */
#include "gui_support.h"

#include "settings/cCryptStream.h"
#include "settings/cSnipvaultPrefs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

namespace snipvault::test {

// Every clip goes into project 10 of team 1, with a zero counter, no tags and the key "k<id>". For
// example, {{7, "X"}} with timestamp 3 gives one clip with abbrev "k7", "timestamp":3 and no
// "delay" key.
QByteArray CatalogueDocument(
    const std::vector<TDocClip>& pClips, int32_t pTimeStamp, int32_t pDelay)
{
    QJsonArray clips;
    for (const TDocClip& clip : pClips) {
        clips.append(QJsonObject { { QStringLiteral("id"), clip.mID },
            { QStringLiteral("name"), clip.mName },
            { QStringLiteral("abbrev"), QStringLiteral("k%1").arg(clip.mID) },
            { QStringLiteral("selectcount"), 0 }, { QStringLiteral("tags"), QJsonArray() },
            { QStringLiteral("project_id"), 10 }, { QStringLiteral("team_id"), 1 } });
    }
    QJsonObject document {
        { QStringLiteral("teams"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), 1 },
                { QStringLiteral("name"), QStringLiteral("Team A") } } } },
        { QStringLiteral("projects"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), 10 },
                { QStringLiteral("name"), QStringLiteral("Project X") },
                { QStringLiteral("team_id"), 1 } } } },
        { QStringLiteral("clips"), clips },
    };
    // Zero or a negative value leaves the key out, so a test can build a document that has no
    // timestamp at all.
    if (pTimeStamp > 0) {
        document.insert(QStringLiteral("timestamp"), pTimeStamp);
    }
    if (pDelay > 0) {
        document.insert(QStringLiteral("delay"), pDelay);
    }
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

bool WaitFor(const std::function<bool()>& pCondition, int pTimeoutMs)
{
    return QTest::qWaitFor(pCondition, pTimeoutMs);
}

void TMainWindowTest::SetUp()
{
    CancelProgramEnd(); // an earlier test may have ended the program
    mService = std::make_unique<TFakeService>();
    // Any login the window makes while it is being built is answered with this token.
    mService->Reply("POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"tok-login"})" });
    // Removed before the new gPrefs is made, so that it does not read values an earlier test
    // stored.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Snipvault/Snipvault.ini"));
    // Points the program at this test's own fake service, which has its own address for each
    // instance.
    setenv("SNIPVAULT_SERVICE_URL", mService->BaseURL().toUtf8().constData(), 1);
    gPrefs = new TSnipvaultPrefs();
    // Each box is appended to mMessages and answered with mYesAnswer, so no dialog waits for a
    // user.
    SetMessageBoxHook([this](TMessageKind pKind, const QString& pText) {
        mMessages.push_back({ pKind, pText });
        return mYesAnswer;
    });
    TfmMain::SetTimerIntervals(5000, 500);
    TfmMain::SetFilterSlice(0);
}

void TMainWindowTest::TearDown()
{
    // The window goes first, while the gPrefs and service it may still touch exist. Sending the
    // posted DeferredDelete events then destroys any objects it left to deleteLater.
    mForm.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    SetMessageBoxHook({});
    CancelProgramEnd();
    delete gPrefs;
    gPrefs = nullptr;
    mService.reset();
    unsetenv("SNIPVAULT_SERVICE_URL");
}

// Assigning to mForm destroys any window an earlier call made in the same test.
TfmMain& TMainWindowTest::MakeWindow(std::unique_ptr<TStartCache> pStartCache)
{
    mForm = std::make_unique<TfmMain>(mPlatform, nullptr, std::move(pStartCache));
    return *mForm;
}

void TMainWindowTest::StoreAccount(
    const QString& pEmail, const QString& pPassword, const QString& pToken)
{
    // Each non-empty text is scrambled, encrypted into a memory buffer and written as a binary
    // value under pName in the file's root section. The inner scope ends the writer before the
    // blob is handed on.
    const auto store = [](const QString& pName, const QString& pText) {
        if (pText.isEmpty()) {
            return;
        }
        QByteArray blob;
        QBuffer stream(&blob);
        stream.open(QIODevice::WriteOnly);
        {
            TCryptWriter writer(&stream, 255);
            writer.WriteStringCryptedLeaveGremlins(ScrambleText(pText));
        }
        gPrefs->Ini().WriteBinary(QString(), pName, blob);
    };
    store(QStringLiteral("Clipboard1"), pEmail);
    store(QStringLiteral("Clipboard2"), pPassword);
    store(QStringLiteral("Clipboard3"), pToken);
    // Flushes the values to the file, so the window's account load can read them from there.
    gPrefs->Ini().Flush();
}

std::vector<TFakeRequest> TMainWindowTest::CatalogueRequests() const
{
    std::vector<TFakeRequest> result;
    for (const TFakeRequest& request : mService->Requests()) {
        // Only the path is compared, so a request of any method to it counts.
        if (request.mPath == "/api/v1/clips") {
            result.push_back(request);
        }
    }
    return result;
}

void TMainWindowTest::ServeCatalogue(const QByteArray& pBody)
{
    mService->Reply("GET", "/api/v1/clips", TFakeReply { 200, pBody });
}

// Runs the event loop until the refresh thread handle is null; returns false if it is still set
// after pTimeoutMs.
bool TMainWindowTest::WaitForRefreshEnd(TfmMain& pForm, int pTimeoutMs)
{
    TfmMainProbe probe(pForm);
    return WaitFor([&] { return !probe.RefreshRunning(); }, pTimeoutMs);
}

} // namespace snipvault::test
