// Prints this process's hash of the name it is given, in hexadecimal, for
// a test that compares the hashes of separate processes.
#include <cinttypes>
#include <cstdio>

#include "tar/member_name_hash.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%016" PRIx64 "\n", tolvane::HashMemberName(argv[1]));
  return 0;
}
