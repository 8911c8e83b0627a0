"""Drives a program in a private X display (Xvfb) from outside.

Xvfb picks a free display number itself (-displayfd), so runs in parallel never
collide. There is no window manager: windows have no frame, sit where the
program puts them, and a close request is the WM_DELETE_WINDOW client message
that a window manager would send. Input goes through xdotool (XTEST), as a
user's keyboard and mouse would. Every wait is bounded.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import time


class DriverError(Exception):
    """A step of a run did not happen as expected."""


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise DriverError(
            "missing tools: " + ", ".join(missing) + " (scripts/setup.sh installs them)"
        )


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it returns a true value; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DriverError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def stop_process(proc):
    """Ends a helper process that is still running: asked first, then killed."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)


class Display:
    """A private Xvfb display, started on entry and ended on exit."""

    def __init__(self, width=1024, height=768, timeout=20):
        self.size = (width, height)
        self.timeout = timeout
        self.proc = None
        self.name = None

    def __enter__(self):
        require_tools("Xvfb", "xdotool", "import")
        read_fd, write_fd = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [
                    "Xvfb",
                    "-displayfd", str(write_fd),
                    "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                    "-nolisten", "tcp",
                ],
                pass_fds=(write_fd,),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + self.timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_fd], [], [], max(left, 0))
                if not ready:
                    raise DriverError("Xvfb did not report its display number in time")
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise DriverError(f"Xvfb ended at start (status {self.proc.poll()})")
                number += chunk
        except BaseException:
            self._stop()
            raise
        finally:
            os.close(read_fd)
        self.name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _stop(self):
        stop_process(self.proc)

    def env(self):
        return {"DISPLAY": self.name}


class Driver:
    """Input, window look-ups and screenshots on one display."""

    def __init__(self, display_name):
        self.display_name = display_name
        self.env = dict(os.environ, DISPLAY=display_name)

    def xdotool(self, *args, check=True, timeout=10):
        result = subprocess.run(
            ["xdotool", *map(str, args)],
            env=self.env,
            capture_output=True,
            text=True,
            timeout=timeout,
        )
        if check and result.returncode != 0:
            raise DriverError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result

    def windows(self, title):
        """Visible windows whose title is exactly `title`."""
        pattern = "^" + re.escape(title) + "$"
        result = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, title, timeout=20):
        found = wait_until(lambda: self.windows(title), timeout, f'a window titled "{title}"')
        if len(found) != 1:
            raise DriverError(f'{len(found)} windows titled "{title}"')
        # Give the toolkit a moment to finish mapping and taking the focus.
        time.sleep(0.3)
        return found[0]

    def wait_no_window(self, title, timeout=10):
        wait_until(lambda: not self.windows(title), timeout, f'the window "{title}" to go')

    def geometry(self, window):
        """(x, y, width, height) of `window` on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def focus(self, window):
        # No window manager gives a new window the keyboard; we do, as one would.
        self.xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(0.1)

    def click(self, window, x, y, button=1):
        """A click at client coordinates (x, y) of `window`."""
        self.xdotool("mousemove", "--window", window, x, y, "click", button)
        time.sleep(0.15)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", "40", k)
            time.sleep(0.05)
        time.sleep(0.1)

    def type(self, text):
        self.xdotool("type", "--delay", "15", "--", text, timeout=30)
        time.sleep(0.15)

    def screenshot(self, path, window=None):
        """A PNG of the whole screen, or of one window."""
        target = "root" if window is None else str(window)
        subprocess.run(
            ["import", "-window", target, str(path)],
            env=self.env,
            check=True,
            capture_output=True,
            timeout=30,
        )

    @staticmethod
    def _xlib():
        try:
            from Xlib import X, display, protocol
        except ImportError as err:
            raise DriverError(
                "python3-xlib is missing (scripts/setup.sh installs it); "
                f"this interpreter is {sys.executable}"
            ) from err
        return X, display, protocol

    def size_hints(self, window):
        """What `window` tells a window manager about its size and its title-bar
        buttons: (min size, max size, Motif functions, Motif decorations); the
        Motif values are None when the window sets no such hints."""
        X, display, _ = self._xlib()
        d = display.Display(self.display_name)
        try:
            win = d.create_resource_object("window", window)
            hints = win.get_wm_normal_hints()
            motif = win.get_full_property(d.intern_atom("_MOTIF_WM_HINTS"), X.AnyPropertyType)
            functions = decorations = None
            if motif is not None and len(motif.value) >= 3:
                flags = motif.value[0]
                functions = motif.value[1] if flags & 1 else None
                decorations = motif.value[2] if flags & 2 else None
            return (
                (hints.min_width, hints.min_height),
                (hints.max_width, hints.max_height),
                functions,
                decorations,
            )
        finally:
            d.close()

    def close_request(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager's close box would."""
        X, display, protocol = self._xlib()
        d = display.Display(self.display_name)
        try:
            win = d.create_resource_object("window", window)
            protocols = d.intern_atom("WM_PROTOCOLS")
            delete = d.intern_atom("WM_DELETE_WINDOW")
            offered = win.get_wm_protocols() or []
            if delete not in offered:
                raise DriverError("the window does not take WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(
                window=win,
                client_type=protocols,
                data=(32, [delete, X.CurrentTime, 0, 0, 0]),
            )
            win.send_event(event, event_mask=X.NoEventMask)
            # A round trip, not a flush: closing right after a flush has lost
            # the message now and then.
            d.sync()
        finally:
            d.close()
