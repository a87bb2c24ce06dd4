#pragma once

#include "platform/cSystemServices.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace snipvault {

// A registry-style view of the settings store: sections hold named values, reads never fail
// (a missing or unconvertible value answers the default), and integers keep the type they were
// stored with. The store itself is the system's (the registry under HKEY_CURRENT_USER on
// Windows, an INI file elsewhere); this class holds the rules of reading and writing it.
class TRegistryIniFile {
public:
    // Opens the system's store for pRoot ("\\Software\\Snipvault").
    explicit TRegistryIniFile(const QString& pRoot);
    // Works on pStore (lets tests hand in a store of their own).
    explicit TRegistryIniFile(std::unique_ptr<TSettingsStore> pStore);
    ~TRegistryIniFile();
    TRegistryIniFile(const TRegistryIniFile&) = delete;
    TRegistryIniFile& operator=(const TRegistryIniFile&) = delete;

    // The stored text; pDefault when missing or not stored as text.
    QString ReadString(const QString& pSection, const QString& pIdent, const QString& pDefault);
    // A stored number, or stored text read as a decimal 32-bit integer; pDefault otherwise.
    int32_t ReadInteger(const QString& pSection, const QString& pIdent, int32_t pDefault);
    // ReadInteger with default 0 or 1; true when the result is not 0.
    bool ReadBool(const QString& pSection, const QString& pIdent, bool pDefault);
    // Stores pValue as text.
    void WriteString(const QString& pSection, const QString& pIdent, const QString& pValue);
    // Stores pValue as decimal text when the existing value is text, as a number otherwise.
    void WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue);
    // Stores the text "1" or "0".
    void WriteBool(const QString& pSection, const QString& pIdent, bool pValue);
    // The stored bytes of a binary value; empty when missing or not stored as bytes. An empty
    // section means the root key itself.
    QByteArray ReadBinary(const QString& pSection, const QString& pIdent);
    // Stores pValue as a binary value; an empty section means the root key itself.
    void WriteBinary(const QString& pSection, const QString& pIdent, const QByteArray& pValue);
    // True when a value of that name is stored in a kind the store can read.
    bool ValueExists(const QString& pSection, const QString& pIdent);
    // Removes the value; a missing value is no error.
    void DeleteValue(const QString& pSection, const QString& pIdent);
    // Writes pending changes to the store now; false when that failed.
    bool Flush();
    // Where the values live: the INI file, or the registry path on Windows.
    QString Location() const;

private:
    std::unique_ptr<TSettingsStore> mStore;
};

// Base of preference objects: owns the store opened on the root its subclass names. Subclasses
// load in their constructor and save in their destructor, because a base constructor cannot
// reach the subclass's Load.
class TPrefs {
public:
    virtual ~TPrefs();
    TPrefs(const TPrefs&) = delete;
    TPrefs& operator=(const TPrefs&) = delete;

    // The store path below HKEY_CURRENT_USER, e.g. "\\Software\\Snipvault".
    virtual QString RegistryRoot() const = 0;
    // Reads every stored setting into memory; nothing in the base.
    virtual void Load();
    // Writes every stored setting to the store; nothing in the base.
    virtual void Save();

    // The store these preferences live in (also holds the account values).
    TRegistryIniFile& Ini();

protected:
    // Opens (and so creates) the store for pRegistryRoot.
    explicit TPrefs(const QString& pRegistryRoot);

    std::unique_ptr<TRegistryIniFile> mIni;
};

} // namespace snipvault
