#pragma once

#include "settings/cPrefs.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace snipvault {

// The program's user settings, kept in the "Settings" section. Loading counts a program start;
// the addresses of the clip service and web site may be overridden for one run through the
// environment without that override ever being stored.
class TSnipvaultPrefs : public TPrefs {
public:
    // Opens the store and loads the settings (counting this run).
    TSnipvaultPrefs();
    // Saves the settings, then closes the store.
    ~TSnipvaultPrefs() override;

    // "\\Software\\Snipvault".
    QString RegistryRoot() const override;
    // Reads the settings; missing or unconvertible values take their defaults; RunCount + 1.
    void Load() override;
    // Writes all stored settings; a failed write is ignored.
    void Save() override;

    // Text of the hotkey that shows the main window, e.g. "Alt + Shift + O".
    QString HotKey() const;
    void SetHotKey(const QString& pValue);
    // Whether the user wants the program started at login.
    bool LaunchAtLogin() const;
    void SetLaunchAtLogin(bool pValue);
    // Timestamp of the last catalogue received (never stored); safe to read from any thread.
    int32_t ServerTimeStamp() const;
    void SetServerTimeStamp(int32_t pValue);
    // When local clips are listed: 0 always, 1 only with an empty search, 2 never.
    int32_t ShowLocalClips() const;
    void SetShowLocalClips(int32_t pValue);
    // Whether the main window hides after a paste.
    bool HideWindowAfterPaste() const;
    void SetHideWindowAfterPaste(bool pValue);
    // The user's paste keys per program, "name=keys | name=keys" (see browser/cPasteKeys.h);
    // empty for none. Kept as written, so that an entry the program cannot read is not lost.
    QString PasteKeys() const;
    void SetPasteKeys(const QString& pValue);
    // Number of program starts, this one included.
    int32_t RunCount() const;
    void SetRunCount(int32_t pValue);
    // Base address of the clip service: SNIPVAULT_SERVICE_URL when set, else the stored value.
    QString ServiceURL() const;
    // Stores pValue and drops the environment override for the rest of the run.
    void SetServiceURL(const QString& pValue);
    // Base address of the product web site: SNIPVAULT_WEBSITE_URL when set, else the stored value.
    QString WebsiteURL() const;
    // Stores pValue and drops the environment override for the rest of the run.
    void SetWebsiteURL(const QString& pValue);

private:
    QString mHotKey;
    bool mLaunchAtLogin = false;
    // Written by the UI thread after a refresh, read by the refresh worker.
    std::atomic<int32_t> mServerTimeStamp { 0 };
    int32_t mShowLocalClips = 0;
    bool mHideWindowAfterPaste = false;
    QString mPasteKeys;
    int32_t mRunCount = 0;
    QString mServiceURL; // as stored
    QString mWebsiteURL; // as stored
    QString mServiceURLOverride; // from the environment; empty when none
    QString mWebsiteURLOverride; // from the environment; empty when none
};

// The one preferences object of the process; made and freed by the program entry (and tests).
extern TSnipvaultPrefs* gPrefs;

} // namespace snipvault
