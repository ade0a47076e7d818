#include "sign/catalog_file.h"

#include <new>
#include <string>
#include <utility>

#include "base/rsa_sign_verify.h"
#include "sign/catalog_format.h"
#include "sign/catalog_signature.h"
#include "sign/signing_key.h"

namespace tolvane {
namespace {

using base::Status;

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
  std::string bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return Refuse(CatalogRefusal::kUnreadable,
                  Status::Error(Status::Code::kResourceExhausted,
                                "out of memory for the catalog's " +
                                    std::to_string(length) + " bytes"),
                  why);
  }
  status = file.ReadAt(0, &bytes[0], length, &got);
  if (!status.ok()) return Refuse(CatalogRefusal::kUnreadable, std::move(status), why);
  if (got != length)
    return Refuse(CatalogRefusal::kMalformed,
                  Status::Error(Status::Code::kCorruption,
                                "the catalog is cut short: " + std::to_string(got) +
                                    " bytes, and its prologue announces " +
                                    std::to_string(length) + " before the hashes"),
                  why);
  const std::string_view all(bytes);
  if (check == CatalogCheck::kSignature &&
      !VerifyCatalogSignatureWith(verify, public_key_pem, all.substr(0, signed_length),
                                  all.substr(signed_length)))
    return Refuse(CatalogRefusal::kBadSignature,
                  Status::Error(Status::Code::kCorruption,
                                "the catalog's signature is not the package-signing "
                                "key's (the catalog changed since it was signed, or "
                                "another key signed it)"),
                  why);
  Catalog parsed;
  status = ParseCatalog(all, &parsed);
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
