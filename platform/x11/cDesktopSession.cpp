/*
 * Tells an X11 session apart from X on a Wayland session, a native Wayland session or no desktop.
 * It decides from Qt's platform name first and the session environment second. It also asks the
 * session bus two things: whether a StatusNotifier host is present, which blocks for a bounded
 * time, and to post a notification, which does not wait.
 */
#include "platform/x11/cDesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace snipvault {

namespace {

    // Longest wait for the session bus's answer to a question asked at start, in ms.
    constexpr int kBusQuestionLimitMs = 1000;

} // namespace

TDesktopSession DetectDesktopSession(
    const QString& pPlatformName, const QByteArray& pWaylandDisplay, const QByteArray& pSessionType)
{
    // Any platform name that starts with "wayland" counts, including its variants.
    if (pPlatformName.startsWith(QLatin1String("wayland"))) {
        return dsWayland;
    }
    // Any other platform, for example "offscreen", or an empty name when no QGuiApplication
    // exists, gives dsOther.
    if (pPlatformName != QLatin1String("xcb")) {
        return dsOther;
    }
    // On xcb, a set WAYLAND_DISPLAY or an XDG_SESSION_TYPE of "wayland" means XWayland. Case and
    // surrounding whitespace are ignored, so " Wayland\n" counts.
    const bool wayland
        = !pWaylandDisplay.isEmpty() || pSessionType.trimmed().toLower() == "wayland";
    return wayland ? dsXWayland : dsX11;
}

TDesktopSession CurrentDesktopSession()
{
    return DetectDesktopSession(qGuiApp != nullptr ? QGuiApplication::platformName() : QString(),
        qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}

bool HasStatusNotifierHost(const QDBusConnection& pBus)
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // The watcher's name is checked first, so the blocking property call is made only when someone
    // can answer it.
    if (!pBus.isConnected() || pBus.interface() == nullptr
        || !pBus.interface()->isServiceRegistered(watcher).value()) {
        return false;
    }
    QDBusMessage get
        = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks for at most kBusQuestionLimitMs. A timeout arrives as an error message and answers
    // false.
    const QDBusMessage reply = pBus.call(get, QDBus::Block, kBusQuestionLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Properties.Get wraps the value in a variant, so it is unwrapped once before the bool is
    // read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool SendDesktopNotification(
    const QDBusConnection& pBus, const QString& pTitle, const QString& pText)
{
    if (!pBus.isConnected()) {
        return false;
    }
    QDBusMessage notify
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The Notify arguments are app name, replaces_id 0 (a new notification), icon, summary, body,
    // no actions, no hints, and timeout -1 (the server's default).
    notify << QStringLiteral("Snipvault") << 0U << QStringLiteral("snipvault") << pTitle << pText
           << QStringList() << QVariantMap() << -1;
    // True means only that the message was queued. No reply is awaited.
    return pBus.send(notify);
}

} // namespace snipvault
