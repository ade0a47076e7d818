#include "sign/catalog_file.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/platform_thread.h"
#include "base/rsa_sign_verify.h"
#include "sign/catalog_format.h"
#include "sign/catalog_signature.h"
#include "sign/signing_key.h"

namespace tolvane {
namespace {

using base::Status;

// Bodies this large are parsed while another thread checks the signature:
// for a hundred thousand members the hashing would add a sixth to the load.
constexpr std::size_t kParallelCheckLength = std::size_t{512} << 10;

CatalogRefusal Refuse(CatalogRefusal refusal, Status status, Status* why) {
  *why = std::move(status);
  return refusal;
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
  status = file.ReadAt(0, bytes.get(), length, &got);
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
  bool signed_by_key = check == CatalogCheck::kNone;
  const auto check_signature = [&] {
    signed_by_key = VerifyCatalogSignatureWith(verify, public_key_pem,
                                               all.substr(0, signed_length),
                                               all.substr(signed_length));
  };
  base::PlatformThread checker;
  if (!signed_by_key &&
      (length < kParallelCheckLength || !checker.Create(check_signature)))
    check_signature();
  Catalog parsed;
  status = ParseCatalog(all, &parsed);
  checker.Join();
  if (!signed_by_key)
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
