// The private X display that the tests start programs on, one after another.
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

Connection Connect(const std::string& display)
{
    Connection connection(xcb_connect(display.c_str(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        throw std::runtime_error("cannot connect to " + display);
    return connection;
}

xcb_window_t Root(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name)
{
    const auto cookie = xcb_intern_atom(connection, 0, name.size(), name.c_str());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string RootText(xcb_connection_t* connection, xcb_atom_t property)
{
    const auto cookie =
        xcb_get_property(connection, 0, Root(connection), property, XCB_ATOM_STRING, 0, 64);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
}

// An X server resets by default once its last client has left, and refuses a client that
// connects while it does: a program started just as the one before it ended was then told there
// was no display. A reset also takes the root window's properties, which is what shows it here.
TEST(VirtualDisplayTest, KeepsItsStateWhenItsLastClientLeaves)
{
    char folder[] = "/tmp/virtual-display-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        const VirtualDisplay display(folder);
        const std::string text = "still here";
        {
            const Connection first = Connect(display.Name());
            const xcb_atom_t mark = Atom(first.get(), "AUDIODIAG_TEST_MARK");
            xcb_change_property(first.get(), XCB_PROP_MODE_REPLACE, Root(first.get()), mark,
                                XCB_ATOM_STRING, 8, text.size(), text.data());
            ASSERT_EQ(RootText(first.get(), mark), text);
        }
        // Time for a server that resets to have done so; one that does not waits in vain.
        std::this_thread::sleep_for(500ms);
        const Connection next = Connect(display.Name());
        EXPECT_EQ(RootText(next.get(), Atom(next.get(), "AUDIODIAG_TEST_MARK")), text);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
