// Unloading the library while packages are loaded, and process exit with
// packages loaded: neither may hang, and no code of the library may run
// after it has been unmapped. The library is loaded at run time, as a host
// loads it (LoadLibraryW from this program's folder on Windows, dlopen on
// Linux).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "tolvane/get_tolvane_mgr.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tolvane {
namespace {

// Only guards against a hang.
constexpr auto kLongWait = std::chrono::seconds(30);
constexpr int kUnloaded = 0;
constexpr int kStillLoaded = 1;

#if defined(_WIN32)

std::wstring LibraryPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"tolvane.dll";
}

void* OpenLibrary() { return ::LoadLibraryW(LibraryPath().c_str()); }
void CloseLibrary(void* library) {
  ::FreeLibrary(static_cast<HMODULE>(library));
}
bool IsLoaded() { return ::GetModuleHandleW(LibraryPath().c_str()) != nullptr; }
GetTolvaneMgrFunction FindEntry(void* library) {
  return reinterpret_cast<GetTolvaneMgrFunction>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(static_cast<HMODULE>(library), "GetTolvaneMgr")));
}

#else

void* OpenLibrary() { return ::dlopen(TOLVANE_LIBRARY_PATH, RTLD_NOW); }
void CloseLibrary(void* library) { ::dlclose(library); }
bool IsLoaded() {
  void* handle = ::dlopen(TOLVANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}
GetTolvaneMgrFunction FindEntry(void* library) {
  return reinterpret_cast<GetTolvaneMgrFunction>(
      ::dlsym(library, "GetTolvaneMgr"));
}

#endif

// A package of one archive, loaded through the library: its loader's
// worker thread runs from here on. Null if it did not load.
ITolvane* LoadPackage(ITolvaneMgr* manager, const std::string& name,
                      const std::filesystem::path& directory) {
  test::TestPackage(directory)
      .Add("Manifest.xml", test::MakeManifest("uid-" + name, name, "1.0"))
      .Add("data.tar", test::MakeTar({{"hello.txt", "hello from " + name}}))
      .WriteSignList();
  ITolvane* package = manager->GetPackage(name);
  package->SetRootPath(test::ToWide(directory));
  OpResult loaded;
  loaded.code = -1;
  package->Load(base::BindRepeating(
      [](OpResult* out, OpResult result) { *out = std::move(result); },
      &loaded));
  EXPECT_EQ(loaded.code, kResultOk) << loaded.message;
  return loaded.code == kResultOk ? package : nullptr;
}

// Opens the library, loads two packages and starts a fetch whose reply is
// still on its way (unloading the library first if `close_first`); then
// exits the process. Exit code 0 unless setting up failed.
[[noreturn]] void ExitWithPackagesLoaded(const std::filesystem::path& folder,
                                         bool close_first) {
  constexpr int kSetUpFailed = 2;
  void* library = OpenLibrary();
  if (library == nullptr) std::_Exit(kSetUpFailed);
  ITolvaneMgr* manager = FindEntry(library)();
  ITolvane* first = LoadPackage(manager, "first", folder / "first");
  ITolvane* second = LoadPackage(manager, "second", folder / "second");
  if (first == nullptr || second == nullptr) std::_Exit(kSetUpFailed);
  second->AsyncGetContext(test::Wide("hello.txt"), ContextCallback());
  if (close_first) CloseLibrary(library);
#if !defined(_WIN32)
  // This process's own temporary folder; the exit skips its destructor.
  // (Windows keeps files that are still open, and so their folder, until
  // the exit; the folder then stays in %TEMP%.)
  std::error_code error;
  std::filesystem::remove_all(folder, error);
#endif
  std::exit(0);
}

class DllUnloadTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  test::ScopedTempDir temp_;
};

TEST_F(DllUnloadTest, ALibraryNeverAskedForItsManagerUnloads) {
  EXPECT_EXIT(
      {
        void* library = OpenLibrary();
        if (library == nullptr) std::_Exit(2);
        CloseLibrary(library);
        const int status = IsLoaded() ? kStillLoaded : kUnloaded;
        // The exit skips the fixture's destructor: its folder goes here.
        std::error_code error;
        std::filesystem::remove_all(temp_.path(), error);
        std::exit(status);
      },
      ::testing::ExitedWithCode(kUnloaded), "");
}

TEST_F(DllUnloadTest, ProcessExitWithPackagesLoadedEndsCleanly) {
  EXPECT_EXIT(ExitWithPackagesLoaded(temp_.path(), /*close_first=*/false),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(DllUnloadTest, ProcessExitAfterUnloadingWithPackagesLoadedEndsCleanly) {
  EXPECT_EXIT(ExitWithPackagesLoaded(temp_.path(), /*close_first=*/true),
              ::testing::ExitedWithCode(0), "");
}

// The library stays mapped after the host's last unload: the worker threads
// keep running, and a reply queued on the UI loop (in the host layer) still
// runs the library's code when the host's loop gets to it.
TEST_F(DllUnloadTest, UnloadingWithPackagesLoadedKeepsTheirCodeMapped) {
  void* library = OpenLibrary();
  ASSERT_NE(library, nullptr);
  ITolvaneMgr* manager = FindEntry(library)();
  ITolvane* package = LoadPackage(manager, "kept", temp_.Child("kept"));
  ASSERT_NE(package, nullptr);

  std::string reply;
  package->AsyncGetContext(
      test::Wide("hello.txt"),
      base::BindRepeating(
          [](std::string* out, OpResult result, const std::string& bytes) {
            *out = result.code == kResultOk ? bytes : result.message;
            base::GetUIMessageLoop()->Quit();
          },
          &reply));
  CloseLibrary(library);
  ASSERT_TRUE(IsLoaded());
  EXPECT_TRUE(base::GetUIMessageLoop()->RunFor(kLongWait)) << "no reply";
  EXPECT_EQ(reply, "hello from kept");

  // Loading it again finds the same manager, package and all.
  void* again = OpenLibrary();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(FindEntry(again)(), manager);
  EXPECT_TRUE(manager->GetPackage("kept")->HasFile(test::Wide("hello.txt")));
  manager->ReleasePackage("kept");
  CloseLibrary(again);
}

}  // namespace
}  // namespace tolvane
