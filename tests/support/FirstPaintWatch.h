// The first paint of a program's window, seen from outside on an X display (a private Xvfb:
// VirtualDisplay.h), for the start-up benchmark and the tests that act at moments up to it.
#pragma once

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>

// A client of the display that sees the first paint of every top-level window: each one is
// watched for damage from its creation on, and the first damage after it is mapped is its
// first paint.
class FirstPaintWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit FirstPaintWatch(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr), xcb_disconnect)
    {
        xcb_connection_t* c = connection_.get();
        if (xcb_connection_has_error(c))
            throw std::runtime_error("cannot connect to display " + display);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (!damage || !damage->present)
            throw std::runtime_error("the display has no DAMAGE extension");
        damageEvent_ = damage->first_event;
        std::free(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_request_check(
            c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
    }

    // When a top-level window next paints for the first time after being mapped; nothing by
    // `deadline`.
    std::optional<Clock::time_point> NextFirstPaint(Clock::time_point deadline)
    {
        xcb_connection_t* c = connection_.get();
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto at = Clock::now();
                const bool painted = Take(event);
                std::free(event);
                if (painted)
                    return at;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&descriptor, 1, static_cast<int>(std::max<long long>(left.count(), 0)) + 1);
        }
        return std::nullopt;
    }

private:
    enum class State { Created, Mapped, Painted };

    // True for the first paint of a mapped window. Errors (a window gone before its damage was
    // made, an input-only one) are left aside.
    bool Take(const xcb_generic_event_t* event)
    {
        xcb_connection_t* c = connection_.get();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (created->override_redirect)
                return false;
            windows_[created->window] = State::Created;
            xcb_damage_create(c, xcb_generate_id(c), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(c);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            const auto window = windows_.find(mapped->window);
            if (window != windows_.end() && window->second == State::Created)
                window->second = State::Mapped;
        } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto* damaged = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            const auto window = windows_.find(damaged->drawable);
            xcb_damage_subtract(c, damaged->damage, XCB_NONE, XCB_NONE);
            xcb_flush(c);
            if (window != windows_.end() && window->second == State::Mapped) {
                window->second = State::Painted;
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
    std::uint8_t damageEvent_ = 0;
    std::map<xcb_window_t, State> windows_;
};
