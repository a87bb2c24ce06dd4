#include "e2e/e2e_support.h"

#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace snipvault::test {

namespace {

    // Generous bounds for a loaded machine and sanitizer builds; the waits end as soon as the
    // awaited thing happened.
    constexpr int kStartMs = 30000; // a program or service coming up, in ms
    constexpr int kStepMs = 10000; // one user-visible step, in ms

    const QByteArray kKeyringPassword = "snipvault-e2e";

    int gTestNumber = 0;

} // namespace

QString TEndToEndTest::sServiceURL;
QString TEndToEndTest::sEmail;
QString TEndToEndTest::sPassword;
std::unique_ptr<TTestProcess> TEndToEndTest::sKeyring;
std::unique_ptr<TTestProcess> TEndToEndTest::sService;
std::unique_ptr<TTestProcess> TEndToEndTest::sTrayer;

TWindowInfo WindowInfo(TWindowId pWindow)
{
    TWindowInfo info;
    const TToolResult result
        = RunTool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(pWindow) });
    if (result.mExitCode != 0) {
        return info;
    }
    info.mFound = true;
    const QString text = QString::fromUtf8(result.mOutput);
    const auto number = [&text](const char* pLabel) {
        const QRegularExpression pattern(
            QString::fromLatin1(pLabel) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    info.mX = number("Absolute upper-left X");
    info.mY = number("Absolute upper-left Y");
    info.mWidth = number("Width");
    info.mHeight = number("Height");
    info.mViewable = text.contains(QLatin1String("Map State: IsViewable"));
    return info;
}

std::vector<TWindowId> WindowsOf(qint64 pPid, const QString& pPattern)
{
    QStringList arguments { QStringLiteral("search"), QStringLiteral("--all"),
        QStringLiteral("--pid"), QString::number(pPid) };
    if (!pPattern.isEmpty()) {
        arguments << QStringLiteral("--name") << pPattern;
    }
    const TToolResult result = RunTool(QStringLiteral("xdotool"), arguments);
    std::vector<TWindowId> windows;
    for (const QByteArray& line : result.mOutput.split('\n')) {
        if (const TWindowId window = line.trimmed().toULongLong(); window != 0) {
            windows.push_back(window);
        }
    }
    return windows;
}

bool TypeText(const QString& pText)
{
    return RunTool(QStringLiteral("xdotool"),
               { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), pText })
               .mExitCode
        == 0;
}

double Median(std::vector<double> pValues)
{
    if (pValues.empty()) {
        return 0;
    }
    std::sort(pValues.begin(), pValues.end());
    const size_t middle = pValues.size() / 2;
    return pValues.size() % 2 == 1 ? pValues[middle] : (pValues[middle - 1] + pValues[middle]) / 2;
}

QString TEndToEndTest::ProgramPath() { return QStringLiteral(SNIPVAULT_PROGRAM_PATH); }

void TEndToEndTest::SetUpTestSuite()
{
    InitHttp();

    // A keyring of our own on the private session bus, unlocked by the password on stdin; no
    // display, so that it never shows a prompt.
    sKeyring = std::make_unique<TTestProcess>(QStringLiteral("env"),
        QStringList { QStringLiteral("-u"), QStringLiteral("DISPLAY"),
            QStringLiteral("gnome-keyring-daemon"), QStringLiteral("--foreground"),
            QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    sKeyring->Process().write(kKeyringPassword);
    sKeyring->Process().closeWriteChannel();
    ASSERT_TRUE(WaitUntil(
        [] {
            return RunTool(QStringLiteral("dbus-send"),
                {
                    QStringLiteral("--session"),
                    QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                    QStringLiteral("string:org.freedesktop.secrets"),
                })
                .mOutput.contains("boolean true");
        },
        kStartMs))
        << "the keyring did not come up";

    // The reference service on a fresh database with its demo account and clips.
    sService = std::make_unique<TTestProcess>(QStringLiteral(SNIPVAULT_SERVER_PATH),
        QStringList { QStringLiteral("--db"), TestHome() + QStringLiteral("/service.sqlite"),
            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--demo"),
            QStringLiteral("--quiet") });
    const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    for (QString line = sService->ReadLine(kStartMs); !line.isNull();
         line = sService->ReadLine(kStartMs)) {
        if (line.startsWith(QLatin1String("e-mail:"))) {
            sEmail = line.section(u':', 1).trimmed();
        } else if (line.startsWith(QLatin1String("password:"))) {
            sPassword = line.section(u':', 1).trimmed();
        } else if (const auto match = listening.match(line); match.hasMatch()) {
            sServiceURL = match.captured(1);
            break;
        }
    }
    ASSERT_FALSE(sServiceURL.isEmpty()) << "the service did not start";
    ASSERT_FALSE(sEmail.isEmpty());
    ASSERT_FALSE(sPassword.isEmpty());
    // Both addresses the program uses point at the service, which also serves the update feed.
    qputenv("SNIPVAULT_SERVICE_URL", sServiceURL.toUtf8());
    qputenv("SNIPVAULT_WEBSITE_URL", sServiceURL.toUtf8());

    // The notification area: the program's icon and its menu live in it.
    sTrayer = std::make_unique<TTestProcess>(QStringLiteral("trayer"),
        QStringList { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
            QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
            QStringLiteral("true") });
    ASSERT_TRUE(WaitUntil([] { return !WindowsOf(sTrayer->Pid()).empty(); }, kStartMs))
        << "the tray host did not start";
}

void TEndToEndTest::TearDownTestSuite()
{
    sTrayer.reset();
    sService.reset();
    sKeyring.reset();
}

void TEndToEndTest::SetUp()
{
    ASSERT_FALSE(sServiceURL.isEmpty()) << "no service";
    mFolder = TestHome() + QStringLiteral("/test-%1").arg(++gTestNumber);
    ASSERT_TRUE(QDir().mkpath(mFolder + QStringLiteral("/config")));
    ASSERT_TRUE(QDir().mkpath(mFolder + QStringLiteral("/cache")));
    // The program started by this test (and this process's own settings object) use them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(mFolder + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(mFolder + QStringLiteral("/cache")));
}

void TEndToEndTest::TearDown()
{
    // The program first: it may own the clipboard that the other clients would ask for.
    mProgram.reset();
    mTarget.reset();
    mClipboardOwners.clear();
    mAccount.reset();
}

void TEndToEndTest::PrepareSettings(bool pHideAfterPaste)
{
    gPrefs = new TSnipvaultPrefs();
    gPrefs->SetHotKey(QStringLiteral("Alt + Shift + O"));
    gPrefs->SetHideWindowAfterPaste(pHideAfterPaste);
    mAccount = std::make_unique<TAccount>();
    const bool loggedIn = mAccount->Login(sEmail, sPassword);
    mAccount->Save();
    // What the program will find at its start.
    TAccount stored;
    stored.Load();
    const QString storedToken = stored.Token();
    delete gPrefs; // saves the settings
    gPrefs = nullptr;
    ASSERT_TRUE(loggedIn);
    ASSERT_FALSE(mAccount->Token().isEmpty());
    ASSERT_EQ(storedToken, mAccount->Token()) << "the keyring did not keep the session";
}

void TEndToEndTest::StartProgram()
{
    mProgram = std::make_unique<TTestProcess>(ProgramPath(), QStringList());
    ASSERT_TRUE(mProgram->IsRunning());
    ASSERT_TRUE(WaitUntil(
        [this] {
            for (const TWindowId window :
                WindowsOf(mProgram->Pid(), QStringLiteral("^Snipvault$"))) {
                const TWindowInfo info = WindowInfo(window);
                if (info.mViewable && info.mWidth >= 300) {
                    mMainWindow = window;
                    return true;
                }
            }
            return false;
        },
        kStartMs))
        << "no main window";
    // It comes up in front, as after a start from a menu: only a change of the active window
    // after that tells the program where the user went, so tests wait for it before they go on.
    ASSERT_TRUE(WaitUntil([this] { return OutsideActiveWindow() == mMainWindow; }, kStartMs))
        << "the main window did not come to the front";
    // The program copies every catalogue it receives into its cache: then the clips are there.
    ASSERT_TRUE(WaitUntil(
        [this] { return QFile::exists(mFolder + QStringLiteral("/cache/Snipvault/clips.txt")); },
        kStartMs))
        << "no catalogue";
}

void TEndToEndTest::StartTarget()
{
    mReceivedFile = mFolder + QStringLiteral("/received.txt");
    // Echo off and byte by byte, so that the file holds exactly what arrived, at once.
    // xterm as it comes: Ctrl+V is a control character there, Shift+Insert pastes PRIMARY.
    mTarget = std::make_unique<TTestProcess>(QStringLiteral("xterm"),
        QStringList { QStringLiteral("-T"), QStringLiteral("Target e2e"), QStringLiteral("-e"),
            QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -echo -icanon; cat > \"$0\""), mReceivedFile });
    mTargetWindow = FindWindowByName(QStringLiteral("^Target e2e$"), kStartMs);
    ASSERT_NE(mTargetWindow, 0u) << "no target window";
    // The file exists once the terminal is set up and cat reads.
    ASSERT_TRUE(WaitUntil([this] { return QFile::exists(mReceivedFile); }, kStartMs));
}

void TEndToEndTest::Copy(const QString& pText)
{
    const QString file = mFolder + QStringLiteral("/copy-%1.txt").arg(mClipboardOwners.size() + 1);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pText.toUtf8());
    }
    // xclip keeps serving the text until another client takes the clipboard; with -quiet it
    // says when it waits for the next request, so the first such line after the start tells
    // that the program has read the text.
    auto owner = std::make_unique<TTestProcess>(QStringLiteral("sh"),
        QStringList { QStringLiteral("-c"),
            QStringLiteral("exec xclip -selection clipboard -quiet \"$0\" 2>&1"), file });
    bool read = false;
    while (!read) {
        const QString line = owner->ReadLine(kStepMs);
        if (line.isNull()) {
            break;
        }
        read = line.contains(QLatin1String("request number 2"));
    }
    mClipboardOwners.push_back(std::move(owner));
    ASSERT_TRUE(read) << "the program did not read the copied text " << pText.toStdString();
}

double TEndToEndTest::ShowWithHotKey()
{
    QElapsedTimer took;
    took.start();
    if (!PressKeys(QStringLiteral("alt+shift+o"))) {
        return -1;
    }
    if (!WaitUntil([this] { return OutsideActiveWindow() == mMainWindow; }, kStepMs)) {
        return -1;
    }
    return static_cast<double>(took.nsecsElapsed()) / 1e6;
}

bool TEndToEndTest::Received(const QString& pExpected, int pTimeoutMs)
{
    const QByteArray expected = pExpected.toUtf8();
    return WaitUntil([&] { return ReadFile(mReceivedFile) == expected; }, pTimeoutMs);
}

bool TEndToEndTest::MainWindowViewable() const { return WindowInfo(mMainWindow).mViewable; }

int TEndToEndTest::PasteCount(const QString& pName) const
{
    QString reply;
    const QString address = BuildAddress(sServiceURL, QStringLiteral("/api/v1/clips"),
        { { QStringLiteral("auth_token"), mAccount->Token() },
            { QStringLiteral("timestamp"), QStringLiteral("0") } });
    if (!GetJSON(address, reply)) {
        return -1;
    }
    const QJsonArray clips
        = QJsonDocument::fromJson(reply.toUtf8()).object().value(QStringLiteral("clips")).toArray();
    for (const QJsonValue& clip : clips) {
        const QJsonObject object = clip.toObject();
        if (object.value(QStringLiteral("name")).toString() == pName) {
            return object.value(QStringLiteral("selectcount")).toInt(-1);
        }
    }
    return -1;
}

QString TEndToEndTest::SettingsFile() const
{
    return mFolder + QStringLiteral("/config/Snipvault/Snipvault.ini");
}

int TEndToEndTest::StoredRunCount() const
{
    if (!QFile::exists(SettingsFile())) {
        return -1;
    }
    const QSettings settings(SettingsFile(), QSettings::IniFormat);
    return settings.value(QStringLiteral("Settings/RunCount"), -1).toInt();
}

} // namespace snipvault::test
