// The details panel of the main window and the per-clip actions that talk to the service:
// showing a clip's text, opening a cloud clip's edit page, uploading a local clip into a chosen
// project, and forgetting a local clip.

#include "app/fMain.h"

#include "browser/cCardViewDataSource.h"
#include "browser/cElideLabel.h"
#include "browser/cMyPainter.h"
#include "browser/fChooseProject.h"
#include "service/cAccount.h"
#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "widgets/pGlobalUi.h"

#include <QPlainTextEdit>

#include <algorithm>

namespace snipvault {

namespace {

    constexpr int kEditImage = 0; // btAdd opens a cloud clip's edit page
    constexpr int kUploadImage = 1; // btAdd uploads a local clip

    // The text up to the first line break (CR LF, CR or LF).
    QString FirstLine(const QString& pText)
    {
        const auto end = std::find_if(pText.begin(), pText.end(),
            [](QChar pChar) { return pChar == u'\r' || pChar == u'\n'; });
        return pText.left(end - pText.begin());
    }

} // namespace

void TfmMain::ShowClipDetails()
{
    mmClipContents->clear();
    TClip* clip = SelectedClip();
    if (clip == nullptr) {
        return;
    }
    if (clip->ClipContents().isEmpty()) {
        ShowStatus(QStringLiteral("Retrieving clip contents"));
        bool retrieved = false;
        try {
            retrieved = clip->GetContents(false);
        } catch (const ETransportError&) {
            retrieved = false;
        }
        ShowStatus(retrieved ? QStringLiteral("Clip contents retrieved")
                             : QStringLiteral("Content not available"));
    }
    mmClipContents->setPlainText(clip->ClipContents().isEmpty()
            ? QStringLiteral("Content not available")
            : clip->ClipContents());
    laClipTitle->setText(FirstLine(clip->Description()));
    laClipProject->clear();
    if (!clip->ProjectTitle().isEmpty()) {
        laClipProject->setText(clip->ProjectTitle());
    }
    laClipKey->clear();
    if (!clip->ClipKey().isEmpty()) {
        laClipKey->setText(clip->ClipKey());
    }
    btAdd->setIcon(ilAddImages[clip->ClipType() == ctCloud ? kEditImage : kUploadImage]);
}

void TfmMain::btAddClick()
{
    const TClip* clip = SelectedClip();
    if (clip == nullptr) {
        return;
    }
    if (clip->ClipType() == ctLocal) {
        UploadClip(clip);
    } else {
        OpenClipEditPage(clip);
    }
}

void TfmMain::OpenClipEditPage(const TClip* pClip)
{
    mPlatform.OpenDocument(ClipEditAddress(pClip->ClipID(), TAccount::getAccount().Token()));
}

void TfmMain::UploadClip(const TClip* pClip)
{
    // Taken before the chooser runs its own event loop, in which a refresh may replace the
    // catalogue: the chooser lists copies of the menu entries and answers ids.
    const QString content = pClip->ClipContents();
    int32_t projectID = -1;
    int32_t teamID = -1;
    if (!TfmChooseProject::OpenForm(this, mDropDownItems, projectID, teamID)) {
        return;
    }
    const QString body = UploadBody(TAccount::getAccount().Token(), teamID, projectID, content);
    QString replyText;
    if (!PostJSON(UploadAddress(), body, replyText)) {
        return; // the service refused it; nothing to tell
    }
    const TUploadReply reply = ReadUploadReply(replyText);
    if (reply.mRedirectURL.isEmpty()) {
        return;
    }
    if (AskYesNo(reply.mMessage + QStringLiteral("\n\nDo you want to browse to the website?"))) {
        mPlatform.OpenDocument(reply.mRedirectURL);
    }
}

void TfmMain::miForgetClipClick()
{
    TClip* clip = SelectedClip();
    if (clip == nullptr) {
        return;
    }
    const int index = SelectedClipIndex();
    if (!mCatalogue.ForgetClip(TCatalogueModel::HandleOf(clip))) {
        return; // only local clips are forgotten
    }
    // The card that moved into the forgotten one's place stays selected.
    FilterClips(mFilteredClips.ClipAt(index), SelectedTeam(), SelectedProject());
}

} // namespace snipvault
