#!/usr/bin/python3
"""Reads the tool's window as a screen reader does, over AT-SPI, and checks what it is told.

usage: read_window.py [--library PATH] <command> [argument...]

Everything runs privately and ends with the check: an X display (Xvfb), a D-Bus session bus on a
socket in a temporary folder (AT-SPI's own bus and registry are started from it on demand), and
a PulseAudio daemon with two null sinks, and the tool on that daemon. By default the tool is
given a Windows folder made for the check (Windir) and reports the system version 6.1. With
--library, it starts as from a desktop's menu, with no Windir set: its report must name PATH, the
endpoint audio library it brings, and the version of the running kernel.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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


def start_display(folder):
    """Xvfb on the first free display; its number comes back through a pipe."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(f"{folder}/xvfb.log", "w"),
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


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

    def pactl(*arguments):
        return subprocess.run(["pactl", *arguments], env=dict(os.environ, PULSE_SERVER=server),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    wait_for("the sound server answering", lambda: pactl("info"))
    for setting in SETTINGS:
        if not pactl(*setting):
            raise RuntimeError(f"pactl {' '.join(setting)} failed")
    return daemon, server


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


def run(command, library):
    folder = tempfile.mkdtemp(prefix="atspi-")
    started = []
    try:
        xvfb, display = start_display(folder)
        started.append(xvfb)
        bus, address = start_session_bus(folder)
        started.append(bus)
        sound, server = start_sound_server(folder)
        started.append(sound)
        os.environ.update({
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_RUNTIME_DIR": folder,
            "HOME": folder,
        })
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           PULSE_SERVER=server)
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
                                   f"was read:\n{open(f'{folder}/tool.log').read()}")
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
                print(open(f"{folder}/tool.log").read())
                raise
            facts = last["facts"]
        print(f"the window and its lines were read {time.monotonic() - started_at:.2f} s after "
              f"the start (AT-SPI's own start-up included)")
        failed = 0
        checks = check(facts, report)
        for what, expected, actual in checks:
            if expected == actual:
                print(f"PASS {what}")
            else:
                failed += 1
                print(f"FAIL {what}\n  expected: {expected!r}\n  actual:   {actual!r}")
        print(f"atspi: {len(checks) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        for process in reversed(started):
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
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    if not arguments.command:
        parser.error("no command")
    command = arguments.command
    if os.sep in command[0]:
        command[0] = os.path.abspath(command[0])
    sys.exit(run(command, arguments.library))
