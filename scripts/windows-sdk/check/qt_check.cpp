// Shows a widget on the windows platform plugin and reads a PNG through Qt's bundled image
// code (the program's icons are PNG on Windows); exits non-zero on the first failure.
#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <cstdio>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "qt_check: %s\n", what);
    return 1;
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

    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!red.save(&buffer, "PNG")) {
        return fail("PNG not written");
    }
    const QImage read = QImage::fromData(png);
    if (read.isNull() || read.pixel(4, 4) != qRgb(255, 0, 0)) {
        return fail("PNG not read back");
    }

    std::printf("qt_check: widgets and PNG OK\n");
    return 0;
}
