#include "update/cInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QTemporaryFile>

#include <openssl/evp.h>

#include <memory>

namespace snipvault {

namespace {

    constexpr qsizetype kKeyBytes = 32;
    constexpr qsizetype kSignatureBytes = 64;

    bool IsWindows()
    {
        return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    }

    QByteArray DecodeBase64(const QByteArray& pText, qsizetype pExpectedBytes)
    {
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            pText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded && decoded.decoded.size() == pExpectedBytes ? decoded.decoded : QByteArray();
    }

    struct TKeyDeleter {
        void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
    };
    struct TContextDeleter {
        void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
    };

} // namespace

QByteArray UpdatePublicKey()
{
    return DecodeBase64(QByteArrayLiteral(SNIPVAULT_UPDATE_PUBLIC_KEY), kKeyBytes);
}

bool VerifyInstallerSignature(
    const QString& pPath, const QString& pSignature, const QByteArray& pPublicKey)
{
    const QByteArray signature = DecodeBase64(pSignature.toLatin1(), kSignatureBytes);
    if (signature.isEmpty() || pPublicKey.size() != kKeyBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, TKeyDeleter> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519,
        nullptr, reinterpret_cast<const unsigned char*>(pPublicKey.constData()), kKeyBytes));
    const std::unique_ptr<EVP_MD_CTX, TContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context) {
        return false;
    }
    QFile file(pPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Ed25519 signs the message as a whole; mapping the file spares a copy of a large installer.
    const qint64 size = file.size();
    static const unsigned char kNothing = 0;
    const unsigned char* bytes = &kNothing;
    if (size > 0) {
        bytes = file.map(0, size);
        if (bytes == nullptr) {
            return false;
        }
    }
    // Ed25519 hashes internally, hence no digest.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), bytes, size_t(size))
        == 1;
}

QString InstallerFolder()
{
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
        return QString();
    }
    if (IsWindows()) {
        return QDir::toNativeSeparators(temp);
    }
    // Named per user, so that users sharing the temporary folder do not meet.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = QDir::home().dirName();
    }
    user.remove(u'/');
    const QString folder = QDir(temp).filePath(
        QStringLiteral("snipvault-") + (user.isEmpty() ? QStringLiteral("user") : user));
    QDir().mkdir(folder);
    // Another user may have made the folder first: it counts only when it is a real folder that
    // nobody else can write to and that is owned by whoever owns a file made here right now.
    // A link is refused before anything is done through it.
    const QFileInfo found(folder);
    if (found.isSymLink() || !found.isDir()) {
        return QString();
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(folder);
    if ((info.permissions() & (QFile::WriteGroup | QFile::WriteOther)) != 0) {
        return QString();
    }
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("probe-XXXXXX")));
    if (!probe.open() || QFileInfo(probe.fileName()).ownerId() != info.ownerId()) {
        return QString();
    }
    return folder;
}

bool MakeExecutable(const QString& pPath)
{
    if (IsWindows()) {
        return true;
    }
    return QFile::setPermissions(pPath,
        QFile::permissions(pPath) | QFile::ExeOwner | QFile::ExeUser | QFile::ReadOwner
            | QFile::ReadUser);
}

} // namespace snipvault
