#!/usr/bin/python3
"""Reads the tool's window as a screen reader does, over AT-SPI, and checks what it is told.

usage: read_window.py [--library PATH] [--display x11|wayland] [--desktop-entry PATH]
                      <command> [argument...]

Everything runs privately and ends with the check: a display, a D-Bus session bus on a socket in
a temporary folder (AT-SPI's own bus and registry are started from it on demand), and a
PulseAudio daemon with two null sinks, and the tool on that daemon. The display is an X server
(Xvfb; the tool on Qt's xcb plugin), or with --display wayland a Wayland compositor and no X
server (Weston's headless backend; the tool left to choose its Qt platform, as on a Wayland
desktop). By default the tool is given a Windows folder made for the check (Windir) and reports
the system version 6.1. With --library, it starts as from a desktop's menu, with no Windir set:
its report must name PATH, the endpoint audio library it brings, and the version of the running
kernel.

Once the window is read, another program (pactl) changes a sink's volume and the device's line
must follow; then SIGTERM must end the tool with status 0.

With --desktop-entry, the window must be tied to that desktop entry, as the display sees it from
outside: on X11 the window's WM_CLASS is the entry's StartupWMClass, and its icon
(_NET_WM_ICON) holds the images of the entry's icon from the hicolor theme beside the entry; on
Wayland the app_id that the compositor was sent for the window is the entry's name.
"""

import argparse
import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import window_icon

EXPECTED = {
    "frame": "Form1",
    "list": "Output devices",
    "list description": "One line per active output device: name, channel layout, mix format, "
                        "volume in percent, muted mark",
    "text": "System report",
    "text description": "Windows version and where the endpoint audio library lies",
    "items": [
        "Speakers, Stereo, 48.0 kHz, 8 Bit - 75",
        "Surround, Channels: 6, 44.1 kHz, 4 Bit - 50/Muted",
    ],
}

# While the window is open, another program changes a sink; the device's line follows.
CHANGE = (["set-sink-volume", "stereo48", "40%"], "Speakers, Stereo, 48.0 kHz, 8 Bit - 40")

# The daemon's sinks: name, description, sample format, rate, channels; then how another program
# leaves them before the tool starts.
SINKS = [("stereo48", "Speakers", "s16le", 48000, 2), ("surround44", "Surround", "s24le", 44100, 6)]
SETTINGS = [["set-sink-volume", "stereo48", "75%"], ["set-sink-volume", "surround44", "50%"],
            ["set-sink-mute", "surround44", "1"]]


def wait_for(what, condition, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.2)
    raise RuntimeError(f"{what} within {seconds} s")


def start_x_display(folder):
    """Xvfb on the first free display; its number comes back through a pipe. -noreset: by default
    an X server resets when its last client leaves, and refuses a client that connects meanwhile.
    The AT-SPI library of this script opens the display to read the bus's address from the root
    window and closes it again, just as the tool starts and connects."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1024x768x24", "-nolisten",
         "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(f"{folder}/xvfb.log", "w"),
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, {"DISPLAY": f":{number}"}, {"QT_QPA_PLATFORM": "xcb"}


def start_wayland_display(folder):
    """Weston on its headless backend, with no X server, logging every request its clients make:
    what the compositor was told of each window, read from outside the tool."""
    socket = "wayland-check"
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--no-config",
         "--shell=kiosk-shell.so", "--idle-time=0", "--logger-scopes=log,proto",
         f"--log={folder}/weston.log"],
        env=dict(os.environ, XDG_RUNTIME_DIR=folder), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for("Weston listening", lambda: os.path.exists(f"{folder}/{socket}.lock") and
             weston.poll() is None and os.path.exists(f"{folder}/{socket}"))
    return weston, {"WAYLAND_DISPLAY": socket, "XDG_SESSION_TYPE": "wayland"}, {}


def start_display(folder, kind):
    """The display's process, what names it to its clients, and what the tool is given besides."""
    return start_wayland_display(folder) if kind == "wayland" else start_x_display(folder)


def start_session_bus(folder):
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--print-address=1",
         f"--address=unix:path={folder}/bus"],
        stdout=subprocess.PIPE, stderr=open(f"{folder}/dbus.log", "w"), text=True,
        start_new_session=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("the D-Bus session bus did not start")
    return bus, address


def start_sound_server(folder):
    """A PulseAudio daemon with nothing but the sinks above, on a socket in the folder."""
    socket = f"{folder}/pulse-native"
    with open(f"{folder}/pulse.pa", "w") as script:
        script.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n")
        for name, description, sample_format, rate, channels in SINKS:
            script.write(f"load-module module-null-sink sink_name={name} format={sample_format} "
                         f"rate={rate} channels={channels} "
                         f"sink_properties='device.description=\"{description}\"'\n")
        script.write(f"set-default-sink {SINKS[0][0]}\n")
    environment = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder,
                       XDG_CONFIG_HOME=f"{folder}/.config", DBUS_SESSION_BUS_ADDRESS="")
    daemon = subprocess.Popen(
        ["pulseaudio", "-n", "-F", f"{folder}/pulse.pa", "--daemonize=no", "--exit-idle-time=-1",
         "--disallow-exit", "--use-pid-file=no", "--disable-shm"],
        env=environment, stdout=subprocess.DEVNULL, stderr=open(f"{folder}/pulseaudio.log", "w"),
        start_new_session=True)
    server = f"unix:{socket}"
    wait_for("the sound server answering", lambda: pactl(server, "info"))
    for setting in SETTINGS:
        if not pactl(server, *setting):
            raise RuntimeError(f"pactl {' '.join(setting)} failed")
    return daemon, server


def pactl(server, *arguments):
    return subprocess.run(["pactl", *arguments], env=dict(os.environ, PULSE_SERVER=server),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def find(accessible, role_name, depth=0):
    if accessible is None or depth > 12:
        return None
    if accessible.getRoleName() == role_name:
        return accessible
    for child in children(accessible):
        found = find(child, role_name, depth + 1)
        if found is not None:
            return found
    return None


def print_tree(accessible, depth=0):
    if accessible is None or depth > 12:
        return
    print(f"{'  ' * depth}{accessible.getRoleName()}: {accessible.name!r}")
    for child in children(accessible):
        print_tree(child, depth + 1)


def read_window(pyatspi, app_name):
    """The facts a screen reader gets: names, descriptions and roles, the memo's text and the
    list's items."""
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in children(desktop) if a is not None and a.name == app_name), None)
    if app is None:
        return None
    frame = find(app, "frame")
    if frame is None:
        return None
    listbox = find(frame, "list")
    memo = find(frame, "text")
    if listbox is None or memo is None:
        return None
    text = memo.queryText()
    return {
        "frame": frame.name,
        "list": listbox.name,
        "list description": listbox.description,
        "text": memo.name,
        "text description": memo.description,
        "items": [(item.getRoleName(), item.name) for item in children(listbox)],
        "memo": text.getText(0, text.characterCount),
    }


def check(facts, report_lines):
    """(what, expected, actual) for each fact that the screen reader must be told."""
    report = facts["memo"].split("\n")
    return [
        ("the window's name", EXPECTED["frame"], facts["frame"]),
        ("the list's name", EXPECTED["list"], facts["list"]),
        ("the list's description", EXPECTED["list description"], facts["list description"]),
        ("the memo's name", EXPECTED["text"], facts["text"]),
        ("the memo's description", EXPECTED["text description"], facts["text description"]),
        ("the list's items", [("list item", line) for line in EXPECTED["items"]],
         facts["items"]),
        ("the memo's lines", report_lines, report),
    ]


def kernel_version():
    """The major and minor numbers of the running kernel's release, as the stand-in reports them."""
    numbers = (os.uname().release.split("-")[0].split(".") + ["0", "0"])[:2]
    return [int("".join(c for c in n if c.isdigit()) or "0") for n in numbers]


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=False)
    entry.optionxform = str
    entry.read(path)
    return entry["Desktop Entry"]


def x11_desktop_checks(entry_path):
    """WM_CLASS and _NET_WM_ICON of the window, against the desktop entry and its icon."""
    entry = desktop_entry(entry_path)
    window = window_icon.x_window(EXPECTED["frame"])
    if window is None:
        return [("the window on the X display", EXPECTED["frame"], None)]
    wm_class = [part.strip().strip('"')
                for part in (window_icon.x_property(window, "WM_CLASS") or "").split(",")]
    checks = [("WM_CLASS's class: the desktop entry's StartupWMClass",
               entry.get("StartupWMClass"), wm_class[-1])]
    themes = os.path.join(os.path.dirname(os.path.dirname(entry_path)), "icons", "hicolor")
    icon = entry.get("Icon")
    compared, sizes = window_icon.compare(
        window, lambda width, height: os.path.join(themes, f"{width}x{height}", "apps",
                                                   f"{icon}.png"))
    print(f"_NET_WM_ICON's images {sizes}, their difference from {icon}'s: {compared}")
    checks.append((f"_NET_WM_ICON: the images of {icon} in {themes}, each at most "
                   f"{window_icon.SAME_DRAWING} from the image of its size",
                   True, window_icon.is_drawing(compared)))
    return checks


def wayland_app_ids(log_path, title):
    """The app_ids the compositor was sent for toplevels titled so, as it logged its clients'
    requests."""
    toplevels, ids = {}, []
    # Weston 10 logs "client 0x… rq …", Weston 14 "client 0x… (PID n) rq …".
    request = re.compile(
        r'client (0x[0-9a-f]+) (?:\(PID \d+\) )?rq xdg_toplevel@(\d+)\.(\w+)\((.*)\)$')
    for line in open(log_path, errors="replace"):
        match = request.search(line.rstrip())
        if not match:
            continue
        key, name, argument = match.group(1, 2), match.group(3), match.group(4).strip('"')
        if name == "destroy":
            toplevels.pop(key, None)
            continue
        toplevel = toplevels.setdefault(key, {})
        if name in ("set_title", "set_app_id"):
            toplevel[name] = argument
        if toplevel.get("set_title") == title and "set_app_id" in toplevel:
            ids.append(toplevel["set_app_id"])
    return ids


def wayland_desktop_checks(entry_path, folder):
    name = os.path.basename(entry_path).removesuffix(".desktop")
    ids = wayland_app_ids(f"{folder}/weston.log", EXPECTED["frame"])
    return [("the app_id the compositor was sent for the window: the desktop entry's name",
             [name], sorted(set(ids)))]


def follow_change(pyatspi, app_name, server):
    """Another program changes a sink; the list's item for it must read so."""
    setting, line = CHANGE
    if not pactl(server, *setting):
        return ("pactl " + " ".join(setting), "done", "failed")

    def changed():
        facts = read_window(pyatspi, app_name)
        return facts if facts and ("list item", line) in facts["items"] else None

    try:
        facts = wait_for("the changed line", changed, seconds=10)
    except RuntimeError:
        facts = read_window(pyatspi, app_name)
    items = [item for _, item in facts["items"]] if facts else None
    return (f"the line after pactl {' '.join(setting)}", True, bool(items) and line in items)


def end_by_sigterm(app):
    os.killpg(app.pid, signal.SIGTERM)
    try:
        return ("the exit status after SIGTERM", 0, app.wait(timeout=10))
    except subprocess.TimeoutExpired:
        return ("the exit status after SIGTERM", 0, "still running 10 s later")


def report_checks(checks):
    failed = 0
    for what, expected, actual in checks:
        if expected == actual:
            print(f"PASS {what}")
        else:
            failed += 1
            print(f"FAIL {what}\n  expected: {expected!r}\n  actual:   {actual!r}")
    print(f"atspi: {len(checks) - failed} passed, {failed} failed")
    return failed


def print_helpers(folder, started):
    """What each process the check started said, and whether it still runs: a failure's
    context, gone with the folder once the check ends."""
    for process in started:
        state = "running" if process.poll() is None else f"ended with {process.returncode}"
        print(f"-- {os.path.basename(process.args[0])} (process {process.pid}): {state}")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".log"):
            with open(f"{folder}/{name}", errors="replace") as log:
                print(f"-- {name}:\n{log.read()}", end="")


def run(command, library, display_kind, entry):
    folder = tempfile.mkdtemp(prefix="atspi-")
    started = []
    failed = True
    try:
        display, display_names, tool_settings = start_display(folder, display_kind)
        started.append(display)
        bus, address = start_session_bus(folder)
        started.append(bus)
        sound, server = start_sound_server(folder)
        started.append(sound)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"):
            os.environ.pop(name, None)
        os.environ.update(display_names)
        os.environ.update({
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_RUNTIME_DIR": folder,
            "HOME": folder,
        })
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", PULSE_SERVER=server,
                           **tool_settings)
        for name in ("Windir", "WINDIR", "SystemRoot", "WIN32_STANDIN_VERSION"):
            environment.pop(name, None)
        if library is None:
            windows_folder = f"{folder}/windows"
            os.makedirs(f"{windows_folder}/System32")
            open(f"{windows_folder}/System32/MMDevAPI.dll", "w").close()
            environment.update(Windir=windows_folder, WIN32_STANDIN_VERSION="6.1")
            report = ["WinVersion: 6.1", f"MMDevAPI: {windows_folder}/System32/MMDevAPI.dll",
                      "----"]
        else:
            major, minor = kernel_version()
            if major < 6:
                # A kernel below 6 would run the tool in legacy mode, with other lines.
                environment["WIN32_STANDIN_VERSION"] = "6.1"
                major, minor = 6, 1
            report = [f"WinVersion: {major}.{minor}", f"MMDevAPI: {library}", "----"]
        started_at = time.monotonic()
        app = subprocess.Popen(command, env=environment, stdout=open(f"{folder}/tool.log", "w"),
                               stderr=subprocess.STDOUT, start_new_session=True)
        started.append(app)

        import pyatspi
        app_name = os.path.basename(command[0])
        last = {}

        def window_with_lines():
            if app.poll() is not None:
                raise RuntimeError(f"the tool ended with code {app.returncode} before its window "
                                   f"was read")
            facts = read_window(pyatspi, app_name)
            if facts:
                last["facts"] = facts
            return facts if facts and len(facts["items"]) == len(EXPECTED["items"]) else None

        try:
            facts = wait_for("the window and its device lines over AT-SPI", window_with_lines)
        except RuntimeError:
            if "facts" not in last:
                desktop = pyatspi.Registry.getDesktop(0)
                for application in children(desktop):
                    print_tree(application)
                raise
            facts = last["facts"]
        print(f"the window and its lines were read {time.monotonic() - started_at:.2f} s after "
              f"the start on {display_kind} (AT-SPI's own start-up included)")
        checks = check(facts, report)
        if entry and display_kind == "wayland":
            checks += wayland_desktop_checks(entry, folder)
        elif entry:
            checks += x11_desktop_checks(entry)
        checks.append(follow_change(pyatspi, app_name, server))
        checks.append(end_by_sigterm(app))
        failed = report_checks(checks) > 0
        return 1 if failed else 0
    finally:
        if failed:
            print_helpers(folder, started)
        for process in reversed(started):
            # One already waited for may have had its number given to another process.
            if process.returncode is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--library")
    parser.add_argument("--display", choices=("x11", "wayland"), default="x11")
    parser.add_argument("--desktop-entry")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    if not arguments.command:
        parser.error("no command")
    command = arguments.command
    if os.sep in command[0]:
        command[0] = os.path.abspath(command[0])
    entry = arguments.desktop_entry and os.path.abspath(arguments.desktop_entry)
    sys.exit(run(command, arguments.library, arguments.display, entry))
