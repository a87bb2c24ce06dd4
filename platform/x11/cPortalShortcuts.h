#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>

class QDBusMessage;

namespace snipvault {

// Global shortcuts through the XDG desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where the compositor lets no program grab keys itself. Every change binds the whole
// set again in a fresh portal session; the desktop may ask the user to confirm or change keys.
class TPortalShortcuts : public QObject {
    Q_OBJECT
public:
    struct TShortcut {
        QString mDescription; // shown to the user by the desktop
        QString mTrigger; // the preferred keys, in the portal's form (TriggerText)
    };

    explicit TPortalShortcuts(const QDBusConnection& pBus, QObject* pParent = nullptr);
    // Closes the portal session, which releases its shortcuts.
    ~TPortalShortcuts() override;
    TPortalShortcuts(const TPortalShortcuts&) = delete;
    TPortalShortcuts& operator=(const TPortalShortcuts&) = delete;

    // True when the bus has a portal offering global shortcuts; asked once, bounded in time.
    bool IsAvailable();
    // Adds or replaces shortcut pId; the binding follows from the event loop, once for all
    // changes made together.
    void Set(int pId, const TShortcut& pShortcut);
    void Remove(int pId);
    // The portal session whose shortcuts are bound, empty while none is.
    QString Session() const { return mSession; }

    // Hotkey modifier bits (THotKeyModifier) and a virtual key ('A'..'Z', '0'..'9') in the
    // shortcut form of the portal ("CTRL+ALT+o"); empty when the key has no such name.
    static QString TriggerText(uint32_t pModifiers, uint32_t pVirtualKey);

    // Longest wait for the portal's answer to the question whether it offers shortcuts, in ms.
    static constexpr int AvailabilityLimitMs = 2000;

Q_SIGNALS:
    // Shortcut pId was pressed.
    void activated(int pId);
    // The portal answered a binding: pBound is false when the user or the desktop refused it.
    void bindingDone(bool pBound);

private Q_SLOTS:
    void OnResponse(uint pResponse, const QVariantMap& pResults, const QDBusMessage& pMessage);
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
    void OnActivated(const QDBusMessage& pMessage);

private:
    enum TStage { stIdle, stCreating, stBinding };

    void QueueRebind();
    void Rebind();
    void Bind();
    // Calls pMethod of the portal with pArguments, awaiting its answer on a request made from
    // a fresh token; false when the call could not be sent.
    bool Request(const QString& pMethod, QList<QVariant> pArguments, QVariantMap pOptions);
    void CloseSession();

    QDBusConnection mBus;
    std::map<int, TShortcut> mShortcuts;
    bool mRebindQueued = false;
    int mAvailable = -1; // -1 not asked yet
    TStage mStage = stIdle;
    QString mRequestPath; // the request whose Response is awaited
    QString mSession;
    quint64 mTokenCounter = 0;
};

} // namespace snipvault
