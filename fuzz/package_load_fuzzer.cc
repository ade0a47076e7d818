// A whole package made from the input: "SIGN.json", "Manifest.xml" and one
// archive "a.tar", in that order, split at kSeparator (missing parts are
// empty files). The package loads with its signature check off; then every
// regular member of the archive is read synchronously and asynchronously,
// the UI loop is run until every reply has come, and the package unloads.
//
// What it checks besides crashes: Load and Unload report exactly once; each
// asynchronous request is answered exactly once, on the UI thread; bytes
// served by the package are exactly the archive's own bytes of that member;
// nothing stays queued on the UI loop afterwards.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "biz/tolvane.h"
#include "fuzz_support.h"
#include "tar/tar_archive.h"

namespace {

using tolvane::fuzz::Check;

constexpr char kSeparator[] = "\n--tolvane-part--\n";
constexpr int kPartCount = 3;
// A reply that has not come by then never will: the run is a hang.
constexpr auto kReplyDeadline = std::chrono::seconds(20);

std::vector<std::string> SplitParts(const std::string& input) {
  const std::string separator(kSeparator);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (static_cast<int>(parts.size()) < kPartCount - 1) {
    const std::size_t end = input.find(separator, start);
    if (end == std::string::npos) break;
    parts.push_back(input.substr(start, end - start));
    start = end + separator.size();
  }
  parts.push_back(input.substr(start));
  parts.resize(kPartCount);
  return parts;
}

struct Member {
  std::string name;
  bool readable = false;  // The archive itself reads it.
  std::string bytes;
};

// The regular members as the archive itself indexes and reads them.
std::vector<Member> ArchiveMembers(const std::string& path) {
  tolvane::TarArchive archive;
  archive.Open(path, tolvane::TarArchive::kRegularFileMask);
  std::vector<Member> members;
  archive.ForEachMember([&](std::string_view name, const tolvane::TarEntry& entry) {
    Member member;
    member.name = std::string(name);
    member.readable = archive.ReadMember(entry, &member.bytes);
    members.push_back(std::move(member));
  });
  return members;
}

// Bytes served under `name` must be the member's own. A name that does not
// survive the UTF-16 round trip may reach another member: not checked.
void CheckServed(const Member& member, bool round_trips, tolvane::OpResult result,
                 const std::string& bytes) {
  if (!round_trips) return;
  if (result.code == 0) {
    Check(member.readable, "served a member that the archive cannot read");
    Check(bytes == member.bytes, "served other bytes than the member's");
  } else {
    Check(bytes.empty(), "a failed read came with bytes");
  }
}

struct Replies {
  std::vector<int> count;  // Per request.
  std::size_t total = 0;
  std::thread::id ui_thread;
};

// Counts one reply; the last one ends the loop's run.
void CountReply(Replies& replies, std::size_t request) {
  Check(std::this_thread::get_id() == replies.ui_thread,
        "a reply ran off the UI thread");
  Check(++replies.count[request] == 1, "a request answered twice");
  if (++replies.total == replies.count.size()) base::GetUIMessageLoop()->Quit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts =
      SplitParts(std::string(reinterpret_cast<const char*>(data), size));
  const auto directory = tolvane::fuzz::ScratchDir() / "package";
  std::filesystem::create_directories(directory);
  tolvane::fuzz::WriteBytes(directory / "SIGN.json", parts[0]);
  tolvane::fuzz::WriteBytes(directory / "Manifest.xml", parts[1]);
  tolvane::fuzz::WriteBytes(directory / "a.tar", parts[2]);
  const std::vector<Member> members = ArchiveMembers((directory / "a.tar").string());

  base::MessageLoop* ui = base::GetUIMessageLoop();
  {
    tolvane::Tolvane package;
    package.SetVerifySign(false);
    package.SetRootPath(base::SysUTF8ToWide(directory.string()));
    int load_reports = 0;
    package.Load(base::BindRepeating([&load_reports](tolvane::OpResult result) {
      ++load_reports;
      Check(result.code == tolvane::kResultOk ||
                result.code == tolvane::kResultPackageFailure,
            "Load reported a code other than 0 and 5");
    }));
    Check(load_reports == 1, "Load did not report exactly once");
    std::string text;
    package.GetManifestValue(package.GetUid() + package.GetName() +
                                 package.GetVersion(),
                             text);

    Replies replies;
    replies.ui_thread = std::this_thread::get_id();
    std::vector<Member> requested = members;
    Member absent;
    absent.name = "no such member";
    requested.push_back(absent);
    replies.count.assign(requested.size(), 0);
    for (std::size_t i = 0; i < requested.size(); ++i) {
      const Member& member = requested[i];
      const base::WideString wide = base::SysUTF8ToWide(member.name);
      const bool round_trips = base::SysWideToUTF8(wide) == member.name;
      const bool has = package.HasFile(wide);
      std::string bytes = "untouched";
      const tolvane::OpResult result = package.SyncGetContext(wide, bytes);
      if (result.code != 0) Check(bytes == "untouched", "failed read wrote output");
      else Check(has, "read a member that HasFile denies");
      CheckServed(member, round_trips, result, result.code == 0 ? bytes : "");
      package.AsyncGetContext(
          wide, base::BindRepeating(
                    [&replies, &member, i, round_trips](
                        tolvane::OpResult reply, const std::string& reply_bytes) {
                      CountReply(replies, i);
                      CheckServed(member, round_trips, reply, reply_bytes);
                    }));
    }
    const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
    // Quit is sticky, so a run may end early on a Quit left from an input
    // whose replies all came at once: run again until the deadline.
    while (replies.total < requested.size() &&
           std::chrono::steady_clock::now() < deadline) {
      ui->RunFor(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
    }
    Check(replies.total == requested.size(), "a reply never came");

    int unload_reports = 0;
    package.Unload(base::BindRepeating([&unload_reports](tolvane::OpResult result) {
      ++unload_reports;
      Check(result.code == 0, "Unload failed");
    }));
    Check(unload_reports == 1, "Unload did not report exactly once");
    for (const Member& member : requested)
      Check(!package.HasFile(base::SysUTF8ToWide(member.name)),
            "a member is still there after Unload");
  }
  Check(ui->PendingTaskCount() == 0, "tasks left on the UI loop");
  return 0;
}
