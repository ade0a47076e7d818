#include "biz/tar_loader.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/ui_message_loop.h"

namespace tolvane {
namespace {

constexpr char kNotFind[] = "not find";
constexpr char kNotFindSuffix[] = "file";
constexpr char kDataOutputIsNull[] = "dataoutput is null";

void SetFailure(OpResult* result, std::string message) {
  result->code = kResultLoaderFailure;
  result->message = std::move(message);
}

void SetSuccess(OpResult* result) {
  result->code = kResultOk;
  result->detail = 0;
  result->message.clear();
}

}  // namespace

CTarLoader::CTarLoader() : worker_(kWorkerName) {}

CTarLoader::~CTarLoader() {
  // The worker must be gone before anything a running task could use.
  worker_.Stop();
  // weakFactory_ goes next (it is the last member), then the archive.
}

bool CTarLoader::Init(const base::FilePath& archive_path) {
  // Without a worker every asynchronous read would be dropped unanswered, so
  // a loader that cannot have one fails like an archive that cannot open.
  const bool worker_started = worker_.Start();
  bool opened = false;
  if (worker_started) {
    base::AutoExclusiveLock hold(archiveLock_);
    opened = archive_.Open(archive_path.AsUTF8Unsafe(),
                           TarArchive::kRegularFileMask);
  }
  // The table is built on the worker, so that Init returns as soon as the
  // index is ready; look-ups until it lands search the index.
  if (opened) {
    worker_.task_runner()->PostTask(
        BASE_FROM_HERE, base::BindOnce(&CTarLoader::BuildLookupTable,
                                       weakFactory_.GetWeakPtr()));
  }
  base::AutoLock hold(lock_);
  if (opened) {
    SetSuccess(&lastResult_);
  } else {
    SetFailure(&lastResult_, std::string());
  }
  return opened;
}

void CTarLoader::BuildLookupTable() {
  MemberLookupTable table;
  {
    base::AutoSharedLock hold(archiveLock_);
    // Without memory for the table, look-ups go on searching the index.
    if (!table.Build(archive_.index())) return;
  }
  // Stop and destruction end the worker before they close the archive, so
  // the index the table points into is still the one open.
  base::AutoExclusiveLock hold(archiveLock_);
  lookupTable_ = std::move(table);
}

const TarEntry* CTarLoader::FindLocked(const std::string& name) const {
  return lookupTable_.IsBuilt() ? lookupTable_.Find(name) : archive_.Find(name);
}

bool CTarLoader::HasFile(const std::string& name) {
  base::AutoSharedLock hold(archiveLock_);
  return FindLocked(name) != nullptr;
}

void CTarLoader::VisitMemberNames(
    const std::function<void(std::size_t)>& count,
    const std::function<void(const std::string&)>& visit) {
  base::AutoSharedLock hold(archiveLock_);
  count(archive_.index().size());
  for (const auto& member : archive_.index()) visit(member.first);
}

bool CTarLoader::Read(const std::string& name, std::string& output,
                      OpResult* outcome) {
  bool found = false;
  bool read = false;
  {
    base::AutoSharedLock hold(archiveLock_);
    const TarEntry* entry = FindLocked(name);
    found = entry != nullptr;
    read = found && archive_.ReadMember(*entry, &output);
  }
  // The message is built before `lock_` is taken, to keep its hold short.
  std::string message;
  if (!found) {
    message = kNotFind + name + kNotFindSuffix;
  } else if (!read) {
    message = kDataOutputIsNull;
  }
  base::AutoLock hold(lock_);
  if (read) {
    SetSuccess(&lastResult_);
  } else {
    SetFailure(&lastResult_, std::move(message));
  }
  if (outcome != nullptr) *outcome = lastResult_;
  return read;
}

bool CTarLoader::SyncGetContext(const std::string& name, std::string& output) {
  return Read(name, output, nullptr);
}

bool CTarLoader::SyncGetContext(const std::string& name, std::string& output,
                                OpResult* outcome) {
  return Read(name, output, outcome);
}

OpResult CTarLoader::GetLastResult() {
  base::AutoLock hold(lock_);
  return lastResult_;
}

bool CTarLoader::GetContext(std::string name, ContextCallback callback) {
  worker_.task_runner()->PostTask(
      BASE_FROM_HERE, base::BindOnce(&CTarLoader::OnGetContext,
                                     weakFactory_.GetWeakPtr(), std::move(name),
                                     std::move(callback)));
  return true;
}

void CTarLoader::OnGetContext(std::string name, ContextCallback callback) {
  std::string bytes;
  OpResult outcome;
  Read(name, bytes, callback.is_null() ? nullptr : &outcome);
  if (callback.is_null()) return;
  base::GetUIMessageLoop()->task_runner()->PostTask(
      BASE_FROM_HERE,
      base::BindOnce(&CTarLoader::DeliverContext, weakFactory_.GetWeakPtr(),
                     std::move(callback), std::move(outcome),
                     std::move(bytes)));
}

void CTarLoader::DeliverContext(ContextCallback callback, OpResult result,
                                std::string bytes) {
  if (!callback.is_null()) callback.Run(std::move(result), bytes);
}

bool CTarLoader::Stop() {
  worker_.Stop();
  base::AutoExclusiveLock hold(archiveLock_);
  // The table points into the index: it goes first.
  lookupTable_.Clear();
  archive_.Close();
  return true;
}

}  // namespace tolvane
