/*
 * Implements TSnipvaultPrefs: the constructor loads every setting from the "Settings" section and
 * the destructor saves them back, so each object does one load and one save. Setters change only
 * memory until Save runs. The two URL getters prefer an environment override read at Load, and the
 * matching setters drop it, so an override never reaches the store.
 */
#include "settings/cSnipvaultPrefs.h"

#include <QByteArray>

#include <cstdlib>

namespace snipvault {

TSnipvaultPrefs* gPrefs = nullptr;

namespace {

    const QString kSection = QStringLiteral("Settings");
    // The default for both the service and the web site address when neither is stored.
    const QString kDefaultURL = QStringLiteral("http://127.0.0.1:8750");

    QString EnvironmentText(const char* pName)
    {
        const char* value = std::getenv(pName);
        // An unset variable gives an empty string, which the URL getters treat as no override; a
        // variable set to the empty string is treated the same way.
        return value == nullptr ? QString() : QString::fromLocal8Bit(value);
    }

} // namespace

TSnipvaultPrefs::TSnipvaultPrefs()
    : TPrefs(QStringLiteral("\\Software\\Snipvault"))
{
    // This runs TSnipvaultPrefs::Load, because the object has this type while its own constructor
    // runs; the base constructor has already opened the store that Load reads.
    Load();
    // Not a stored setting: every run starts with 0.
    mServerTimeStamp = 0;
}

TSnipvaultPrefs::~TSnipvaultPrefs() { Save(); }

QString TSnipvaultPrefs::RegistryRoot() const { return QStringLiteral("\\Software\\Snipvault"); }

// Each read falls back to its default when the value is missing or does not convert. RunCount goes
// up by one here, so a stored 5 loads as 6, and a stored 2147483647 becomes -2147483648.
void TSnipvaultPrefs::Load()
{
    TRegistryIniFile& ini = Ini();
    mHotKey = ini.ReadString(kSection, QStringLiteral("HotKey"), QStringLiteral("Alt + Shift + O"));
    mLaunchAtLogin = ini.ReadBool(kSection, QStringLiteral("LaunchAtLogin"), false);
    mShowLocalClips = ini.ReadInteger(kSection, QStringLiteral("ShowLocalClips"), 0);
    mHideWindowAfterPaste = ini.ReadBool(kSection, QStringLiteral("HideWindowAfterPaste"), false);
    mPasteKeys = ini.ReadString(kSection, QStringLiteral("PasteKeys"), QString());
    // Wraps instead of overflowing after 2^31 starts.
    mRunCount = int32_t(uint32_t(ini.ReadInteger(kSection, QStringLiteral("RunCount"), 0)) + 1U);
    mServiceURL = ini.ReadString(kSection, QStringLiteral("ServiceURL"), kDefaultURL);
    mWebsiteURL = ini.ReadString(kSection, QStringLiteral("WebsiteURL"), kDefaultURL);
    mServiceURLOverride = EnvironmentText("SNIPVAULT_SERVICE_URL");
    mWebsiteURLOverride = EnvironmentText("SNIPVAULT_WEBSITE_URL");
}

// The environment overrides and the server timestamp are never written; the URL values saved are
// the stored ones, not what the getters answer.
void TSnipvaultPrefs::Save()
{
    TRegistryIniFile& ini = Ini();
    ini.WriteString(kSection, QStringLiteral("HotKey"), mHotKey);
    ini.WriteBool(kSection, QStringLiteral("LaunchAtLogin"), mLaunchAtLogin);
    ini.WriteInteger(kSection, QStringLiteral("ShowLocalClips"), mShowLocalClips);
    ini.WriteBool(kSection, QStringLiteral("HideWindowAfterPaste"), mHideWindowAfterPaste);
    ini.WriteString(kSection, QStringLiteral("PasteKeys"), mPasteKeys);
    ini.WriteInteger(kSection, QStringLiteral("RunCount"), mRunCount);
    ini.WriteString(kSection, QStringLiteral("ServiceURL"), mServiceURL);
    ini.WriteString(kSection, QStringLiteral("WebsiteURL"), mWebsiteURL);
    // A store that cannot be written must not stop the program; the values stay in memory.
    (void)ini.Flush();
}

QString TSnipvaultPrefs::HotKey() const { return mHotKey; }
void TSnipvaultPrefs::SetHotKey(const QString& pValue) { mHotKey = pValue; }

bool TSnipvaultPrefs::LaunchAtLogin() const { return mLaunchAtLogin; }
void TSnipvaultPrefs::SetLaunchAtLogin(bool pValue) { mLaunchAtLogin = pValue; }

int32_t TSnipvaultPrefs::ServerTimeStamp() const
{
    return mServerTimeStamp.load(std::memory_order_relaxed);
}
void TSnipvaultPrefs::SetServerTimeStamp(int32_t pValue)
{
    mServerTimeStamp.store(pValue, std::memory_order_relaxed);
}

int32_t TSnipvaultPrefs::ShowLocalClips() const { return mShowLocalClips; }
void TSnipvaultPrefs::SetShowLocalClips(int32_t pValue) { mShowLocalClips = pValue; }

bool TSnipvaultPrefs::HideWindowAfterPaste() const { return mHideWindowAfterPaste; }
void TSnipvaultPrefs::SetHideWindowAfterPaste(bool pValue) { mHideWindowAfterPaste = pValue; }

QString TSnipvaultPrefs::PasteKeys() const { return mPasteKeys; }
void TSnipvaultPrefs::SetPasteKeys(const QString& pValue) { mPasteKeys = pValue; }

int32_t TSnipvaultPrefs::RunCount() const { return mRunCount; }
void TSnipvaultPrefs::SetRunCount(int32_t pValue) { mRunCount = pValue; }

QString TSnipvaultPrefs::ServiceURL() const
{
    // With SNIPVAULT_SERVICE_URL set when the program started, this answers that address even
    // though the store keeps its own value, until SetServiceURL is called.
    return mServiceURLOverride.isEmpty() ? mServiceURL : mServiceURLOverride;
}
void TSnipvaultPrefs::SetServiceURL(const QString& pValue)
{
    mServiceURL = pValue;
    mServiceURLOverride.clear();
}

QString TSnipvaultPrefs::WebsiteURL() const
{
    return mWebsiteURLOverride.isEmpty() ? mWebsiteURL : mWebsiteURLOverride;
}
void TSnipvaultPrefs::SetWebsiteURL(const QString& pValue)
{
    mWebsiteURL = pValue;
    mWebsiteURLOverride.clear();
}

} // namespace snipvault
