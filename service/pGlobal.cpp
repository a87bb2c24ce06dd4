/*
 * Reads the build's four-part version, finds and makes the per-user data folder, passes login
 * launch, document opening and program starting on to SystemServices, and pulls text and
 * attributes out of pugixml trees. Both version functions parse the build text afresh through
 * ParseBuildVersion, so no state is kept. The XML helpers share FirstChildElement for the
 * direct-child case.
 */
#include "service/pGlobal.h"

#include "platform/cSystemServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <pugixml.hpp>

namespace snipvault {

namespace {
    // Parses the version the build defines; false when it is not four numbers.
    bool ParseBuildVersion(int32_t (&pParts)[4])
    {
        // A missing or extra part fails here: "3.1.7" splits into three parts and gives false.
        const QStringList parts = QString::fromLatin1(SNIPVAULT_VERSION_TEXT).split(u'.');
        if (parts.size() != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const uint value = parts[i].toUInt(&ok);
            // toUInt fails on an empty or non-numeric part, and each part must fit in 16 bits, so
            // "3.1.70000.2" is refused.
            if (!ok || value > 0xFFFF) {
                return false;
            }
            pParts[i] = static_cast<int32_t>(value);
        }
        return true;
    }
}

QString GetVersionText()
{
    int32_t parts[4] = {};
    if (!ParseBuildVersion(parts)) {
        return QString();
    }
    return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[2]);
}

void GetVersionNumbers(int32_t& pMajor, int32_t& pMinor, int32_t& pRelease, int32_t& pBuild)
{
    int32_t parts[4] = {};
    if (!ParseBuildVersion(parts)) {
        return;
    }
    pMajor = parts[0];
    pMinor = parts[1];
    pRelease = parts[2];
    pBuild = parts[3];
}

QString GetAppDataFolder()
{
    const QString base = SystemServices().AppDataFolder();
    if (base.isEmpty()) {
        return QString();
    }
    const QString folder = QDir(base).filePath(QStringLiteral("Snipvault"));
    QDir().mkpath(folder);
    // The trailing '/' becomes the native separator, so callers can append a file name directly.
    return QDir::toNativeSeparators(folder + u'/');
}

bool FileExistsQuiet(const QString& pPath) { return !pPath.isEmpty() && QFileInfo::exists(pPath); }

void SetLaunchAtLogin(const QString& pExePath, const QString& pValueName, bool pEnable)
{
    (void)SystemServices().SetLaunchAtLogin(pExePath, pValueName, pEnable);
}

void OpenDocument(const QString& pTarget)
{
    if (!pTarget.isEmpty()) {
        (void)SystemServices().OpenDocument(pTarget);
    }
}

bool ExecuteFile(
    const QString& pFileName, const QStringList& pParameters, const QString& pDirectory)
{
    return !pFileName.isEmpty()
        && SystemServices().StartProgram(pFileName, pParameters, pDirectory);
}

namespace {
    // Collects the text of every text and CDATA node below an element, in document order.
    class TTextCollector : public pugi::xml_tree_walker {
    public:
        bool for_each(pugi::xml_node& pNode) override
        {
            // Only text and CDATA nodes add text, and traverse also enters nested elements, so
            // <a>x<b>y</b>z</a> collects "xyz". Returning true keeps the walk going to the end.
            if (pNode.type() == pugi::node_pcdata || pNode.type() == pugi::node_cdata) {
                mText += pNode.value();
            }
            return true;
        }
        std::string mText;
    };

    // The first direct child element named pTag (processing instructions have names too).
    pugi::xml_node FirstChildElement(const pugi::xml_node& pNode, const QByteArray& pTag)
    {
        // children(name) also yields processing instructions of that name, so the type check keeps
        // only elements.
        for (const pugi::xml_node child : pNode.children(pTag.constData())) {
            if (child.type() == pugi::node_element) {
                return child;
            }
        }
        return pugi::xml_node();
    }
}

QString GetChildAttribute(
    const pugi::xml_node& pNode, const QString& pTagName, const QString& pAttributeName)
{
    const pugi::xml_node child = FirstChildElement(pNode, pTagName.toUtf8());
    // With no such child, child is a null node whose attribute lookup yields an empty value, so
    // the result is empty.
    return QString::fromUtf8(child.attribute(pAttributeName.toUtf8().constData()).value());
}

QString GetElementText(const pugi::xml_node& pNode, const QString& pTagName, bool pChildrenOnly)
{
    const QByteArray tag = pTagName.toUtf8();
    pugi::xml_node element;
    if (pChildrenOnly) {
        element = FirstChildElement(pNode, tag);
    } else {
        // find_node searches pNode's descendants depth-first in document order and returns the
        // first match, at any depth.
        element = pNode.find_node([&tag](const pugi::xml_node& pCandidate) {
            return pCandidate.type() == pugi::node_element && tag == pCandidate.name();
        });
    }
    if (!element) {
        return QString();
    }
    TTextCollector collector;
    element.traverse(collector);
    return QString::fromStdString(collector.mText);
}

} // namespace snipvault
