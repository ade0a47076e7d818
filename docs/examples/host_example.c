/* A complete small C host of Tolvane, on the C interface alone.
 *
 *   host_example_c PACKAGE_DIR MEMBER
 *
 * Loads the package in PACKAGE_DIR, prints its identity, reads MEMBER once
 * synchronously and once asynchronously (running the UI message loop on
 * this thread until the reply arrives), checks that both reads agree, then
 * unloads and releases the package. Exit status 0 on success. */
#include <stdio.h>
#include <string.h>

#include "tolvane/tolvane_c.h"

#define PACKAGE_NAME "example"

/* What the fetch callback leaves for main. It lives on main's stack, which
 * outlives the callback: the reply runs inside tolvane_loop_run below. */
struct reply {
  int32_t code;
  tolvane_buffer* bytes; /* ours to free */
  int arrived;
};

/* Runs on the thread that runs the UI loop: this one. `result` is valid only
 * during the call; `bytes` is ours to keep and free. */
static void TOLVANE_C_CALL on_member(void* context,
                                     const tolvane_result* result,
                                     tolvane_buffer* bytes) {
  struct reply* reply = (struct reply*)context;
  reply->code = result->code;
  reply->bytes = bytes;
  reply->arrived = 1;
  tolvane_loop_quit();
}

/* Prints an identity text and frees it. */
static void print_text(const char* label, tolvane_buffer* text) {
  printf("%s \"%s\"", label, text != NULL ? tolvane_buffer_data(text) : "");
  tolvane_buffer_free(text);
}

int main(int argc, char** argv) {
  tolvane_package* package;
  tolvane_result result;
  tolvane_buffer* sync_bytes = NULL;
  struct reply reply = {0, NULL, 0};
  int ok;

  if (argc != 3) {
    fprintf(stderr, "usage: host_example_c PACKAGE_DIR MEMBER\n");
    return 2;
  }
  /* Names are UTF-8. (On Windows, argv is in the ANSI code page: convert
   * GetCommandLineW's text, or pass it to set_root_path_utf16.) */
  package = tolvane_get_package(PACKAGE_NAME, TOLVANE_NTS);
  if (package == NULL) return 1;
  tolvane_package_set_root_path_utf8(package, argv[1], TOLVANE_NTS);
  if (tolvane_package_load(package, &result) != TOLVANE_RESULT_OK) {
    fprintf(stderr, "load failed: code %d, %s\n", (int)result.code,
            result.message);
    tolvane_result_free(&result);
    tolvane_release_package(PACKAGE_NAME, TOLVANE_NTS);
    return 1;
  }
  tolvane_result_free(&result);
  printf("loaded %s: ", argv[1]);
  print_text("uid", tolvane_package_uid(package));
  print_text(", name", tolvane_package_name(package));
  print_text(", version", tolvane_package_version(package));
  printf("\n");

  if (!tolvane_package_has_file(package, argv[2], TOLVANE_NTS)) {
    fprintf(stderr, "no member %s\n", argv[2]);
    tolvane_release_package(PACKAGE_NAME, TOLVANE_NTS);
    return 1;
  }

  tolvane_package_read(package, argv[2], TOLVANE_NTS, &sync_bytes, &result);
  printf("read %s: %lu bytes, code %d\n", argv[2],
         (unsigned long)tolvane_buffer_size(sync_bytes), (int)result.code);
  tolvane_result_free(&result);

  /* No destroy function: `reply` needs no freeing. */
  tolvane_package_fetch(package, argv[2], TOLVANE_NTS, on_member, &reply,
                        NULL);
  tolvane_loop_run(); /* returns once on_member has quit it */
  printf("fetch %s: %lu bytes, code %d\n", argv[2],
         (unsigned long)tolvane_buffer_size(reply.bytes), (int)reply.code);

  /* Unload stops the archives' worker threads; release destroys the
   * package, after which `package` must not be used. The buffers are ours
   * and stay valid. */
  tolvane_package_unload(package, NULL);
  tolvane_release_package(PACKAGE_NAME, TOLVANE_NTS);

  ok = sync_bytes != NULL && reply.arrived && reply.code == TOLVANE_RESULT_OK &&
       tolvane_buffer_size(reply.bytes) == tolvane_buffer_size(sync_bytes) &&
       memcmp(tolvane_buffer_data(reply.bytes), tolvane_buffer_data(sync_bytes),
              tolvane_buffer_size(sync_bytes)) == 0;
  printf("%s\n", ok ? "both reads agree" : "READS DIFFER");
  tolvane_buffer_free(sync_bytes);
  tolvane_buffer_free(reply.bytes);
  return ok ? 0 : 1;
}
