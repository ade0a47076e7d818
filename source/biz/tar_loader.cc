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
  base::AutoLock hold(lock_);
  if (worker_started && archive_.Open(archive_path.AsUTF8Unsafe(), TarArchive::kRegularFileMask)) {
    SetSuccess(&lastResult_);
    return true;
  }
  SetFailure(&lastResult_, std::string());
  return false;
}

bool CTarLoader::HasFile(const std::string& name) {
  base::AutoLock hold(lock_);
  return archive_.Contains(name);
}

bool CTarLoader::ReadLocked(const std::string& name, std::string& output) {
  const TarEntry* entry = archive_.Find(name);
  if (entry == nullptr) {
    SetFailure(&lastResult_, kNotFind + name + kNotFindSuffix);
    return false;
  }
  if (!archive_.ReadMember(*entry, &output)) {
    SetFailure(&lastResult_, kDataOutputIsNull);
    return false;
  }
  SetSuccess(&lastResult_);
  return true;
}

bool CTarLoader::SyncGetContext(const std::string& name, std::string& output) {
  base::AutoLock hold(lock_);
  return ReadLocked(name, output);
}

bool CTarLoader::SyncGetContext(const std::string& name, std::string& output,
                                OpResult* outcome) {
  base::AutoLock hold(lock_);
  const bool read = ReadLocked(name, output);
  *outcome = lastResult_;
  return read;
}

OpResult CTarLoader::GetLastResult() {
  base::AutoLock hold(lock_);
  return lastResult_;
}

bool CTarLoader::GetContext(const std::string& name, ContextCallback callback) {
  worker_.task_runner()->PostTask(
      BASE_FROM_HERE, base::BindOnce(&CTarLoader::OnGetContext,
                                     weakFactory_.GetWeakPtr(), name,
                                     std::move(callback)));
  return true;
}

void CTarLoader::OnGetContext(std::string name, ContextCallback callback) {
  std::string bytes;
  OpResult outcome;
  {
    base::AutoLock hold(lock_);
    ReadLocked(name, bytes);
    outcome = lastResult_;
  }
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
  base::AutoLock hold(lock_);
  archive_.Close();
  return true;
}

}  // namespace tolvane
