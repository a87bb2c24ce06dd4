#include "widgets/pGlobalUi.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>

namespace snipvault {

namespace {

    TMessageBoxHook gMessageBoxHook;
    int gBusyDepth = 0; // nesting depth of SetBusyCursor

    // The window a box belongs to: the active one, so that it comes up in front of it.
    QWidget* BoxOwner() { return QApplication::activeWindow(); }

    bool Show(TMessageKind pKind, const QString& pText)
    {
        if (gMessageBoxHook) {
            return gMessageBoxHook(pKind, pText);
        }
        switch (pKind) {
        case TMessageKind::mkInfo:
            QMessageBox::information(BoxOwner(), AppTitle(), pText);
            return false;
        case TMessageKind::mkError:
            QMessageBox::critical(BoxOwner(), AppTitle(), pText);
            return false;
        case TMessageKind::mkYesNo:
            return QMessageBox::question(BoxOwner(), AppTitle(), pText,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes;
        }
        return false;
    }

} // namespace

QString AppTitle() { return QStringLiteral("Snipvault"); }

QFont FormFont(const QString& pFamily, int pPoints)
{
    QFont font;
    font.setFamilies({ pFamily, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() });
    font.setPointSize(pPoints);
    return font;
}

void ShowInfoMessage(const QString& pText) { Show(TMessageKind::mkInfo, pText); }

void ShowErrorMessage(const QString& pText) { Show(TMessageKind::mkError, pText); }

bool AskYesNo(const QString& pText) { return Show(TMessageKind::mkYesNo, pText); }

void SetBusyCursor()
{
    ++gBusyDepth;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void RestoreCursor()
{
    if (gBusyDepth == 0) {
        return;
    }
    --gBusyDepth;
    QGuiApplication::restoreOverrideCursor();
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook pHook)
{
    TMessageBoxHook old = std::move(gMessageBoxHook);
    gMessageBoxHook = std::move(pHook);
    return old;
}

} // namespace snipvault
