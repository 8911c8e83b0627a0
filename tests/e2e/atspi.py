"""Reads a running program's windows over the accessibility bus, as a screen
reader does.

The program must run inside a D-Bus session (the tests start under
dbus-run-session) and be started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, so
that it puts its widgets on the bus without a screen reader asking first.
AccessibilityBus starts the session's accessibility bus the way a desktop
session does, and ends it on exit. Every read goes over the bus afresh (no
cached tree), and every wait is bounded.
"""

import os
import shutil
import subprocess
import tempfile

from xdriver import DriverError, require_tools, stop_process, wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def _pyatspi():
    try:
        import pyatspi
    except ImportError as err:
        raise DriverError("python3-pyatspi is missing (scripts/setup.sh installs it)") from err
    return pyatspi


class AccessibilityBus:
    """The session's accessibility bus, started on entry and ended on exit."""

    def __init__(self, timeout=20):
        self.timeout = timeout
        self.proc = None
        self.runtime = None
        self.pyatspi = None

    def __enter__(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise DriverError("no D-Bus session: run the case under dbus-run-session")
        require_tools("dbus-send")
        if not os.access(LAUNCHER, os.X_OK):
            raise DriverError(f"no {LAUNCHER} (scripts/setup.sh installs at-spi2-core)")
        # The launcher puts the bus's socket in $XDG_RUNTIME_DIR/at-spi, or
        # else in the home folder's cache, where cases running at the same
        # time would take each other's socket away: a folder of its own.
        self.runtime = tempfile.mkdtemp(prefix="stervan-atspi-")
        self.proc = subprocess.Popen(
            [LAUNCHER, "--launch-immediately"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        try:
            wait_until(self._answers, self.timeout, "the accessibility bus", interval=0.1)
        except BaseException:
            self._stop()
            raise
        # Only now: the library finds the bus when it is first used.
        self.pyatspi = _pyatspi()
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _answers(self):
        if self.proc.poll() is not None:
            raise DriverError(f"{LAUNCHER} ended at start (status {self.proc.returncode})")
        result = subprocess.run(
            [
                "dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                "/org/a11y/bus", "org.a11y.Bus.GetAddress",
            ],
            capture_output=True,
            timeout=10,
        )
        return result.returncode == 0

    def _stop(self):
        stop_process(self.proc)
        shutil.rmtree(self.runtime, ignore_errors=True)

    # --- Reading ---------------------------------------------------------------

    def application(self, pid):
        """The accessible application of process `pid`, once it is on the bus."""
        desktop = self.pyatspi.Registry.getDesktop(0)

        def find():
            desktop.clearCache()
            for app in desktop:
                if app is not None and app.get_process_id() == pid:
                    return app
            return None

        return wait_until(find, self.timeout, f"process {pid} on the accessibility bus")

    def window(self, app, role, name):
        """The top-level accessible of `app` with `role` and `name`."""

        def find():
            app.clearCache()
            found = [w for w in app if w is not None and role_of(w) == role and w.name == name]
            return found[0] if len(found) == 1 else None

        return wait_until(find, self.timeout, f'a {role} named "{name}" on the bus')

    def states(self, acc):
        """The names of `acc`'s states ("sensitive", "focused", ...)."""
        return {self.pyatspi.stateToString(s) for s in acc.getState().getStates()}

    def related(self, acc, relation):
        """(role, name) of each accessible to which `acc` stands in `relation`
        ("label for", "labelled by", ...)."""
        targets = []
        for r in acc.getRelationSet():
            if self.pyatspi.relationToString(r.getRelationType()) == relation:
                targets += [described(r.getTarget(i)) for i in range(r.getNTargets())]
        return targets

    def selected(self, acc):
        """The names of the children of `acc` (a list) that are selected."""
        return [c.name for c in children(acc) if "selected" in self.states(c)]

    def focused(self, accessibles):
        """(role, name) of each of `accessibles` that has the keyboard focus."""
        return [described(a) for a in accessibles if "focused" in self.states(a)]


def role_of(acc):
    return acc.getRoleName()


def described(acc):
    """What a screen reader says of `acc` first: its role and its name."""
    return (role_of(acc), acc.name)


def children(acc):
    """`acc`'s children as the bus tells them now."""
    acc.clearCache()
    return [c for c in acc if c is not None]


def descendants(acc):
    """`acc` and everything below it, parents first."""
    found = [acc]
    for child in children(acc):
        found += descendants(child)
    return found


def text_of(acc):
    """The whole text of an accessible with a text interface ('' without one)."""
    try:
        text = acc.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, -1)
