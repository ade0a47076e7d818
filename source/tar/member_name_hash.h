// The hash of a member name used by every member look-up table.
//
// Seeded once per process from the system's random source, so that a package
// author cannot pick names that collide without knowing the seed. The tables
// do not rely on that alone: a table whose chains grow long anyway switches to
// an ordered structure (see MemberNameTable).
#ifndef TOLVANE_SOURCE_TAR_MEMBER_NAME_HASH_H_
#define TOLVANE_SOURCE_TAR_MEMBER_NAME_HASH_H_

#include <cstdint>
#include <string_view>

namespace tolvane {

// A function that hashes a member name; tables take one so that tests can
// give them a hash of known collisions.
using MemberNameHash = uint64_t (*)(std::string_view name);

// The process's seeded hash of `name`.
uint64_t HashMemberName(std::string_view name);

// A name with its process hash, computed once for the look-ups of one name
// in several tables. The name's bytes must outlive it.
struct HashedName {
  explicit HashedName(std::string_view name_bytes)
      : name(name_bytes), hash(HashMemberName(name_bytes)) {}
  // For a hash computed before: `known_hash` must be
  // HashMemberName(name_bytes).
  HashedName(std::string_view name_bytes, uint64_t known_hash)
      : name(name_bytes), hash(known_hash) {}

  std::string_view name;
  uint64_t hash;  // HashMemberName(name).
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_MEMBER_NAME_HASH_H_
