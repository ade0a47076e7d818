#include "sign/catalog_file.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/condition_variable.h"
#include "base/digest.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/rsa_sign_verify.h"
#include "base/sha256.h"
#include "base/sys_info.h"
#include "base/thread_annotations.h"
#include "sign/catalog_format.h"
#include "sign/catalog_signature.h"
#include "sign/signing_key.h"

namespace tolvane {
namespace {

using base::Status;

// Catalogs this large are read by several threads at once, each a part of
// up to kMostReaders: fresh memory costs more to fill than the copy from
// the system's cache.
constexpr std::size_t kReadAtOnceFrom = std::size_t{1} << 20;
constexpr std::size_t kMostReaders = 4;

CatalogRefusal Refuse(CatalogRefusal refusal, Status status, Status* why) {
  *why = std::move(status);
  return refusal;
}

// Checks the catalog's signature on a thread of its own, started before the
// catalog is read: reading the key (in a process's first check the costly
// part, for the platform's crypto sets itself up then) overlaps the read,
// and hashing the catalog overlaps its parse. With one core, or no thread,
// it checks when the result is asked for. The bytes must stay until then.
class SignatureCheck {
 public:
  SignatureCheck(internal::RSAVerifyFunction verify, const std::string& public_key_pem)
      : verify_(verify), key_(public_key_pem) {
    if (base::NumberOfUsableCores() < 2) return;
    try {
      threaded_ = thread_.Create([this] { Run(/*on_own_thread=*/true); });
    } catch (const std::bad_alloc&) {
      // Checked where the result is asked for.
    }
  }
  ~SignatureCheck() {
    {
      base::AutoLock hold(lock_);
      abandoned_ = true;
      changed_.Signal();
    }
    thread_.Join();
  }
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  // The bytes signed, and the signature, are read.
  void Start(std::string_view signed_bytes, std::string_view signature) {
    base::AutoLock hold(lock_);
    signed_ = signed_bytes;
    signature_ = signature;
    started_ = true;
    changed_.Signal();
  }
  // Whether the signature holds, once Start was called; none when memory
  // for the check ran out.
  std::optional<bool> Result() {
    if (!threaded_) {
      Run(/*on_own_thread=*/false);
    } else {
      thread_.Join();
    }
    if (outOfMemory_) return std::nullopt;
    return valid_;
  }

 private:
  // Told whether it runs on its own thread rather than reading `threaded_`,
  // which the constructor sets only once the thread may already be running.
  void Run(bool on_own_thread) {
    try {
      if (on_own_thread) {
        // A check of nothing, which reads the key and sets the crypto up.
        base::SHA256HashString(std::string_view());
        verify_(CRSASignVerfy::kDigestSHA256, key_, std::string(base::kSHA256Length, '\0'),
                std::string(1, '\0'));
        base::AutoLock hold(lock_);
        while (!started_ && !abandoned_) changed_.Wait(&lock_);
        if (!started_) return;
      }
      valid_ = internal::VerifyCatalogSignatureWith(verify_, key_, signed_, signature_);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
    }
  }

  const internal::RSAVerifyFunction verify_;
  const std::string& key_;
  base::Lock lock_;
  base::ConditionVariable changed_;
  bool started_ GUARDED_BY(lock_) = false;
  bool abandoned_ GUARDED_BY(lock_) = false;
  // Set before `started_`, read after it: guarded by its hand-over.
  std::string_view signed_;
  std::string_view signature_;
  // Written by the thread, read once it ended.
  bool valid_ = false;
  bool outOfMemory_ = false;
  bool threaded_ = false;
  base::PlatformThread thread_;
};

// Reads `length` bytes at offset 0 of `file` into `data`, in parts on
// several threads where it pays; `*got` is the number read from the start
// (fewer only at the end of the file).
Status ReadWhole(const base::File& file, char* data, std::size_t length, std::size_t* got) {
  const auto readers = static_cast<std::size_t>(
      std::min<int>(base::NumberOfUsableCores(), static_cast<int>(kMostReaders)));
  if (length < kReadAtOnceFrom || readers < 2) return file.ReadAt(0, data, length, got);
  struct Part {
    std::size_t from = 0;
    std::size_t size = 0;
    std::size_t got = 0;
    Status status;
    bool failed = false;  // Without a status: memory ran out.
  };
  std::vector<Part> parts(readers);
  for (std::size_t i = 0; i < readers; ++i) {
    parts[i].from = length * i / readers;
    parts[i].size = length * (i + 1) / readers - parts[i].from;
  }
  const auto read = [&file, data](Part* part) {
    try {
      part->status = file.ReadAt(static_cast<int64_t>(part->from), data + part->from,
                                 part->size, &part->got);
    } catch (const std::bad_alloc&) {
      // No memory for the reason of a failed read: it fails all the same.
      part->got = 0;
      part->failed = true;
    }
  };
  {
    std::vector<base::PlatformThread> threads(readers - 1);
    for (std::size_t i = 1; i < readers; ++i)
      if (!threads[i - 1].Create([&read, &parts, i] { read(&parts[i]); })) read(&parts[i]);
    read(&parts[0]);
  }
  *got = 0;
  for (const Part& part : parts) {
    if (part.failed) throw std::bad_alloc();
    if (!part.status.ok()) return part.status;
    *got += part.got;
    if (part.got != part.size) break;
  }
  return Status::OK();
}

}  // namespace

CatalogRefusal ReadCatalog(const base::File& file, CatalogCheck check,
                           Catalog* catalog, Status* why) {
  return internal::ReadCatalogWith(&CRSASignVerfy::RSAVerify, PackageSigningKey(),
                                   file, check, catalog, why);
}

namespace internal {

CatalogRefusal ReadCatalogWith(RSAVerifyFunction verify,
                               const std::string& public_key_pem,
                               const base::File& file, CatalogCheck check,
                               Catalog* catalog, Status* why) {
  *catalog = Catalog();
  *why = Status::OK();
  char prologue_bytes[kCatalogPrologueLength];
  std::size_t got = 0;
  Status status = file.ReadAt(0, prologue_bytes, sizeof prologue_bytes, &got);
  if (!status.ok()) return Refuse(CatalogRefusal::kUnreadable, std::move(status), why);
  CatalogPrologue prologue;
  status = ParseCatalogPrologue(std::string_view(prologue_bytes, got), &prologue);
  if (!status.ok()) return Refuse(CatalogRefusal::kMalformed, std::move(status), why);

  // Within the caps: at most 64 MiB and 1 KiB more.
  const std::size_t signed_length = kCatalogPrologueLength + prologue.bodyLength;
  const std::size_t length = signed_length + prologue.signatureLength;
  // Not zeroed first: every byte is read into it, or the read fails.
  const std::unique_ptr<char[]> bytes(new (std::nothrow) char[length]);
  if (!bytes)
    return Refuse(CatalogRefusal::kUnreadable,
                  Status::Error(Status::Code::kResourceExhausted,
                                "out of memory for the catalog's " +
                                    std::to_string(length) + " bytes"),
                  why);
  std::optional<SignatureCheck> signature;
  if (check == CatalogCheck::kSignature) signature.emplace(verify, public_key_pem);
  try {
    status = ReadWhole(file, bytes.get(), length, &got);
  } catch (const std::bad_alloc&) {
    status = Status::Error(Status::Code::kResourceExhausted,
                           "out of memory for the catalog's read");
  }
  if (!status.ok()) return Refuse(CatalogRefusal::kUnreadable, std::move(status), why);
  if (got != length)
    return Refuse(CatalogRefusal::kMalformed,
                  Status::Error(Status::Code::kCorruption,
                                "the catalog is cut short: " + std::to_string(got) +
                                    " bytes, and its prologue announces " +
                                    std::to_string(length) + " before the hashes"),
                  why);
  const std::string_view all(bytes.get(), length);

  // The body is parsed whatever the signature (the parse takes hostile bytes
  // too), and kept only if the signature holds.
  if (signature) signature->Start(all.substr(0, signed_length), all.substr(signed_length));
  Catalog parsed;
  status = ParseCatalog(all, &parsed);
  const std::optional<bool> signed_by_key =
      signature ? signature->Result() : std::optional<bool>(true);
  if (!signed_by_key)
    return Refuse(CatalogRefusal::kUnreadable,
                  Status::Error(Status::Code::kResourceExhausted,
                                "out of memory for the catalog's signature check"),
                  why);
  if (!*signed_by_key)
    return Refuse(CatalogRefusal::kBadSignature,
                  Status::Error(Status::Code::kCorruption,
                                "the catalog's signature is not the package-signing "
                                "key's (the catalog changed since it was signed, or "
                                "another key signed it)"),
                  why);
  if (!status.ok()) return Refuse(CatalogRefusal::kMalformed, std::move(status), why);
  const int64_t file_length = file.GetLength();
  if (file_length != parsed.length)
    return Refuse(CatalogRefusal::kMalformed,
                  Status::Error(Status::Code::kCorruption,
                                "the catalog holds " + std::to_string(file_length) +
                                    " bytes, and its archives' hashes call for " +
                                    std::to_string(parsed.length)),
                  why);
  *catalog = std::move(parsed);
  return CatalogRefusal::kNone;
}

}  // namespace internal
}  // namespace tolvane
