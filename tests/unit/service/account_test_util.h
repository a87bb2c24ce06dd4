#pragma once

// Helpers of the account tests: stored blobs and a search of the settings file for secrets.

#include "settings/cCryptStream.h"
#include "settings/cPrefs.h"
#include "settings/cSnipvaultPrefs.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

namespace snipvault::test {

// Stores pText as an older build did: a scrambled blob in the root of the settings store.
inline void WriteLegacyValue(const QString& pName, const QString& pText)
{
    QByteArray blob;
    {
        QBuffer stream(&blob);
        stream.open(QIODevice::WriteOnly);
        TCryptWriter writer(&stream, 255);
        writer.WriteStringCryptedLeaveGremlins(ScrambleText(pText));
    }
    gPrefs->Ini().WriteBinary(QString(), pName, blob);
    gPrefs->Ini().Flush();
}

// True when pBytes hold pSecret in plain UTF-8 or UTF-16, or as a stored (scrambled) blob.
inline bool BytesHold(const QByteArray& pBytes, const QString& pSecret)
{
    const QByteArray utf16(reinterpret_cast<const char*>(pSecret.utf16()), pSecret.size() * 2);
    if (pBytes.contains(pSecret.toUtf8()) || pBytes.contains(utf16)) {
        return true;
    }
    QByteArray copy = pBytes;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    try {
        TCryptReader reader(&stream, 255);
        return ScrambleText(reader.ReadStringCryptedLeaveGremlins()).contains(pSecret);
    } catch (const EReadError&) {
        return false;
    }
}

// True when the settings file holds pSecret in any form the program could have written.
inline bool SettingsFileHolds(const QString& pSecret)
{
    const QString fileName = gPrefs->Ini().Location();
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly) && BytesHold(file.readAll(), pSecret)) {
        return true;
    }
    QSettings settings(fileName, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        if (BytesHold(value.toByteArray(), pSecret) || value.toString().contains(pSecret)) {
            return true;
        }
    }
    return false;
}

// Every file below pFolder that holds pSecret in plain or stored form.
inline QStringList FilesHolding(const QString& pFolder, const QString& pSecret)
{
    QStringList found;
    QDirIterator files(
        pFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && BytesHold(file.readAll(), pSecret)) {
            found.append(file.fileName());
        }
    }
    return found;
}

} // namespace snipvault::test
