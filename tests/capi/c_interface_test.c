/* Drives the whole C interface from C99: the manager, every package
 * operation, codes and messages, member bytes read synchronously and
 * fetched asynchronously, dropped fetches, and the UI loop functions (run,
 * run-for, quit, run-queued, run-until-idle, the wake-up callback, the
 * descriptor).
 *
 *   c_interface_test FIXTURE_ROOT     (written by write_fixture_packages)
 *
 * Prints what failed and exits 1, or prints OK. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "capi/fixture_contents.h"
#include "tolvane/tolvane_c.h"

/* Raised by CHECK and by the table-driven tests, and turned into the exit status by main. It is a
   plain int, so code that may run on another thread must not use CHECK; signal_wake_up aborts
   instead. */
static int failures = 0;

/* A failed check is counted and the test goes on, so code after it must cope with the failure. The
   condition is evaluated exactly once, which lets calls with side effects stand inside it, and the
   do/while makes the macro a single statement that is usable under an if. */
#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      fprintf(stderr, "%s:%d: FAILED: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

/* Counters that other threads (archive workers) may touch. */
static long atomic_add(volatile long* value, long delta) {
#if defined(_WIN32)
  /* InterlockedExchangeAdd returns the value from before the addition, so delta is added again to
     match the other branch: going from 4 with delta 1, both return 5. */
  return InterlockedExchangeAdd(value, delta) + delta;
#else
  return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
#endif
}

/* Adding 0 gives an atomic read through the same primitive on both platforms. */
static long atomic_get(volatile long* value) { return atomic_add(value, 0); }

/* Set once by main, which refuses an argument that would not fit together with its ending NUL. */
static char fixture_root[1024];

static const char* fixture_path(const char* folder) {
  /* The buffer is shared by all calls, so the returned path holds only until the next call and
     must be copied if it is needed longer. A root of 1023 characters and the slash leave room for
     a folder name of 175. */
  static char path[1200];
  snprintf(path, sizeof path, "%s/%s", fixture_root, folder);
  return path;
}

static int bytes_equal(const tolvane_buffer* buffer, const char* expected,
                       size_t length) {
  /* The size is compared first, so memcmp stays inside the buffer. The last test reads the byte
     just past the reported size: the interface puts a NUL there that the size does not count. A
     NULL buffer equals nothing, not even the empty string, and that keeps "missing" apart from
     "empty". */
  return buffer != NULL && tolvane_buffer_size(buffer) == length &&
         memcmp(tolvane_buffer_data(buffer), expected, length) == 0 &&
         tolvane_buffer_data(buffer)[length] == '\0';
}

static int text_equal(const tolvane_buffer* buffer, const char* expected) {
  /* Since strlen stops at the first NUL, text that contains one needs bytes_equal and an explicit
     length. */
  return bytes_equal(buffer, expected, strlen(expected));
}

static int result_is(const tolvane_result* result, int32_t code,
                     const char* message) {
  /* An empty message must still be a real string and not NULL. Comparing message_length with
     strlen as well catches a message whose stated length and ending NUL disagree. */
  return result->code == code && result->detail == 0 &&
         result->message != NULL &&
         result->message_length == strlen(message) &&
         strcmp(result->message, message) == 0;
}

static int blob_matches(const tolvane_buffer* buffer) {
  size_t i;
  /* The size test guards the loop against a short buffer, and it also makes this return 0 for the
     NULL that a failed read leaves. */
  if (buffer == NULL || tolvane_buffer_size(buffer) != FIXTURE_BLOB_SIZE)
    return 0;
  for (i = 0; i < FIXTURE_BLOB_SIZE; ++i) {
    /* The cast matters where char is signed: a byte of 0xC8 would otherwise compare as -56 instead
       of 200. */
    if ((unsigned char)tolvane_buffer_data(buffer)[i] != fixture_blob_byte(i))
      return 0;
  }
  return 1;
}

/* ---- The manager ---- */

static void test_manager(void) {
  /* Names are compared byte by byte over the given length. "capi-manager" has 12 bytes, so both
     calls with length 12 find this same package, whatever follows in the string. */
  tolvane_package* first = tolvane_get_package("capi-manager", TOLVANE_NTS);
  tolvane_package* with_nul;
  CHECK(first != NULL);
  CHECK(tolvane_get_package("capi-manager", 12) == first);
  CHECK(tolvane_get_package("capi-manager-and-more", 12) == first);
  /* Case counts, so this makes a second package, which the end of the test has to release too. */
  CHECK(tolvane_get_package("CAPI-MANAGER", TOLVANE_NTS) != first);
  /* The 14 bytes are the 12 of "capi-manager", a NUL and "b". Passed with TOLVANE_NTS, the same
     literal would stop at the NUL and name `first`. */
  with_nul = tolvane_get_package("capi-manager\0b", 14);
  CHECK(with_nul != NULL && with_nul != first);

  /* 0 is what the host data reads both before it was ever set and after it was cleared. The first
     check therefore needs a process in which nothing has set it yet. */
  CHECK(tolvane_get_host_data() == 0);
  CHECK(tolvane_set_host_data(0xDEADBEEFu) == 1);
  CHECK(tolvane_get_host_data() == 0xDEADBEEFu);
  CHECK(tolvane_clear_host_data() == 1);
  CHECK(tolvane_get_host_data() == 0);

  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_TRUSTED_FILES_ONLY) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_MAX_ARCHIVES) == 256);
  /* set_option returns 1 for accepted and 0 for refused, the opposite sense of the calls that
     return a result code, where 0 is success. */
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_MAX_ARCHIVES, 0) == 0);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_MAX_ARCHIVES, 3) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_MAX_ARCHIVES) == 3);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_TRUSTED_FILES_ONLY, 0) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_TRUSTED_FILES_ONLY) == 0);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_REQUIRE_CATALOG) == 0);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_REQUIRE_CATALOG, 2) == 0);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_REQUIRE_CATALOG, 1) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_REQUIRE_CATALOG) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_LOWEST_SEQUENCE) == 0);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_LOWEST_SEQUENCE, -1) == 0);
  CHECK(tolvane_package_set_option(first, TOLVANE_OPTION_LOWEST_SEQUENCE,
                                   INT64_MAX) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_LOWEST_SEQUENCE) == INT64_MAX);
  CHECK(tolvane_package_set_option(first, 12345, 1) == 0);
  CHECK(tolvane_package_get_option(first, 12345) == -1);
  CHECK(tolvane_package_set_option(NULL, TOLVANE_OPTION_MAX_ARCHIVES, 3) == 0);
  CHECK(tolvane_package_get_option(NULL, TOLVANE_OPTION_MAX_ARCHIVES) == -1);

  tolvane_package_set_verify_sign(first, 0);
  /* This ends the life of `first`, which has to be fetched again before its next use. The switch
     and the options changed above go with it. */
  CHECK(tolvane_release_package("capi-manager", TOLVANE_NTS) ==
        TOLVANE_RESULT_OK);
  /* Releasing a name that has no package is a success, so cleanup need not know whether the
     package was ever made. */
  CHECK(tolvane_release_package("never-made", TOLVANE_NTS) ==
        TOLVANE_RESULT_OK);
  /* Released and made again: back to the defaults. */
  first = tolvane_get_package("capi-manager", TOLVANE_NTS);
  CHECK(tolvane_package_is_verify_sign(first) == 1);
  CHECK(tolvane_package_get_option(first, TOLVANE_OPTION_MAX_ARCHIVES) == 256);
  /* The package whose name merely begins with the released one is still there, at the same
     address. */
  CHECK(tolvane_get_package("capi-manager\0b", 14) == with_nul);
  tolvane_release_package("capi-manager", TOLVANE_NTS);
  tolvane_release_package("capi-manager\0b", 14);
  tolvane_release_package("CAPI-MANAGER", TOLVANE_NTS);
}

/* ---- Results and buffers ---- */

static void test_result_free(void) {
  /* Zeroing stands for a result that no call has filled in; freeing it must not follow a stray
     pointer. */
  tolvane_result result;
  memset(&result, 0, sizeof result);
  tolvane_result_free(&result); /* never filled in: nothing to free */
  tolvane_result_free(NULL);
  tolvane_buffer_free(NULL);
  CHECK(tolvane_buffer_size(NULL) == 0);
}

/* ---- A package that is not loaded ---- */

struct fetch_log {
  /* The log is the context of its fetches. It must be zeroed before the first one and must stay
     alive until destroy has run for the last one. Several fetches may share a log; the counters
     then add up, while code, message and bytes are those of the latest reply. */
  volatile long calls;
  volatile long destroys;
  volatile long during_fetch; /* calls that ran before fetch returned */
  volatile long during_loop;  /* calls that ran inside a loop run */
  int32_t code;
  char message[256]; /* the first bytes of the result's message */
  /* The full length as reported, even when `message` holds only the beginning. */
  size_t message_length;
  /* Owned by the log. log_fetch frees the buffer of the reply before, and the test frees the last
     one. */
  tolvane_buffer* bytes;
  /* Quits the loop in every call, unlike `quit_at`, which does so once. A `quit_at` of 0 never
     matches, because calls are counted from 1. */
  int quit_loop;
  long quit_at; /* quits the loop in this call, counted from 1 */
};

/* Above 0 while a tolvane_package_fetch call is in progress, which is how log_fetch tells a reply
   made inside the call from one delivered later. */
static volatile long fetching = 0;
/* Raised only by run_until_replies. Replies delivered by a direct tolvane_loop_run or
   tolvane_loop_run_queued do not count in `during_loop`. */
static volatile long looping = 0;

/* Takes over `bytes`, as every callback here must, and keeps the buffer in the log for the test to
   compare. */
static void TOLVANE_C_CALL log_fetch(void* context,
                                     const tolvane_result* result,
                                     tolvane_buffer* bytes) {
  struct fetch_log* log = (struct fetch_log*)context;
  const long call = atomic_add(&log->calls, 1);
  if (atomic_get(&fetching)) atomic_add(&log->during_fetch, 1);
  if (atomic_get(&looping)) atomic_add(&log->during_loop, 1);
  log->code = result->code;
  log->message_length = result->message_length;
  /* Copies the ending NUL as well when the message fits, so a length of 21 copies 22 bytes; a
     longer message gives just the first 256. */
  memcpy(log->message, result->message,
         result->message_length < sizeof log->message
             ? result->message_length + 1
             : sizeof log->message);
  /* The first reply finds NULL here, which tolvane_buffer_free accepts. */
  tolvane_buffer_free(log->bytes);
  log->bytes = bytes;
  /* Quitting comes last, when the log is complete, so a test can read it as soon as the loop
     returns. */
  if (log->quit_loop || call == log->quit_at) tolvane_loop_quit();
}

/* The addition is atomic because a dropped fetch may be let go on a thread other than the one that
   started it. */
static void TOLVANE_C_CALL count_destroy(void* context) {
  atomic_add(&((struct fetch_log*)context)->destroys, 1);
}

static void fetch(tolvane_package* package, const char* member,
                  struct fetch_log* log) {
  /* The counter goes up before the call and down after it, so only a callback made from within the
     call sees it raised. */
  atomic_add(&fetching, 1);
  tolvane_package_fetch(package, member, TOLVANE_NTS, log_fetch, log,
                        count_destroy);
  atomic_add(&fetching, -1);
}

/* Runs the loop until `log` has `calls` replies. */
static void run_until_replies(struct fetch_log* log, long calls) {
  int rounds;
  /* At most 300 rounds of 100 ms, about 30 s: a lost reply ends in a failed check in the caller
     and not in a hang. `calls` is the log's total, not the number of further replies, and if it
     has been reached already the loop does not run at all. */
  for (rounds = 0; rounds < 300 && atomic_get(&log->calls) < calls; ++rounds) {
    atomic_add(&looping, 1);
    tolvane_loop_run_for(100);
    atomic_add(&looping, -1);
  }
}

static void test_unloaded_package(void) {
  tolvane_package* package = tolvane_get_package("capi-unloaded", TOLVANE_NTS);
  tolvane_buffer* bytes = (tolvane_buffer*)&bytes; /* must be overwritten */
  /* Left uninitialised on purpose of the check: read and unload have to fill in every field that
     is looked at, even when they fail. */
  tolvane_result result;
  struct fetch_log log;
  tolvane_buffer* text;

  CHECK(tolvane_package_is_verify_sign(package) == 1);
  text = tolvane_package_uid(package);
  CHECK(text_equal(text, ""));
  tolvane_buffer_free(text);
  /* Before a load the identity getters give an empty buffer, but a manifest value gives NULL.
     Callers must handle both. */
  CHECK(tolvane_package_manifest_value(package, "uid", TOLVANE_NTS) == NULL);
  CHECK(tolvane_package_has_file(package, FIXTURE_HELLO, TOLVANE_NTS) == 0);

  /* A failed read must also clear the out-pointer. It starts with a non-NULL value, so the later
     check shows that the call wrote to it. */
  CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, &bytes,
                             &result) == TOLVANE_RESULT_PACKAGE_FAILURE);
  CHECK(result_is(&result, 5, "tarpackage not find"));
  CHECK(bytes == NULL);
  tolvane_result_free(&result);
  /* Freeing resets the fields, and that is what makes a second free of the same result harmless. */
  CHECK(result.message == NULL && result.code == 0);
  tolvane_result_free(&result); /* twice is fine */
  /* Both out-parameters may be left out. */
  CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, NULL,
                             NULL) == TOLVANE_RESULT_PACKAGE_FAILURE);

  /* Not found: the callback runs before fetch returns, then destroy. */
  memset(&log, 0, sizeof log);
  fetch(package, FIXTURE_HELLO, &log);
  CHECK(log.calls == 1 && log.during_fetch == 1 && log.destroys == 1);
  /* The asynchronous message differs from the one that read gives: other words, and the member's
     name directly behind them. */
  CHECK(log.code == 5 &&
        strcmp(log.message, "package file not find" FIXTURE_HELLO) == 0);
  CHECK(log.bytes == NULL);

  /* With no callback, destroy still runs, at once. */
  memset(&log, 0, sizeof log);
  /* The log is passed only as the context for count_destroy; no callback is there to fill in the
     rest of it. */
  tolvane_package_fetch(package, FIXTURE_HELLO, TOLVANE_NTS, NULL, &log,
                        count_destroy);
  CHECK(log.destroys == 1);
  /* And with neither, nothing happens at all. */
  tolvane_package_fetch(package, FIXTURE_HELLO, TOLVANE_NTS, NULL, NULL, NULL);

  /* Unloading a package that was never loaded succeeds. */
  CHECK(tolvane_package_unload(package, &result) == TOLVANE_RESULT_OK);
  CHECK(result_is(&result, 0, ""));
  tolvane_result_free(&result);
  tolvane_release_package("capi-unloaded", TOLVANE_NTS);
}

/* ---- Load failures: the same codes and messages ---- */

struct load_case {
  const char* folder; /* under the fixture root; NULL: a path not there */
  int nul_tail;       /* the path is the folder, a NUL and "junk" */
  /* Serves as the switch passed in and as the value expected back, so it must be exactly 0 or 1. */
  int verify;
  int32_t code;
  const char* message; /* before the root path, for "rootPath is not" */
};

static void test_load_failures(void) {
  static const struct load_case cases[] = {
      {NULL, 0, 1, 5, "rootPath is not"},
      /* The OS would stop at the NUL, at a package that is there. */
      {FIXTURE_GOOD, 1, 1, 5, "rootPath is not"},
      {FIXTURE_EMPTY, 0, 1, 5, "get SIGN.json file fail"},
      {FIXTURE_TAMPERED, 0, 1, 5, "RSASignVerify faila.tar"},
      {FIXTURE_TAMPERED, 0, 0, 0, ""},
      {FIXTURE_GOOD, 0, 1, 0, ""},
  };
  size_t i;
  /* All cases use one package name. The release at the end of each round gives the next case a new
     package, so no path or switch carries over. */
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct load_case* c = &cases[i];
    tolvane_package* package = tolvane_get_package("capi-load", TOLVANE_NTS);
    /* Room for the longest path from fixture_path and the five bytes of the tail. `expected` then
       adds the 15 bytes of "rootPath is not" to such a path. */
    char path[1400];
    size_t path_length;
    char expected[1500];
    size_t expected_length;
    tolvane_result result;
    /* Copied because fixture_path reuses its buffer and because the tail is written behind the
       path. */
    snprintf(path, sizeof path, "%s",
             fixture_path(c->folder != NULL ? c->folder : "not-there"));
    path_length = strlen(path);
    if (c->nul_tail) {
      /* Six bytes are copied, namely a NUL, "junk" and an ending NUL, but the length grows by
         five. The inner NUL is thus part of the path and the last one is not. */
      memcpy(path + path_length, "\0junk", 6);
      path_length += 5;
    }
    tolvane_package_set_verify_sign(package, c->verify);
    CHECK(tolvane_package_is_verify_sign(package) == c->verify);
    /* Setting the root succeeds even for a folder that does not exist; it is the load that reports
       it. */
    CHECK(tolvane_package_set_root_path_utf8(package, path, path_length) ==
          TOLVANE_RESULT_OK);
    expected_length = strlen(c->message);
    /* `expected` gets no ending NUL, since it may contain one in the middle. It is compared and
       printed by length. */
    memcpy(expected, c->message, expected_length);
    /* Only this message ends in the path. With a root of "/f", the first case expects "rootPath is
       not/f/not-there". */
    if (c->code != 0 && strcmp(c->message, "rootPath is not") == 0) {
      memcpy(expected + expected_length, path, path_length);
      expected_length += path_length;
    }
    /* memcmp looks past the NUL inside a path, where strcmp would stop. The final test checks that
       the message is still terminated behind its stated length. */
    if (tolvane_package_load(package, &result) != c->code ||
        result.code != c->code || result.message_length != expected_length ||
        memcmp(result.message, expected, expected_length) != 0 ||
        result.message[expected_length] != '\0') {
      fprintf(stderr, "load case %u: got %d \"%s\", want %d \"%.*s\"\n",
              (unsigned)i, (int)result.code, result.message, (int)c->code,
              (int)expected_length, expected);
      ++failures;
    }
    tolvane_result_free(&result);
    /* The code alone, with no result to fill in. */
    tolvane_package_unload(package, NULL);
    /* The root path and the switch were not set again, so this also shows that both outlive an
       unload, after failed loads as well as good ones. */
    CHECK(tolvane_package_load(package, NULL) == c->code);
    tolvane_release_package("capi-load", TOLVANE_NTS);
  }

  /* Checks off, tampered bytes are what the package serves. */
  {
    tolvane_package* package = tolvane_get_package("capi-load", TOLVANE_NTS);
    tolvane_buffer* bytes = NULL;
    /* The table released the package of this name, so this one is new and checks signatures until
       told otherwise. With the switch on, the same folder gives code 5. */
    tolvane_package_set_verify_sign(package, 0);
    tolvane_package_set_root_path_utf8(package, fixture_path(FIXTURE_TAMPERED),
                                       TOLVANE_NTS);
    CHECK(tolvane_package_load(package, NULL) == 0);
    CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, &bytes,
                               NULL) == 0);
    CHECK(text_equal(bytes, "Hello from a.tar\n"));
    tolvane_buffer_free(bytes);
    tolvane_release_package("capi-load", TOLVANE_NTS);
  }
}

/* ---- Packages signed as a whole ---- */

static int starts_with(const char* text, const char* prefix) {
  /* For messages whose tail is not pinned down. An empty prefix matches any text, so load_folder
     called with "" checks the code alone. */
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

static tolvane_package* load_folder(const char* name, const char* folder,
                                    int require_catalog, int32_t code,
                                    const char* message_start) {
  /* The package is returned even if the load did not go as expected, so the caller can always go
     on, and it must release it by the same name. */
  tolvane_package* package = tolvane_get_package(name, TOLVANE_NTS);
  tolvane_result result;
  /* The option has to be in place before the load, because it decides whether a folder without a
     catalog is accepted. */
  CHECK(tolvane_package_set_option(package, TOLVANE_OPTION_REQUIRE_CATALOG,
                                   require_catalog) == 1);
  tolvane_package_set_root_path_utf8(package, fixture_path(folder), TOLVANE_NTS);
  if (tolvane_package_load(package, &result) != code ||
      !starts_with(result.message, message_start)) {
    fprintf(stderr, "load of %s: got %d \"%s\"\n", folder, (int)result.code,
            result.message);
    ++failures;
  }
  tolvane_result_free(&result);
  return package;
}

/* A read and a fetch of a member whose bytes are not the signed ones both
 * fail, naming it; the package's other members still read. */
static void test_signed_as_a_whole(void) {
  const char* changed = "verify member failhello.txt: bytes 0 to 17 of the member";
  tolvane_package* package;
  tolvane_buffer* bytes = NULL;
  tolvane_result result;
  struct fetch_log log;

  /* The returned pointer can be ignored: the package stays with the manager, and the next call
     gets it again by name. That call gives the same package another root, so a failed load does
     not prevent a later good one. */
  load_folder("capi-whole", FIXTURE_GOOD, 1, 5,
              "catalog required failCatalog.bin: ");
  package = load_folder("capi-whole", FIXTURE_WHOLE, 1, 0, "");
  CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, &bytes, NULL) == 0);
  CHECK(text_equal(bytes, FIXTURE_HELLO_TEXT));
  tolvane_buffer_free(bytes);
  tolvane_release_package("capi-whole", TOLVANE_NTS);

  package = load_folder("capi-whole", FIXTURE_MIXED, 1, 0, "");
  bytes = NULL;
  /* The package itself loaded with code 0, so the changed member is found when it is read and not
     at load. Code 3 sets this apart from 5, the code for a member that is absent. */
  CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, &bytes,
                             &result) == 3);
  CHECK(bytes == NULL && result.code == 3 && starts_with(result.message, changed));
  tolvane_result_free(&result);
  memset(&log, 0, sizeof log);
  fetch(package, FIXTURE_HELLO, &log);
  /* Returns at once if the reply already came inside fetch; otherwise it runs the loop for it. */
  run_until_replies(&log, 1);
  CHECK(log.calls == 1 && log.code == 3 && log.bytes == NULL &&
        starts_with(log.message, changed));
  CHECK(tolvane_package_read(package, FIXTURE_ONLY_B, TOLVANE_NTS, &bytes, NULL) == 0);
  CHECK(text_equal(bytes, FIXTURE_ONLY_B_TEXT));
  tolvane_buffer_free(bytes);
  tolvane_release_package("capi-whole", TOLVANE_NTS);
}

/* ---- A loaded package ---- */

static tolvane_package* load_good(const char* name) {
  /* The caller must release the package under this same name. */
  tolvane_package* package = tolvane_get_package(name, TOLVANE_NTS);
  /* The UTF-16 root path, as a Windows host passes wchar_t. */
  uint16_t wide[1200];
  const char* path = fixture_path(FIXTURE_GOOD);
  size_t i;
  /* Stopping while i + 1 is still inside the array keeps one element free for the terminator.
     Widening byte by byte gives valid UTF-16 for ASCII only. */
  for (i = 0; path[i] != '\0' && i + 1 < sizeof wide / sizeof wide[0]; ++i)
    wide[i] = (unsigned char)path[i]; /* the fixture root is ASCII */
  wide[i] = 0;
  CHECK(tolvane_package_set_root_path_utf16(package, wide, TOLVANE_NTS) == 0);
  CHECK(tolvane_package_load(package, NULL) == TOLVANE_RESULT_OK);
  return package;
}

struct member_case {
  const char* name;
  /* TOLVANE_NTS, or a count of bytes that is taken as it stands, NULs and all. */
  size_t name_length;
  /* NULL also appears in the rows for absent members, so look at `present` before taking it to
     mean the blob. */
  const char* text; /* NULL: blob.bin; the member is there iff `present` */
  size_t text_length;
  int present;
};

/* The synchronous and the asynchronous test both walk this table. "hello.txt" has 9 bytes, so the
   row with length 9 must find it in spite of the text behind it, while the 14 bytes of
   "hello.txt", a NUL and "more" must not. Lookup neither folds case nor drops a leading "./". */
static const struct member_case member_cases[] = {
    {FIXTURE_HELLO, TOLVANE_NTS, FIXTURE_HELLO_TEXT,
     sizeof FIXTURE_HELLO_TEXT - 1, 1},
    {FIXTURE_UNICODE, TOLVANE_NTS, FIXTURE_UNICODE_TEXT,
     sizeof FIXTURE_UNICODE_TEXT - 1, 1},
    {FIXTURE_EMPTY_MEMBER, TOLVANE_NTS, "", 0, 1},
    {FIXTURE_BLOB, TOLVANE_NTS, NULL, 0, 1},
    {FIXTURE_ONLY_B, TOLVANE_NTS, FIXTURE_ONLY_B_TEXT,
     sizeof FIXTURE_ONLY_B_TEXT - 1, 1},
    /* The length counts, not the NUL: a prefix is a name of its own. */
    {"hello.txt and more", 9, FIXTURE_HELLO_TEXT, sizeof FIXTURE_HELLO_TEXT - 1,
     1},
    {"hello.txt\0more", 14, NULL, 0, 0},
    {"hello", TOLVANE_NTS, NULL, 0, 0},
    {"HELLO.TXT", TOLVANE_NTS, NULL, 0, 0},
    {"./hello.txt", TOLVANE_NTS, NULL, 0, 0},
    {"", TOLVANE_NTS, NULL, 0, 0},
};

static int member_bytes_match(const struct member_case* c,
                              const tolvane_buffer* bytes) {
  /* Meaningful for members that are present. It compares by length, so the empty member needs a
     real buffer of size 0 and not NULL. */
  return c->text != NULL ? bytes_equal(bytes, c->text, c->text_length)
                         : blob_matches(bytes);
}

static void test_identity(void) {
  tolvane_package* package = load_good("capi-identity");
  tolvane_buffer* text;
  text = tolvane_package_uid(package);
  CHECK(text_equal(text, FIXTURE_UID));
  tolvane_buffer_free(text);
  text = tolvane_package_name(package);
  CHECK(text_equal(text, FIXTURE_NAME));
  tolvane_buffer_free(text);
  text = tolvane_package_version(package);
  CHECK(text_equal(text, FIXTURE_VERSION));
  tolvane_buffer_free(text);

  text = tolvane_package_manifest_value(package, "channel", TOLVANE_NTS);
  CHECK(text_equal(text, "stable"));
  tolvane_buffer_free(text);
  text = tolvane_package_manifest_value(package, "greeting", TOLVANE_NTS);
  /* The literal is split before "e" because a hex escape takes every hex digit that follows;
     unsplit, it would read as \x9Fe, which does not fit a char. */
  CHECK(text_equal(text, "gr\xC3\xBC\xC3\x9F" "e"));
  tolvane_buffer_free(text);
  /* The name's length is given instead of TOLVANE_NTS; 3 covers "uid" exactly. */
  text = tolvane_package_manifest_value(package, "uid", 3);
  CHECK(text_equal(text, FIXTURE_UID));
  tolvane_buffer_free(text);
  /* An empty entry is a buffer of no bytes; a missing one is NULL. */
  text = tolvane_package_manifest_value(package, "empty", TOLVANE_NTS);
  CHECK(text_equal(text, ""));
  tolvane_buffer_free(text);
  CHECK(tolvane_package_manifest_value(package, "missing", TOLVANE_NTS) == NULL);
  /* The 9 bytes are "channel", a NUL and "x". Stopping at the NUL would find the entry that was
     read above. */
  CHECK(tolvane_package_manifest_value(package, "channel\0x", 9) == NULL);
  tolvane_release_package("capi-identity", TOLVANE_NTS);
}

static void test_sync_reads(void) {
  tolvane_package* package = load_good("capi-sync");
  size_t i;
  for (i = 0; i < sizeof member_cases / sizeof member_cases[0]; ++i) {
    const struct member_case* c = &member_cases[i];
    tolvane_buffer* bytes = NULL;
    tolvane_result result;
    /* Called for absent members too, with both out-parameters, so each row checks the code, the
       result and the buffer together. */
    const int32_t code = tolvane_package_read(package, c->name, c->name_length,
                                              &bytes, &result);
    /* has-file must agree with what read does. Comparing with `present` also requires it to return
       exactly 0 or 1. */
    if (tolvane_package_has_file(package, c->name, c->name_length) !=
        c->present) {
      fprintf(stderr, "member case %u: has-file is wrong\n", (unsigned)i);
      ++failures;
    }
    /* A present member needs code 0, an empty message and the right bytes; an absent one needs
       code 5, NULL and the message without the member's name. */
    if (c->present ? !(code == 0 && result_is(&result, 0, "") &&
                       member_bytes_match(c, bytes))
                   : !(code == 5 && bytes == NULL &&
                       result_is(&result, 5, "tarpackage not find"))) {
      fprintf(stderr, "member case %u: read gave %d \"%s\"\n", (unsigned)i,
              (int)code, result.message);
      ++failures;
    }
    /* Both are freed whatever the outcome: the result is filled in on success as well, and the
       buffer may be NULL. */
    tolvane_result_free(&result);
    tolvane_buffer_free(bytes);
  }
  /* A buffer outlives its package. */
  {
    tolvane_buffer* kept = NULL;
    /* The code is not checked here because a failed read leaves `kept` NULL, which blob_matches
       rejects. */
    tolvane_package_read(package, FIXTURE_BLOB, TOLVANE_NTS, &kept, NULL);
    tolvane_release_package("capi-sync", TOLVANE_NTS);
    CHECK(blob_matches(kept));
    tolvane_buffer_free(kept);
  }
}

static void test_async_fetches(void) {
  /* An enum constant gives the array of logs a fixed size that is known at compile time. */
  enum { kCases = sizeof member_cases / sizeof member_cases[0] };
  tolvane_package* package = load_good("capi-async");
  /* One log for each member, so the order in which the replies arrive does not matter. */
  struct fetch_log logs[kCases];
  size_t i;
  memset(logs, 0, sizeof logs);
  for (i = 0; i < kCases; ++i) {
    /* Raised by hand because fetch() passes TOLVANE_NTS, whereas this table needs explicit
       lengths. */
    atomic_add(&fetching, 1);
    tolvane_package_fetch(package, member_cases[i].name,
                          member_cases[i].name_length, log_fetch, &logs[i],
                          count_destroy);
    atomic_add(&fetching, -1);
  }
  for (i = 0; i < kCases; ++i) {
    /* Absent members have answered already. Waiting for one log may deliver the replies of others
       as well, and their turns then end at once. */
    if (member_cases[i].present) run_until_replies(&logs[i], 1);
  }
  for (i = 0; i < kCases; ++i) {
    const struct member_case* c = &member_cases[i];
    struct fetch_log* log = &logs[i];
    /* The name goes into the message whole, a NUL in it too. */
    const size_t name_length = c->name_length == TOLVANE_NTS
                                   ? strlen(c->name)
                                   : c->name_length;
    /* The fixed text is 21 bytes long, so the name goes in at offset 21. For the name of 14 bytes
       with a NUL in it the whole is 35 bytes, which is why it is compared with memcmp and by
       length. */
    char not_found[128] = "package file not find";
    memcpy(not_found + 21, c->name, name_length);
    /* The two kinds must arrive by different routes: bytes from inside a loop run, "not found"
       from inside the fetch call. Either way there is one callback and one destroy. */
    if (log->calls != 1 || log->destroys != 1 ||
        (c->present ? !(log->during_loop == 1 && log->code == 0 &&
                        log->message_length == 0 &&
                        member_bytes_match(c, log->bytes))
                    : !(log->during_fetch == 1 && log->code == 5 &&
                        log->bytes == NULL &&
                        log->message_length == 21 + name_length &&
                        memcmp(log->message, not_found, 21 + name_length) == 0))) {
      fprintf(stderr, "member case %u: fetch gave %ld calls, %ld destroys, %d \"%s\"\n",
              (unsigned)i, log->calls, log->destroys, (int)log->code,
              log->message);
      ++failures;
    }
    tolvane_buffer_free(log->bytes);
  }
  tolvane_release_package("capi-async", TOLVANE_NTS);
}

/* Fetches dropped by unload or release: the callback never runs, destroy
 * runs once. Each fetch has every chance to be under way: read on the worker
 * or its reply already waiting in the loop. */
static void test_dropped_fetches(void) {
  int release;
  /* Round 0 drops the fetches with unload, round 1 by releasing the package. After a release
     `package` points to nothing usable, hence the later `!release` test. */
  for (release = 0; release <= 1; ++release) {
    tolvane_package* package = load_good("capi-dropped");
    struct fetch_log log;
    int i;
    memset(&log, 0, sizeof log);
    /* The eight fetches share a log, and the loop is not run between them, so no reply can reach
       the callback before the drop. */
    for (i = 0; i < 8; ++i) fetch(package, FIXTURE_BLOB, &log);
    if (release) {
      CHECK(tolvane_release_package("capi-dropped", TOLVANE_NTS) == 0);
    } else {
      tolvane_result result;
      CHECK(tolvane_package_unload(package, &result) == 0);
      CHECK(result_is(&result, 0, ""));
      tolvane_result_free(&result);
    }
    /* Replies already queued are dropped as the loop reaches them. */
    tolvane_loop_run_until_idle();
    CHECK(atomic_get(&log.calls) == 0);
    /* Eight fetches give eight destroys, including those whose reply was already queued and is let
       go by the loop run above. */
    CHECK(atomic_get(&log.destroys) == 8);
    if (!release) {
      /* Unloaded, the package loads again and serves again. */
      tolvane_buffer* bytes = NULL;
      /* An unload takes the members away but keeps the root path, so the next load needs no new
         setup. */
      CHECK(tolvane_package_has_file(package, FIXTURE_HELLO, TOLVANE_NTS) == 0);
      CHECK(tolvane_package_load(package, NULL) == 0);
      CHECK(tolvane_package_read(package, FIXTURE_HELLO, TOLVANE_NTS, &bytes,
                                 NULL) == 0);
      CHECK(text_equal(bytes, FIXTURE_HELLO_TEXT));
      tolvane_buffer_free(bytes);
      tolvane_release_package("capi-dropped", TOLVANE_NTS);
    }
  }
}

/* A fetch's destroy notice may call in again, even while Unload or the
 * package's release lets go of the fetches still queued: the first looks
 * at the package, the second at the manager. */
static tolvane_package* noticing_package = NULL;
/* Counts the destroys of one round. It may be reset at the start of a round because the round
   before left no fetch behind. */
static volatile long notices = 0;

static void TOLVANE_C_CALL ignore_reply(void* context, const tolvane_result* result,
                                        tolvane_buffer* bytes) {
  (void)context;
  (void)result;
  /* A callback owns the buffer it is given, even when it has no use for it. */
  tolvane_buffer_free(bytes);
}

static void TOLVANE_C_CALL notice_calls_in(void* context) {
  (void)context;
  /* The pointer selects the round. While the package is being released it must not be touched, so
     the notice asks the manager for a different package instead, and that one is made on the first
     such call. */
  if (noticing_package != NULL) {
    tolvane_package_has_file(noticing_package, FIXTURE_HELLO, TOLVANE_NTS);
  } else {
    tolvane_get_package("capi-noticed", TOLVANE_NTS);
  }
  /* Counted after the call in has returned, so a notice stuck on a lock would be missing from the
     total. */
  atomic_add(&notices, 1);
}

static void test_destroy_notices_call_in(void) {
  /* With this many fetches, many are likely to be still queued when the package is unloaded or
     released, which is the moment the notices have to call in. */
  enum { kFetches = 20000 };
  int release;
  for (release = 0; release <= 1; ++release) {
    tolvane_package* package = load_good("capi-noticing");
    int i;
    notices = 0;
    /* Set before the first fetch, as a notice may read it as soon as its fetch exists. */
    noticing_package = release ? NULL : package;
    for (i = 0; i < kFetches; ++i)
      tolvane_package_fetch(package, FIXTURE_HELLO, TOLVANE_NTS, ignore_reply, NULL,
                            notice_calls_in);
    if (release) {
      CHECK(tolvane_release_package("capi-noticing", TOLVANE_NTS) == 0);
    } else {
      CHECK(tolvane_package_unload(package, NULL) == 0);
    }
    tolvane_loop_run_until_idle();
    /* The loop has let go of the replies that were waiting, so by now each fetch must have given
       exactly one notice, whether it was dropped in the queue or in the loop. */
    CHECK(atomic_get(&notices) == kFetches);
    if (!release) tolvane_release_package("capi-noticing", TOLVANE_NTS);
  }
  /* Made by the notices of the second round, and released only when none of them can ask for it
     again. */
  tolvane_release_package("capi-noticed", TOLVANE_NTS);
}

/* A callback may release its own package. */
static tolvane_package* releasing_package = NULL;

static void TOLVANE_C_CALL release_in_callback(void* context,
                                               const tolvane_result* result,
                                               tolvane_buffer* bytes) {
  struct fetch_log* log = (struct fetch_log*)context;
  /* The bytes are compared before they are freed, and both happen before the release. */
  CHECK(result->code == 0 && text_equal(bytes, FIXTURE_HELLO_TEXT));
  tolvane_buffer_free(bytes);
  /* The name must be the one that test_release_in_callback loads. `log` stays valid afterwards
     because it belongs to that test and not to the package. */
  CHECK(tolvane_release_package("capi-self", TOLVANE_NTS) == 0);
  atomic_add(&log->calls, 1);
}

static void test_release_in_callback(void) {
  struct fetch_log log;
  memset(&log, 0, sizeof log);
  releasing_package = load_good("capi-self");
  tolvane_package_fetch(releasing_package, FIXTURE_HELLO, TOLVANE_NTS,
                        release_in_callback, &log, count_destroy);
  run_until_replies(&log, 1);
  /* The count of destroys shows that the library finished this fetch properly although its package
     went away in the middle. There is no release here, since the callback made it. */
  CHECK(log.calls == 1 && log.destroys == 1);
}

/* ---- NULL arguments ----
 *
 * Every function with each pointer it takes NULL in turn, as the header
 * says: refused (or taken as the empty string where the length is 0),
 * never a crash. The functions not listed take no pointer. */

static tolvane_package* null_package; /* a loaded package */
/* Shared by the cases that take a result. kept() frees it before the next case fills it in again. */
static tolvane_result null_result;
/* Emptied before each case, so a case that produces no message leaves "" here. */
static char null_message[64]; /* what the case's result or callback said */

static void keep_message(const char* message, size_t length) {
  /* A longer message is cut to 63 bytes, so an expected text in the table has to be shorter than
     the array. */
  if (length >= sizeof null_message) length = sizeof null_message - 1;
  memcpy(null_message, message, length);
  null_message[length] = '\0';
}

/* The code, after keeping the message of `null_result` and freeing it. */
static long kept(int32_t code) {
  /* As a function argument, the library call completes before this body starts, so `null_result`
     is filled in by then. The message has to be copied before the free takes it away. */
  keep_message(null_result.message, null_result.message_length);
  tolvane_result_free(&null_result);
  return code;
}

static long read_with(tolvane_package* package, const char* member,
                      size_t length, int with_bytes) {
  tolvane_buffer* bytes = (tolvane_buffer*)&bytes; /* must be overwritten */
  /* `null_result` is always passed, so it is filled in on either outcome and kept() can read it. */
  const int32_t code = tolvane_package_read(
      package, member, length, with_bytes ? &bytes : NULL, &null_result);
  if (with_bytes) {
    /* -100 is a value that no case expects. It reports a wrong buffer through the same number that
       otherwise carries the code. */
    if (code == 0 && !text_equal(bytes, FIXTURE_HELLO_TEXT)) return -100;
    if (code != 0 && bytes != NULL) return -100;
    if (code == 0) tolvane_buffer_free(bytes);
  }
  return kept(code);
}

/* The code the callback got; -100 unless it ran once, before the fetch
 * returned, without bytes, and destroy ran once. */
static long fetch_with(tolvane_package* package, const char* member,
                       size_t length) {
  struct fetch_log log;
  memset(&log, 0, sizeof log);
  /* Done here rather than through fetch(), because the cases need a length of their own. */
  atomic_add(&fetching, 1);
  tolvane_package_fetch(package, member, length, log_fetch, &log,
                        count_destroy);
  atomic_add(&fetching, -1);
  /* In every case that uses this helper the fetch is refused or finds no member, so the reply must
     have come already and no loop is run. */
  if (log.calls != 1 || log.during_fetch != 1 || log.destroys != 1 ||
      log.bytes != NULL)
    return -100;
  keep_message(log.message, log.message_length);
  return log.code;
}

/* With no callback: the number of times destroy ran before the return. */
static long fetch_destroys_without_callback(tolvane_package* package) {
  struct fetch_log log;
  memset(&log, 0, sizeof log);
  /* The package may be NULL. The context still has to be given back, or a host would leak it. */
  tolvane_package_fetch(package, FIXTURE_HELLO, TOLVANE_NTS, NULL, &log,
                        count_destroy);
  return log.destroys;
}

static long set_root_utf16(tolvane_package* package, const uint16_t* path,
                           size_t length) {
  /* Returns the code as a long, the type in which the table holds its values. */
  return tolvane_package_set_root_path_utf16(package, path, length);
}

/* Spelled out as 16-bit units, since a wide literal has 32-bit characters on many platforms. The 0
   ends it for TOLVANE_NTS. */
static const uint16_t kWideX[] = {'x', 0};

/* label; expression; its value; the message of the result or callback. */
#define NULL_CASES(X)                                                        \
  X("result_free(NULL)", (tolvane_result_free(NULL), 0), 0, "")              \
  X("buffer_data(NULL)", tolvane_buffer_data(NULL) == NULL, 1, "")           \
  X("buffer_size(NULL)", (long)tolvane_buffer_size(NULL), 0, "")             \
  X("buffer_free(NULL)", (tolvane_buffer_free(NULL), 0), 0, "")              \
  X("get_package(NULL, NTS)",                                                \
    tolvane_get_package(NULL, TOLVANE_NTS) == NULL, 1, "")                   \
  X("get_package(NULL, 3)", tolvane_get_package(NULL, 3) == NULL, 1, "")     \
  X("get_package(NULL, 0)",                                                  \
    tolvane_get_package(NULL, 0) == tolvane_get_package("", 0), 1, "")       \
  X("release_package(NULL, NTS)",                                            \
    tolvane_release_package(NULL, TOLVANE_NTS), -1, "")                      \
  X("release_package(NULL, 0)", tolvane_release_package(NULL, 0), 0, "")     \
  X("set_root_path_utf8(NULL, path)",                                        \
    tolvane_package_set_root_path_utf8(NULL, "x", TOLVANE_NTS), -1, "")      \
  X("set_root_path_utf8(package, NULL, NTS)",                                \
    tolvane_package_set_root_path_utf8(null_package, NULL, TOLVANE_NTS), -1, \
    "")                                                                      \
  X("set_root_path_utf8(package, NULL, 4)",                                  \
    tolvane_package_set_root_path_utf8(null_package, NULL, 4), -1, "")       \
  X("set_root_path_utf16(NULL, path)",                                       \
    set_root_utf16(NULL, kWideX, TOLVANE_NTS), -1, "")                       \
  X("set_root_path_utf16(package, NULL, NTS)",                               \
    set_root_utf16(null_package, NULL, TOLVANE_NTS), -1, "")                 \
  X("set_verify_sign(NULL)", (tolvane_package_set_verify_sign(NULL, 0), 0),  \
    0, "")                                                                   \
  X("is_verify_sign(NULL)", tolvane_package_is_verify_sign(NULL), 0, "")     \
  X("set_option(NULL)",                                                      \
    tolvane_package_set_option(NULL, TOLVANE_OPTION_MAX_ARCHIVES, 3), 0, "") \
  X("get_option(NULL)",                                                      \
    (long)tolvane_package_get_option(NULL, TOLVANE_OPTION_MAX_ARCHIVES), -1, \
    "")                                                                      \
  X("load(NULL, result)", kept(tolvane_package_load(NULL, &null_result)),    \
    -1, "package is NULL")                                                   \
  X("load(NULL, NULL)", tolvane_package_load(NULL, NULL), -1, "")            \
  X("unload(NULL, result)",                                                  \
    kept(tolvane_package_unload(NULL, &null_result)), -1, "package is NULL") \
  X("unload(NULL, NULL)", tolvane_package_unload(NULL, NULL), -1, "")        \
  X("has_file(NULL, member)",                                                \
    tolvane_package_has_file(NULL, FIXTURE_HELLO, TOLVANE_NTS), 0, "")       \
  X("has_file(package, NULL, NTS)",                                          \
    tolvane_package_has_file(null_package, NULL, TOLVANE_NTS), 0, "")        \
  X("has_file(package, NULL, 0)",                                            \
    tolvane_package_has_file(null_package, NULL, 0), 0, "")                  \
  X("read(NULL, member)", read_with(NULL, FIXTURE_HELLO, TOLVANE_NTS, 1),    \
    -1, "package is NULL")                                                   \
  X("read(package, NULL, NTS)",                                              \
    read_with(null_package, NULL, TOLVANE_NTS, 1), -1, "member is NULL")     \
  X("read(package, NULL, 0)", read_with(null_package, NULL, 0, 1), 5,        \
    "tarpackage not find")                                                   \
  X("read(package, member, bytes NULL)",                                     \
    read_with(null_package, FIXTURE_HELLO, TOLVANE_NTS, 0), 0, "")           \
  X("read(NULL, member, bytes NULL)",                                        \
    read_with(NULL, FIXTURE_HELLO, TOLVANE_NTS, 0), -1, "package is NULL")   \
  X("fetch(NULL, member)", fetch_with(NULL, FIXTURE_HELLO, TOLVANE_NTS), -1, \
    "package is NULL")                                                       \
  X("fetch(package, NULL, NTS)",                                             \
    fetch_with(null_package, NULL, TOLVANE_NTS), -1, "member is NULL")       \
  X("fetch(package, NULL, 0)", fetch_with(null_package, NULL, 0), 5,         \
    "package file not find")                                                 \
  X("fetch(NULL, callback NULL)", fetch_destroys_without_callback(NULL), 1,  \
    "")                                                                      \
  X("fetch(NULL, all NULL)",                                                 \
    (tolvane_package_fetch(NULL, NULL, 5, NULL, NULL, NULL), 0), 0, "")      \
  X("uid(NULL)", tolvane_package_uid(NULL) == NULL, 1, "")                   \
  X("name(NULL)", tolvane_package_name(NULL) == NULL, 1, "")                 \
  X("version(NULL)", tolvane_package_version(NULL) == NULL, 1, "")           \
  X("manifest_value(NULL, name)",                                            \
    tolvane_package_manifest_value(NULL, "channel", TOLVANE_NTS) == NULL, 1, \
    "")                                                                      \
  X("manifest_value(package, NULL, NTS)",                                    \
    tolvane_package_manifest_value(null_package, NULL, TOLVANE_NTS) == NULL, \
    1, "")                                                                   \
  X("manifest_value(package, NULL, 0)",                                      \
    tolvane_package_manifest_value(null_package, NULL, 0) == NULL, 1, "")    \
  X("loop_set_wake_up(NULL, NULL)", tolvane_loop_set_wake_up(NULL, NULL), 0, \
    "")

/* A row gets its label and expectations when the array is built, and `value` and `seen` when its
   expression runs. `seen` has the size of `null_message`, so the copy always fits. */
struct null_case {
  const char* label;
  long expected;
  const char* message;
  long value;
  char seen[sizeof null_message];
};

/* The table is expanded twice: once into the rows of an array, once into statements that run the
   expressions. Both expansions follow the same order, so one index ties a row to its outcome. */
static void test_null_arguments(void) {
#define NULL_CASE_ENTRY(label, expression, wanted, message) \
  {label, wanted, message, 0, ""},
  /* This expansion leaves the expression out, so nothing is called yet. That matters because
     `null_package` is not loaded until a few lines further on. */
  struct null_case cases[] = {NULL_CASES(NULL_CASE_ENTRY)};
#undef NULL_CASE_ENTRY
  size_t i = 0;
  tolvane_buffer* text;
  /* Must come before the second expansion, whose cases read from this package. */
  null_package = load_good("capi-null");
  /* Each expression runs in turn, in the table's order. */
#define NULL_CASE_RUN(label, expression, wanted, message) \
  null_message[0] = '\0';                                \
  cases[i].value = (long)(expression);                   \
  strcpy(cases[i].seen, null_message);                   \
  ++i;
  /* Each case clears the message, stores the value, copies the message and moves `i` on. The order
     of the table counts: the case that releases (NULL, 0) comes after the one that makes that
     package. */
  NULL_CASES(NULL_CASE_RUN)
#undef NULL_CASE_RUN
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct null_case* c = &cases[i];
    /* Reported by label, because a failure inside the expanded table has no useful line of its
       own. */
    if (c->value != c->expected || strcmp(c->seen, c->message) != 0) {
      fprintf(stderr, "NULL case %s: got %ld \"%s\", want %ld \"%s\"\n",
              c->label, c->value, c->seen, c->expected, c->message);
      ++failures;
    }
  }
  /* The refused root paths left the package's own: it loads again. */
  CHECK(tolvane_package_load(null_package, NULL) == 0);
  text = tolvane_package_uid(null_package);
  CHECK(text_equal(text, FIXTURE_UID));
  tolvane_buffer_free(text);
  /* (NULL, 0) is the empty path: stored, and no folder. */
  CHECK(tolvane_package_set_root_path_utf8(null_package, NULL, 0) == 0);
  /* With an empty path nothing follows the fixed text, so the message is exactly "rootPath is
     not". */
  CHECK(tolvane_package_load(null_package, &null_result) == 5);
  CHECK(result_is(&null_result, 5, "rootPath is not"));
  tolvane_result_free(&null_result);
  tolvane_release_package("capi-null", TOLVANE_NTS);
  /* The table made a package with the empty name. It may be gone already, and a second release is
     harmless. */
  tolvane_release_package("", 0);
}

/* ---- The UI loop ---- */

static void test_run_and_quit(void) {
  tolvane_package* package = load_good("capi-loop");
  struct fetch_log log;
  memset(&log, 0, sizeof log);
  /* Without this tolvane_loop_run would not return, as it has no time limit. */
  log.quit_loop = 1;

  /* Nothing queued: run-for times out. */
  CHECK(tolvane_loop_run_until_idle() == 0);
  /* 0 means that the time ran out; a quit gives 1. */
  CHECK(tolvane_loop_run_for(1) == 0);

  /* run returns once a reply quits it. */
  fetch(package, FIXTURE_HELLO, &log);
  tolvane_loop_run();
  /* The loop came back because of log_fetch, which quits only after storing the bytes. */
  CHECK(log.calls == 1 && text_equal(log.bytes, FIXTURE_HELLO_TEXT));

  /* run-for returns 1 for a quit. */
  fetch(package, FIXTURE_ONLY_B, &log);
  /* The 30 s are just an upper limit; the quit in the reply ends the run much earlier. */
  CHECK(tolvane_loop_run_for(30000) == 1);
  CHECK(log.calls == 2 && text_equal(log.bytes, FIXTURE_ONLY_B_TEXT));

  /* Quit is sticky: a quit before run makes the next run return. */
  tolvane_loop_quit();
  /* Nothing is queued, so only the remembered quit can end this run. */
  tolvane_loop_run();
  tolvane_buffer_free(log.bytes);
  tolvane_release_package("capi-loop", TOLVANE_NTS);
}

/* A host's own loop: the wake-up callback signals an event of the
 * platform's, the host waits on it and then runs the waiting replies. */
struct wake_up {
  /* Raised on whichever thread posts a reply, so read it with atomic_get. */
  volatile long calls;
#if defined(_WIN32)
  HANDLE event;
#else
  /* Element 0 is the end the host waits on, element 1 the end the callback writes to. */
  int pipe_fds[2];
#endif
};

static void TOLVANE_C_CALL signal_wake_up(void* context) {
  struct wake_up* wake = (struct wake_up*)context;
  /* The callback may run on a worker, so it only counts and signals. The replies are run by the
     thread that waits. */
  atomic_add(&wake->calls, 1);
#if defined(_WIN32)
  SetEvent(wake->event);
#else
  {
    const char byte = 1;
    /* A byte that is not written would leave the host waiting for a reply that has already come,
       so the process stops here. */
    if (write(wake->pipe_fds[1], &byte, 1) != 1) abort();
  }
#endif
}

/* Waits up to 30 s for the wake-up; 1 if it came. */
static int wait_for_wake_up(struct wake_up* wake) {
#if defined(_WIN32)
  /* The event resets itself when a wait succeeds, and several signals before a wait count as one.
     The pipe instead keeps a byte for each call. Callers must therefore accept a wake-up that
     finds nothing queued. */
  return WaitForSingleObject(wake->event, 30000) == WAIT_OBJECT_0;
#else
  struct pollfd entry;
  char byte;
  entry.fd = wake->pipe_fds[0];
  entry.events = POLLIN;
  entry.revents = 0;
  /* 0 is a timeout and -1 an error; both count as no wake-up. */
  if (poll(&entry, 1, 30000) != 1) return 0;
  /* Takes a single byte, so that a later wait does not succeed on the same signal. */
  return read(wake->pipe_fds[0], &byte, 1) == 1;
#endif
}

/* Makes the platform's event and sets the callback that signals it. */
static void open_wake_up(struct wake_up* wake) {
  memset(wake, 0, sizeof *wake);
#if defined(_WIN32)
  /* The first FALSE makes the event reset itself after a wait, the second starts it unsignalled. */
  wake->event = CreateEventW(NULL, FALSE, FALSE, NULL);
  CHECK(wake->event != NULL);
#else
  CHECK(pipe(wake->pipe_fds) == 0);
#endif
  /* Comes last, because the callback may be called from this moment on and needs the event or pipe
     in place. */
  CHECK(tolvane_loop_set_wake_up(signal_wake_up, wake) == TOLVANE_RESULT_OK);
}

/* After the callback was cleared. */
static void close_wake_up(struct wake_up* wake) {
#if defined(_WIN32)
  /* Closing any earlier would let a late callback signal a handle that no longer exists. */
  CloseHandle(wake->event);
#else
  close(wake->pipe_fds[0]);
  close(wake->pipe_fds[1]);
#endif
}

static void test_wake_up_callback(void) {
  tolvane_package* package = load_good("capi-wake");
  struct wake_up wake;
  struct fetch_log log;
  long calls_before;
  memset(&log, 0, sizeof log);
  /* Opened before the first fetch, so the wake-up for its reply cannot be missed. */
  open_wake_up(&wake);

  /* As a host's own loop does: wait for the wake-up, run what waits. */
  fetch(package, FIXTURE_HELLO, &log);
  while (log.calls == 0 && wait_for_wake_up(&wake)) tolvane_loop_run_queued();
  CHECK(log.calls == 1 && text_equal(log.bytes, FIXTURE_HELLO_TEXT));
  /* A lower bound only: the test does not rely on one call for each reply. */
  CHECK(atomic_get(&wake.calls) >= 1);

  /* Cleared: the next replies come, the callback is not called. Unload
   * joins the workers, which are what would call it. */
  CHECK(tolvane_loop_set_wake_up(NULL, NULL) == TOLVANE_RESULT_OK);
  /* Read after the callback was cleared, so a call made earlier is not held against the later
     check. */
  calls_before = atomic_get(&wake.calls);
  fetch(package, FIXTURE_ONLY_B, &log);
  /* 2 is the total in the log, the first reply included. */
  run_until_replies(&log, 2);
  tolvane_package_unload(package, NULL);
  CHECK(log.calls == 2 && text_equal(log.bytes, FIXTURE_ONLY_B_TEXT));
  /* Compared after the unload, when no worker is left that could still add a call. */
  CHECK(atomic_get(&wake.calls) == calls_before);

  tolvane_buffer_free(log.bytes);
  tolvane_release_package("capi-wake", TOLVANE_NTS);
  close_wake_up(&wake);
}

/* Replies that arrive together are still run, counted and quit one by
 * one: hosts count what run-queued returns, and quit between two. */
static void test_replies_count_and_quit_one_by_one(void) {
  enum { kFetches = 100, kQuitAt = 3 };
  tolvane_package* package = load_good("capi-count");
  struct wake_up wake;
  struct fetch_log log;
  int i;
  memset(&log, 0, sizeof log);
  open_wake_up(&wake);
  /* The third reply quits the loop, although more may be waiting behind it. */
  log.quit_at = kQuitAt;
  for (i = 0; i < kFetches; ++i) fetch(package, FIXTURE_HELLO, &log);
  /* The blob's read gives the worker time to queue many replies. */
  {
    tolvane_buffer* bytes = NULL;
    /* This read is synchronous and runs no replies, so those of the fetches pile up meanwhile. */
    CHECK(tolvane_package_read(package, FIXTURE_BLOB, TOLVANE_NTS, &bytes,
                               NULL) == 0);
    tolvane_buffer_free(bytes);
  }
  CHECK(wait_for_wake_up(&wake));
  tolvane_loop_run();
  /* Exactly three: the loop must not go on with replies that it had already picked up together
     with the third. */
  CHECK(atomic_get(&log.calls) == kQuitAt);
  /* The rest: each run-queued says how many replies it ran. */
  while (atomic_get(&log.calls) < kFetches) {
    /* The callback's own count is the independent measure. If it goes from 3 to 100 in one call,
       run-queued must return 97. */
    const long before = atomic_get(&log.calls);
    const size_t ran = tolvane_loop_run_queued();
    if ((long)ran != atomic_get(&log.calls) - before) {
      fprintf(stderr, "run-queued ran %ld replies, said %u\n",
              atomic_get(&log.calls) - before, (unsigned)ran);
      ++failures;
      break;
    }
    /* Nothing ran, so wait for the next signal. A signal left over from replies that already ran
       costs one more empty round, and 30 s without any end the loop with the count check below
       still to fail. */
    if (ran == 0 && !wait_for_wake_up(&wake)) break;
  }
  CHECK(atomic_get(&log.calls) == kFetches);
  CHECK(text_equal(log.bytes, FIXTURE_HELLO_TEXT));
  /* Cleared before the release and well before the event is closed, so nothing can signal it
     afterwards. */
  CHECK(tolvane_loop_set_wake_up(NULL, NULL) == TOLVANE_RESULT_OK);
  tolvane_buffer_free(log.bytes);
  tolvane_release_package("capi-count", TOLVANE_NTS);
  /* Replies that ran and replies from before the quit are treated alike: every fetch ends in one
     destroy. */
  CHECK(atomic_get(&log.destroys) == kFetches);
  close_wake_up(&wake);
}

/* The library's descriptor: readable while replies wait (Linux). */
static void test_wake_up_fd(void) {
  const int fd = tolvane_loop_wake_up_fd();
#if defined(_WIN32)
  CHECK(fd == -1);
#else
  tolvane_package* package = load_good("capi-fd");
  struct fetch_log log;
  struct pollfd entry;
  memset(&log, 0, sizeof log);
  CHECK(fd >= 0);
  /* poll ignores a negative descriptor, so the waits below could only time out; the package is
     released before leaving. */
  if (fd < 0) {
    tolvane_release_package("capi-fd", TOLVANE_NTS);
    return;
  }
  entry.fd = fd;
  entry.events = POLLIN;
  tolvane_loop_run_until_idle();
  entry.revents = 0;
  /* A timeout of 0 only looks. The loop was emptied just before, so earlier tests cannot have left
     the descriptor readable. */
  CHECK(poll(&entry, 1, 0) == 0);

  fetch(package, FIXTURE_HELLO, &log);
  entry.revents = 0;
  /* poll does not consume anything: the descriptor stays readable until the loop has run the
     reply. */
  CHECK(poll(&entry, 1, 30000) == 1 && (entry.revents & POLLIN));
  while (log.calls == 0 && poll(&entry, 1, 30000) == 1)
    tolvane_loop_run_queued();
  /* The loop above stops after a timeout too, and the comparison then fails because no bytes were
     stored. */
  CHECK(text_equal(log.bytes, FIXTURE_HELLO_TEXT));
  /* Unload joins the worker: nothing more can be posted. */
  tolvane_package_unload(package, NULL);
  tolvane_loop_run_until_idle();
  entry.revents = 0;
  /* Running the loop has to take the signal away again, or a host that polls would spin. */
  CHECK(poll(&entry, 1, 0) == 0);
  /* The descriptor stays the same across calls and belongs to the library, so the test does not
     close it. */
  CHECK(tolvane_loop_wake_up_fd() == fd);
  tolvane_buffer_free(log.bytes);
  tolvane_release_package("capi-fd", TOLVANE_NTS);
#endif
}

int main(int argc, char** argv) {
  /* The comparison is >= because the ending NUL needs a place as well; this is what makes the
     strcpy below fit. Exit status 2 keeps wrong usage apart from failed checks. */
  if (argc != 2 || strlen(argv[1]) >= sizeof fixture_root) {
    fprintf(stderr, "usage: %s FIXTURE_ROOT\n", argv[0]);
    return 2;
  }
  strcpy(fixture_root, argv[1]);

  /* The tests share one process, one manager and one loop. Each must release its packages and
     leave no reply queued, since test_run_and_quit starts by expecting an idle loop. test_manager
     needs host data that nobody has set. */
  test_manager();
  test_result_free();
  test_unloaded_package();
  test_load_failures();
  test_signed_as_a_whole();
  test_identity();
  test_sync_reads();
  test_async_fetches();
  test_dropped_fetches();
  test_release_in_callback();
  test_destroy_notices_call_in();
  test_null_arguments();
  test_run_and_quit();
  test_wake_up_callback();
  test_replies_count_and_quit_one_by_one();
  test_wake_up_fd();

  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("OK\n");
  return 0;
}
