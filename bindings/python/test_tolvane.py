"""Tests of the ctypes bindings against the packages the C interface tests'
fixture writes (tests/capi/fixture_contents.h says what they hold).

    TOLVANE_C_LIBRARY=.../libtolvane_c.so TOLVANE_CAPI_PACKAGES=.../packages \
        python3 -m unittest -v test_tolvane
"""

import os
import select
import sys
import threading
import unittest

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
        cases = [
            (nowhere, True, 5, "rootPath is not" + nowhere),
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
