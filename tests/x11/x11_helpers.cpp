// The helper roles of the X11 test programs: the other X clients that some tests need and that
// no installed tool plays exactly.

#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace snipvault::test {

namespace {

    // The newline is added and stdout flushed at once, so a parent reading the pipe sees each line
    // as soon as it is written.
    void PrintLine(const QByteArray& pLine)
    {
        std::fputs((pLine + '\n').constData(), stdout);
        std::fflush(stdout);
    }

    int RunEditor(const QString& pTitle, const QString& pFile)
    {
        QPlainTextEdit editor;
        editor.setWindowTitle(pTitle);
        editor.resize(400, 300);
        // Every edit rewrites the whole file through QSaveFile, which replaces the file only on
        // commit. A reader therefore never sees a half-written file.
        QObject::connect(&editor, &QPlainTextEdit::textChanged, &editor, [&editor, &pFile] {
            QSaveFile file(pFile);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(editor.toPlainText().toUtf8());
                file.commit();
            }
        });
        editor.show();
        editor.activateWindow();
        return QApplication::exec();
    }

    int RunSecretCopy(const QString& pText)
    {
        auto* data = new QMimeData;
        data->setText(pText);
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        // The clipboard takes ownership of data. "ready" is printed only after the clipboard is
        // set, so the parent knows the offer is in place.
        QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        PrintLine("ready");
        return QApplication::exec();
    }

    int RunInstance(const QString& pName)
    {
        TX11Platform platform;
        QObject::connect(
            &platform, &TPlatform::showRequested, &platform, [] { PrintLine("show"); });
        // The outcome is printed as "registered 1" or "registered 0", and each later show request
        // prints "show".
        PrintLine(platform.RegisterInstance(pName) ? "registered 1" : "registered 0");
        return QApplication::exec();
    }

    // As the program starts: the early claim, before any platform exists.
    int RunSecondStart(const QString& pName)
    {
        if (ClaimInstance(pName)) {
            // Exit codes: 0 once the running copy has been asked to show, and 2 when the claim
            // unexpectedly succeeds.
            return 2; // should have found the first copy
        }
        ShowRunningInstance(pName, QStringLiteral("Snipvault"));
        return 0;
    }

} // namespace

bool IsHelperRun(int pArgc, char** pArgv)
{
    // The argc check guards argv[1], and only the nine characters of the "--helper-" prefix are
    // compared.
    return pArgc > 1 && std::strncmp(pArgv[1], "--helper-", 9) == 0;
}

int RunHelper(const QStringList& pArguments)
{
    // Counts include the program name: the editor needs role, title and file (4 in all), and the
    // other roles need one argument (3).
    const QString role = pArguments.value(1);
    if (role == QLatin1String("--helper-editor") && pArguments.size() == 4) {
        return RunEditor(pArguments[2], pArguments[3]);
    }
    if (role == QLatin1String("--helper-secret-copy") && pArguments.size() == 3) {
        return RunSecretCopy(pArguments[2]);
    }
    if (role == QLatin1String("--helper-instance") && pArguments.size() == 3) {
        return RunInstance(pArguments[2]);
    }
    if (role == QLatin1String("--helper-second-start") && pArguments.size() == 3) {
        return RunSecondStart(pArguments[2]);
    }
    std::fprintf(stderr, "unknown helper role\n");
    // 64 is returned both for an unknown role and for a known role with the wrong argument count.
    return 64;
}

} // namespace snipvault::test
