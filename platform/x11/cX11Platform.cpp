#include "platform/x11/cX11Platform.h"

#include "platform/cPlatformShared.h"
#include "platform/posix/cSignalWatcher.h"
#include "platform/x11/cInstanceGuard.h"
#include "platform/x11/cPortalShortcuts.h"
#include "platform/x11/cX11Keys.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

// X11 headers come after every Qt header: they define macros (None, Bool, Status, KeyPress,
// FocusIn, ...) that clash with names used in Qt's headers. The ones that could meet later code
// are undefined right after.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#undef Bool
#undef None
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Success
#undef Always
#undef Unsorted
#undef CursorShape
#undef FontChange
#undef GrayScale

namespace snipvault {

namespace {

    struct TFreeDeleter {
        void operator()(void* pMemory) const { std::free(pMemory); }
    };
    // A reply (or any buffer) that xcb allocated and the caller frees.
    template <typename T> using TXcbPtr = std::unique_ptr<T, TFreeDeleter>;

    // Source indication of a _NET_ACTIVE_WINDOW request made on the user's behalf by a tool
    // such as a pager or a task bar: window managers honour it without focus-stealing checks.
    constexpr uint32_t kActivationSourcePager = 2;

    // Longest property read, in 32-bit units (titles, client lists).
    constexpr uint32_t kMaxPropertyLongs = 1 << 16;

    // How deep the frames of a top-level window are nested below the root, at most.
    constexpr int kMaxFrameDepth = 16;

    // _MOTIF_WM_HINTS: which of its fields count, and the bits of the two used here.
    constexpr uint32_t kMwmHintsFunctions = 1U << 0;
    constexpr uint32_t kMwmHintsDecorations = 1U << 1;
    constexpr uint32_t kMwmFuncResize = 1U << 1;
    constexpr uint32_t kMwmFuncMove = 1U << 2;
    constexpr uint32_t kMwmFuncMinimize = 1U << 3;
    constexpr uint32_t kMwmFuncMaximize = 1U << 4;
    constexpr uint32_t kMwmFuncClose = 1U << 5;
    constexpr uint32_t kMwmDecorBorder = 1U << 1;
    constexpr uint32_t kMwmDecorResizeH = 1U << 2;
    constexpr uint32_t kMwmDecorTitle = 1U << 3;
    constexpr uint32_t kMwmDecorMinimize = 1U << 5;
    constexpr uint32_t kMwmDecorMaximize = 1U << 6;

    // WM_NORMAL_HINTS (WM_SIZE_HINTS): its length in 32-bit units, the smallest and largest size
    // flags, and where those sizes sit.
    constexpr uint32_t kSizeHintsLongs = 18;
    constexpr uint32_t kSizeHintsMin = 1U << 4;
    constexpr uint32_t kSizeHintsMax = 1U << 5;
    constexpr size_t kSizeHintsMinWidth = 5;
    constexpr size_t kSizeHintsMaxWidth = 7;

} // namespace

// Qt's xcb connection and what this backend looked up on it once.
struct TX11Platform::TX11State {
    xcb_connection_t* mConnection = nullptr;
    Display* mDisplay = nullptr; // for XTest and text conversion; may be null
    bool mHasXTest = false;
    xcb_window_t mRoot = 0;
    xcb_key_symbols_t* mKeySymbols = nullptr;
    uint32_t mResourceBase = 0; // ids of every resource our connection creates
    uint32_t mResourceMask = 0;
    uint16_t mNumLockMask = 0;
    uint16_t mAltMask = XCB_MOD_MASK_1;
    uint16_t mSuperMask = XCB_MOD_MASK_4;
    xcb_atom_t mNetActiveWindow = 0;
    xcb_atom_t mNetClientList = 0;
    xcb_atom_t mNetWmName = 0;
    xcb_atom_t mUtf8String = 0;
    xcb_atom_t mCompoundText = 0;
    xcb_atom_t mClipboard = 0;
    xcb_atom_t mTimeProbe = 0;
    xcb_atom_t mMotifWmHints = 0;
    xcb_window_t mTimeWindow = 0;

    TX11State() = default;
    TX11State(const TX11State&) = delete;
    TX11State& operator=(const TX11State&) = delete;
    ~TX11State()
    {
        if (mKeySymbols != nullptr) {
            xcb_key_symbols_free(mKeySymbols);
        }
    }

    TXcbPtr<xcb_get_property_reply_t> GetProperty(
        xcb_window_t pWindow, xcb_atom_t pProperty, xcb_atom_t pType, uint32_t pLongs) const
    {
        xcb_generic_error_t* error = nullptr;
        TXcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(mConnection,
            xcb_get_property(mConnection, 0, pWindow, pProperty, pType, 0, pLongs), &error));
        std::free(error);
        return reply;
    }

    TXcbPtr<xcb_get_window_attributes_reply_t> GetAttributes(xcb_window_t pWindow) const
    {
        xcb_generic_error_t* error = nullptr;
        TXcbPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
            mConnection, xcb_get_window_attributes(mConnection, pWindow), &error));
        std::free(error);
        return reply;
    }

    // The window's parent, 0 when it has none or is gone.
    xcb_window_t Parent(xcb_window_t pWindow) const
    {
        xcb_generic_error_t* error = nullptr;
        TXcbPtr<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, pWindow), &error));
        std::free(error);
        return reply ? reply->parent : 0;
    }

    xcb_keycode_t KeyCodeOf(xcb_keysym_t pKeysym) const
    {
        TXcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(mKeySymbols, pKeysym));
        return codes ? codes.get()[0] : 0;
    }

    bool IsOurs(xcb_window_t pWindow) const
    {
        return pWindow != 0 && (pWindow & ~mResourceMask) == mResourceBase;
    }

    void InternAtoms()
    {
        const std::array<std::pair<xcb_atom_t*, const char*>, 8> atoms { {
            { &mNetActiveWindow, "_NET_ACTIVE_WINDOW" },
            { &mNetClientList, "_NET_CLIENT_LIST" },
            { &mNetWmName, "_NET_WM_NAME" },
            { &mUtf8String, "UTF8_STRING" },
            { &mCompoundText, "COMPOUND_TEXT" },
            { &mClipboard, "CLIPBOARD" },
            { &mTimeProbe, "_SNIPVAULT_TIME_PROBE" },
            { &mMotifWmHints, "_MOTIF_WM_HINTS" },
        } };
        std::array<xcb_intern_atom_cookie_t, atoms.size()> cookies {};
        for (size_t i = 0; i < atoms.size(); ++i) {
            cookies[i] = xcb_intern_atom(mConnection, 0,
                static_cast<uint16_t>(std::strlen(atoms[i].second)), atoms[i].second);
        }
        for (size_t i = 0; i < atoms.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            TXcbPtr<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(mConnection, cookies[i], &error));
            std::free(error);
            *atoms[i].first = reply ? reply->atom : 0;
        }
    }

    // Which modifier bits NumLock, Alt and Super set on this server.
    void FindModifierMasks()
    {
        xcb_generic_error_t* error = nullptr;
        TXcbPtr<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
            mConnection, xcb_get_modifier_mapping(mConnection), &error));
        std::free(error);
        if (!reply) {
            mNumLockMask = XCB_MOD_MASK_2;
            return;
        }
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        bool altFound = false;
        bool superFound = false;
        for (int modifier = 0; modifier < 8; ++modifier) {
            const auto mask = static_cast<uint16_t>(1U << modifier);
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0) {
                    continue;
                }
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t keysym
                        = xcb_key_symbols_get_keysym(mKeySymbols, code, column);
                    if (keysym == XK_Num_Lock && mNumLockMask == 0) {
                        mNumLockMask = mask;
                    } else if ((keysym == XK_Alt_L || keysym == XK_Alt_R) && !altFound
                        && modifier >= 3) {
                        mAltMask = mask;
                        altFound = true;
                    } else if ((keysym == XK_Super_L || keysym == XK_Super_R) && !superFound
                        && modifier >= 3) {
                        mSuperMask = mask;
                        superFound = true;
                    }
                }
            }
        }
    }
};

TX11Platform::TX11Platform(QObject* pParent)
    : TPlatform(pParent)
    , mInstance(std::make_unique<TInstanceGuard>())
{
    connect(mInstance.get(), &TInstanceGuard::showRequested, this, &TPlatform::showRequested);

    mSession = CurrentDesktopSession();
    if (mSession == dsWayland || mSession == dsXWayland) {
        mPortal = std::make_unique<TPortalShortcuts>(QDBusConnection::sessionBus());
        connect(mPortal.get(), &TPortalShortcuts::activated, this, &TPlatform::hotkey);
    }
    // Qt makes the same check once, when the first tray icon is made, to choose between a
    // StatusNotifierItem and an XEmbed icon.
    mTraySingleClick = mSession != dsOther && HasStatusNotifierHost(QDBusConnection::sessionBus());

    mPasteTimer.setInterval(PastePollMs);
    connect(&mPasteTimer, &QTimer::timeout, this, &TX11Platform::OnPasteTimer);

    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // Handled later from the event loop, not inside Qt's clipboard code.
        connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode pMode) {
            if (pMode != QClipboard::Clipboard) {
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (mWatching) {
                        Q_EMIT clipboardChanged();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    mX = std::make_unique<TX11State>();
    mX->mConnection = x11->connection();
    mX->mDisplay = x11->display();
    const xcb_setup_t* setup = xcb_get_setup(mX->mConnection);
    mX->mResourceBase = setup->resource_id_base;
    mX->mResourceMask = setup->resource_id_mask;
    if (mX->mDisplay != nullptr) {
        mX->mRoot = static_cast<xcb_window_t>(DefaultRootWindow(mX->mDisplay));
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        mX->mHasXTest
            = XTestQueryExtension(mX->mDisplay, &eventBase, &errorBase, &major, &minor) != 0;
    } else {
        mX->mRoot = xcb_setup_roots_iterator(setup).data->root;
    }
    mX->mKeySymbols = xcb_key_symbols_alloc(mX->mConnection);
    mX->InternAtoms();
    mX->FindModifierMasks();

    mTimeWindow = std::make_unique<QWindow>();
    mTimeWindow->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    mTimeWindow->create();
    mX->mTimeWindow = static_cast<xcb_window_t>(mTimeWindow->winId());

    QCoreApplication::instance()->installNativeEventFilter(this);
}

TX11Platform::~TX11Platform()
{
    if (!mX) {
        return;
    }
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    for (const THotKey& key : std::as_const(mHotKeys)) {
        GrabHotKey(key, false);
    }
    if (mTracking) {
        StopForegroundTracking();
    }
    xcb_flush(mX->mConnection);
}

bool TX11Platform::HasX11() const { return mX != nullptr; }

// ---- single instance

bool TX11Platform::RegisterInstance(const QString& pName)
{
    mInstanceName = pName;
    return mInstance->Register(pName);
}

void TX11Platform::BringToFront(const QString& pCaption)
{
    // The running copy is found by the name it registered under, not by its window title.
    TInstanceGuard::RequestShow(mInstanceName.isEmpty() ? pCaption : mInstanceName);
}

// ---- hotkeys

void TX11Platform::GrabHotKey(const THotKey& pKey, bool pGrab)
{
    const std::array<uint16_t, 4> locks { 0, XCB_MOD_MASK_LOCK, mX->mNumLockMask,
        static_cast<uint16_t>(XCB_MOD_MASK_LOCK | mX->mNumLockMask) };
    for (const uint16_t lock : locks) {
        const auto modifiers = static_cast<uint16_t>(pKey.mModifiers | lock);
        if (pGrab) {
            xcb_grab_key(mX->mConnection, 0, mX->mRoot, modifiers, pKey.mKeyCode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        } else {
            xcb_ungrab_key(mX->mConnection, pKey.mKeyCode, mX->mRoot, modifiers);
        }
    }
    xcb_flush(mX->mConnection);
}

bool TX11Platform::GrabHotKeyChecked(const THotKey& pKey)
{
    // One grab per state of CapsLock and NumLock: a grab only matches the exact modifiers, and
    // a lit NumLock would otherwise make the hotkey dead.
    const std::array<uint16_t, 4> locks { 0, XCB_MOD_MASK_LOCK, mX->mNumLockMask,
        static_cast<uint16_t>(XCB_MOD_MASK_LOCK | mX->mNumLockMask) };
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint16_t lock : locks) {
        // Owner events off: the press goes to the root even when one of our windows has the
        // focus, so the hotkey works there too, as a system-wide hotkey does.
        cookies.push_back(xcb_grab_key_checked(mX->mConnection, 0, mX->mRoot,
            static_cast<uint16_t>(pKey.mModifiers | lock), pKey.mKeyCode, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC));
    }
    bool granted = true;
    for (const xcb_void_cookie_t& cookie : cookies) {
        // Checked one by one: a BadAccess (another client holds the combination) comes back
        // here instead of reaching Qt's error handler.
        if (xcb_generic_error_t* error = xcb_request_check(mX->mConnection, cookie)) {
            granted = false;
            std::free(error);
        }
    }
    if (!granted) {
        GrabHotKey(pKey, false);
    }
    return granted;
}

bool TX11Platform::RegisterHotKey(int pId, uint32_t pModifiers, uint32_t pVirtualKey)
{
    UnregisterHotKey(pId);
    // In a Wayland session a grab on XWayland sees keys only while an X program is in front.
    if (mPortal && mPortal->IsAvailable()) {
        const QString trigger = TPortalShortcuts::TriggerText(pModifiers, pVirtualKey);
        if (trigger.isEmpty()) {
            return false;
        }
        mPortal->Set(pId,
            { mHotKeyDescriptions.value(pId, QStringLiteral("Snipvault shortcut %1").arg(pId)),
                trigger });
        return true;
    }
    if (!mX) {
        return false;
    }
    const uint32_t keysym = VirtualKeyToKeysym(pVirtualKey);
    const xcb_keycode_t keyCode = keysym != 0 ? mX->KeyCodeOf(keysym) : 0;
    if (keyCode == 0) {
        return false;
    }
    THotKey key;
    key.mKeyCode = keyCode;
    if ((pModifiers & ModShift) != 0) {
        key.mModifiers |= XCB_MOD_MASK_SHIFT;
    }
    if ((pModifiers & ModControl) != 0) {
        key.mModifiers |= XCB_MOD_MASK_CONTROL;
    }
    if ((pModifiers & ModAlt) != 0) {
        key.mModifiers |= mX->mAltMask;
    }
    if ((pModifiers & ModWin) != 0) {
        key.mModifiers |= mX->mSuperMask;
    }
    for (const THotKey& other : std::as_const(mHotKeys)) {
        // A second id on the same keys would share (and on release drop) the first one's grab.
        if (other.mKeyCode == key.mKeyCode && other.mModifiers == key.mModifiers) {
            return false;
        }
    }
    if (!GrabHotKeyChecked(key)) {
        return false;
    }
    mHotKeys.insert(pId, key);
    return true;
}

void TX11Platform::UnregisterHotKey(int pId)
{
    if (mPortal) {
        mPortal->Remove(pId);
    }
    const auto found = mHotKeys.constFind(pId);
    if (found == mHotKeys.cend()) {
        return;
    }
    if (mX) {
        GrabHotKey(*found, false);
    }
    mHotKeys.erase(found);
}

// ---- native events

bool TX11Platform::nativeEventFilter(const QByteArray& pEventType, void* pMessage, qintptr*)
{
    if (!mX || pEventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(pMessage);
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->event != mX->mRoot) {
            break;
        }
        const auto modifiers
            = static_cast<uint16_t>(key->state & 0xFF & ~(XCB_MOD_MASK_LOCK | mX->mNumLockMask));
        for (auto it = mHotKeys.cbegin(); it != mHotKeys.cend(); ++it) {
            if (it->mKeyCode == key->detail && it->mModifiers == modifiers) {
                const int id = it.key();
                // The program reacts from the event loop, not from inside Qt's event handling.
                QMetaObject::invokeMethod(
                    this, [this, id] { Q_EMIT hotkey(id); }, Qt::QueuedConnection);
            }
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == mX->mRoot && property->atom == mX->mNetActiveWindow) {
            if (mTracking && !mActiveCheckQueued) {
                mActiveCheckQueued = true;
                QMetaObject::invokeMethod(
                    this, &TX11Platform::OnActiveWindowChanged, Qt::QueuedConnection);
            }
        } else if (property->window == mX->mTimeWindow && property->atom == mX->mTimeProbe) {
            mTimeProbeTime = property->time;
            ++mTimeProbesSeen;
        }
        break;
    }
    default:
        break;
    }
    // Never swallowed: Qt takes its event time from these events too.
    return false;
}

// ---- foreground tracking

void TX11Platform::StartForegroundTracking()
{
    if (!mX || mTracking) {
        return;
    }
    // Qt already listens on the root window; add property changes to its mask, never replace.
    if (auto attributes = mX->GetAttributes(mX->mRoot)) {
        if ((attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(mX->mConnection, mX->mRoot, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(mX->mConnection);
        }
    }
    mTracking = true;
    mLastActive = ActiveWindow();
}

void TX11Platform::StopForegroundTracking()
{
    // The root's event mask is left as it is: Qt may rely on property changes there as well.
    mTracking = false;
}

void TX11Platform::OnActiveWindowChanged()
{
    mActiveCheckQueued = false;
    if (!mTracking) {
        return;
    }
    const TWindowId active = ActiveWindow();
    if (active == mLastActive) {
        return;
    }
    mLastActive = active;
    if (active != 0) {
        Q_EMIT foregroundChanged(active);
    }
}

TWindowId TX11Platform::ActiveWindow()
{
    if (!mX) {
        return 0;
    }
    const auto reply = mX->GetProperty(mX->mRoot, mX->mNetActiveWindow, XCB_ATOM_WINDOW, 1);
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4) {
        return 0;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool TX11Platform::IsWindowVisible(TWindowId pWindow)
{
    if (!mX || pWindow == 0 || pWindow > UINT32_MAX) {
        return false;
    }
    const auto attributes = mX->GetAttributes(static_cast<xcb_window_t>(pWindow));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QString TX11Platform::WindowTitle(TWindowId pWindow)
{
    if (!mX || pWindow == 0 || pWindow > UINT32_MAX) {
        return QString();
    }
    const auto window = static_cast<xcb_window_t>(pWindow);
    if (const auto reply
        = mX->GetProperty(window, mX->mNetWmName, mX->mUtf8String, kMaxPropertyLongs);
        reply && reply->type == mX->mUtf8String && reply->format == 8
        && xcb_get_property_value_length(reply.get()) > 0) {
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }
    const auto reply
        = mX->GetProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kMaxPropertyLongs);
    if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) <= 0) {
        return QString();
    }
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->type == XCB_ATOM_STRING) {
        return QString::fromLatin1(value, length);
    }
    if (reply->type == mX->mUtf8String) {
        return QString::fromUtf8(value, length);
    }
    if (reply->type == mX->mCompoundText && mX->mDisplay != nullptr) {
        XTextProperty text;
        text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(value));
        text.encoding = reply->type;
        text.format = 8;
        text.nitems = static_cast<unsigned long>(length);
        char** list = nullptr;
        int count = 0;
        QString title;
        if (Xutf8TextPropertyToTextList(mX->mDisplay, &text, &list, &count) >= 0
            && list != nullptr) {
            if (count > 0) {
                title = QString::fromUtf8(list[0]);
            }
            XFreeStringList(list);
        }
        return title;
    }
    return QString::fromLocal8Bit(value, length);
}

QStringList TX11Platform::WindowClassNames(TWindowId pWindow)
{
    if (!mX || pWindow == 0 || pWindow > UINT32_MAX) {
        return {};
    }
    const auto reply = mX->GetProperty(
        static_cast<xcb_window_t>(pWindow), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kMaxPropertyLongs);
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) {
        return {};
    }
    // Instance and class, each ended by a NUL (the last one sometimes not).
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
    QStringList names;
    for (const QByteArray& part : value.split('\0')) {
        if (!part.isEmpty()) {
            names.append(QString::fromLatin1(part));
        }
    }
    return names;
}

bool TX11Platform::IsOwnWindow(TWindowId pWindow)
{
    if (!mX || pWindow == 0 || pWindow > UINT32_MAX) {
        return false;
    }
    const auto window = static_cast<xcb_window_t>(pWindow);
    if (mX->IsOurs(window)) {
        return true;
    }
    // The window manager's frames around our top-level windows are not ours by id.
    for (QWindow* topLevel : QGuiApplication::topLevelWindows()) {
        if (topLevel->handle() == nullptr) {
            continue;
        }
        xcb_window_t current = static_cast<xcb_window_t>(topLevel->winId());
        for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
            const xcb_window_t parent = mX->Parent(current);
            if (parent == 0 || parent == mX->mRoot) {
                break;
            }
            if (parent == window) {
                return true;
            }
            current = parent;
        }
    }
    return false;
}

// ---- activation and paste keys

bool TX11Platform::ActivateWindow(TWindowId pWindow)
{
    if (!mX || pWindow == 0 || pWindow > UINT32_MAX) {
        return false;
    }
    const auto window = static_cast<xcb_window_t>(pWindow);
    const auto clients
        = mX->GetProperty(mX->mRoot, mX->mNetClientList, XCB_ATOM_WINDOW, kMaxPropertyLongs);
    if (!clients || clients->type != XCB_ATOM_WINDOW || clients->format != 32) {
        return false;
    }
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
    const int count = xcb_get_property_value_length(clients.get()) / 4;
    // The client list can lag behind a window that was just destroyed.
    if (std::find(ids, ids + count, window) == ids + count || !mX->GetAttributes(window)) {
        return false;
    }

    const uint32_t time = RefreshEventTime();
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = mX->mNetActiveWindow;
    message.data.data32[0] = kActivationSourcePager;
    message.data.data32[1] = time;
    message.data.data32[2] = static_cast<uint32_t>(ActiveWindow());
    xcb_send_event(mX->mConnection, 0, mX->mRoot,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(mX->mConnection);
    return true;
}

void TX11Platform::SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys)
{
    if (!mX || !mX->mHasXTest) {
        return;
    }
    TPendingPaste paste;
    paste.mTarget = pTarget;
    paste.mKeys = pKeys;
    paste.mWaited.start();
    mPendingPastes.push_back(paste);
    if (!mPasteTimer.isActive()) {
        mPasteTimer.start();
    }
}

void TX11Platform::OnPasteTimer()
{
    while (!mPendingPastes.empty()) {
        const TPendingPaste paste = mPendingPastes.front();
        // Activation is asynchronous on X11; keys typed before it completes go to the old
        // window, and a key still held (Shift of Ctrl+Shift+V) would change the combination.
        const bool inFront = paste.mTarget == 0 || ActiveWindow() == paste.mTarget;
        const bool ready = inFront && !AnyKeyHeld();
        if (!ready && paste.mWaited.elapsed() < PasteWaitLimitMs) {
            return;
        }
        mPendingPastes.pop_front();
        if (!inFront) {
            // The window in front is not the one the user chose; it may be anything.
            Q_EMIT pasteKeysDropped();
            continue;
        }
        TypePasteKeys(paste.mKeys);
        Q_EMIT pasteKeysSent();
    }
    mPasteTimer.stop();
}

bool TX11Platform::AnyKeyHeld() const
{
    xcb_generic_error_t* error = nullptr;
    TXcbPtr<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(mX->mConnection, xcb_query_keymap(mX->mConnection), &error));
    std::free(error);
    if (!reply) {
        return false;
    }
    for (const uint8_t bits : reply->keys) {
        if (bits != 0) {
            return true;
        }
    }
    return false;
}

void TX11Platform::TypePasteKeys(TPasteKeys pKeys)
{
    std::vector<xcb_keysym_t> keysyms;
    switch (pKeys) {
    case pkCtrlV:
        keysyms = { XK_Control_L, XK_v };
        break;
    case pkCtrlShiftV:
        keysyms = { XK_Control_L, XK_Shift_L, XK_v };
        break;
    case pkShiftInsert:
        keysyms = { XK_Shift_L, XK_Insert };
        break;
    }
    std::vector<xcb_keycode_t> codes;
    for (const xcb_keysym_t keysym : keysyms) {
        const xcb_keycode_t code = mX->KeyCodeOf(keysym);
        if (code == 0) {
            return;
        }
        codes.push_back(code);
    }
    // A hotkey of ours on the same key (Ctrl+Shift+V is one) would take the typed keys for
    // itself: the target would get nothing and we would paste again. The server handles the
    // requests of this connection in order and the fake keys at once, so the grab is off for
    // exactly these keys.
    std::vector<THotKey> released;
    for (const THotKey& key : std::as_const(mHotKeys)) {
        if (key.mKeyCode == codes.back()) {
            GrabHotKey(key, false);
            released.push_back(key);
        }
    }
    for (const xcb_keycode_t code : codes) {
        XTestFakeKeyEvent(mX->mDisplay, code, 1, 0);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(mX->mDisplay, *code, 0, 0);
    }
    XFlush(mX->mDisplay);
    for (const THotKey& key : released) {
        GrabHotKey(key, true);
    }
}

// ---- clipboard

uint32_t TX11Platform::RefreshEventTime()
{
    if (!mX) {
        return 0;
    }
    // A zero-length append changes nothing but makes the server send a PropertyNotify stamped
    // with its current time. Qt takes its event time from that event once it handles it, which
    // happens in the event loop; the wait lets the loop run (not user input) until then. A
    // counter, not a flag, so that a probe started from inside this wait does not confuse it.
    const quint64 seenBefore = mTimeProbesSeen;
    xcb_change_property(mX->mConnection, XCB_PROP_MODE_APPEND, mX->mTimeWindow, mX->mTimeProbe,
        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(mX->mConnection);
    QElapsedTimer waited;
    waited.start();
    QTimer wakeUp; // ends the wait below at the limit even when no event comes
    wakeUp.setSingleShot(true);
    wakeUp.start(TimeProbeLimitMs);
    while (mTimeProbesSeen == seenBefore && waited.elapsed() < TimeProbeLimitMs) {
        QCoreApplication::processEvents(
            QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return mTimeProbesSeen != seenBefore ? mTimeProbeTime : 0;
}

bool TX11Platform::OwnsSelection(uint32_t pSelection) const
{
    xcb_generic_error_t* error = nullptr;
    TXcbPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        mX->mConnection, xcb_get_selection_owner(mX->mConnection, pSelection), &error));
    std::free(error);
    return reply && mX->IsOurs(reply->owner);
}

void TX11Platform::StartClipboardWatching() { mWatching = true; }

void TX11Platform::StopClipboardWatching() { mWatching = false; }

TClipboardContent TX11Platform::ReadClipboard() { return ReadQtClipboard(); }

bool TX11Platform::WriteClipboardText(const QString& pText)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt asks for the selection with the time of the last event it handled. When that is older
    // than another program's copy, the server silently keeps the other owner; so the time is
    // refreshed first, ownership checked at the server afterwards, and tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RefreshEventTime();
        auto* data = new QMimeData;
        data->setText(pText);
        data->setData(OwnWriteFormat(), OwnWriteToken());
        clipboard->setMimeData(data, QClipboard::Clipboard);
        if (mX) {
            if (OwnsSelection(mX->mClipboard)) {
                return true;
            }
        } else if (const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
                   now != nullptr && now->data(OwnWriteFormat()) == OwnWriteToken()) {
            return true;
        }
    }
    return false;
}

bool TX11Platform::WritePrimarySelection(const QString& pText)
{
    if (!mX) {
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The same event-time rule as for the clipboard (see WriteClipboardText).
    for (int attempt = 0; attempt < 2; ++attempt) {
        RefreshEventTime();
        auto* data = new QMimeData;
        data->setText(pText);
        data->setData(OwnWriteFormat(), OwnWriteToken());
        clipboard->setMimeData(data, QClipboard::Selection);
        if (OwnsSelection(XCB_ATOM_PRIMARY)) {
            return true;
        }
    }
    return false;
}

// ---- documents and programs

uint32_t TX11Platform::LayoutFreeKey(uint32_t pScanCode, uint32_t)
{
    return DigitRowKey(pScanCode);
}

// ---- desktop integration

bool TX11Platform::CanTypeKeys() { return mSession == dsX11 && mX && mX->mHasXTest; }

bool TX11Platform::TraySingleClickActivates() { return mTraySingleClick; }

void TX11Platform::SetWindowFrame(QWindow* pWindow, const TWindowFrame& pFrame)
{
    if (!mX || pWindow == nullptr || pWindow->handle() == nullptr || mX->mMotifWmHints == 0) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(pWindow->winId());
    uint32_t functions = kMwmFuncMove;
    uint32_t decorations = kMwmDecorBorder | kMwmDecorTitle;
    if (pFrame.mResizable) {
        functions |= kMwmFuncResize;
        decorations |= kMwmDecorResizeH;
    }
    if (pFrame.mMinimize) {
        functions |= kMwmFuncMinimize;
        decorations |= kMwmDecorMinimize;
    }
    if (pFrame.mMaximize) {
        functions |= kMwmFuncMaximize;
        decorations |= kMwmDecorMaximize;
    }
    if (pFrame.mClose) {
        functions |= kMwmFuncClose;
    }
    const std::array<uint32_t, 5> hints { kMwmHintsFunctions | kMwmHintsDecorations, functions,
        decorations, 0, 0 };
    xcb_change_property(mX->mConnection, XCB_PROP_MODE_REPLACE, window, mX->mMotifWmHints,
        mX->mMotifWmHints, 32, static_cast<uint32_t>(hints.size()), hints.data());

    if (!pFrame.mResizable) {
        // Qt's own hints (position, gravity, base size) stay; only the size limits change.
        std::array<uint32_t, kSizeHintsLongs> size {};
        if (const auto reply = mX->GetProperty(
                window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kSizeHintsLongs);
            reply && reply->format == 32) {
            const auto length = std::min<size_t>(
                size.size(), static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4);
            std::memcpy(size.data(), xcb_get_property_value(reply.get()), length * 4);
        }
        xcb_generic_error_t* error = nullptr;
        const TXcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
            mX->mConnection, xcb_get_geometry(mX->mConnection, window), &error));
        std::free(error);
        if (geometry) {
            size[0] |= kSizeHintsMin | kSizeHintsMax;
            size[kSizeHintsMinWidth] = size[kSizeHintsMaxWidth] = geometry->width;
            size[kSizeHintsMinWidth + 1] = size[kSizeHintsMaxWidth + 1] = geometry->height;
            xcb_change_property(mX->mConnection, XCB_PROP_MODE_REPLACE, window,
                XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintsLongs, size.data());
        }
    }
    xcb_flush(mX->mConnection);
}

void TX11Platform::DescribeHotKey(int pId, const QString& pDescription)
{
    mHotKeyDescriptions.insert(pId, pDescription);
}

bool TX11Platform::ShowNotification(const QString& pTitle, const QString& pText)
{
    if (mSession != dsWayland && mSession != dsXWayland) {
        return false;
    }
    return SendDesktopNotification(QDBusConnection::sessionBus(), pTitle, pText);
}

std::unique_ptr<TPlatform> CreatePlatform() { return std::make_unique<TX11Platform>(); }

void TX11Platform::WatchEndRequests(void (*pAtOnce)())
{
    if (mSignals != nullptr) {
        return;
    }
    mSignals = std::make_unique<TSignalWatcher>(pAtOnce);
    connect(mSignals.get(), &TSignalWatcher::signalled, this, &TPlatform::endRequested);
    ForwardSessionEnd(*this, pAtOnce);
}

bool ClaimInstance(const QString& pName) { return TInstanceGuard::Claim(pName); }

void ShowRunningInstance(const QString& pName, const QString&)
{
    // The running copy is found by the name it registered under, not by its window title.
    TInstanceGuard::RequestShow(pName);
}

} // namespace snipvault
