#pragma once

// What the card browser tests share: catalogue documents with several teams, and a window
// brought up with a catalogue and some copied texts.

#include "gui_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <initializer_list>

namespace snipvault::test {

// A catalogue document built member by member.
class TCatalogue {
public:
    TCatalogue& Team(int32_t pID, const QString& pName)
    {
        mTeams.append(
            QJsonObject { { QStringLiteral("id"), pID }, { QStringLiteral("name"), pName } });
        return *this;
    }
    TCatalogue& Project(int32_t pID, const QString& pName, int32_t pTeamID)
    {
        mProjects.append(QJsonObject { { QStringLiteral("id"), pID },
            { QStringLiteral("name"), pName }, { QStringLiteral("team_id"), pTeamID } });
        return *this;
    }
    // A clip of pProjectID in pTeamID (-1: none), with key "k<id>".
    TCatalogue& Clip(int32_t pID, const QString& pName, int32_t pProjectID, int32_t pTeamID,
        int32_t pCounter = 0, const QStringList& pTags = {})
    {
        mClips.append(QJsonObject { { QStringLiteral("id"), pID },
            { QStringLiteral("name"), pName },
            { QStringLiteral("abbrev"), QStringLiteral("k%1").arg(pID) },
            { QStringLiteral("selectcount"), pCounter },
            { QStringLiteral("tags"), QJsonArray::fromStringList(pTags) },
            { QStringLiteral("project_id"), pProjectID }, { QStringLiteral("team_id"), pTeamID } });
        return *this;
    }
    QByteArray Document(int32_t pTimeStamp = 5) const
    {
        return QJsonDocument(
            QJsonObject { { QStringLiteral("teams"), mTeams },
                { QStringLiteral("projects"), mProjects }, { QStringLiteral("clips"), mClips },
                { QStringLiteral("timestamp"), pTimeStamp } })
            .toJson(QJsonDocument::Compact);
    }

private:
    QJsonArray mTeams;
    QJsonArray mProjects;
    QJsonArray mClips;
};

// Two teams: A (1) with projects P1 (10) and P2 (11), B (2) with P3 (20); clips Alpha (P1),
// Beta (P2), Gamma (P3).
inline TCatalogue TwoTeams()
{
    return TCatalogue()
        .Team(1, QStringLiteral("Team A"))
        .Team(2, QStringLiteral("Team B"))
        .Project(10, QStringLiteral("P1"), 1)
        .Project(11, QStringLiteral("P2"), 1)
        .Project(20, QStringLiteral("P3"), 2)
        .Clip(101, QStringLiteral("Alpha"), 10, 1)
        .Clip(102, QStringLiteral("Beta"), 11, 1)
        .Clip(103, QStringLiteral("Gamma"), 20, 2);
}

class TBrowserTest : public TMainWindowTest {
protected:
    // Makes the window logged in with pCatalogue as the service's catalogue, records pCopied as
    // copied texts (the last one copied first in the list) and shows the window.
    TfmMain& OpenWith(const QByteArray& pCatalogue, std::initializer_list<const char*> pCopied = {})
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        ServeCatalogue(pCatalogue);
        TfmMain& form = MakeWindow();
        EXPECT_TRUE(WaitForRefreshEnd(form));
        TfmMainProbe probe(form);
        for (const char* text : pCopied) {
            probe.AddLocalClip(QString::fromUtf8(text));
        }
        form.ShowForm(); // rebuilds the cards and starts a refresh of its own
        EXPECT_TRUE(WaitForRefreshEnd(form));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    // Names of the cards shown, in order.
    static QString Cards(TfmMain& pForm)
    {
        QStringList names;
        for (const TClip* clip : TfmMainProbe(pForm).Filtered()) {
            names << clip->ClipName();
        }
        return names.join(u' ');
    }

    // Captions of the project menu, the checked one marked with "*".
    static QString Menu(TfmMain& pForm)
    {
        QStringList captions;
        for (const QAction* item : TfmMainProbe(pForm).ProjectMenu()->actions()) {
            captions << (item->isChecked() ? QStringLiteral("*") : QString()) + item->text();
        }
        return captions.join(u'|');
    }

    // The name of the selected card's clip, or "-".
    static QString Selected(TfmMain& pForm)
    {
        const TClip* clip = pForm.SelectedClip();
        return clip != nullptr ? clip->ClipName() : QStringLiteral("-");
    }
};

} // namespace snipvault::test
