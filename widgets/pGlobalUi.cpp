/*
 * Message boxes, the busy cursor, the end-of-program flag and hotkey parsing for the window side.
 * Every box request goes through one helper, which stays silent once the program is ending and
 * hands the request to an installed hook instead of showing a real box. The busy cursor keeps a
 * nesting count so that restores stay matched with Qt's override-cursor stack.
 */
#include "widgets/pGlobalUi.h"

#include "platform/cPlatform.h"
#include "service/pGlobal.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>

#include <atomic>

namespace snipvault {

namespace {

    TMessageBoxHook gMessageBoxHook;
    std::atomic<bool> gProgramEnding { false };
    // BeginProgramEnd may be called from a signal handler, so the flag has to be lock-free.
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    int gBusyDepth = 0; // nesting depth of SetBusyCursor

    // The window a box belongs to: the active one, so that it comes up in front of it.
    QWidget* BoxOwner() { return QApplication::activeWindow(); }

    bool Show(TMessageKind pKind, const QString& pText)
    {
        // Once the program is ending, no box is shown and the answer is false, so AskYesNo reads
        // as No.
        if (ProgramEnding()) {
            return false;
        }
        // The hook's answer is passed on as it is; only AskYesNo uses it.
        if (gMessageBoxHook) {
            return gMessageBoxHook(pKind, pText);
        }
        // Information goes without an icon; a question answers Yes to Enter.
        QMessageBox box(BoxOwner());
        box.setWindowTitle(AppTitle());
        box.setText(pText);
        switch (pKind) {
        case TMessageKind::mkInfo:
            box.setIcon(QMessageBox::NoIcon);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TMessageKind::mkError:
            box.setIcon(QMessageBox::Critical);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TMessageKind::mkYesNo:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        }
        // Only a Yes/No box can give true; an Ok box returns false whatever exec reports.
        return box.exec() == QMessageBox::Yes && pKind == TMessageKind::mkYesNo;
    }

} // namespace

QString AppTitle() { return QStringLiteral("Snipvault"); }

QFont FormFont(const QString& pFamily, int pPoints)
{
    QFont font;
    // The system font's family comes second in the list, so Qt uses it when pFamily is not
    // installed.
    font.setFamilies({ pFamily, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() });
    font.setPointSize(pPoints);
    return font;
}

void ShowInfoMessage(const QString& pText) { Show(TMessageKind::mkInfo, pText); }

void ShowErrorMessage(const QString& pText) { Show(TMessageKind::mkError, pText); }

bool AskYesNo(const QString& pText) { return Show(TMessageKind::mkYesNo, pText); }

void ReportError(const std::exception& pError)
{
    ShowErrorMessage(QString::fromUtf8(pError.what()));
}

void ReportUnknownError() { ShowErrorMessage(QStringLiteral("An unexpected error occurred.")); }

void BeginProgramEnd()
{
    gProgramEnding.store(true);
    // The flag is stored first, so a transfer that starts while the others are being aborted
    // already sees the end.
    AbortAllTransfers();
}

bool ProgramEnding() { return gProgramEnding.load(); }

void CancelProgramEnd()
{
    gProgramEnding.store(false);
    ResumeTransfers();
}

void SetBusyCursor()
{
    ++gBusyDepth;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void RestoreCursor()
{
    // Without this guard, an unmatched call would pop an override cursor pushed by someone else.
    if (gBusyDepth == 0) {
        return;
    }
    --gBusyDepth;
    QGuiApplication::restoreOverrideCursor();
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook)
{
    // The old hook is moved out before the new one is stored, so the caller gets it back to
    // restore later.
    TMessageBoxHook old = std::move(gMessageBoxHook);
    gMessageBoxHook = std::move(pHook);
    return old;
}

void ParseHotKeyText(const QString& pText, uint32_t& pModifiers, uint32_t& pVirtualKey)
{
    QString text = pText;
    // Only ASCII A to Z is lowered, which is enough to match the modifier words.
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    pModifiers = 0;
    const struct {
        QLatin1String mWord;
        uint32_t mBit;
    } words[] = {
        { QLatin1String("shift"), ModShift },
        { QLatin1String("ctrl"), ModControl },
        { QLatin1String("alt"), ModAlt },
    };
    for (const auto& word : words) {
        if (text.contains(word.mWord)) {
            text.remove(word.mWord);
            pModifiers |= word.mBit;
        }
    }
    text.remove(u'+');
    text.remove(u' ');
    pVirtualKey = 0x49; // the I key, for anything but one key character
    // "Alt + Shift + O" lowers to "alt + shift + o"; removing the words, plus signs and spaces
    // leaves "o", which gives the upper-case code 'O'.
    if (text.size() == 1) {
        const QChar key = text.at(0);
        if (key >= u'a' && key <= u'z') {
            pVirtualKey = key.unicode() - u'a' + u'A';
        } else {
            pVirtualKey = key.unicode();
        }
    }
}

} // namespace snipvault
