#include "service/cAccount.h"

#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "settings/cCryptStream.h"
#include "settings/cPrefs.h"
#include "settings/cSnipvaultPrefs.h"

#include <QBuffer>

#include <rapidjson/document.h>

namespace snipvault {

namespace {

    const QString kRoot = QStringLiteral("\\Software\\Snipvault");
    // The stored values live in the root key itself, not in a section.
    const QString kRootSection;
    const QString kEmailValue = QStringLiteral("Clipboard1");
    // Where older builds kept the secrets; read once, then moved into the keyring.
    const QString kPassValue = QStringLiteral("Clipboard2");
    const QString kTokenValue = QStringLiteral("Clipboard3");
    const QString kPassSecret = QStringLiteral("password");
    const QString kTokenSecret = QStringLiteral("token");
    constexpr int32_t kBlobBufferSize = 255; // bytes

    // The "token" member of a reply object as text (numbers as written, "true", "false",
    // "null"); empty for anything else.
    QString TokenFromReply(const QString& pReply)
    {
        const QByteArray utf8 = pReply.toUtf8();
        rapidjson::Document document;
        // Iterative: a reply nested thousands of levels deep must not exhaust the stack.
        document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag
            | rapidjson::kParseIterativeFlag>(utf8.constData(), size_t(utf8.size()));
        if (document.HasParseError() || !document.IsObject()) {
            return QString();
        }
        const auto token = document.FindMember("token");
        if (token == document.MemberEnd()) {
            return QString();
        }
        const rapidjson::Value& value = token->value;
        switch (value.GetType()) {
        case rapidjson::kStringType:
            return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
        case rapidjson::kTrueType:
            return QStringLiteral("true");
        case rapidjson::kFalseType:
            return QStringLiteral("false");
        case rapidjson::kNullType:
            return QStringLiteral("null");
        default:
            return QString();
        }
    }

} // namespace

TAccount& TAccount::getAccount()
{
    // Deliberately never destroyed: parts of the program may use it until the process ends.
    static TAccount* account = new TAccount();
    return *account;
}

TAccount::TAccount()
    : mSecrets(QStringLiteral("Snipvault"))
{
}

TAccount::~TAccount() = default;

bool TAccount::Login(const QString& pEmail, const QString& pPassword)
{
    if (LoggedIn()) {
        Logout();
    }
    mEmail = pEmail;
    mPass = pPassword;
    if (!pEmail.isEmpty() && !pPassword.isEmpty()) {
        ObtainToken(SessionsAddress(), pEmail, pPassword);
    }
    return LoggedIn();
}

bool TAccount::Signup(const QString& pEmail, const QString& pPassword)
{
    if (LoggedIn()) {
        Logout();
    }
    if (!pEmail.isEmpty() && !pPassword.isEmpty()) {
        ObtainToken(SignupsAddress(), pEmail, pPassword);
        if (LoggedIn()) {
            mEmail = pEmail;
            mPass = pPassword;
            // A new account must survive the program ending before anything else saves it.
            Save();
        }
    }
    return LoggedIn();
}

void TAccount::LoginCurrentAccount()
{
    if (mToken.isEmpty() && Signedup()) {
        Login(mEmail, mPass);
    }
}

void TAccount::Logout()
{
    if (!LoggedIn()) {
        return;
    }
    (void)DeleteJSON(LogoutAddress(mToken));
    ResetSession();
}

void TAccount::ResetSession() { mToken.clear(); }

void TAccount::ObtainToken(const QString& pAddress, const QString& pEmail, const QString& pPassword)
{
    QString reply;
    if (PostJSON(pAddress, LoginBody(pEmail, pPassword), reply) && !reply.isEmpty()) {
        mToken = TokenFromReply(reply);
    }
}

void TAccount::Load()
{
    mEmail = ReadStoredValue(kEmailValue);
    if (MoveStoredSecrets()) {
        return;
    }
    QString pass;
    QString token;
    // Missing or unreachable both leave the field empty: without a keyring nothing was kept.
    mSecrets.Read(kPassSecret, pass);
    mSecrets.Read(kTokenSecret, token);
    mPass = pass;
    mToken = token;
}

bool TAccount::MoveStoredSecrets()
{
    TRegistryIniFile& store = Store();
    if (!store.ValueExists(kRootSection, kPassValue)
        && !store.ValueExists(kRootSection, kTokenValue)) {
        return false;
    }
    mPass = ReadStoredValue(kPassValue);
    mToken = ReadStoredValue(kTokenValue);
    // Deleted only once the keyring holds them; otherwise they stay where the older build put
    // them (this build never writes them) and the move is tried again at the next start.
    if (mSecrets.Store(kPassSecret, mPass) && mSecrets.Store(kTokenSecret, mToken)) {
        store.DeleteValue(kRootSection, kPassValue);
        store.DeleteValue(kRootSection, kTokenValue);
        (void)store.Flush();
    }
    return true;
}

void TAccount::Save()
{
    WriteStoredValue(mEmail, kEmailValue);
    if (mSecrets.Store(kPassSecret, mPass) && mSecrets.Store(kTokenSecret, mToken)) {
        TRegistryIniFile& store = Store();
        store.DeleteValue(kRootSection, kPassValue);
        store.DeleteValue(kRootSection, kTokenValue);
    }
    (void)Store().Flush();
}

QString TAccount::ReadStoredValue(const QString& pName)
{
    QByteArray blob = Store().ReadBinary(kRootSection, pName);
    if (blob.isEmpty()) {
        return QString();
    }
    QBuffer stream(&blob);
    stream.open(QIODevice::ReadOnly);
    try {
        TCryptReader reader(&stream, kBlobBufferSize);
        return ScrambleText(reader.ReadStringCryptedLeaveGremlins());
    } catch (const EReadError&) {
        return QString();
    }
}

void TAccount::WriteStoredValue(const QString& pText, const QString& pName)
{
    QByteArray blob;
    {
        QBuffer stream(&blob);
        stream.open(QIODevice::WriteOnly);
        TCryptWriter writer(&stream, kBlobBufferSize);
        writer.WriteStringCryptedLeaveGremlins(ScrambleText(pText));
        writer.FlushBuffer();
    }
    Store().WriteBinary(kRootSection, pName, blob);
}

TRegistryIniFile& TAccount::Store()
{
    if (gPrefs != nullptr) {
        return gPrefs->Ini();
    }
    if (!mOwnStore) {
        mOwnStore = std::make_unique<TRegistryIniFile>(kRoot);
    }
    return *mOwnStore;
}

} // namespace snipvault
