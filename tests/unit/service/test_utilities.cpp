// The XML lookups, the launchers and the data folder of pGlobal.

#include "platform/fake/cFakeSystemServices.h"
#include "service/pGlobal.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace snipvault;
using namespace snipvault::test;

TEST(XmlLookups, ChildAttributeAndElementText)
{
    pugi::xml_document document;
    // parse_pi keeps the processing instruction as a node of the channel. That is what lets the
    // channel case show that GetChildAttribute passes over a non-element with the wanted name and
    // takes the later enclosure element.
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
    // An absent attribute and an absent child element both answer an empty string, not an error.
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
    // With mChildrenOnly true only direct children are searched, so from rss the title one level
    // down is not found. With false, the first match in document order at any depth is taken. Its
    // text joins nested elements and CDATA as written, so the item title gives "First bold!<raw>".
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

TEST(Launchers, ReachTheSystemServicesWithTheTargetUnchanged)
{
    TFakeSystemServices& services = UseFakeSystemServices();
    // The fake is shared with later tests, so its call log is cleared here and again at the end.
    // The expected list then holds only these calls.
    services.mCalls.clear();
    const QString target
        = QStringLiteral("https://svc/api/v1/clips/5/edit?auth_token=a%20b&x=$(id);rm");
    OpenDocument(target);
    // An empty document produces no call at all; the expected log has a single OpenDocument entry.
    OpenDocument(QString());
    const QStringList arguments { QStringLiteral("-update"), QStringLiteral("two words") };
    EXPECT_TRUE(ExecuteFile(QStringLiteral("/tmp/setup"), arguments, QStringLiteral("/tmp")));
    // An empty file name fails before the services are reached; no StartProgram entry is logged
    // for it.
    EXPECT_FALSE(ExecuteFile(QString(), arguments, QStringLiteral("/tmp")));
    // When the services report a failed start, the call is still logged, but ExecuteFile answers
    // false. The empty working folder shows as the trailing space of the third entry.
    services.mStartProgramResult = false;
    EXPECT_FALSE(ExecuteFile(QStringLiteral("/tmp/setup"), {}, QString()));
    services.mStartProgramResult = true;
    // The Boolean enable flag is logged as 1.
    SetLaunchAtLogin(QStringLiteral("/opt/my app/snipvault"), QStringLiteral("Snipvault"), true);
    EXPECT_EQ(services.mCalls,
        (QStringList { QStringLiteral("OpenDocument ") + target,
            QStringLiteral("StartProgram /tmp/setup [-update two words] /tmp"),
            QStringLiteral("StartProgram /tmp/setup [] "),
            QStringLiteral("SetLaunchAtLogin /opt/my app/snipvault Snipvault 1") }));
    services.mCalls.clear();
}

TEST(AppDataFolder, IsTheProgramsFolderBelowTheSystemsMadeWhenMissing)
{
    TFakeSystemServices& services = UseFakeSystemServices();
    const QString base = services.mAppDataFolder;
    // The expected path ends in a separator and uses native separators.
    const QString want = QDir::toNativeSeparators(base + QStringLiteral("/Snipvault/"));
    // The folder is removed first, so the first call below has to create it.
    QDir(base + QStringLiteral("/Snipvault")).removeRecursively();
    EXPECT_EQ(GetAppDataFolder(), want);
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/Snipvault")).isDir());
    EXPECT_EQ(GetAppDataFolder(), want) << "the same once it exists";

    // A system without such a folder: no path at all, rather than one relative to anywhere.
    services.mAppDataFolder.clear();
    // An empty system folder must give an empty answer, not "Snipvault/" relative to the working
    // directory.
    EXPECT_EQ(GetAppDataFolder(), QString());
    // Restores the shared fake for the tests that follow.
    services.mAppDataFolder = base;
}
