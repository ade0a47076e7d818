/* What the C interface tests' packages hold, for the C++ program that
 * writes them and the C, C++ and Python programs that read them back.
 * C99 and C++. */
#ifndef TOLVANE_TESTS_CAPI_FIXTURE_CONTENTS_H_
#define TOLVANE_TESTS_CAPI_FIXTURE_CONTENTS_H_

#include <stddef.h>

/* Folders under the fixture root (argv[1] / TOLVANE_CAPI_PACKAGES). */
#define FIXTURE_GOOD "good"         /* signed: Manifest.xml, a.tar, b.tar */
#define FIXTURE_TAMPERED "tampered" /* like good, a.tar changed after signing */
#define FIXTURE_EMPTY "empty"       /* a folder with nothing in it */
#define FIXTURE_WHOLE "whole"       /* like good, signed as a whole too */
#define FIXTURE_MIXED "mixed"       /* like whole, a.tar changed after signing */

#define FIXTURE_UID "com.example.capi"
#define FIXTURE_NAME "C interface fixture"
#define FIXTURE_VERSION "2.5.1"
/* Further manifest entries: "channel" = "stable", "empty" = "" and
 * "greeting" = "gr\xC3\xBC\xC3\x9F" "e". */

/* Members of a.tar. */
#define FIXTURE_HELLO "hello.txt"
#define FIXTURE_HELLO_TEXT "hello from a.tar\n"
#define FIXTURE_UNICODE "gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt"
#define FIXTURE_UNICODE_TEXT "unicode member\n"
#define FIXTURE_EMPTY_MEMBER "empty.txt"
#define FIXTURE_BLOB "blob.bin"
#define FIXTURE_BLOB_SIZE 300007u
/* Members of b.tar: one of its own, and hello.txt again, which a.tar,
 * listed first, serves. */
#define FIXTURE_ONLY_B "b/only.txt"
#define FIXTURE_ONLY_B_TEXT "only in b.tar"
#define FIXTURE_SHADOWED_TEXT "shadowed by a.tar\n"

/* Byte `index` of blob.bin: every value, NULs included, in no short period.
 * In 32-bit arithmetic everywhere (unsigned int), so that every reader
 * agrees; no casts, so that it compiles as C and as warning-clean C++. */
static unsigned char fixture_blob_byte(size_t index) {
  const unsigned int low = index;
  const unsigned int mixed = low * 2654435761u;
  return (mixed >> 13) ^ low;
}

#endif /* TOLVANE_TESTS_CAPI_FIXTURE_CONTENTS_H_ */
