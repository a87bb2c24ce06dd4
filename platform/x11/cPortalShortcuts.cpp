/*
 * Registers global shortcuts through the desktop portal's GlobalShortcuts interface on the session
 * bus. Set and Remove change mShortcuts and queue one Rebind for the next event-loop turn. Rebind
 * closes any old session and asks for CreateSession. OnResponse takes the session handle and calls
 * Bind, which sends BindShortcuts; the second response emits bindingDone. Only one request is
 * outstanding at a time, tracked by mRequestPath and mStage. Activated signals are filtered by
 * session, and their "hotkey-N" ids are mapped back to emit activated.
 */
#include "platform/x11/cPortalShortcuts.h"

#include "platform/cPlatform.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QTimer>

#include <utility>

namespace snipvault {

namespace {

    // One entry of BindShortcuts' a(sa{sv}).
    struct TPortalEntry {
        // The shortcut's portal id, built by ShortcutId.
        QString mId;
        // The "description" and "preferred_trigger" entries (a{sv}).
        QVariantMap mProperties;
    };

} // namespace

} // namespace snipvault

// Lets TPortalEntry travel in a QVariant, which the qDBusRegisterMetaType calls and
// QVariant::fromValue(entries) in Bind need.
Q_DECLARE_METATYPE(snipvault::TPortalEntry)

namespace snipvault {

namespace {

    // Writes one entry as a D-Bus structure (sa{sv}). The reader below must read the fields in the
    // same order.
    QDBusArgument& operator<<(QDBusArgument& pArgument, const TPortalEntry& pEntry)
    {
        pArgument.beginStructure();
        pArgument << pEntry.mId << pEntry.mProperties;
        pArgument.endStructure();
        return pArgument;
    }

    const QDBusArgument& operator>>(const QDBusArgument& pArgument, TPortalEntry& pEntry)
    {
        pArgument.beginStructure();
        pArgument >> pEntry.mId >> pEntry.mProperties;
        pArgument.endStructure();
        return pArgument;
    }

    const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

    // For example, id 7 becomes "hotkey-7". OnActivated matches incoming ids by building the same
    // text.
    QString ShortcutId(int pId) { return QStringLiteral("hotkey-%1").arg(pId); }

    // A session handle may come as an object path or, as the portal documents it, a string.
    QString PathText(const QVariant& pValue)
    {
        // The handle is unwrapped when it is a QDBusObjectPath, so both forms compare equal to
        // mSession.
        if (pValue.userType() == qMetaTypeId<QDBusObjectPath>()) {
            return pValue.value<QDBusObjectPath>().path();
        }
        return pValue.toString();
    }

} // namespace

TPortalShortcuts::TPortalShortcuts(const QDBusConnection& pBus, QObject* pParent)
    : QObject(pParent)
    , mBus(pBus)
{
    // The entry and list types must be registered before Bind marshals them.
    qDBusRegisterMetaType<TPortalEntry>();
    qDBusRegisterMetaType<QList<TPortalEntry>>();
    if (mBus.isConnected()) {
        // The subscription lasts for the object's life and covers every session. OnActivated drops
        // signals for any session other than mSession.
        mBus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
            this, SLOT(OnActivated(QDBusMessage)));
    }
}

// Closes the portal session, so its shortcuts are released when this object goes away.
TPortalShortcuts::~TPortalShortcuts() { CloseSession(); }

bool TPortalShortcuts::IsAvailable()
{
    // mAvailable is -1 until asked, then cached. A timeout or error reply stores 0 for good, and
    // the question is not asked again.
    if (mAvailable < 0) {
        mAvailable = 0;
        if (mBus.isConnected()) {
            QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << kShortcutsInterface << QStringLiteral("version");
            // Reading the interface's version property is enough: only a ReplyMessage (not an
            // error) counts as available.
            const QDBusMessage reply = mBus.call(get, QDBus::Block, AvailabilityLimitMs);
            mAvailable = reply.type() == QDBusMessage::ReplyMessage ? 1 : 0;
        }
    }
    return mAvailable == 1;
}

void TPortalShortcuts::Set(int pId, const TShortcut& pShortcut)
{
    // An existing id is overwritten, and the whole set is bound again.
    mShortcuts[pId] = pShortcut;
    QueueRebind();
}

void TPortalShortcuts::Remove(int pId)
{
    // Removing an unknown id queues nothing.
    if (mShortcuts.erase(pId) > 0) {
        QueueRebind();
    }
}

QString TPortalShortcuts::TriggerText(uint32_t pModifiers, uint32_t pVirtualKey)
{
    QString key;
    // Only letters and digits are expressed. Any other key gives an empty string.
    if (pVirtualKey >= 'A' && pVirtualKey <= 'Z') {
        key = QChar(static_cast<char16_t>(pVirtualKey - 'A' + 'a'));
    } else if (pVirtualKey >= '0' && pVirtualKey <= '9') {
        key = QChar(static_cast<char16_t>(pVirtualKey));
    } else {
        return QString();
    }
    QString text;
    const std::pair<uint32_t, const char*> names[] = {
        { ModControl, "CTRL+" },
        { ModAlt, "ALT+" },
        { ModShift, "SHIFT+" },
        { ModWin, "LOGO+" },
    };
    // The prefix order is fixed by names, not by the bits. ModShift|ModControl with 'Q' gives
    // "CTRL+SHIFT+q".
    for (const auto& [bit, name] : names) {
        if ((pModifiers & bit) != 0) {
            text += QLatin1String(name);
        }
    }
    return text + key;
}

void TPortalShortcuts::QueueRebind()
{
    // Many Set or Remove calls in one event-loop turn lead to a single Rebind.
    if (mRebindQueued) {
        return;
    }
    mRebindQueued = true;
    QTimer::singleShot(0, this, &TPortalShortcuts::Rebind);
}

void TPortalShortcuts::Rebind()
{
    // The flag is cleared first, so a change made after this point queues a fresh rebind.
    mRebindQueued = false;
    // A session's shortcuts are bound once; a changed set goes into a new session.
    CloseSession();
    if (mShortcuts.empty() || !mBus.isConnected()) {
        return;
    }
    // The stage is set before sending, so OnResponse knows which request the answer belongs to.
    mStage = stCreating;
    QVariantMap options;
    // The session token comes from the same counter as the request tokens, so no two tokens
    // repeat.
    options.insert(QStringLiteral("session_handle_token"),
        QStringLiteral("snipvault_session_%1").arg(++mTokenCounter));
    // If the send fails, the stage goes back to idle and no bindingDone follows.
    if (!Request(QStringLiteral("CreateSession"), {}, options)) {
        mStage = stIdle;
    }
}

void TPortalShortcuts::Bind()
{
    QList<TPortalEntry> entries;
    for (const auto& [id, shortcut] : mShortcuts) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), shortcut.mDescription);
        properties.insert(QStringLiteral("preferred_trigger"), shortcut.mTrigger);
        entries.append(TPortalEntry { ShortcutId(id), properties });
    }
    mStage = stBinding;
    // The arguments are the session handle, the entries, an empty parent window, and the options
    // that Request appends.
    if (!Request(QStringLiteral("BindShortcuts"),
            { QVariant::fromValue(QDBusObjectPath(mSession)), QVariant::fromValue(entries),
                QString() },
            {})) {
        mStage = stIdle;
    }
}

bool TPortalShortcuts::Request(
    const QString& pMethod, QList<QVariant> pArguments, QVariantMap pOptions)
{
    // The answer comes as a signal on a path made of our bus name and the token; listening
    // starts before the call so that a quick answer is not missed.
    const QString token = QStringLiteral("snipvault_%1").arg(++mTokenCounter);
    // The unique bus name, for example ":1.42", becomes "1_42". The request path is then
    // ".../request/1_42/snipvault_5".
    QString sender = mBus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
    // Only one Response subscription exists at a time. Dropping the old one makes a late answer to
    // it unheard.
    if (!mRequestPath.isEmpty()) {
        mBus.disconnect(kPortalService, mRequestPath, kRequestInterface, QStringLiteral("Response"),
            this, SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    }
    mRequestPath = path;
    mBus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
        SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    // The handle_token tells the portal which request path to answer on, so it must match the path
    // subscribed above.
    pOptions.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call
        = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, pMethod);
    pArguments.append(pOptions);
    call.setArguments(pArguments);
    return mBus.send(call);
}

void TPortalShortcuts::OnResponse(
    uint pResponse, const QVariantMap& pResults, const QDBusMessage& pMessage)
{
    // An answer on any other path belongs to a request that was given up, and is ignored.
    if (pMessage.path() != mRequestPath) {
        return; // an answer to a request that was given up
    }
    mBus.disconnect(kPortalService, mRequestPath, kRequestInterface, QStringLiteral("Response"),
        this, SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    mRequestPath.clear();
    // The stage is read before being reset, because Bind sets it to stBinding again.
    const TStage stage = mStage;
    mStage = stIdle;
    if (stage == stCreating) {
        // A response of 0 is success. Any other code, or a missing handle, leaves mSession empty
        // and reports false.
        mSession = pResponse == 0 ? PathText(pResults.value(QStringLiteral("session_handle")))
                                  : QString();
        if (!mSession.isEmpty()) {
            Bind();
        } else {
            Q_EMIT bindingDone(false);
        }
    } else if (stage == stBinding) {
        Q_EMIT bindingDone(pResponse == 0);
    }
}

void TPortalShortcuts::OnActivated(const QDBusMessage& pMessage)
{
    // Read from the message: QtDBus refuses to connect a slot with the signal's own types.
    const QList<QVariant> arguments = pMessage.arguments();
    // At least the session handle and the shortcut id are needed. Activations from another session
    // are ignored.
    if (mSession.isEmpty() || arguments.size() < 2 || PathText(arguments.at(0)) != mSession) {
        return;
    }
    const QString shortcutId = arguments.at(1).toString();
    // An id that no longer matches any current shortcut is ignored.
    for (const auto& [id, shortcut] : mShortcuts) {
        if (ShortcutId(id) == shortcutId) {
            Q_EMIT activated(id);
            return;
        }
    }
}

void TPortalShortcuts::CloseSession()
{
    // Dropping the pending subscription makes any answer still in flight be ignored.
    if (!mRequestPath.isEmpty()) {
        mBus.disconnect(kPortalService, mRequestPath, kRequestInterface, QStringLiteral("Response"),
            this, SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
        mRequestPath.clear();
    }
    mStage = stIdle;
    if (mSession.isEmpty()) {
        return;
    }
    // Close is sent without waiting. With the bus gone, the handle is just forgotten.
    if (mBus.isConnected()) {
        mBus.send(QDBusMessage::createMethodCall(kPortalService, mSession,
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
    mSession.clear();
}

} // namespace snipvault
