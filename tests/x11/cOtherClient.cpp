/*
 * Acts as a second X client on its own xcb connection, separate from Qt's, so tests can behave
 * like another program. It can grab keys on the root window, read the lock modifiers, create, map
 * and destroy windows with chosen name properties, and ask who owns CLIPBOARD or what a window's
 * parent is. TState holds the connection, the root window and the key-symbol table; the
 * constructor sets them up and the destructor frees them. Calls that change server state end with
 * Sync, so the server has handled the change before the test looks at it. QtRootEventMask instead
 * asks through Qt's own connection.
 */
#include "x11/cX11TestSupport.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

// X11 headers after Qt's (their macros clash with Qt names).
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace snipvault::test {

namespace {
    // One round trip: every request sent before has been handled by the server.
    void Sync(xcb_connection_t* pConnection)
    {
        // GetInputFocus has a reply, so once that reply arrives every earlier request on this
        // connection has been processed. The reply's content is discarded.
        std::free(
            xcb_get_input_focus_reply(pConnection, xcb_get_input_focus(pConnection), nullptr));
    }
} // namespace

struct TOtherClient::TState {
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = 0;
    xcb_key_symbols_t* mKeySymbols = nullptr;

    xcb_atom_t Atom(const char* pName) const
    {
        // only_if_exists is 0, so the atom is created if the server does not know it yet. The
        // answer is 0 (None) when there was no reply.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(mConnection,
            xcb_intern_atom(mConnection, 0, static_cast<uint16_t>(std::strlen(pName)), pName),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
};

TOtherClient::TOtherClient()
    : mState(std::make_unique<TState>())
{
    // A null display name makes xcb connect to the display named by the DISPLAY environment
    // variable.
    mState->mConnection = xcb_connect(nullptr, nullptr);
    // On error, the root stays 0 and the key-symbol table stays null. IsConnected then reports
    // false, and the destructor still disconnects.
    if (xcb_connection_has_error(mState->mConnection) != 0) {
        return;
    }
    // The root window of the first screen the server lists.
    mState->mRoot = xcb_setup_roots_iterator(xcb_get_setup(mState->mConnection)).data->root;
    mState->mKeySymbols = xcb_key_symbols_alloc(mState->mConnection);
}

TOtherClient::~TOtherClient()
{
    if (mState->mKeySymbols != nullptr) {
        xcb_key_symbols_free(mState->mKeySymbols);
    }
    xcb_disconnect(mState->mConnection);
}

bool TOtherClient::IsConnected() const
{
    return xcb_connection_has_error(mState->mConnection) == 0;
}

bool TOtherClient::GrabKey(uint32_t pKeysym, uint16_t pModifiers)
{
    // Only the first keycode that produces the keysym is grabbed. The list belongs to the caller
    // and is freed right after.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(mState->mKeySymbols, pKeysym);
    if (codes == nullptr) {
        return false;
    }
    const xcb_keycode_t code = codes[0];
    std::free(codes);
    // A checked request makes a refused grab, such as one another client already holds, come back
    // as an error. The answer is whether an error came back.
    xcb_generic_error_t* error = xcb_request_check(mState->mConnection,
        xcb_grab_key_checked(mState->mConnection, 0, mState->mRoot, pModifiers, code,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}

TLockState TOtherClient::ReadLockState()
{
    TLockState state;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
        mState->mConnection, xcb_query_pointer(mState->mConnection, mState->mRoot), nullptr);
    // The pointer query reports the current modifier state, so both fields stay false when the
    // query fails.
    if (reply != nullptr) {
        // Locked modifiers show in the modifier state: Lock for Caps Lock, Mod2 for Num Lock.
        state.mCapsLock = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
        state.mNumLock = (reply->mask & XCB_MOD_MASK_2) != 0;
    }
    std::free(reply);
    return state;
}

TWindowId TOtherClient::CreateWindow(
    const QByteArray& pNetWmName, const QByteArray& pWmName, bool pUtf8WmName)
{
    xcb_connection_t* c = mState->mConnection;
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window is 200 by 100 at 10,10, a child of the root with the screen's root visual, and is
    // not mapped yet.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, mState->mRoot, 10, 10, 200, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t utf8 = mState->Atom("UTF8_STRING");
    // A null QByteArray leaves the property unset, while an empty but non-null one sets an empty
    // property.
    if (!pNetWmName.isNull()) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, mState->Atom("_NET_WM_NAME"), utf8, 8,
            static_cast<uint32_t>(pNetWmName.size()), pNetWmName.constData());
    }
    if (!pWmName.isNull()) {
        // pUtf8WmName picks UTF8_STRING or STRING as WM_NAME's type, so tests can cover both
        // encodings; both use 8-bit format.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
            pUtf8WmName ? utf8 : static_cast<xcb_atom_t>(XCB_ATOM_STRING), 8,
            static_cast<uint32_t>(pWmName.size()), pWmName.constData());
    }
    Sync(c);
    return window;
}

void TOtherClient::MapWindow(TWindowId pWindow)
{
    xcb_map_window(mState->mConnection, static_cast<xcb_window_t>(pWindow));
    Sync(mState->mConnection);
}

void TOtherClient::DestroyWindow(TWindowId pWindow)
{
    xcb_destroy_window(mState->mConnection, static_cast<xcb_window_t>(pWindow));
    Sync(mState->mConnection);
}

TWindowId TOtherClient::ClipboardOwner()
{
    // 0 means CLIPBOARD has no owner or the query failed.
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(mState->mConnection,
        xcb_get_selection_owner(mState->mConnection, mState->Atom("CLIPBOARD")), nullptr);
    const TWindowId owner = reply != nullptr ? reply->owner : 0;
    std::free(reply);
    return owner;
}

TWindowId TOtherClient::Parent(TWindowId pWindow)
{
    // This is the parent as the server reports it, which is not the root once a window manager has
    // reparented the window into a frame; it is 0 when the query fails.
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(mState->mConnection,
        xcb_query_tree(mState->mConnection, static_cast<xcb_window_t>(pWindow)), nullptr);
    const TWindowId parent = reply != nullptr ? reply->parent : 0;
    std::free(reply);
    return parent;
}

// Needs a QGuiApplication on the xcb platform. your_event_mask is the mask Qt's own client
// selected on the root; it is 0 when the query fails.
uint32_t QtRootEventMask()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), &error);
    std::free(error);
    const uint32_t mask = reply != nullptr ? reply->your_event_mask : 0;
    std::free(reply);
    return mask;
}

} // namespace snipvault::test
