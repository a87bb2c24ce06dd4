// TClip::GetContents asks the service for the text; apart from cClip.cpp, so that the records
// themselves know nothing of HTTP.

#include "catalogue/cClip.h"

#include "service/cAccount.h"
#include "service/cServiceApi.h"
#include "service/pGlobal.h"

namespace snipvault {

bool TClip::GetContents(bool pPaste)
{
    if (ClipType() == ctLocal) {
        return true;
    }
    QString text;
    if (!GetJSON(ClipContentsAddress(ClipID(), TAccount::getAccount().Token(), pPaste), text)) {
        return false;
    }
    SetClipContents(text);
    return true;
}

} // namespace snipvault
