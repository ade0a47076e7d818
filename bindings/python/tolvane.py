"""Tolvane's C interface (libtolvane_c) for Python, through ctypes.

    import asyncio
    import tolvane

    package = tolvane.get_package("ui-assets")
    package.root_path = "/opt/app/packages/ui-assets"
    package.load()                          # raises tolvane.Error on failure
    print(package.uid, package.manifest_value("channel"))
    data = package.read("icons/app.png")    # bytes

    def on_fetch(error, data):              # error: None, or a tolvane.Error
        print(error if error else len(data))
        tolvane.loop.quit()

    package.fetch("sounds/click.wav", on_fetch)
    tolvane.loop.run()                      # on_fetch runs in here

    async def main():                       # asyncio's loop runs the replies
        icon, click = await asyncio.gather(
            package.fetch_async("icons/app.png"),
            package.fetch_async("sounds/click.wav"))
        print(len(icon), len(click))

    asyncio.run(main())
    tolvane.release_package("ui-assets")

The library is found from the TOLVANE_C_LIBRARY environment variable (the
path of libtolvane_c.so or tolvane_c.dll), else beside this file, else by
the system's search. The threading and lifetime rules are those of
include/tolvane/tolvane_c.h: a Package object is valid until its name is
released; fetch callbacks run on the thread that runs the loop.
"""

import asyncio
import ctypes
import operator
import os
import sys
import threading

__all__ = ["Error", "Package", "get_package", "release_package",
           "set_host_data", "clear_host_data", "get_host_data", "loop",
           "RESULT_OK", "RESULT_LOADER_FAILURE", "RESULT_PACKAGE_FAILURE",
           "RESULT_INTERFACE_FAILURE", "OPTION_TRUSTED_FILES_ONLY",
           "OPTION_MAX_ARCHIVES", "OPTION_REQUIRE_CATALOG",
           "OPTION_LOWEST_SEQUENCE", "FETCH_DROPPED"]

RESULT_OK = 0
RESULT_LOADER_FAILURE = 3
RESULT_PACKAGE_FAILURE = 5
RESULT_INTERFACE_FAILURE = -1

# Package options (Package.set_option), read at the next load.
OPTION_TRUSTED_FILES_ONLY = 1
OPTION_MAX_ARCHIVES = 2
# 1: a package without "Catalog.bin" (not signed as a whole) fails to load.
OPTION_REQUIRE_CATALOG = 3
# A package whose catalog has a lower sequence number fails to load.
OPTION_LOWEST_SEQUENCE = 4

# The message of the Error a fetch_async raises when its fetch was dropped
# (code RESULT_PACKAGE_FAILURE): the library lets go of the fetch without a
# reply.
FETCH_DROPPED = "fetch dropped: the package was unloaded or released"


class Error(Exception):
    """A failed operation: `code` and `message` as the library reports them."""

    def __init__(self, code, message):
        super().__init__("%d: %s" % (code, message))
        self.code = code
        self.message = message


class _Result(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("detail", ctypes.c_int32),
                ("message", ctypes.c_void_p), ("message_length", ctypes.c_size_t)]

    def text(self):
        if not self.message:
            return ""
        return ctypes.string_at(self.message, self.message_length).decode(
            "utf-8", "replace")


def _library_path():
    named = os.environ.get("TOLVANE_C_LIBRARY")
    if named:
        return named
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("libtolvane_c.so.0", "libtolvane_c.so", "tolvane_c.dll"):
        candidate = os.path.join(here, name)
        if os.path.exists(candidate):
            return candidate
    return "tolvane_c.dll" if sys.platform == "win32" else "libtolvane_c.so.0"


_lib = ctypes.CDLL(_library_path())

_FETCH_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p,
                                   ctypes.POINTER(_Result), ctypes.c_void_p)
_DESTROY_NOTIFY = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_WAKE_UP_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


def _declare(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


_p = ctypes.c_void_p
_size = ctypes.c_size_t
_result_p = ctypes.POINTER(_Result)
_result_free = _declare("tolvane_result_free", None, _result_p)
_buffer_data = _declare("tolvane_buffer_data", _p, _p)
_buffer_size = _declare("tolvane_buffer_size", _size, _p)
_buffer_free = _declare("tolvane_buffer_free", None, _p)
_get_package = _declare("tolvane_get_package", _p, ctypes.c_char_p, _size)
_release_package = _declare("tolvane_release_package", ctypes.c_int32,
                            ctypes.c_char_p, _size)
_set_host_data = _declare("tolvane_set_host_data", ctypes.c_int, ctypes.c_uint32)
_clear_host_data = _declare("tolvane_clear_host_data", ctypes.c_int)
_get_host_data = _declare("tolvane_get_host_data", ctypes.c_uint32)
_set_root_utf8 = _declare("tolvane_package_set_root_path_utf8", ctypes.c_int32,
                          _p, ctypes.c_char_p, _size)
_set_root_utf16 = _declare("tolvane_package_set_root_path_utf16",
                           ctypes.c_int32, _p, ctypes.POINTER(ctypes.c_uint16),
                           _size)
_set_verify = _declare("tolvane_package_set_verify_sign", None, _p, ctypes.c_int)
_is_verify = _declare("tolvane_package_is_verify_sign", ctypes.c_int, _p)
_set_option = _declare("tolvane_package_set_option", ctypes.c_int, _p,
                       ctypes.c_int32, ctypes.c_int64)
_get_option = _declare("tolvane_package_get_option", ctypes.c_int64, _p,
                       ctypes.c_int32)
_load = _declare("tolvane_package_load", ctypes.c_int32, _p, _result_p)
_unload = _declare("tolvane_package_unload", ctypes.c_int32, _p, _result_p)
_has_file = _declare("tolvane_package_has_file", ctypes.c_int, _p,
                     ctypes.c_char_p, _size)
_read = _declare("tolvane_package_read", ctypes.c_int32, _p, ctypes.c_char_p,
                 _size, ctypes.POINTER(_p), _result_p)
_fetch = _declare("tolvane_package_fetch", None, _p, ctypes.c_char_p, _size,
                  _FETCH_CALLBACK, _p, _DESTROY_NOTIFY)
_uid = _declare("tolvane_package_uid", _p, _p)
_name = _declare("tolvane_package_name", _p, _p)
_version = _declare("tolvane_package_version", _p, _p)
_manifest_value = _declare("tolvane_package_manifest_value", _p, _p,
                           ctypes.c_char_p, _size)
_loop_run = _declare("tolvane_loop_run", None)
_loop_run_for = _declare("tolvane_loop_run_for", ctypes.c_int, ctypes.c_uint32)
_loop_quit = _declare("tolvane_loop_quit", None)
_loop_run_queued = _declare("tolvane_loop_run_queued", _size)
_loop_run_until_idle = _declare("tolvane_loop_run_until_idle", _size)
_loop_set_wake_up = _declare("tolvane_loop_set_wake_up", ctypes.c_int32,
                             _WAKE_UP_CALLBACK, _p)
_loop_wake_up_fd = _declare("tolvane_loop_wake_up_fd", ctypes.c_int)


def _bytes_arg(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def _take_buffer(pointer):
    """The bytes of a buffer the library handed over, which is then freed."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(_buffer_data(pointer), _buffer_size(pointer))
    finally:
        _buffer_free(pointer)


def _take_result(result):
    code, message = result.code, result.text()
    _result_free(ctypes.byref(result))
    return code, message


# Fetches in flight, keyed by a number passed as context: the callback, and
# what to call once the library lets go of the fetch (the destroy
# function), or None.
_pending = {}
_pending_lock = threading.Lock()
_next_key = [0]


def _start_fetch(handle, member, callback, released=None):
    name = _bytes_arg(member)
    with _pending_lock:
        _next_key[0] += 1
        key = _next_key[0]
        _pending[key] = (callback, released)
    _fetch(handle, name, len(name), _on_fetch, key, _on_destroy)


@_DESTROY_NOTIFY
def _on_destroy(context):
    # May run on an archive's worker thread, with a library lock held: it
    # forgets the request and calls nothing of the library.
    with _pending_lock:
        _, released = _pending.pop(context, (None, None))
    if released is not None:
        released()


@_FETCH_CALLBACK
def _on_fetch(context, result, data):
    with _pending_lock:
        callback, _ = _pending.get(context, (None, None))
    content = result.contents
    code, message = content.code, content.text()
    payload = _take_buffer(data)
    if callback is not None:
        callback(Error(code, message) if code != RESULT_OK else None, payload)


class _AsyncDriver:
    """Runs the library's replies from the asyncio event loop that awaits
    fetches, while any of its fetches is pending.

    On Linux the loop watches the library's wake-up descriptor
    (loop.add_reader). Where there is none (Windows), or the loop cannot
    watch descriptors (the proactor loop), the library's wake-up callback
    (the process's one slot, tolvane.loop.set_wake_up) asks the loop to run
    the replies (call_soon_threadsafe). Either way they run on the event
    loop's thread, which is then the UI thread of the library's loop."""

    def __init__(self):
        self._loop = None
        self._fd = -1
        self._pending = 0

    def attach(self, event_loop):
        if self._loop is not None and self._loop.is_closed():
            self._detach()
        if self._loop is None:
            self._watch(event_loop)
        elif self._loop is not event_loop:
            raise RuntimeError("tolvane: another event loop runs the replies "
                               "of fetches still pending; await them there")
        self._pending += 1

    def settle(self):
        """One fetch is over; on the event loop's thread."""
        self._pending -= 1
        if self._pending == 0:
            self._detach()

    def _watch(self, event_loop):
        self._loop = event_loop
        fd = _loop_wake_up_fd()
        if fd >= 0:
            try:
                event_loop.add_reader(fd, _loop_run_queued)
                self._fd = fd
                return
            except NotImplementedError:
                pass

        def wake_up():
            try:
                event_loop.call_soon_threadsafe(_loop_run_queued)
            except RuntimeError:  # The event loop is closed.
                pass

        loop.set_wake_up(wake_up)
        # Replies that came before the callback was set.
        event_loop.call_soon(_loop_run_queued)

    def _detach(self):
        if self._fd >= 0:
            if not self._loop.is_closed():
                self._loop.remove_reader(self._fd)
            self._fd = -1
        else:
            loop.set_wake_up(None)
        self._loop = None
        self._pending = 0


_async_driver = _AsyncDriver()


class Package:
    """One package of the C library's manager (see get_package)."""

    def __init__(self, handle, name):
        self._handle = handle
        self._key = name

    @property
    def root_path(self):
        raise AttributeError("the root path can be set, not read")

    @root_path.setter
    def root_path(self, path):
        """The folder of the package for the next load (str or bytes)."""
        if isinstance(path, str):
            units = path.encode("utf-16-le")
            array = (ctypes.c_uint16 * (len(units) // 2)).from_buffer_copy(units)
            status = _set_root_utf16(self._handle, array, len(array))
        else:
            status = _set_root_utf8(self._handle, path, len(path))
        if status != RESULT_OK:
            raise Error(status, "out of memory")

    @property
    def verify_sign(self):
        return bool(_is_verify(self._handle))

    @verify_sign.setter
    def verify_sign(self, verify):
        _set_verify(self._handle, 1 if verify else 0)

    def load(self):
        """Loads the package; raises Error with the library's code and message."""
        result = _Result()
        _load(self._handle, ctypes.byref(result))
        code, message = _take_result(result)
        if code != RESULT_OK:
            raise Error(code, message)

    def unload(self):
        result = _Result()
        _unload(self._handle, ctypes.byref(result))
        _take_result(result)

    def has_file(self, member):
        name = _bytes_arg(member)
        return bool(_has_file(self._handle, name, len(name)))

    def read(self, member):
        """The member's bytes, read on this thread; raises Error if it fails."""
        name = _bytes_arg(member)
        data = _p()
        result = _Result()
        _read(self._handle, name, len(name), ctypes.byref(data),
              ctypes.byref(result))
        code, message = _take_result(result)
        payload = _take_buffer(data.value)
        if code != RESULT_OK:
            raise Error(code, message)
        return payload

    def set_option(self, option, value):
        """Sets a package option (OPTION_*) for the next load; ValueError for
        an option the library does not know or a value outside its range."""
        value = operator.index(value)
        if not -2**63 <= value < 2**63 or not _set_option(
                self._handle, option, value):
            raise ValueError("option %r cannot be set to %r" % (option, value))

    def get_option(self, option):
        """The value of a package option; ValueError for an unknown one."""
        value = _get_option(self._handle, option)
        if value == -1:
            raise ValueError("unknown option %r" % (option,))
        return value

    def fetch(self, member, callback):
        """Reads the member without blocking. `callback(error, data)` runs
        once on the thread that runs the loop, error None and data the bytes
        on success, else error a tolvane.Error and data None; at once for a
        member no archive holds; never for a fetch dropped by unload or
        release."""
        _start_fetch(self._handle, member, callback)

    def fetch_async(self, member):
        """Reads the member without blocking, for asyncio: `await
        package.fetch_async(name)` gives the bytes or raises tolvane.Error
        (FETCH_DROPPED when unload or release dropped the fetch). Call it on
        the thread of a running event loop, which then runs the replies
        (see _AsyncDriver): run no other loop of the library meanwhile.
        Many may be awaited at once (asyncio.gather)."""
        event_loop = asyncio.get_running_loop()
        future = event_loop.create_future()
        _async_driver.attach(event_loop)

        def on_reply(error, data):
            if future.done():  # Cancelled.
                return
            if error is None:
                future.set_result(data)
            else:
                future.set_exception(error)

        def settle():
            if not future.done():
                future.set_exception(Error(RESULT_PACKAGE_FAILURE,
                                           FETCH_DROPPED))
            _async_driver.settle()

        def released():
            # Any thread, maybe under a library lock: only schedules.
            try:
                event_loop.call_soon_threadsafe(settle)
            except RuntimeError:  # The event loop is closed.
                pass

        try:
            _start_fetch(self._handle, member, on_reply, released)
        except BaseException:
            _async_driver.settle()
            raise
        return future

    @property
    def uid(self):
        return _take_buffer(_uid(self._handle)).decode("utf-8", "replace")

    @property
    def name(self):
        return _take_buffer(_name(self._handle)).decode("utf-8", "replace")

    @property
    def version(self):
        return _take_buffer(_version(self._handle)).decode("utf-8", "replace")

    def manifest_value(self, entry, default=None):
        """The text of a manifest entry, or `default` when there is none."""
        key = _bytes_arg(entry)
        data = _take_buffer(_manifest_value(self._handle, key, len(key)))
        return default if data is None else data.decode("utf-8", "replace")


def get_package(name):
    """The package registered under `name` (str or bytes), made if needed."""
    key = _bytes_arg(name)
    handle = _get_package(key, len(key))
    if not handle:
        raise Error(RESULT_INTERFACE_FAILURE, "out of memory")
    return Package(handle, key)


def release_package(name):
    """Destroys the package of that name; its Package objects are then void."""
    key = _bytes_arg(name)
    _release_package(key, len(key))


def set_host_data(value):
    _set_host_data(value)


def clear_host_data():
    _clear_host_data()


def get_host_data():
    return _get_host_data()


class _Loop:
    """The process's UI message loop, where fetch callbacks run."""

    def __init__(self):
        self._wake_up = None

    def run(self):
        _loop_run()

    def run_for(self, milliseconds):
        """True when quit() ended the run, False on the timeout."""
        return bool(_loop_run_for(milliseconds))

    def quit(self):
        _loop_quit()

    def run_queued(self):
        return _loop_run_queued()

    def run_until_idle(self):
        return _loop_run_until_idle()

    def set_wake_up(self, callback):
        """`callback()` runs on the posting thread when replies start to
        wait; None clears it. It should only wake the host's loop."""
        wake_up = None if callback is None else _WAKE_UP_CALLBACK(
            lambda context: callback())
        _loop_set_wake_up(wake_up if wake_up is not None
                          else _WAKE_UP_CALLBACK(), None)
        # The old one never runs once the call returns: it may go now.
        self._wake_up = wake_up

    def wake_up_fd(self):
        """A descriptor readable while replies wait (Linux), else -1."""
        return _loop_wake_up_fd()


loop = _Loop()
