// A C++17 host on clang and libc++ that uses Tolvane through the C header
// alone, as a host on another toolchain does: RAII wrappers over the C
// handles, std::string and std::thread of libc++, several threads reading
// at once while the main thread runs the UI loop for fetches.
//
//   libcxx_host FIXTURE_ROOT      Prints OK, or what failed and exits 1.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/fixture_contents.h"
#include "tolvane/tolvane_c.h"

#if !defined(_LIBCPP_VERSION)
#error "this host must be built with libc++ (-stdlib=libc++)"
#endif

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

struct BufferFree {
  void operator()(tolvane_buffer* buffer) const { tolvane_buffer_free(buffer); }
};
using Buffer = std::unique_ptr<tolvane_buffer, BufferFree>;

std::string ToString(const Buffer& buffer) {
  if (!buffer) return "<null>";
  return std::string(tolvane_buffer_data(buffer.get()),
                     tolvane_buffer_size(buffer.get()));
}

// A result the host owns, freed on scope exit.
struct Result {
  tolvane_result value{};
  ~Result() { tolvane_result_free(&value); }
  std::string message() const {
    return std::string(value.message, value.message_length);
  }
};

std::string Blob() {
  std::string blob(FIXTURE_BLOB_SIZE, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i)
    blob[i] = static_cast<char>(fixture_blob_byte(i));
  return blob;
}

struct Fetch {
  std::atomic<int> calls{0};
  std::atomic<int> destroys{0};
  int code = -2;
  Buffer bytes;
};

extern "C" void OnFetch(void* context, const tolvane_result* result,
                        tolvane_buffer* bytes) {
  auto* fetch = static_cast<Fetch*>(context);
  fetch->code = result->code;
  fetch->bytes.reset(bytes);
  fetch->calls.fetch_add(1);
}

extern "C" void OnDestroy(void* context) {
  static_cast<Fetch*>(context)->destroys.fetch_add(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: libcxx_host FIXTURE_ROOT\n");
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/" FIXTURE_GOOD;
  const std::string blob = Blob();

  tolvane_package* package = tolvane_get_package("libcxx", TOLVANE_NTS);
  Check(package != nullptr, "get package");
  if (package == nullptr) return 1;

  {
    // A path with no package: the message names it, as the C++ interface's.
    Result missing;
    const std::string nowhere = std::string(argv[1]) + "/nowhere";
    tolvane_package_set_root_path_utf8(package, nowhere.data(), nowhere.size());
    Check(tolvane_package_load(package, &missing.value) == 5 &&
              missing.message() == "rootPath is not" + nowhere,
          "load of a missing folder");
  }

  // A libc++ u16string as the UTF-16 root path.
  const std::u16string wide(root.begin(), root.end());  // ASCII
  std::vector<uint16_t> units(wide.begin(), wide.end());
  Check(tolvane_package_set_root_path_utf16(package, units.data(),
                                            units.size()) == 0,
        "set the UTF-16 root path");
  Result loaded;
  Check(tolvane_package_load(package, &loaded.value) == 0 &&
            loaded.message().empty(),
        "load");
  Check(ToString(Buffer(tolvane_package_uid(package))) == FIXTURE_UID, "uid");
  Check(ToString(Buffer(tolvane_package_manifest_value(
            package, "greeting", TOLVANE_NTS))) ==
            "gr\xC3\xBC\xC3\x9F" "e",
        "manifest value");

  // Threads reading at once, each its own bytes.
  std::atomic<int> good_reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        tolvane_buffer* raw = nullptr;
        const int32_t code = tolvane_package_read(
            package, FIXTURE_BLOB, TOLVANE_NTS, &raw, nullptr);
        if (code == 0 && ToString(Buffer(raw)) == blob) good_reads.fetch_add(1);
      }
    });
  }

  // Meanwhile fetches, replied on this thread's loop.
  Fetch fetches[3];
  const char* names[3] = {FIXTURE_BLOB, FIXTURE_UNICODE, "not/there"};
  for (int i = 0; i < 3; ++i)
    tolvane_package_fetch(package, names[i], TOLVANE_NTS, OnFetch, &fetches[i],
                          OnDestroy);
  for (int round = 0; round < 300 && (fetches[0].calls.load() == 0 ||
                                      fetches[1].calls.load() == 0);
       ++round)
    tolvane_loop_run_for(100);
  for (std::thread& reader : readers) reader.join();

  Check(good_reads.load() == 40, "every threaded read exact");
  Check(fetches[0].code == 0 && ToString(fetches[0].bytes) == blob,
        "fetched blob exact");
  Check(fetches[1].code == 0 &&
            ToString(fetches[1].bytes) == FIXTURE_UNICODE_TEXT,
        "fetched unicode member");
  Check(fetches[2].code == 5 && !fetches[2].bytes, "fetch of a missing member");
  for (Fetch& fetch : fetches)
    Check(fetch.calls.load() == 1 && fetch.destroys.load() == 1,
          "each fetch replied once and let go of its context");

  Result unloaded;
  Check(tolvane_package_unload(package, &unloaded.value) == 0, "unload");
  Check(tolvane_release_package("libcxx", TOLVANE_NTS) == 0, "release");

  if (g_failures != 0) return 1;
  std::printf("OK\n");
  return 0;
}
