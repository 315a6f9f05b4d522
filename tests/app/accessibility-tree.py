#!/usr/bin/env python3
"""The built program as a screen reader sees it: its accessibility tree over AT-SPI.

Runs itself again inside a session bus of its own (dbus-run-session), which starts the
accessibility bus on demand, and with a runtime folder of its own: the bus launcher puts
its socket there, else in the home's cache, where runs side by side would take each
other's bus (seen: a program or the registry on another run's bus, or the socket gone).
Starts a virtual X server and the program on it with Qt's accessibility bridge on, then
reads the tree with pyatspi: the window is a frame named by its caption, the buttons are
named by theirs, the note box and the picture area have their names, and the picture
area is an image whose description follows what it holds as the buttons are pressed
through AT-SPI's own actions. And started from the menu's launcher with a working folder
that cannot be made or written, the program shows why in its error box, an alert whose
OK ends it with a non-zero status.

Usage: accessibility-tree.py PICNOTE SAMPLE_BMP LAUNCHER
"""
# pyatspi connects to the accessibility bus once imported: it is imported only inside the
# session (see main).

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30  # seconds for anything to appear


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def start_x_server():
    """Xvfb on a display number it picks itself; returns the process and ":N"."""
    reader, writer = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"], pass_fds=(writer,))
    os.close(writer)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(reader, 16)
        if not chunk:
            break
        number += chunk
    os.close(reader)
    if not number.endswith(b"\n"):
        fail("Xvfb named no display")
    return server, ":" + number.decode().strip()


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    fail(f"no {what} within {TIMEOUT} s")


def application(process):
    """The accessible application of the given process, once its window is in the tree."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == process.pid and app.childCount > 0:
                return app
        except Exception:  # an application that went away while being read
            continue
    return None


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield child
            yield from descendants(child)


def describe(node):
    return f"{node.getRoleName()} {node.name!r} ({node.description!r})"


def only(nodes, what):
    nodes = list(nodes)
    if len(nodes) != 1:
        fail(f"expected one {what}, found {[describe(n) for n in nodes]}")
    return nodes[0]


def expect_description(node, expected):
    deadline = time.monotonic() + TIMEOUT
    while node.description != expected and time.monotonic() < deadline:
        time.sleep(0.1)
    if node.description != expected:
        fail(f"{describe(node)}: the description should be {expected!r}")


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{describe(button)} offers no press action, only {names}")
    action.doAction(names.index("Press"))


def check_main_window(program, sample):
    work = tempfile.mkdtemp()
    shutil.copy(sample, os.path.join(work, "bug.bmp"))
    server, display = start_x_server()
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=work, HOME=work)
    process = subprocess.Popen([program], cwd=work, env=environment)
    try:
        app = wait_for("accessible picnote window", lambda: application(process))
        window = only((app.getChildAtIndex(i) for i in range(app.childCount)), "top-level window")
        if window.getRole() != pyatspi.ROLE_FRAME or window.name != "Form1":
            fail(f"the window is {describe(window)}, not a frame named Form1")

        nodes = list(descendants(window))
        buttons = [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        names = [b.name for b in buttons]
        if names != ["新規画像", "保存・クリア", "読み込み"]:
            fail(f"the buttons are {names}")
        note = only((n for n in nodes if n.name == "メモ"), "note box named メモ")
        if note.getRole() != pyatspi.ROLE_TEXT:
            fail(f"the note box is {describe(note)}")
        picture = only((n for n in nodes if n.name == "画像"), "picture area named 画像")
        if picture.getRole() != pyatspi.ROLE_IMAGE:
            fail(f"the picture area is {describe(picture)}")
        # Nothing in the window is a second frame, and nothing a screen reader lands on
        # is nameless (the note box's scroll bars are switched off and never shown).
        for node in nodes:
            if node.getRole() == pyatspi.ROLE_FRAME:
                fail(f"a frame inside the window: {describe(node)}")
        expect_description(picture, "画像なし")
        text = note.queryText()
        if text.getText(0, -1) != "Memo1":
            fail(f"the note box reads {text.getText(0, -1)!r}")

        press(buttons[0])
        expect_description(picture, "画像あり、200 × 200 ピクセル")
        if text.getText(0, -1) != "テントウ虫":
            fail(f"after 新規画像 the note box reads {text.getText(0, -1)!r}")
        press(buttons[1])
        expect_description(picture, "画像なし")
        press(buttons[2])
        expect_description(picture, "画像あり、200 × 200 ピクセル")
    finally:
        process.terminate()
        process.wait(timeout=TIMEOUT)
        server.terminate()
        server.wait(timeout=TIMEOUT)
        shutil.rmtree(work, ignore_errors=True)


def check_launcher_failure(program, sample, launcher, case):
    """The launcher laid out as installed, started with a working folder that fails."""
    scratch = tempfile.mkdtemp()
    os.makedirs(os.path.join(scratch, "bin"))
    os.makedirs(os.path.join(scratch, "share", "picnote"))
    shutil.copy(launcher, os.path.join(scratch, "bin", "picnote-start"))
    os.symlink(program, os.path.join(scratch, "bin", "picnote"))
    shutil.copy(sample, os.path.join(scratch, "share", "picnote", "bug.bmp"))
    if case == "cannot be made":
        # Below a plain file: no one, root included, can make a folder there.
        blocker = os.path.join(scratch, "a-file")
        open(blocker, "w").close()
        workdir = os.path.join(blocker, "picnote")
        said = "を作成できません"
    else:
        workdir = os.path.join(scratch, "read-only")
        os.makedirs(workdir)
        os.chmod(workdir, 0o500)
        said = "に書き込めません"
    server, display = start_x_server()
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=scratch,
                       HOME=scratch, PICNOTE_WORKDIR=workdir)
    # The launcher hands over to the program in the same process.
    process = subprocess.Popen([os.path.join(scratch, "bin", "picnote-start")], cwd=scratch,
                               env=environment, stderr=subprocess.PIPE)
    try:
        app = wait_for("accessible error box", lambda: application(process))
        box = only((app.getChildAtIndex(i) for i in range(app.childCount)), "top-level window")
        if box.getRole() != pyatspi.ROLE_ALERT:
            fail(f"{case}: the program shows {describe(box)}, not an error box")
        nodes = list(descendants(box))
        label = only((n for n in nodes if n.getRole() == pyatspi.ROLE_LABEL), "message")
        if f'"{workdir}"' not in label.name or said not in label.name:
            fail(f"{case}: the box says {label.name!r}")
        press(only((n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON), "OK button"))
        status = process.wait(timeout=TIMEOUT)
        if status == 0:
            fail(f"{case}: the launcher ended with status 0")
        if workdir not in process.stderr.read().decode():
            fail(f"{case}: the launcher did not name the folder on standard error")
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=TIMEOUT)
        server.terminate()
        server.wait(timeout=TIMEOUT)
        os.chmod(scratch, 0o700)
        for root, folders, _ in os.walk(scratch):
            for folder in folders:
                os.chmod(os.path.join(root, folder), 0o700)
        shutil.rmtree(scratch, ignore_errors=True)


IN_SESSION = "--in-own-session"


def run_in_own_session(arguments):
    """This script with the arguments on a session bus and in a runtime folder of its own."""
    runtime = tempfile.mkdtemp(prefix="picnote-a11y-")  # private (0700)
    environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    # The bus launcher would announce its bus on a display named here (a desktop the
    # tests run on), and the screen reader's side would look for one there.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
        environment.pop(name, None)
    # In a process group of its own, so that what a run that broke off left behind (its X
    # server, the program) ends with it rather than holding on to its display.
    session = subprocess.Popen(["dbus-run-session", "--", sys.executable,
                                os.path.abspath(__file__), IN_SESSION, *arguments],
                               env=environment, start_new_session=True)
    try:
        status = session.wait()
    finally:
        try:
            os.killpg(session.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


def main():
    if len(sys.argv) == 4:
        run_in_own_session(sys.argv[1:])
    if len(sys.argv) != 5 or sys.argv[1] != IN_SESSION:
        fail(__doc__.strip().splitlines()[-1])
    global pyatspi
    import pyatspi
    program, sample, launcher = sys.argv[2:]
    check_main_window(program, sample)
    check_launcher_failure(program, sample, launcher, "cannot be made")
    # Permissions do not hold root back.
    if os.geteuid() != 0:
        check_launcher_failure(program, sample, launcher, "cannot be written")
    print("PASS")


main()
