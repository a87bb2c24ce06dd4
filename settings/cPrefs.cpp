/*
 * Applies the reading and writing rules of TRegistryIniFile on top of a TSettingsStore that
 * answers each read with a value of one kind (missing, text, integer or bytes), and gives TPrefs
 * the store it owns. Each read makes one Read call, takes the field that matches the kind, and
 * falls back to the caller's default. Writes go straight to the store and their status is dropped,
 * apart from WriteInteger, which reads first to keep the stored type.
 */
#include "settings/cPrefs.h"

namespace snipvault {

using TKind = TStoredValue::TKind;

TRegistryIniFile::TRegistryIniFile(const QString& pRoot)
    : mStore(SystemServices().OpenSettingsStore(pRoot))
{
}

TRegistryIniFile::TRegistryIniFile(std::unique_ptr<TSettingsStore> pStore)
    : mStore(std::move(pStore))
{
}

TRegistryIniFile::~TRegistryIniFile() = default;

QString TRegistryIniFile::ReadString(
    const QString& pSection, const QString& pIdent, const QString& pDefault)
{
    const TStoredValue value = mStore->Read(pSection, pIdent);
    // A number stored as an integer answers pDefault here, not its decimal text.
    return value.mKind == TKind::Text ? value.mText : pDefault;
}

int32_t TRegistryIniFile::ReadInteger(
    const QString& pSection, const QString& pIdent, int32_t pDefault)
{
    const TStoredValue value = mStore->Read(pSection, pIdent);
    switch (value.mKind) {
    case TKind::Text: {
        bool ok = false;
        // Decimal only: the text "42" gives 42, while "0x2A" or "abc" fails to convert and answers
        // pDefault.
        const int32_t result = value.mText.toInt(&ok, 10);
        return ok ? result : pDefault;
    }
    case TKind::Integer:
        return value.mInteger;
    case TKind::Missing:
    case TKind::Binary:
        break;
    }
    return pDefault;
}

bool TRegistryIniFile::ReadBool(const QString& pSection, const QString& pIdent, bool pDefault)
{
    // The text "1" or "0" written by WriteBool comes back through the text branch of ReadInteger;
    // text such as "true" does not convert and answers pDefault.
    return ReadInteger(pSection, pIdent, pDefault ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(
    const QString& pSection, const QString& pIdent, const QString& pValue)
{
    (void)mStore->WriteText(pSection, pIdent, pValue);
}

void TRegistryIniFile::WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue)
{
    // A number once stored as text stays text, so a hand-made value keeps its type.
    if (mStore->Read(pSection, pIdent).mKind == TKind::Text) {
        (void)mStore->WriteText(pSection, pIdent, QString::number(pValue));
    } else {
        (void)mStore->WriteInteger(pSection, pIdent, pValue);
    }
}

void TRegistryIniFile::WriteBool(const QString& pSection, const QString& pIdent, bool pValue)
{
    WriteString(pSection, pIdent, pValue ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TRegistryIniFile::ReadBinary(const QString& pSection, const QString& pIdent)
{
    const TStoredValue value = mStore->Read(pSection, pIdent);
    return value.mKind == TKind::Binary ? value.mBytes : QByteArray();
}

void TRegistryIniFile::WriteBinary(
    const QString& pSection, const QString& pIdent, const QByteArray& pValue)
{
    (void)mStore->WriteBinary(pSection, pIdent, pValue);
}

bool TRegistryIniFile::ValueExists(const QString& pSection, const QString& pIdent)
{
    // Any kind other than Missing counts, bytes included.
    return mStore->Read(pSection, pIdent).mKind != TKind::Missing;
}

void TRegistryIniFile::DeleteValue(const QString& pSection, const QString& pIdent)
{
    mStore->DeleteValue(pSection, pIdent);
}

bool TRegistryIniFile::Flush() { return mStore->Flush(); }

QString TRegistryIniFile::Location() const { return mStore->Location(); }

TPrefs::TPrefs(const QString& pRegistryRoot)
    : mIni(std::make_unique<TRegistryIniFile>(pRegistryRoot))
{
}

TPrefs::~TPrefs() = default;

void TPrefs::Load() { }

void TPrefs::Save() { }

TRegistryIniFile& TPrefs::Ini() { return *mIni; }

} // namespace snipvault
