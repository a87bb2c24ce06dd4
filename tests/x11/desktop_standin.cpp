// Stand-in for the session-bus services of a Wayland desktop, on the tests' private bus: the
// desktop portal's global shortcuts, the notification service and, with --tray, a
// StatusNotifier watcher with a host. It prints one line for every call it gets and takes
// commands on its standard input:
//
//   activate SESSION ID     the portal reports shortcut ID of SESSION pressed
//   refuse                  the next BindShortcuts is answered as cancelled by the user
//   click SERVICE           a left click on the StatusNotifierItem of SERVICE
//
// Output lines: "ready", "CreateSession SESSION", "BindShortcuts SESSION ID|DESCRIPTION|TRIGGER
// ...", "Close SESSION", "Notify APP|SUMMARY|BODY", "RegisterItem SERVICE".

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace {

void Say(const QString& pLine)
{
    // Flushing after every line matters because standard output is a pipe: otherwise a test
    // waiting in ReadLine would not see the line until the buffer filled.
    std::printf("%s\n", pLine.toUtf8().constData());
    std::fflush(stdout);
}

// Base of the object path, and of the session and request paths built below.
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One class answers for the portal, notifications and watcher objects. handleMessage dispatches on
// the member name alone, so any of the three instances would answer any of these calls.
class TStandIn : public QDBusVirtualObject {
public:
    explicit TStandIn(QDBusConnection pBus)
        : mBus(std::move(pBus))
    {
    }

    // Only what Qt's tray reads through an introspected interface.
    QString introspect(const QString& pPath) const override
    {
        // Only the watcher path gets interface XML; any other path introspects as empty.
        if (pPath != QLatin1String("/StatusNotifierWatcher")) {
            return QString();
        }
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\">"
            "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& pMessage, const QDBusConnection&) override
    {
        const QString member = pMessage.member();
        const QList<QVariant> arguments = pMessage.arguments();
        // Get's arguments are interface, then property name. Any name other than the two below
        // answers true, which covers IsStatusNotifierHostRegistered.
        if (member == QLatin1String("Get")) {
            const QString property = arguments.value(1).toString();
            QVariant value(true); // IsStatusNotifierHostRegistered
            if (property == QLatin1String("version")) {
                value = QVariant(1U);
            } else if (property == QLatin1String("ProtocolVersion")) {
                value = QVariant(0);
            }
            mBus.send(pMessage.createReply(QVariant::fromValue(QDBusVariant(value))));
        } else if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = Options(arguments.value(0));
            // The session path joins the caller's unique name with its session_handle_token. For
            // example, sender ":1.42" with token "t" gives ".../session/1_42/t".
            const QString session = kPortalPath + QStringLiteral("/session/") + Sender(pMessage)
                + u'/' + options.value(QStringLiteral("session_handle_token")).toString();
            Say(QStringLiteral("CreateSession ") + session);
            Answer(pMessage, options, 0, { { QStringLiteral("session_handle"), session } });
        } else if (member == QLatin1String("BindShortcuts")) {
            QStringList shortcuts;
            const QDBusArgument list = arguments.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                shortcuts << id + u'|' + properties.value(QStringLiteral("description")).toString()
                        + u'|' + properties.value(QStringLiteral("preferred_trigger")).toString();
            }
            list.endArray();
            Say(QStringLiteral("BindShortcuts ")
                + arguments.value(0).value<QDBusObjectPath>().path() + u' ' + shortcuts.join(u' '));
            // A set mRefuse makes this one answer response 1 instead of 0. It is cleared right
            // after, so refuse affects only one BindShortcuts.
            Answer(pMessage, Options(arguments.value(3)), mRefuse ? 1 : 0, {});
            mRefuse = false;
        } else if (member == QLatin1String("Close")) {
            // The printed path is the session object the call was sent to, which reaches this
            // object because it is registered with SubPath.
            Say(QStringLiteral("Close ") + pMessage.path());
            mBus.send(pMessage.createReply());
        } else if (member == QLatin1String("Notify")) {
            // Notify's arguments are app name, replaces id, icon, summary and body, so indexes 0,
            // 3 and 4 give APP|SUMMARY|BODY. Every call is answered with notification id 1.
            Say(QStringLiteral("Notify ") + arguments.value(0).toString() + u'|'
                + arguments.value(3).toString() + u'|' + arguments.value(4).toString());
            mBus.send(pMessage.createReply(QVariant(1U)));
        } else if (member == QLatin1String("RegisterStatusNotifierItem")) {
            // Prints the caller's bus name, not the service argument of the call.
            Say(QStringLiteral("RegisterItem ") + pMessage.service());
            mBus.send(pMessage.createReply());
        } else {
            return false;
        }
        return true;
    }

    // Unknown or malformed commands are ignored but still echoed as "done", so a test can wait for
    // that echo after any command.
    void Command(const QString& pLine)
    {
        const QStringList words = pLine.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("activate") && words.size() == 3) {
            QDBusMessage signal = QDBusMessage::createSignal(kPortalPath,
                QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                QStringLiteral("Activated"));
            // The Activated signal carries session handle, shortcut id, timestamp 0 and empty
            // options.
            signal << QVariant::fromValue(QDBusObjectPath(words[1])) << words[2] << qulonglong(0)
                   << QVariantMap();
            mBus.send(signal);
        } else if (words.value(0) == QLatin1String("refuse")) {
            mRefuse = true;
        } else if (words.value(0) == QLatin1String("click") && words.size() == 2) {
            QDBusMessage click
                = QDBusMessage::createMethodCall(words[1], QStringLiteral("/StatusNotifierItem"),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
            // Activate takes x and y coordinates. The call is sent without waiting for a reply.
            click << 0 << 0;
            mBus.send(click);
        }
        Say(QStringLiteral("done ") + pLine);
    }

private:
    // a{sv} arguments may arrive as a QDBusArgument that has to be demarshalled; otherwise the
    // value is converted directly.
    static QVariantMap Options(const QVariant& pValue)
    {
        if (pValue.canConvert<QDBusArgument>()) {
            QVariantMap map;
            pValue.value<QDBusArgument>() >> map;
            return map;
        }
        return pValue.toMap();
    }

    static QString Sender(const QDBusMessage& pMessage)
    {
        // Drops the leading ':' of the unique name and replaces dots with underscores, so ":1.42"
        // becomes "1_42".
        QString sender = pMessage.service().mid(1);
        sender.replace(u'.', u'_');
        return sender;
    }

    // Replies with the request's path, then answers on it as the portal does.
    void Answer(const QDBusMessage& pCall, const QVariantMap& pOptions, uint pResponse,
        const QVariantMap& pResults)
    {
        const QString request = kPortalPath + QStringLiteral("/request/") + Sender(pCall) + u'/'
            + pOptions.value(QStringLiteral("handle_token")).toString();
        // The reply goes out before the Response signal, so the caller already knows the request
        // path when the signal arrives.
        mBus.send(pCall.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << pResponse << pResults;
        mBus.send(response);
    }

    QDBusConnection mBus;
    // One-shot flag set by the refuse command and cleared by the next BindShortcuts.
    bool mRefuse = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool tray = app.arguments().contains(QStringLiteral("--tray"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Commands reach only this instance, so mRefuse takes effect only for BindShortcuts calls on
    // the portal path.
    TStandIn standIn(bus);
    TStandIn notifications(bus);
    TStandIn watcher(bus);
    // The portal path is registered with SubPath so that calls on session paths below it are
    // delivered too. The && chain stops at the first failure, and the watcher is registered only
    // with --tray.
    const bool ok = bus.registerVirtualObject(kPortalPath, &standIn, QDBusConnection::SubPath)
        && bus.registerVirtualObject(
            QStringLiteral("/org/freedesktop/Notifications"), &notifications)
        && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"))
        && (!tray
            || (bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher)
                && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))));
    if (!ok) {
        Say(QStringLiteral("failed ") + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        // read returning 0 (end of file) or an error ends the program, so closing its standard
        // input stops it.
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<qsizetype>(got));
        // Only complete lines are run; a partial line waits in pending for the next read. For
        // example, "refuse\nacti" runs "refuse" and keeps "acti".
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            standIn.Command(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    // Printed only after every registration succeeded, so a test that reads "ready" can rely on
    // the services being on the bus.
    Say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}
