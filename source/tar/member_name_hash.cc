#include "tar/member_name_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace tolvane {
namespace {

constexpr uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMultiplier2 = 0xD6E8FEB86659FD93ull;

uint64_t Mix(uint64_t x) {
  x ^= x >> 32;
  x *= kMultiplier2;
  x ^= x >> 29;
  x *= kMultiplier1;
  x ^= x >> 32;
  return x;
}

uint64_t MakeSeed() {
  std::random_device device;
  uint64_t seed = (uint64_t{device()} << 32) ^ device();
  // Some platforms' random_device is deterministic; the clock at start-up at
  // least differs between runs there.
  seed ^= static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  return Mix(seed);
}

uint64_t ProcessSeed() {
  static const uint64_t seed = MakeSeed();
  return seed;
}

}  // namespace

uint64_t HashMemberName(std::string_view name) {
  static const uint64_t seed = ProcessSeed();
  uint64_t h = seed ^ (name.size() * kMultiplier1);
  const char* p = name.data();
  std::size_t left = name.size();
  while (left >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) + kMultiplier1;
    p += 8;
    left -= 8;
  }
  uint64_t tail = 0;
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (left > 0) std::memcpy(&tail, p, left);
  return Mix(h ^ tail ^ (uint64_t{left} << 56));
}

}  // namespace tolvane
