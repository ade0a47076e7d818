#include "biz/tar_loader.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop.h"
#include "base/sys_info.h"
#include "base/ui_message_loop.h"
#include "biz/result_messages.h"

namespace tolvane {
namespace {

// Replies of reads in a row are handed to the UI thread together, up to this
// many, this many bytes, or once the first has waited this long (see
// ReadReplies).
constexpr std::size_t kRepliesHeldAtMost = 32;
constexpr std::size_t kReplyBytesHeldAtMost = std::size_t{256} * 1024;
constexpr std::chrono::microseconds kReplyHeldAtMost{100};

// A batch of requests or replies keeps its memory while batches stay large
// (a burst of fetches under way), and gives back what grew past this many
// once one comes far smaller, so that a burst does not keep its peak for
// the loader's life.
constexpr std::size_t kRetainedBatchCapacity = 1024;

// A worker's nap after a batch of several requests, and how many in a row
// it takes before it goes idle.
constexpr std::chrono::microseconds kNap{20};
constexpr int kNapsBeforeIdle = 4;

template <typename Batch>
void ClearBatch(Batch* batch) {
  const bool small = batch->size() < batch->capacity() / 8;
  batch->clear();
  if (small && batch->capacity() > kRetainedBatchCapacity) Batch().swap(*batch);
}

using messages::kDataOutputIsNull;
using messages::kNotFind;
using messages::kNotFindSuffix;
using messages::kVerifyMemberAdvice;
using messages::kVerifyMemberFail;

void SetFailure(OpResult* result, std::string message) {
  result->code = kResultLoaderFailure;
  result->message = std::move(message);
}

void SetSuccess(OpResult* result) {
  result->code = kResultOk;
  result->detail = 0;
  result->message.clear();
}

// A request of the loader's own interface: the reply runs `callback_`.
class CallbackRequest final : public ContextRequest {
 public:
  CallbackRequest(std::string_view name, ContextCallback callback)
      : ContextRequest(name), callback_(std::move(callback)) {}

  bool WantsReply() const override { return !callback_.is_null(); }
  void Reply(OpResult result, std::string bytes) override {
    callback_.Run(std::move(result), bytes);
  }

 private:
  ContextCallback callback_;
};

}  // namespace

// Replies travel to the UI thread in batches: the worker adds each to the
// queue and posts a delivery only when none is pending, so that replies in
// a stream cost no task, no allocation and no hold of the UI loop's lock
// each. Shared with the delivery task, which may outlive the loader.
struct CTarLoader::ReplyQueue {
  explicit ReplyQueue(std::shared_ptr<base::TaskRunner> ui_runner)
      : ui(std::move(ui_runner)) {}

  struct Reply {
    std::unique_ptr<ContextRequest> request;
    std::unique_ptr<OpResult> failure;  // Null for a successful read.
    std::string bytes;
  };

  // Lets go of the replies waiting, unanswered, and of the pending delivery,
  // so that the next reply posts one again.
  void DropWaiting() {
    std::vector<Reply> dropped;
    {
      base::AutoLock hold(lock);
      dropped.swap(queued);
      delivering = false;
    }
    // `dropped` is destroyed here, with no lock held: a request's
    // destruction may run host code.
  }

  // As DropWaiting, for a delivery whose task was destroyed unrun: unless
  // that happened on the thread posting it, within the post (refused, or
  // memory for it ran out), where the poster decides what becomes of the
  // replies.
  void DropForDiscardedDelivery() {
    {
      base::AutoLock hold(lock);
      if (poster == std::this_thread::get_id()) return;
    }
    DropWaiting();
  }

  // Marks the calling thread as posting a delivery while it lives.
  class Posting {
   public:
    explicit Posting(ReplyQueue* queue) : queue_(queue) {
      base::AutoLock hold(queue_->lock);
      queue_->poster = std::this_thread::get_id();
    }
    ~Posting() {
      base::AutoLock hold(queue_->lock);
      queue_->poster = std::thread::id();
    }
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

   private:
    ReplyQueue* const queue_;
  };

  // The UI loop's runner, kept so that a reply does not copy it.
  const std::shared_ptr<base::TaskRunner> ui;
  base::Lock lock;
  std::vector<Reply> queued GUARDED_BY(lock);
  // Whether a delivery is posted or running.
  bool delivering GUARDED_BY(lock) = false;
  // The thread in the middle of posting a delivery, if any.
  std::thread::id poster GUARDED_BY(lock);
  // The delivery's batch, swapped with `queued`. UI thread only.
  std::vector<Reply> batch;
};

// The pending delivery's hold on the queue, carried by its task. A task
// destroyed unrun (the UI loop was shut down, or refused the post) takes
// the replies waiting with it, as Unload would, and lets the next reply
// post again: the loader must not wait for ever for a delivery that is gone.
class CTarLoader::DeliveryTicket {
 public:
  explicit DeliveryTicket(std::shared_ptr<ReplyQueue> replies)
      : replies_(std::move(replies)) {}
  DeliveryTicket(DeliveryTicket&& other) noexcept = default;
  DeliveryTicket& operator=(DeliveryTicket&&) = delete;
  DeliveryTicket(const DeliveryTicket&) = delete;
  DeliveryTicket& operator=(const DeliveryTicket&) = delete;
  ~DeliveryTicket() {
    if (replies_) replies_->DropForDiscardedDelivery();
  }

  // The queue, for the delivery that runs; the ticket is spent.
  std::shared_ptr<ReplyQueue> Redeem() { return std::move(replies_); }

 private:
  std::shared_ptr<ReplyQueue> replies_;
};

// The replies the worker has read and not yet handed to the UI thread. In a
// stream of fetches, a few fast reads in a row go over together: the UI
// thread then takes several replies per delivery, instead of running out of
// work and spinning between each two, on the core that the reads need where
// cores are few. Reads slow enough to matter hand over at once (their first
// reply has waited long enough), and so does the end of every batch, so a
// fetch made alone is not held. Worker thread only.
struct CTarLoader::ReadReplies {
  std::vector<ReplyQueue::Reply> replies;
  std::size_t bytes = 0;
  std::chrono::steady_clock::time_point firstAt;
};

CTarLoader::CTarLoader()
    // The worker's loop does not spin: ServeQueue looks for requests itself
    // before it ends, and they come through the loader's queue.
    : worker_(kWorkerName, base::MessageLoop::WhenIdle::kSleep),
      workerRunner_(worker_.task_runner()),
      replies_(std::make_shared<ReplyQueue>(
          base::GetUIMessageLoop()->task_runner())),
      // With at least half the cores left to the others: a worker that
      // finds requests keeps spinning, and on few cores it would take the
      // caller's.
      idleSpin_((base::NumberOfUsableCores() - 1) / 2),
      read_(std::make_unique<ReadReplies>()) {
  // Bound here, once the factory (the last member) exists.
  serveQueue_ =
      base::BindRepeating(&CTarLoader::ServeQueue, weakFactory_.GetWeakPtr());
}

CTarLoader::~CTarLoader() {
  // The worker must be gone before anything a running task could use.
  Stop();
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

bool CTarLoader::Init(base::File file, int64_t checked_length) {
  bool opened = false;
  if (StartWorker()) {
    base::AutoExclusiveLock hold(archiveLock_);
    opened = archive_.Open(std::move(file), checked_length, TarArchive::kRegularFileMask);
  }
  return RecordInit(opened);
}

bool CTarLoader::Init(base::File file, int64_t length,
                      std::unique_ptr<TarIndex> index,
                      std::unique_ptr<const CheckedMemberReader> reader) {
  bool opened = false;
  if (StartWorker()) {
    base::AutoExclusiveLock hold(archiveLock_);
    opened = archive_.Open(std::move(file), length, std::move(index),
                           std::move(reader));
  }
  return RecordInit(opened);
}

bool CTarLoader::StartWorker() {
  // Without a worker every asynchronous read would be dropped unanswered, so
  // a loader that cannot have one fails like an archive that cannot open.
  if (!worker_.Start()) return false;
  // Replies of this run go out with weak references from here, which Stop
  // ends.
  deliveryFactory_ = std::make_unique<base::WeakPtrFactory<CTarLoader>>(this);
  stopping_.store(false, std::memory_order_relaxed);
  // A request that raced with the last Stop may still be linked.
  DropQueued();
  serving_.store(false);
  accepting_.store(true);
  return true;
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

const TarEntry* CTarLoader::FindListedMember(const HashedName& name) const {
  return archive_.Find(name);
}

void CTarLoader::PrefetchListedMember(const HashedName& name) const {
  archive_.PrefetchLookUp(name);
}

std::size_t CTarLoader::MemberCount() const { return archive_.MemberCount(); }

std::string_view CTarLoader::MemberNameAt(std::size_t position) const {
  return archive_.NameAt(position);
}

bool CTarLoader::Read(std::string_view name, const TarEntry* known,
                      std::string& output, OpResult* outcome) {
  bool found = false;
  bool read = false;
  base::Status why;
  {
    base::AutoSharedLock hold(archiveLock_);
    const TarEntry* entry = known ? known : archive_.Find(name);
    found = entry != nullptr;
    read = found && archive_.ReadMember(*entry, &output, &why);
  }
  if (read && lastWasSuccess_.load(std::memory_order_acquire)) {
    if (outcome != nullptr) *outcome = OpResult();
    return true;
  }
  // The message is built before `lock_` is taken, to keep its hold short.
  std::string message;
  if (!found) {
    message.append(kNotFind).append(name).append(kNotFindSuffix);
  } else if (why.code() == base::Status::Code::kCorruption) {
    // The bytes there are not the ones the package was signed with.
    message.append(kVerifyMemberFail)
        .append(name)
        .append(": ")
        .append(why.context())
        .append(kVerifyMemberAdvice);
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
  return Read(name, nullptr, output, nullptr);
}

bool CTarLoader::SyncGetContext(const std::string& name, std::string& output,
                                OpResult* outcome) {
  return Read(name, nullptr, output, outcome);
}

OpResult CTarLoader::GetLastResult() {
  base::AutoLock hold(lock_);
  return lastResult_;
}

bool CTarLoader::GetContext(const std::string& name, ContextCallback callback) {
  try {
    return GetContext(std::make_unique<CallbackRequest>(name, std::move(callback))) ==
           nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::unique_ptr<ContextRequest> CTarLoader::GetContext(
    std::unique_ptr<ContextRequest> request, const TarEntry* found) {
  // Dropped: destroyed here, unanswered.
  if (!accepting_.load()) return nullptr;
  request->found_ = found;
  ContextRequest* const request_node = request.release();
  ContextRequest* newest = queued_.load(std::memory_order_relaxed);
  do {
    request_node->next_ = newest;
  } while (!queued_.compare_exchange_weak(newest, request_node));
  // The first request the worker has not seen wakes it, unless it is still
  // serving (it looks again before it stops); so does one that finds
  // requests queued and no one serving, which a post that failed leaves. A
  // ServeQueue that does not get to run (the worker is stopping) leaves
  // `serving_` set; StartWorker resets it.
  if ((newest == nullptr || !serving_.load(std::memory_order_relaxed)) &&
      !serving_.exchange(true)) {
    try {
      workerRunner_->PostTask(BASE_FROM_HERE, serveQueue_);
    } catch (const std::bad_alloc&) {
      // No memory for the task: no one serves the queue. This request goes
      // back to its caller while it is the only one queued; the requests
      // of others wait for the next request, which posts again.
      serving_.store(false);
      ContextRequest* expected = request_node;
      if (newest == nullptr && queued_.compare_exchange_strong(expected, nullptr)) {
        request_node->next_ = nullptr;
        return std::unique_ptr<ContextRequest>(request_node);
      }
    }
  }
  return nullptr;
}

void CTarLoader::ServeQueue() {
  std::size_t lastBatchSize = 0;
  for (;;) {
    ContextRequest* newest = queued_.exchange(nullptr);
    if (newest == nullptr) {
      // A caller that keeps queueing then finds the worker serving, and
      // posts nothing.
      if (AwaitRequests(lastBatchSize > 1)) continue;
      if (beforeIdleForTesting_) beforeIdleForTesting_();
      // Idle; but a request that came just now may have seen `serving_`
      // still set and posted nothing.
      serving_.store(false);
      if (queued_.load() == nullptr || serving_.exchange(true)) return;
      continue;
    }
    TakeQueued(newest);
    lastBatchSize = batch_.size();
    for (std::unique_ptr<ContextRequest>& request : batch_) {
      // Stop drops what is queued, this batch included.
      if (stopping_.load(std::memory_order_relaxed)) break;
      try {
        Serve(std::move(request));
      } catch (const std::bad_alloc&) {
        // No memory for its failure message or its reply's place: the
        // request is dropped unanswered, as at Stop, and the worker goes
        // on with the next.
      }
    }
    HandOverReplies();
    ClearBatch(&batch_);
  }
}

bool CTarLoader::AwaitRequests(bool after_several) {
  const auto came = [this] {
    return queued_.load(std::memory_order_relaxed) != nullptr ||
           stopping_.load(std::memory_order_relaxed);
  };
  bool found = idleSpin_.SpinUntil(came);
  // Requests that came several at a time are likely to keep coming: a
  // worker that may not spin naps a few times before it goes idle, so that
  // the caller queues them without waking it (a system call each, and on
  // few cores a switch away from the caller). Not where naps last a timer
  // tick (Windows).
  const bool naps = after_several && base::HasMicrosecondSleeps();
  for (int nap = 0; !found && naps && nap < kNapsBeforeIdle; ++nap) {
    std::this_thread::sleep_for(kNap);
    found = came();
  }
  return found && !stopping_.load(std::memory_order_relaxed);
}

void CTarLoader::TakeQueued(ContextRequest* newest) {
  for (ContextRequest* at = newest; at != nullptr;) {
    ContextRequest* const older = at->next_;
    at->next_ = nullptr;
    std::unique_ptr<ContextRequest> request(at);
    try {
      batch_.push_back(std::move(request));
    } catch (const std::bad_alloc&) {
      // No room in the batch: this request and the older ones are dropped
      // unanswered, as at Stop. (A failed push leaves `request` its own.)
      DestroyChain(older);
      break;
    }
    at = older;
  }
  std::reverse(batch_.begin(), batch_.end());
}

void CTarLoader::DestroyChain(ContextRequest* newest) {
  for (ContextRequest* at = newest; at != nullptr;) {
    ContextRequest* const older = at->next_;
    std::unique_ptr<ContextRequest>{at}.reset();
    at = older;
  }
}

void CTarLoader::DropQueued() { DestroyChain(queued_.exchange(nullptr)); }

void CTarLoader::Serve(std::unique_ptr<ContextRequest> request) {
  std::string bytes;
  if (!request->WantsReply()) {
    Read(request->name(), request->found_, bytes, nullptr);
    return;
  }
  OpResult outcome;
  std::unique_ptr<OpResult> failure;
  if (!Read(request->name(), request->found_, bytes, &outcome))
    failure = std::make_unique<OpResult>(std::move(outcome));
  const auto now = std::chrono::steady_clock::now();
  if (read_->replies.empty()) read_->firstAt = now;
  read_->bytes += bytes.size();
  read_->replies.push_back(ReplyQueue::Reply{std::move(request),
                                             std::move(failure),
                                             std::move(bytes)});
  if (read_->replies.size() >= kRepliesHeldAtMost ||
      read_->bytes >= kReplyBytesHeldAtMost ||
      now - read_->firstAt >= kReplyHeldAtMost)
    HandOverReplies();
}

void CTarLoader::HandOverReplies() {
  if (read_->replies.empty()) return;
  bool post = false;
  try {
    base::AutoLock hold(replies_->lock);
    std::vector<ReplyQueue::Reply>& queued = replies_->queued;
    // Room first, growing as push_back would, so that memory running out
    // moves no reply.
    const std::size_t needed = queued.size() + read_->replies.size();
    if (needed > queued.capacity())
      queued.reserve(std::max(needed, 2 * queued.capacity()));
    for (ReplyQueue::Reply& reply : read_->replies)
      queued.push_back(std::move(reply));
    post = !replies_->delivering;
    replies_->delivering = true;
  } catch (const std::bad_alloc&) {
    // No room for them: these fetches are dropped unanswered, as one the
    // worker has no memory to read is.
  }
  // Requests left here are destroyed with no lock held.
  ClearBatch(&read_->replies);
  read_->bytes = 0;
  if (post) PostDelivery(deliveryFactory_->GetWeakPtr(), replies_);
}

void CTarLoader::PostDelivery(base::WeakPtr<CTarLoader> loader,
                              std::shared_ptr<ReplyQueue> replies) {
  // Held here: a refused task may take the queue's last reference with it.
  const std::shared_ptr<base::TaskRunner> ui = replies->ui;
  // Twice where memory for the task ran out: some may be free the next
  // moment. After that the replies stay queued for the next reply's post;
  // on the worker or the host's UI thread, no exception may leave.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool posted = false;
    try {
      ReplyQueue::Posting posting(replies.get());
      posted = ui->PostTask(BASE_FROM_HERE,
                            base::BindOnce(&CTarLoader::DeliverContext, loader,
                                           DeliveryTicket(replies)));
    } catch (const std::bad_alloc&) {
      continue;
    }
    // The UI loop was shut down, which discards what is posted to it: so
    // are the replies waiting, and the next reply posts again.
    if (!posted) replies->DropWaiting();
    return;
  }
  base::AutoLock hold(replies->lock);
  replies->delivering = false;
}

void CTarLoader::DeliverContext(base::WeakPtr<CTarLoader> loader,
                                DeliveryTicket ticket) {
  const std::shared_ptr<ReplyQueue> replies = ticket.Redeem();
  std::vector<ReplyQueue::Reply>& batch = replies->batch;
  {
    base::AutoLock hold(replies->lock);
    batch.swap(replies->queued);
  }
  // Each reply counts as one task of the UI loop's, and a Quit stops the
  // batch after the reply in progress. A reply of a loader that is gone is
  // dropped (with the rest).
  std::size_t delivered = 0;
  while (delivered < batch.size() && loader) {
    ReplyQueue::Reply& reply = batch[delivered++];
    reply.request->Reply(reply.failure ? std::move(*reply.failure) : OpResult(),
                         std::move(reply.bytes));
    if (base::MessageLoop::QuitRequestedForCurrentTask()) break;
  }
  base::MessageLoop::SetCurrentTaskItemCount(delivered);
  if (loader && delivered < batch.size()) {
    // Left for the next delivery, ahead of newer replies.
    try {
      base::AutoLock hold(replies->lock);
      replies->queued.insert(
          replies->queued.begin(),
          std::make_move_iterator(batch.begin() +
                                  static_cast<std::ptrdiff_t>(delivered)),
          std::make_move_iterator(batch.end()));
    } catch (const std::bad_alloc&) {
      // No room to keep them: dropped with the batch, unanswered, rather
      // than an exception in the host's loop.
    }
  }
  // Requests are destroyed here, on the UI thread, with no lock held.
  ClearBatch(&batch);
  {
    base::AutoLock hold(replies->lock);
    if (replies->queued.empty()) {
      replies->delivering = false;
      return;
    }
  }
  PostDelivery(std::move(loader), replies);
}

bool CTarLoader::Stop() {
  accepting_.store(false);
  stopping_.store(true, std::memory_order_relaxed);
  worker_.Stop();
  // Replies still waiting for the UI thread are dropped, even if the loader
  // lives on (held by a read elsewhere): what a package queued before its
  // Unload or its destruction never reaches the host.
  deliveryFactory_.reset();
  read_->replies.clear();
  read_->bytes = 0;
  // With no lock held: a request's destruction may run host code.
  DropQueued();
  base::AutoExclusiveLock hold(archiveLock_);
  archive_.Close();
  return true;
}

std::size_t CTarLoader::QueuedReplyCountForTesting() const {
  base::AutoLock hold(replies_->lock);
  return replies_->queued.size();
}

std::size_t CTarLoader::IndexOverheadBytes() {
  base::AutoSharedLock hold(archiveLock_);
  return archive_.IndexOverheadBytes();
}

}  // namespace tolvane
