/* Tolvane's C interface: signed resource packages for hosts in any language.
 *
 * A C99 header, usable from C and C++, for hosts that are not built with the
 * compiler and C++ library that built Tolvane: C programs, a C++ program on
 * another toolchain, Python (ctypes), C#, Rust. No C++ type, exception or
 * allocator crosses it. Link `tolvane_c` (libtolvane_c.so, tolvane_c.dll);
 * every export is named tolvane_*, and calls use the C calling convention
 * (cdecl on 32-bit Windows: a C# host says CallingConvention.Cdecl).
 *
 * The C library has a package manager of its own. A process that loads both
 * libtolvane (GetTolvaneMgr) and libtolvane_c has two independent package
 * tables: a name got here is not the package of that name over there. Both
 * share the one UI message loop of tolvane_base.
 *
 *   tolvane_package* package = tolvane_get_package("ui-assets", TOLVANE_NTS);
 *   tolvane_package_set_root_path_utf8(package, "/opt/app/ui-assets",
 *                                      TOLVANE_NTS);
 *   tolvane_result result;
 *   if (tolvane_package_load(package, &result) != TOLVANE_RESULT_OK)
 *     fprintf(stderr, "load: %s\n", result.message);
 *   tolvane_result_free(&result);
 *
 * Strings. Every text is UTF-8. A string argument is a pointer and a length
 * in bytes; TOLVANE_NTS as the length means "up to the first NUL". Texts
 * that the library hands back (buffers, messages) have a length, since
 * member bytes and manifest texts may hold NULs, and also end in a NUL that
 * the length does not count.
 *
 * NULL. Every function says, for each pointer it takes, whether it may be
 * NULL and what then happens. In short: a NULL package handle is refused
 * by every function, which then does nothing else and returns
 * TOLVANE_RESULT_INTERFACE_FAILURE (with the message "package is NULL"
 * where a result is filled in), or 0, NULL or -1 where it returns those. A
 * string may be NULL only with the length 0, meaning the empty string; NULL
 * with any other length (TOLVANE_NTS too) is refused alike ("member is
 * NULL"). Out-parameters may be NULL: nothing is stored there.
 *
 * Ownership. The rule for every pointer the host receives:
 *  - a tolvane_package* is the manager's; the host never frees it. It stays
 *    valid until tolvane_release_package of its name.
 *  - a tolvane_buffer* (returned, stored through an out-parameter, or passed
 *    to a fetch callback) belongs to the host, which frees it exactly once
 *    with tolvane_buffer_free, on any thread. Its data stay valid and
 *    unchanged until then, whatever happens to the package.
 *  - the message of a tolvane_result that the library filled in through an
 *    out-parameter belongs to the host, which frees it with
 *    tolvane_result_free (a no-op on a success result, so always calling it
 *    is fine).
 *  - a `const tolvane_result*` passed to a callback is the library's: valid
 *    only during the call. Copy what is needed.
 *  - pointers the host passes in are only read during the call; nothing is
 *    kept but the callback context pointers, as said at each function.
 * Never free any of these with the host's free() or delete: the library
 * allocates with its own runtime.
 *
 * Threads. Every operation runs on the calling thread.
 *  - The manager functions (tolvane_get_package, tolvane_release_package,
 *    host data) may be called from any thread.
 *  - tolvane_package_set_root_path_*, tolvane_package_set_verify_sign and
 *    tolvane_package_load must not run while another operation on the same
 *    package runs on another thread. has-file, read, fetch, unload and the
 *    getters may be called from any threads at once.
 *  - Each archive reads asynchronous fetches on a worker thread of its own,
 *    "ovrel.tarloader"; the fetch callback then runs on the thread that runs
 *    the UI message loop (tolvane_loop_run, tolvane_loop_run_for,
 *    tolvane_loop_run_queued, tolvane_loop_run_until_idle), or, for a member
 *    that no archive holds, on the calling thread before
 *    tolvane_package_fetch returns. Replies wait in
 *    the loop's queue, in order, until the host runs the loop: run it on one
 *    thread only, the host's UI thread. A host that never runs it never gets
 *    asynchronous replies.
 *  - No lock of the library is held while a fetch callback runs, so it may
 *    call the library again, including unload and release of its own
 *    package.
 *
 * Lifetimes.
 *  - The first tolvane_get_package or tolvane_loop_set_wake_up pins the
 *    library in the process: a later dlclose/FreeLibrary leaves it mapped,
 *    since worker threads and queued replies still run its code.
 *  - Unload stops every archive's worker (waiting for it) and drops the
 *    archives; the package can be loaded again. Release destroys the package.
 *  - A fetch still queued on a worker at unload or release is discarded, and
 *    a reply already queued on the UI loop is dropped when it comes to run:
 *    in both cases its callback never runs, and its destroy function (see
 *    tolvane_package_fetch) does. Nothing else is reported.
 *  - Packages still registered at process exit are left to the operating
 *    system; replies still queued then are neither run nor destroyed.
 */
#ifndef TOLVANE_TOLVANE_C_H_
#define TOLVANE_TOLVANE_C_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TOLVANE_C_CALL __cdecl
#if defined(TOLVANE_C_IMPLEMENTATION)
#define TOLVANE_C_API __declspec(dllexport)
#else
#define TOLVANE_C_API __declspec(dllimport)
#endif
#else
#define TOLVANE_C_CALL
#define TOLVANE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* As a string length: the string ends at its first NUL. */
#define TOLVANE_NTS SIZE_MAX

/* Result codes: the same as the C++ interface's, and one of its own. */
#define TOLVANE_RESULT_OK 0
/* A failure inside an archive's loader (a member read). */
#define TOLVANE_RESULT_LOADER_FAILURE 3
/* A failure of the package: any load failure, or a member no archive holds. */
#define TOLVANE_RESULT_PACKAGE_FAILURE 5
/* The call failed in the C interface itself, before or after the operation:
 * message "package is NULL" or "member is NULL" for an argument refused
 * (see NULL above), "out of memory" when memory ran out, "internal error"
 * otherwise. */
#define TOLVANE_RESULT_INTERFACE_FAILURE (-1)

/* The outcome of an operation. `code` is one of the codes above; `detail` is
 * 0 in every result the library makes; `message` is a NUL-terminated UTF-8
 * text of `message_length` bytes, "" on success, else the same fixed phrase
 * as the C++ interface directly followed by the name concerned where the
 * phrase takes one (e.g. "RSASignVerify failres.tar"). Never NULL once
 * filled in; empty, with the code kept, if memory ran out copying it. */
typedef struct tolvane_result {
  int32_t code;
  int32_t detail;
  const char* message;
  size_t message_length;
} tolvane_result;

/* Frees the message of a result the library filled in, and leaves `result`
 * as a success with message NULL. NULL, a result freed before, or one
 * zeroed by the host, is fine; any other result the library did not fill in
 * is not. */
TOLVANE_C_API void TOLVANE_C_CALL tolvane_result_free(tolvane_result* result);

/* Bytes handed to the host: a member's content or a manifest text. */
typedef struct tolvane_buffer tolvane_buffer;

/* The bytes: `tolvane_buffer_size` of them, then a NUL. Valid until the
 * buffer is freed. For a NULL buffer: NULL and 0. */
TOLVANE_C_API const char* TOLVANE_C_CALL
tolvane_buffer_data(const tolvane_buffer* buffer);
TOLVANE_C_API size_t TOLVANE_C_CALL
tolvane_buffer_size(const tolvane_buffer* buffer);
/* Frees the buffer and its bytes. NULL is fine. */
TOLVANE_C_API void TOLVANE_C_CALL tolvane_buffer_free(tolvane_buffer* buffer);

/* ---- The manager ---- */

/* One package of the C library's manager. */
typedef struct tolvane_package tolvane_package;

/* The package registered under `name` (compared byte for byte, NULs
 * included), created in its default state if there is none. Valid until
 * tolvane_release_package(name). NULL when memory ran out, and for a NULL
 * name whose length is not 0 ((NULL, 0) is the empty name). */
TOLVANE_C_API tolvane_package* TOLVANE_C_CALL
tolvane_get_package(const char* name, size_t name_length);
/* Destroys the package registered under `name`, if any, with its archives
 * and worker threads, before returning; its pending fetches are dropped.
 * Returns TOLVANE_RESULT_OK, or TOLVANE_RESULT_INTERFACE_FAILURE (nothing
 * released) when memory ran out or `name` is NULL with a length that is
 * not 0. */
TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_release_package(const char* name, size_t name_length);

/* One opaque value kept for the host; the library never reads it. The
 * setters return 1. */
TOLVANE_C_API int TOLVANE_C_CALL tolvane_set_host_data(uint32_t value);
TOLVANE_C_API int TOLVANE_C_CALL tolvane_clear_host_data(void);
TOLVANE_C_API uint32_t TOLVANE_C_CALL tolvane_get_host_data(void);

/* ---- A package ---- */

/* Stores the package folder for the next load; nothing is checked here.
 * UTF-8, or UTF-16 code units (wchar_t on Windows, char16_t elsewhere) with
 * the length in units (TOLVANE_NTS: up to the first 0 unit); a path with a
 * NUL (0 unit) inside names no folder, and the load says "rootPath is not".
 * Returns TOLVANE_RESULT_OK, or TOLVANE_RESULT_INTERFACE_FAILURE with the
 * path unchanged when memory ran out, `package` is NULL, or `path` is NULL
 * with a length that is not 0 ((NULL, 0) stores the empty path). */
TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_set_root_path_utf8(
    tolvane_package* package, const char* path, size_t path_length);
TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_set_root_path_utf16(
    tolvane_package* package, const uint16_t* path, size_t path_length);
/* Turns the signature check of the next load on (nonzero) or off; on by
 * default. Nothing for a NULL package. */
TOLVANE_C_API void TOLVANE_C_CALL
tolvane_package_set_verify_sign(tolvane_package* package, int verify);
/* 1 when the next load checks signatures, else 0 (also for a NULL
 * package). */
TOLVANE_C_API int TOLVANE_C_CALL
tolvane_package_is_verify_sign(tolvane_package* package);

/* Package options (tolvane/package_option.h), each read at the next load.
 * TRUSTED_FILES_ONLY: 1 (default) refuses a file the load opens that is
 * not a regular file on the package folder's own file system or, on POSIX,
 * that a user other than the process's own or root could write; 0 asks
 * neither. MAX_ARCHIVES: the most archives a package may list (default 256,
 * at least 1). REQUIRE_CATALOG: 1 makes a package without "Catalog.bin"
 * (one not signed as a whole) fail to load, so that it cannot be downgraded
 * to the format that signs each file alone; 0 (default) loads it.
 * LOWEST_SEQUENCE: a package whose catalog has a lower sequence number (an
 * older release) fails to load; default 0, which takes every catalog; 0 to
 * 2^63 - 1. */
#define TOLVANE_OPTION_TRUSTED_FILES_ONLY 1
#define TOLVANE_OPTION_MAX_ARCHIVES 2
#define TOLVANE_OPTION_REQUIRE_CATALOG 3
#define TOLVANE_OPTION_LOWEST_SEQUENCE 4
/* Sets `option` for the next load. Returns 1, or 0 with nothing changed for
 * a NULL package, an option this library does not know or a value outside
 * its range. */
TOLVANE_C_API int TOLVANE_C_CALL tolvane_package_set_option(
    tolvane_package* package, int32_t option, int64_t value);
/* The value of `option`; -1 for a NULL package or an unknown option. */
TOLVANE_C_API int64_t TOLVANE_C_CALL
tolvane_package_get_option(tolvane_package* package, int32_t option);

/* Loads the package from its folder. Returns the result's code; fills
 * `*result` (the host frees it) unless it is NULL. A NULL package:
 * TOLVANE_RESULT_INTERFACE_FAILURE, "package is NULL". */
TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_package_load(tolvane_package* package, tolvane_result* result);
/* Stops and drops every archive of the package. Returns TOLVANE_RESULT_OK;
 * fills `*result` unless NULL. A NULL package:
 * TOLVANE_RESULT_INTERFACE_FAILURE, "package is NULL". */
TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_package_unload(tolvane_package* package, tolvane_result* result);

/* 1 when an archive of the package holds a member of exactly this name
 * (UTF-8), else 0; 0 too for a NULL package or a NULL member whose length
 * is not 0. */
TOLVANE_C_API int TOLVANE_C_CALL tolvane_package_has_file(
    tolvane_package* package, const char* member, size_t member_length);

/* Reads a member on the calling thread. On success stores a new buffer of
 * its bytes in `*bytes` (the host frees it); on failure stores NULL.
 * Returns the result's code; fills `*result` unless NULL. Codes and
 * messages: TOLVANE_RESULT_PACKAGE_FAILURE "tarpackage not find" when no
 * archive holds the member; TOLVANE_RESULT_LOADER_FAILURE from the archive's
 * loader; TOLVANE_RESULT_INTERFACE_FAILURE "package is NULL", or "member is
 * NULL" for a NULL member whose length is not 0. With `bytes` NULL the
 * member is still read, to tell by the code whether it can be, and its
 * bytes are dropped. */
TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_read(
    tolvane_package* package, const char* member, size_t member_length,
    tolvane_buffer** bytes, tolvane_result* result);

/* Receives a fetch's outcome. `result` is the library's, valid during the
 * call; `bytes` is the host's to free (NULL on failure). */
typedef void(TOLVANE_C_CALL* tolvane_fetch_callback)(
    void* context, const tolvane_result* result, tolvane_buffer* bytes);
/* Releases a callback's context. Runs exactly once per call that took it,
 * on whichever thread lets go of the request, possibly while the library
 * holds a lock: it must not call the library. */
typedef void(TOLVANE_C_CALL* tolvane_destroy_notify)(void* context);

/* Reads a member without blocking. `callback`, unless NULL, runs at most
 * once with `context`: on the UI loop's thread with the bytes, or on the
 * calling thread before this returns with TOLVANE_RESULT_PACKAGE_FAILURE
 * "package file not find" + member when no archive holds the member, or
 * with TOLVANE_RESULT_INTERFACE_FAILURE "package is NULL" / "member is
 * NULL" (a NULL member whose length is not 0). A reply whose package was
 * unloaded or released meanwhile is dropped (see Lifetimes). `destroy`,
 * unless NULL, runs exactly once with `context` after the callback has run
 * or once it is known never to run; free the context there, not in the
 * callback. A NULL callback still has the member read, and `destroy` runs
 * before this returns. `context` is only passed on, and may be NULL. */
TOLVANE_C_API void TOLVANE_C_CALL tolvane_package_fetch(
    tolvane_package* package, const char* member, size_t member_length,
    tolvane_fetch_callback callback, void* context,
    tolvane_destroy_notify destroy);

/* The identity from the manifest, as a new buffer the host frees: empty
 * until a manifest has been read. NULL when memory ran out or the package
 * is NULL. */
TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_uid(tolvane_package* package);
TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_name(tolvane_package* package);
TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_version(tolvane_package* package);
/* The text of the manifest entry `name`, as a new buffer the host frees;
 * NULL when there is no such entry (or memory ran out, or the package is
 * NULL, or `name` is NULL with a length that is not 0). */
TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL tolvane_package_manifest_value(
    tolvane_package* package, const char* name, size_t name_length);

/* ---- The UI message loop ----
 *
 * The one loop of the process to which fetch replies are posted, shared with
 * the C++ interface and with libtolvane. A host either runs it (run,
 * run_for, quit) on its UI thread, or drives it from an event loop of its
 * own (poll/epoll, GLib, Qt, SDL, a Win32 pump): it learns that replies
 * wait through a wake-up callback or, on Linux, the descriptor, and then
 * calls tolvane_loop_run_queued on its UI thread. */

/* Runs replies, waiting for more, until tolvane_loop_quit. */
TOLVANE_C_API void TOLVANE_C_CALL tolvane_loop_run(void);
/* Like tolvane_loop_run, but also returns after `milliseconds`. Returns 1
 * when it returned for tolvane_loop_quit, 0 on the timeout. */
TOLVANE_C_API int TOLVANE_C_CALL tolvane_loop_run_for(uint32_t milliseconds);
/* Makes the current or the next run return after the reply in progress;
 * from any thread or a callback. Sticky: cleared when that run returns. */
TOLVANE_C_API void TOLVANE_C_CALL tolvane_loop_quit(void);
/* Runs the replies waiting when it is called, in order, on the calling
 * thread, and returns how many ran; never waits. What they post waits for
 * the next call (and wakes the host again). The call for a host's own event
 * loop, on each wake-up. */
TOLVANE_C_API size_t TOLVANE_C_CALL tolvane_loop_run_queued(void);
/* Runs every reply waiting, and those they post, until none waits; returns
 * how many ran; never waits. */
TOLVANE_C_API size_t TOLVANE_C_CALL tolvane_loop_run_until_idle(void);

/* Called when work arrives in the loop's empty queue (once for any number of
 * replies posted before the loop runs): on the posting thread (an archive's
 * worker, say), with no lock held. It should only wake the host's loop
 * (write an eventfd, PostMessage, g_main_context_wakeup) and return; it
 * must not wait for the UI thread. The host then calls
 * tolvane_loop_run_queued on its UI thread. */
typedef void(TOLVANE_C_CALL* tolvane_wake_up_callback)(void* context);
/* Sets the loop's wake-up callback, replacing any other (the process has one
 * slot, shared with the C++ interface and the Win32 pump); NULL clears it.
 * `context` is only passed on, and may be NULL.
 * Once this returns, the callback it replaced never runs again, so its
 * context may be freed. Returns TOLVANE_RESULT_OK, or
 * TOLVANE_RESULT_INTERFACE_FAILURE when memory ran out: the slot is then
 * cleared. */
TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_loop_set_wake_up(tolvane_wake_up_callback callback, void* context);
/* A descriptor that is readable while replies wait (Linux), for poll, epoll
 * or a GLib source: when it is readable, call tolvane_loop_run_queued on the
 * UI thread. Running the loop drains it; it may now and then be readable
 * with nothing waiting, and running the loop then runs nothing and drains
 * it. Works beside a wake-up callback. The same descriptor on every call;
 * the library owns it: never read or close it. -1 where there is none
 * (Windows) or it could not be made. */
TOLVANE_C_API int TOLVANE_C_CALL tolvane_loop_wake_up_fd(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* TOLVANE_TOLVANE_C_H_ */
