// Shows a widget on the windows platform plugin, renders an SVG, and round-trips a secret
// through the Credential Manager; exits non-zero on the first failure.
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <cstdio>
#include <qt6keychain/keychain.h>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "qt_check: %s\n", what);
    return 1;
}

// Runs a keychain job to completion; returns its error text, empty on success.
QString run(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("Qt %s, platform %s\n", qVersion(), qPrintable(QGuiApplication::platformName()));
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
        return fail("not the windows platform plugin");
    }

    QLabel label(QStringLiteral("Snipvault"));
    label.show();
    QTimer::singleShot(200, &app, &QApplication::quit);
    app.exec();
    if (!label.isVisible() || label.winId() == 0) {
        return fail("no native window");
    }

    QSvgRenderer svg(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                "<rect width='8' height='8' fill='#ff0000'/></svg>"));
    if (!svg.isValid()) {
        return fail("SVG not parsed");
    }
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    if (image.pixel(4, 4) != qRgb(255, 0, 0)) {
        return fail("SVG not rendered");
    }

    const QString service = QStringLiteral("snipvault-sdk-check");
    QKeychain::WritePasswordJob write(service);
    write.setAutoDelete(false);
    write.setKey(QStringLiteral("user"));
    write.setTextData(QStringLiteral("s3cr\u00e9t"));
    if (const QString e = run(write); !e.isEmpty()) {
        return fail(qPrintable(QStringLiteral("keychain write: ") + e));
    }
    QKeychain::ReadPasswordJob read(service);
    read.setAutoDelete(false);
    read.setKey(QStringLiteral("user"));
    if (const QString e = run(read); !e.isEmpty()) {
        return fail(qPrintable(QStringLiteral("keychain read: ") + e));
    }
    if (read.textData() != QStringLiteral("s3cr\u00e9t")) {
        return fail("keychain returned other text");
    }
    QKeychain::DeletePasswordJob remove(service);
    remove.setAutoDelete(false);
    remove.setKey(QStringLiteral("user"));
    run(remove);

    std::printf("qt_check: widgets, SVG and keychain OK\n");
    return 0;
}
