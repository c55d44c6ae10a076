#!/usr/bin/python3
"""bralo as a screen reader sees it: the program in a private Xvfb, on a private session
bus with its own AT-SPI bus, its accessibility tree walked through pyatspi. Every object a
user can act on has a name and an action, and Start pressed through AT-SPI plays a tone
into ALSA's file plugin. Usage: test_accessibility.py BRALO"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def wait_for(what, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(0.1)
    return None


def start_xvfb(procs):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return ":" + number.decode().strip()


def main():
    bralo = sys.argv[1]
    procs = []
    tmp = tempfile.mkdtemp(prefix="bralo-a11y-")
    failures = []
    try:
        runtime = os.path.join(tmp, "runtime")
        home = os.path.join(tmp, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(home, ".config"))
        played = os.path.join(tmp, "played.raw")
        env = dict(os.environ)
        env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                    "DISPLAY": start_xvfb(procs)})
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)

        bus_path = os.path.join(runtime, "bus")
        procs.append(subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus_path],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: os.path.exists(bus_path)):
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_path
        procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                      env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        # This process reaches the same buses as the program.
        os.environ.update(env)
        import pyatspi  # noqa: E402 (needs the bus address above)

        bralo_env = dict(env)
        bralo_env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                          "KALVREN_ALSA_DEVICE": "file:FILE=" + played + ",FORMAT=raw"})
        app_proc = subprocess.Popen([bralo], env=bralo_env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(tmp, "bralo.err"), "w"))
        procs.append(app_proc)

        def find_app():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.get_process_id() == app_proc.pid:
                    return child
            return None

        app = wait_for(find_app)
        if app is None:
            raise RuntimeError("bralo did not appear on the accessibility bus")

        def walk(node, seen, out):
            try:
                states = node.getState()
            except Exception:
                return
            if not states.contains(pyatspi.STATE_SHOWING) and node.getRole() != pyatspi.ROLE_APPLICATION:
                return
            out.append(node)
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child, seen, out)

        def shown():
            out = []
            walk(app, set(), out)
            return out

        def by_name(role, name):
            return wait_for(lambda: next((n for n in shown()
                                          if n.getRole() == role and n.name == name), None))

        # The generator panel comes once the first frame is out; its tab is pressed the
        # way a screen reader's user presses it.
        tab = by_name(pyatspi.ROLE_PAGE_TAB, "Generator")
        if tab is None:
            raise RuntimeError("no Generator tab")
        tab.queryAction().doAction(0)
        start = by_name(pyatspi.ROLE_PUSH_BUTTON, "Start")
        if start is None:
            raise RuntimeError("no Start button on the generator panel")

        for view in ("generator", "about", "break-in"):
            if view == "break-in":
                by_name(pyatspi.ROLE_PAGE_TAB, "Break-in").queryAction().doAction(0)
                if by_name(pyatspi.ROLE_PUSH_BUTTON, "Next") is None:
                    failures.append("no Next button on the break-in panel")
            nodes = shown()
            acting = 0
            for node in nodes:
                try:
                    action = node.queryAction()
                except NotImplementedError:
                    continue
                if action.nActions == 0:
                    continue
                acting += 1
                role = node.getRoleName()
                if not node.name.strip():
                    failures.append("%s: a %s with actions %s has no name" % (
                        view, role, [action.getName(i) for i in range(action.nActions)]))
            if acting < 8:
                failures.append("%s: only %d objects with actions" % (view, acting))
            if view == "generator":
                edits = [n for n in nodes if n.getRole() == pyatspi.ROLE_TEXT]
                for edit in edits:
                    if not edit.name.strip():
                        failures.append("an edit has no name")
                # The now-playing line carries its text as its name, not a fixed caption.
                def now_playing(prefix):
                    return wait_for(lambda: next(
                        (n for n in shown() if n.getRole() == pyatspi.ROLE_LABEL
                         and n.description == "Now playing" and n.name.startswith(prefix)),
                        None), 10)
                if now_playing("Nothing is playing") is None:
                    failures.append("the idle now-playing line does not say so through AT-SPI")
                start = next(n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                             and n.name == "Start")
                start.queryAction().doAction(0)
                if now_playing("Sine ") is None:
                    failures.append("the now-playing line's text does not reach AT-SPI")
                if not wait_for(lambda: os.path.exists(played) and
                                os.path.getsize(played) >= 48000 * 4, 10):
                    failures.append("Start through AT-SPI played nothing")
                else:
                    with open(played, "rb") as f:
                        data = f.read(48000 * 4)
                    if data.count(0) == len(data):
                        failures.append("Start through AT-SPI played only silence")
                stop = next(n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                            and n.name == "Stop")
                stop.queryAction().doAction(0)
                by_name(pyatspi.ROLE_PAGE_TAB, "About").queryAction().doAction(0)
                time.sleep(0.3)
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
