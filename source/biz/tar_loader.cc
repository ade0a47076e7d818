#include "biz/tar_loader.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/ui_message_loop.h"
#include "biz/result_messages.h"

namespace tolvane {
namespace {

using messages::kDataOutputIsNull;
using messages::kNotFind;
using messages::kNotFindSuffix;

void SetFailure(OpResult* result, std::string message) {
  result->code = kResultLoaderFailure;
  result->message = std::move(message);
}

void SetSuccess(OpResult* result) {
  result->code = kResultOk;
  result->detail = 0;
  result->message.clear();
}

// Hands an owned reply to a callback that takes the bytes by reference.
void RunContextCallback(const ContextCallback& callback, OpResult result,
                        std::string bytes) {
  callback.Run(std::move(result), bytes);
}

}  // namespace

CTarLoader::CTarLoader() : worker_(kWorkerName) {}

CTarLoader::~CTarLoader() {
  // The worker must be gone before anything a running task could use.
  worker_.Stop();
  // weakFactory_ goes next (it is the last member), then the archive.
}

bool CTarLoader::Init(const base::FilePath& archive_path) {
  return Init(base::File(archive_path));
}

bool CTarLoader::Init(base::File file) {
  bool opened = false;
  if (StartWorker()) {
    base::AutoExclusiveLock hold(archiveLock_);
    opened = archive_.Open(std::move(file), TarArchive::kRegularFileMask);
  }
  return RecordInit(opened);
}

bool CTarLoader::Init(base::File file, int64_t checked_length,
                      TarScanner scanner) {
  bool opened = false;
  if (StartWorker()) {
    base::AutoExclusiveLock hold(archiveLock_);
    opened = archive_.Open(std::move(file), checked_length, std::move(scanner));
  }
  return RecordInit(opened);
}

bool CTarLoader::StartWorker() {
  // Without a worker every asynchronous read would be dropped unanswered, so
  // a loader that cannot have one fails like an archive that cannot open.
  return worker_.Start();
}

bool CTarLoader::RecordInit(bool opened) {
  base::AutoLock hold(lock_);
  if (opened) {
    SetSuccess(&lastResult_);
  } else {
    SetFailure(&lastResult_, std::string());
  }
  lastWasSuccess_.store(opened, std::memory_order_release);
  return opened;
}

bool CTarLoader::HasFile(std::string_view name) {
  base::AutoSharedLock hold(archiveLock_);
  return archive_.Contains(name);
}

bool CTarLoader::HoldsListedMember(std::string_view name) const {
  return archive_.Contains(name);
}

std::size_t CTarLoader::MemberCount() const { return archive_.MemberCount(); }

std::string_view CTarLoader::MemberNameAt(std::size_t position) const {
  return archive_.NameAt(position);
}

bool CTarLoader::Read(const std::string& name, std::string& output,
                      OpResult* outcome) {
  bool found = false;
  bool read = false;
  {
    base::AutoSharedLock hold(archiveLock_);
    const TarEntry* entry = archive_.Find(name);
    found = entry != nullptr;
    read = found && archive_.ReadMember(*entry, &output);
  }
  if (read && lastWasSuccess_.load(std::memory_order_acquire)) {
    if (outcome != nullptr) *outcome = OpResult();
    return true;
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
  lastWasSuccess_.store(read, std::memory_order_release);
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
  OwnedContextCallback reply;
  if (!callback.is_null())
    reply = base::BindOnce(&RunContextCallback, std::move(callback));
  GetContextOwned(std::move(name), std::move(reply));
  return true;
}

void CTarLoader::GetContextOwned(std::string name,
                                 OwnedContextCallback callback) {
  worker_.task_runner()->PostTask(
      BASE_FROM_HERE, base::BindOnce(&CTarLoader::OnGetContext,
                                     weakFactory_.GetWeakPtr(), std::move(name),
                                     std::move(callback)));
}

void CTarLoader::OnGetContext(std::string name, OwnedContextCallback callback) {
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

void CTarLoader::DeliverContext(base::WeakPtr<CTarLoader> loader,
                                OwnedContextCallback callback, OpResult result,
                                std::string bytes) {
  // A reply of a loader that is gone is dropped.
  if (!loader) return;
  std::move(callback).Run(std::move(result), std::move(bytes));
}

bool CTarLoader::Stop() {
  worker_.Stop();
  base::AutoExclusiveLock hold(archiveLock_);
  archive_.Close();
  return true;
}

std::size_t CTarLoader::IndexOverheadBytes() {
  base::AutoSharedLock hold(archiveLock_);
  return archive_.IndexOverheadBytes();
}

}  // namespace tolvane
