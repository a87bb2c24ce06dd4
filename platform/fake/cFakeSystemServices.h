#pragma once

#include "platform/cSystemServices.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace snipvault {

// Test double of the system services: records every action (launch at login, run mark,
// document, program) in order and answers from fields that tests set, so that no test starts a
// browser or a program or touches the session's autostart entries. Folders answer paths below
// the test's home. The settings live in the same INI file as on Linux (inside the test's
// private home), or, with mTypedStore, in memory with the value kinds of the Windows registry.
class TFakeSystemServices : public TSystemServices {
public:
    // Records into its own log, mCalls.
    TFakeSystemServices();
    // Records into pLog (the fake platform's log, so that one log holds every call in order).
    explicit TFakeSystemServices(QStringList& pLog);

    std::unique_ptr<TSettingsStore> OpenSettingsStore(const QString& pRoot) override;
    bool SetLaunchAtLogin(
        const QString& pExePath, const QString& pValueName, bool pEnable) override;
    QString AppDataFolder() override;
    QString TempFolder() override;
    QString InstallerFolder() override;
    bool MakeExecutable(const QString& pPath) override;
    bool OpenDocument(const QString& pTarget) override;
    bool StartProgram(const QString& pFileName, const QStringList& pArguments,
        const QString& pDirectory) override;

    // The key of one value in mStoredValues: root, section and name joined by '|'.
    static QString StoredKey(const QString& pRoot, const QString& pSection, const QString& pIdent);

private:
    QStringList mOwnCalls;

public:
    // Every action so far, one entry each, for example "SetLaunchAtLogin /usr/bin/snipvault
    // Snipvault 1" or "OpenDocument https://example.com/".
    QStringList& mCalls;

    // Answers.
    bool mLaunchAtLoginResult = true;
    QString mAppDataFolder; // the test home's cache folder unless set
    QString mTempFolder; // Qt's temporary folder unless set
    QString mInstallerFolder; // "<mAppDataFolder>/installer" unless set; made when asked for
    bool mMakeExecutableResult = true;
    bool mOpenDocumentResult = true;
    bool mStartProgramResult = true;
    bool mTypedStore = false; // stores opened from now on keep their values in mStoredValues
    bool mStoreWritesFail = false; // writes and flushes of the typed store fail

    // State that the calls leave behind.
    QHash<QString, QString> mLaunchEntries; // value name -> program, while launch at login is on
    QMap<QString, TStoredValue> mStoredValues; // the typed store, by StoredKey
};

} // namespace snipvault
