"""Tests of the ctypes bindings against the packages the C interface tests'
fixture writes (tests/capi/fixture_contents.h says what they hold).

    TOLVANE_C_LIBRARY=.../libtolvane_c.so TOLVANE_CAPI_PACKAGES=.../packages \
        python3 -m unittest -v test_tolvane
"""

import asyncio
import contextlib
import io
import os
import re
import select
import sys
import textwrap
import threading
import unittest
from unittest import mock

import tolvane

PACKAGES = os.environ.get("TOLVANE_CAPI_PACKAGES", "")
GOOD = os.path.join(PACKAGES, "good")
TAMPERED = os.path.join(PACKAGES, "tampered")
EMPTY = os.path.join(PACKAGES, "empty")
UNICODE = "gr\u00fc\u00dfe/\u65e5\u672c.txt"


def blob():
    # fixture_blob_byte of fixture_contents.h, in 32-bit arithmetic.
    return bytes(((((i * 2654435761) & 0xFFFFFFFF) >> 13) ^ i) & 0xFF
                 for i in range(300007))


def load_good(name):
    package = tolvane.get_package(name)
    package.root_path = GOOD
    package.load()
    return package


def run_until(condition, rounds=300):
    for _ in range(rounds):
        if condition():
            return True
        tolvane.loop.run_for(100)
    return condition()


@unittest.skipUnless(PACKAGES, "TOLVANE_CAPI_PACKAGES is not set")
class PackageTest(unittest.TestCase):
    def tearDown(self):
        tolvane.release_package("python")

    def test_load_reports_the_libraries_codes_and_messages(self):
        nowhere = os.path.join(PACKAGES, "nowhere")
        # The OS would take this path to end at the package before the NUL.
        cut = GOOD + "\0junk"
        cases = [
            (nowhere, True, 5, "rootPath is not" + nowhere),
            (cut, True, 5, "rootPath is not" + cut),
            (EMPTY, True, 5, "get SIGN.json file fail"),
            (TAMPERED, True, 5, "RSASignVerify faila.tar"),
            (TAMPERED, False, None, None),
            (GOOD, True, None, None),
        ]
        for root, verify, code, message in cases:
            with self.subTest(root=root, verify=verify):
                package = tolvane.get_package("python")
                package.verify_sign = verify
                self.assertEqual(package.verify_sign, verify)
                package.root_path = root
                if code is None:
                    package.load()
                else:
                    with self.assertRaises(tolvane.Error) as caught:
                        package.load()
                    self.assertEqual((caught.exception.code,
                                      caught.exception.message), (code, message))
                tolvane.release_package("python")

    def test_root_path_as_utf8_bytes(self):
        package = tolvane.get_package("python")
        package.root_path = GOOD.encode("utf-8")
        package.load()
        self.assertEqual(package.uid, "com.example.capi")

    def test_identity_and_manifest_values(self):
        package = load_good("python")
        self.assertEqual((package.uid, package.name, package.version),
                         ("com.example.capi", "C interface fixture", "2.5.1"))
        cases = [("channel", "stable"), ("greeting", "gr\u00fc\u00dfe"),
                 ("empty", ""), ("missing", None), ("uid", "com.example.capi")]
        for entry, text in cases:
            with self.subTest(entry=entry):
                self.assertEqual(package.manifest_value(entry), text)

    def test_reads_members_exactly_sync_and_async(self):
        package = load_good("python")
        cases = [("hello.txt", b"hello from a.tar\n"),
                 (UNICODE, b"unicode member\n"),
                 ("empty.txt", b""),
                 ("blob.bin", blob()),
                 ("b/only.txt", b"only in b.tar")]
        replies = {}
        for member, data in cases:
            with self.subTest(member=member):
                self.assertTrue(package.has_file(member))
                self.assertEqual(package.read(member), data)
                package.fetch(member, lambda error, payload, member=member:
                              replies.setdefault(member, (error, payload)))
        self.assertTrue(run_until(lambda: len(replies) == len(cases)))
        for member, data in cases:
            with self.subTest(member=member, kind="fetch"):
                self.assertEqual(replies[member], (None, data))

    def test_missing_members(self):
        package = load_good("python")
        for member in ["hello", "HELLO.TXT", "./hello.txt", "hello.txt\0x", ""]:
            with self.subTest(member=member):
                self.assertFalse(package.has_file(member))
                with self.assertRaises(tolvane.Error) as caught:
                    package.read(member)
                self.assertEqual((caught.exception.code,
                                  caught.exception.message),
                                 (5, "tarpackage not find"))
                replies = []
                package.fetch(member, lambda error, payload:
                              replies.append((error.code, error.message,
                                              payload)))
                # Before fetch returns, on this thread.
                self.assertEqual(replies,
                                 [(5, "package file not find" + member, None)])

    def test_options(self):
        package = tolvane.get_package("python")
        self.assertEqual(package.get_option(tolvane.OPTION_MAX_ARCHIVES), 256)
        self.assertEqual(
            package.get_option(tolvane.OPTION_TRUSTED_FILES_ONLY), 1)
        self.assertEqual(package.get_option(tolvane.OPTION_REQUIRE_CATALOG), 0)
        self.assertEqual(package.get_option(tolvane.OPTION_LOWEST_SEQUENCE), 0)
        cases = [(tolvane.OPTION_MAX_ARCHIVES, 3, 3),
                 (tolvane.OPTION_MAX_ARCHIVES, 0, None),
                 (tolvane.OPTION_MAX_ARCHIVES, 2**63, None),
                 (tolvane.OPTION_TRUSTED_FILES_ONLY, 0, 0),
                 (tolvane.OPTION_TRUSTED_FILES_ONLY, 2, None),
                 (tolvane.OPTION_REQUIRE_CATALOG, 1, 1),
                 (tolvane.OPTION_REQUIRE_CATALOG, 2, None),
                 (tolvane.OPTION_LOWEST_SEQUENCE, 2**63 - 1, 2**63 - 1),
                 (tolvane.OPTION_LOWEST_SEQUENCE, -1, None),
                 (999, 1, None)]
        for option, value, kept in cases:
            with self.subTest(option=option, value=value):
                before = (package.get_option(option)
                          if option != 999 else None)
                if kept is None:
                    with self.assertRaises(ValueError):
                        package.set_option(option, value)
                    kept = before
                else:
                    package.set_option(option, value)
                if option != 999:
                    self.assertEqual(package.get_option(option), kept)
        with self.assertRaises(ValueError):
            package.get_option(999)
        with self.assertRaises(TypeError):
            package.set_option(tolvane.OPTION_MAX_ARCHIVES, "3")

    def test_unload_and_release_drop_fetches(self):
        for release in (False, True):
            with self.subTest(release=release):
                package = load_good("python")
                replies = []
                for _ in range(6):
                    package.fetch("blob.bin", lambda e, d: replies.append(d))
                if release:
                    tolvane.release_package("python")
                else:
                    package.unload()
                tolvane.loop.run_until_idle()
                self.assertEqual(replies, [])
                # Every request was let go of: nothing is kept for them.
                self.assertEqual(tolvane._pending, {})
                tolvane.release_package("python")


def example(text):
    """The example a text shows: README's first Python block, or the
    indented block of the module's docstring."""
    block = re.search(r"```python\n(.*?)```", text, re.S)
    if block:
        return block.group(1)
    lines = text.split("\n\n", 1)[1].split("\n\nThe library is found")[0]
    return textwrap.dedent(lines) + "\n"


@unittest.skipUnless(PACKAGES, "TOLVANE_CAPI_PACKAGES is not set")
class ExampleTest(unittest.TestCase):
    """The example of README.md and of the module's docstring: one text,
    run against the fixture, with its paths and names swapped in."""

    def test_readme_and_docstring_show_the_same_example_and_it_runs(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "README.md")
        with open(readme, encoding="utf-8") as file:
            shown = example(file.read())
        self.assertEqual(example(tolvane.__doc__), shown)
        code = (shown.replace("/opt/app/packages/ui-assets", GOOD)
                .replace("icons/app.png", "hello.txt")
                .replace("sounds/click.wav", "b/only.txt"))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(code, "README.md", "exec"), {"__name__": "example"})
        self.assertEqual(out.getvalue(), "com.example.capi stable\n13\n17 13\n")


# The asyncio drivers: the wake-up descriptor (Linux), and the wake-up
# callback of platforms without one, which Linux can run too.
DRIVERS = ["wake-up callback"] + (
    ["descriptor"] if sys.platform.startswith("linux") else [])


@contextlib.contextmanager
def driver(name):
    if name == "descriptor":
        yield
    else:
        with mock.patch.object(tolvane, "_loop_wake_up_fd", lambda: -1):
            yield


@unittest.skipUnless(PACKAGES, "TOLVANE_CAPI_PACKAGES is not set")
class AsyncTest(unittest.TestCase):
    def tearDown(self):
        tolvane.release_package("python-async")

    def assertLetGo(self):
        """Nothing is kept for the fetches, and the driver is detached."""
        self.assertEqual(tolvane._pending, {})
        self.assertIsNone(tolvane._async_driver._loop)

    def test_hundreds_of_fetches_at_once_from_one_task(self):
        members = [("hello.txt", b"hello from a.tar\n"),
                   (UNICODE, b"unicode member\n"),
                   ("empty.txt", b""),
                   ("blob.bin", blob()),
                   ("b/only.txt", b"only in b.tar"),
                   ("missing", None)]
        wanted = [members[i % len(members)] for i in range(300)]

        async def fetch_all(package):
            return await asyncio.gather(
                *(package.fetch_async(name) for name, _ in wanted),
                return_exceptions=True)

        for name in DRIVERS:
            with self.subTest(driver=name), driver(name):
                package = load_good("python-async")
                got = asyncio.run(fetch_all(package))
                self.assertEqual(len(got), len(wanted))
                for (member, data), outcome in zip(wanted, got):
                    if data is None:
                        self.assertIsInstance(outcome, tolvane.Error)
                        self.assertEqual(
                            (outcome.code, outcome.message),
                            (5, "package file not find" + member))
                    else:
                        self.assertEqual(outcome, data, member)
                self.assertLetGo()
                tolvane.release_package("python-async")

    def test_a_dropped_fetch_raises(self):
        async def fetch_then(drop):
            package = load_good("python-async")
            fetches = [package.fetch_async("blob.bin") for _ in range(6)]
            # Before the event loop has run a reply.
            drop(package)
            return await asyncio.gather(*fetches, return_exceptions=True)

        drops = [("unload", lambda package: package.unload()),
                 ("release",
                  lambda package: tolvane.release_package("python-async"))]
        for name in DRIVERS:
            for how, drop in drops:
                with self.subTest(driver=name, drop=how), driver(name):
                    got = asyncio.run(fetch_then(drop))
                    for outcome in got:
                        self.assertIsInstance(outcome, tolvane.Error)
                        self.assertEqual((outcome.code, outcome.message),
                                         (5, tolvane.FETCH_DROPPED))
                    self.assertLetGo()
                    tolvane.release_package("python-async")

    def test_fetch_async_needs_a_running_event_loop(self):
        package = load_good("python-async")
        with self.assertRaises(RuntimeError):
            package.fetch_async("hello.txt")
        self.assertLetGo()


@unittest.skipUnless(PACKAGES, "TOLVANE_CAPI_PACKAGES is not set")
class LoopTest(unittest.TestCase):
    def tearDown(self):
        tolvane.loop.set_wake_up(None)
        tolvane.release_package("python-loop")

    def test_host_data(self):
        tolvane.set_host_data(77)
        self.assertEqual(tolvane.get_host_data(), 77)
        tolvane.clear_host_data()
        self.assertEqual(tolvane.get_host_data(), 0)

    def test_run_returns_when_a_callback_quits(self):
        package = load_good("python-loop")
        got = []
        package.fetch("hello.txt", lambda e, d: (got.append(d),
                                                 tolvane.loop.quit()))
        tolvane.loop.run()
        self.assertEqual(got, [b"hello from a.tar\n"])
        self.assertFalse(tolvane.loop.run_for(1))

    def test_wake_up_callback_from_a_worker(self):
        package = load_good("python-loop")
        woken = threading.Event()
        tolvane.loop.set_wake_up(woken.set)
        got = []
        package.fetch("b/only.txt", lambda e, d: got.append(d))
        while not got:
            self.assertTrue(woken.wait(30))
            woken.clear()
            tolvane.loop.run_queued()
        self.assertEqual(got, [b"only in b.tar"])

    @unittest.skipUnless(sys.platform.startswith("linux"), "Linux only")
    def test_wake_up_descriptor_with_select(self):
        package = load_good("python-loop")
        fd = tolvane.loop.wake_up_fd()
        self.assertGreaterEqual(fd, 0)
        got = []
        package.fetch("hello.txt", lambda e, d: got.append(d))
        while not got:
            readable, _, _ = select.select([fd], [], [], 30)
            self.assertEqual(readable, [fd])
            tolvane.loop.run_queued()
        self.assertEqual(got, [b"hello from a.tar\n"])


if __name__ == "__main__":
    unittest.main()
