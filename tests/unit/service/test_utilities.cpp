// The XML lookups and the launchers of pGlobal.

#include "service/pGlobal.h"
#include "service_test_util.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

TEST(XmlLookups, ChildAttributeAndElementText)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(R"(<rss><channel>
        <title>Feed</title>
        <item><title>First <b>bold</b>!<![CDATA[<raw>]]></title>
              <enclosure url="https://x/1.exe" length="10"/></item>
        <?enclosure url="pi"?>
        <enclosure url="https://x/2.exe"/>
        <item><title>Second</title></item>
      </channel></rss>)",
        pugi::parse_default | pugi::parse_pi));
    const pugi::xml_node channel = document.child("rss").child("channel");
    const pugi::xml_node item = channel.child("item");

    struct TAttributeCase {
        pugi::xml_node mNode;
        const char* mTag;
        const char* mAttribute;
        const char* mExpected;
    };
    const TAttributeCase attributes[] = {
        { item, "enclosure", "url", "https://x/1.exe" },
        { item, "enclosure", "length", "10" },
        { item, "enclosure", "type", "" },
        { item, "missing", "url", "" },
        // Direct children only; the processing instruction of that name is no element.
        { channel, "enclosure", "url", "https://x/2.exe" },
    };
    for (const auto& c : attributes) {
        SCOPED_TRACE(std::string(c.mTag) + "/" + c.mAttribute);
        EXPECT_EQ(QString::fromUtf8(c.mExpected),
            GetChildAttribute(c.mNode, QString::fromUtf8(c.mTag), QString::fromUtf8(c.mAttribute)));
    }

    struct TTextCase {
        pugi::xml_node mNode;
        const char* mTag;
        bool mChildrenOnly;
        const char* mExpected;
    };
    const TTextCase texts[] = {
        { channel, "title", true, "Feed" },
        // The first in document order, with the text of everything inside it.
        { document.child("rss"), "title", false, "Feed" },
        { item, "title", true, "First bold!<raw>" },
        { document.child("rss"), "title", true, "" },
        { channel, "b", false, "bold" },
        { channel, "b", true, "" },
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.mTag);
        EXPECT_EQ(QString::fromUtf8(c.mExpected),
            GetElementText(c.mNode, QString::fromUtf8(c.mTag), c.mChildrenOnly));
    }
}

namespace {

// Writes an executable script that records its working folder and arguments, one per line.
QString RecordingScript(const QString& pFolder, const QString& pName, const QString& pRecord)
{
    const QString path = QDir(pFolder).filePath(pName);
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
        + pRecord.toUtf8() + ".tmp\"\nmv \"" + pRecord.toUtf8() + ".tmp\" \"" + pRecord.toUtf8()
        + "\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

QStringList WaitForRecord(const QString& pRecord)
{
    SpinUntil([&] { return QFile::exists(pRecord); }, 5000ms);
    QFile file(pRecord);
    if (!file.open(QIODevice::ReadOnly)) {
        return { QStringLiteral("<nothing recorded>") };
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(Launchers, OpenDocumentHandsTheTargetToTheDesktopOpenerAsOneArgument)
{
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    RecordingScript(bin.path(), QStringLiteral("xdg-open"), record);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    const QString target
        = QStringLiteral("https://svc/api/v1/clips/5/edit?auth_token=a%20b&x=$(id);rm");
    OpenDocument(target);
    qputenv("PATH", path);
    const QStringList lines = WaitForRecord(record);
    ASSERT_EQ(2, lines.size()) << lines.join(u'|').toStdString();
    EXPECT_EQ(target, lines[1]);
}

TEST(Launchers, ExecuteFileStartsWithoutAShellInTheGivenFolder)
{
    QTemporaryDir bin;
    QTemporaryDir work;
    const QString record = bin.filePath(QStringLiteral("ran"));
    const QString program = RecordingScript(bin.path(), QStringLiteral("installer"), record);
    const QStringList arguments { QStringLiteral("-update"),
        QStringLiteral("two words; $HOME `id`") };
    ASSERT_TRUE(ExecuteFile(program, arguments, work.path()));
    const QStringList lines = WaitForRecord(record);
    ASSERT_EQ(3, lines.size()) << lines.join(u'|').toStdString();
    EXPECT_EQ(QDir(work.path()).canonicalPath(), QDir(lines[0]).canonicalPath());
    EXPECT_EQ(arguments, lines.mid(1));
    EXPECT_FALSE(ExecuteFile(bin.filePath(QStringLiteral("no-such-program")), {}, work.path()));
}
