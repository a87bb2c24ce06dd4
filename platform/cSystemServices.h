#pragma once

// The operating-system services that the headless core needs (settings store, launch at login,
// folders, opening documents, starting programs), behind an interface on Qt Core only, so that
// no file outside platform/ asks which system it runs on. Each backend implements it; the
// program sets the backend's services once at start, before the settings load, and tests set
// the fake's.
//
// Paths are given and answered in Qt's form ('/' separators on every system).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace snipvault {

// One stored value as the store keeps it (the registry value types on Windows).
struct TStoredValue {
    enum class TKind { Missing, Text, Integer, Binary };
    TKind mKind = TKind::Missing;
    QString mText; // Text (REG_SZ)
    int32_t mInteger = 0; // Integer (REG_DWORD)
    QByteArray mBytes; // Binary (REG_BINARY)
};

// The settings below one root (e.g. "\\Software\\Snipvault"): sections hold named values, an
// empty section is the root itself. The store keeps each value's kind as written; the rules of
// converting between kinds belong to the caller (TRegistryIniFile).
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;

    // The value as stored; kind Missing when absent, or of a kind the store cannot represent.
    virtual TStoredValue Read(const QString& pSection, const QString& pIdent) = 0;
    // Stores pValue as text (the section is made when missing); false when that failed.
    virtual bool WriteText(const QString& pSection, const QString& pIdent, const QString& pValue)
        = 0;
    // Stores pValue as a 32-bit integer (REG_DWORD); false when that failed.
    virtual bool WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue) = 0;
    // Stores pValue as bytes (REG_BINARY); false when that failed.
    virtual bool WriteBinary(
        const QString& pSection, const QString& pIdent, const QByteArray& pValue)
        = 0;
    // Removes the value; a missing value is no error.
    virtual void DeleteValue(const QString& pSection, const QString& pIdent) = 0;
    // Writes pending changes out now; false when that failed.
    virtual bool Flush() = 0;
    // Where the values live, for messages: the INI file's path, or
    // "HKEY_CURRENT_USER\\Software\\Snipvault".
    virtual QString Location() const = 0;
};

// The system services of one backend. Called on the user-interface thread unless said otherwise.
class TSystemServices {
public:
    virtual ~TSystemServices() = default;

    // Opens (creating when missing) the store for pRoot ("\\Software\\Snipvault"): the registry
    // key below HKEY_CURRENT_USER on Windows, <config folder>/Snipvault/Snipvault.ini elsewhere.
    // Never null: a store that cannot be opened reads as empty and fails its writes.
    virtual std::unique_ptr<TSettingsStore> OpenSettingsStore(const QString& pRoot) = 0;

    // Adds (pEnable) or removes the entry that starts pExePath when the user logs in, named
    // pValueName: the XDG autostart entry "<lowercase name>.desktop", or the value pValueName
    // under HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the quoted path. Removing
    // an entry that does not exist succeeds. False when the entry could not be changed (also for
    // a name that is not one plain file-name component).
    virtual bool SetLaunchAtLogin(const QString& pExePath, const QString& pValueName, bool pEnable)
        = 0;

    // The user's local application-data folder (%LOCALAPPDATA%, $XDG_CACHE_HOME), without the
    // program's subfolder and without a trailing separator; empty when the system reports none.
    // Safe to call from any thread.
    virtual QString AppDataFolder() = 0;
    // The user's temporary folder, without a trailing separator; empty when there is none.
    virtual QString TempFolder() = 0;
    // A folder for the downloaded installer that only this user can write to, made when
    // missing: the user's own temporary folder where it is private, otherwise a checked
    // per-user folder inside the shared one. Empty when there is none that is safe.
    virtual QString InstallerFolder() = 0;
    // Marks the file at pPath as runnable where the system needs such a mark; false on failure
    // (true without doing anything where no mark exists).
    virtual bool MakeExecutable(const QString& pPath) = 0;

    // Opens a URL (http, https, mailto) or a local file with the desktop's default handler,
    // without a shell, the target staying one argument. False when no handler could be
    // started; the program reports nothing either way.
    virtual bool OpenDocument(const QString& pTarget) = 0;
    // Starts pFileName with pArguments in pDirectory (the current folder when empty), without a
    // shell and without waiting; false when it could not be started.
    virtual bool StartProgram(
        const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
        = 0;
};

// The services of this process, as last set. Using them before any were set is a programming
// error and ends the process with a message.
TSystemServices& SystemServices();
// Sets the services of this process (nullptr withdraws them); the caller keeps ownership and
// keeps them alive while they are set. Done once at start, before any thread exists.
void SetSystemServices(TSystemServices* pServices);

// The services of the backend chosen when the program was configured (defined by the backend).
std::unique_ptr<TSystemServices> CreateSystemServices();

// Gives the memory that the heap keeps after large frees back to the system, where the system's
// allocator holds on to it (glibc keeps freed pages of a 100,000-clip catalogue resident); never
// touches memory in use. Any thread; costs a walk over the heap, so call it after big frees only.
void ReleaseFreeMemory();

// Makes the heap give every large block (a catalogue's text buffers, a reply body) back to the
// system as soon as it is freed, rather than keep it for reuse: glibc otherwise raises its
// threshold after the first such free, and the next catalogues' buffers then stay resident in
// the heaps of the threads that built them. Call once at start, before other threads run.
void ReturnLargeBlocksOnFree();

// Asks the system to back the untouched block [pData, pData + pBytes) with large pages where it
// can: filling it then takes one page fault per 2 MiB instead of one per 4 KiB, which is what a
// new page mostly costs. Whole large pages become resident, so only for blocks that are filled
// at once. Any thread; a hint that may do nothing.
void PreferLargePages(void* pData, size_t pBytes);

} // namespace snipvault
