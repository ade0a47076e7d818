// The exported functions of the C interface (include/tolvane/tolvane_c.h)
// over the manager, the packages, results and buffers.
//
// Each catches every exception at the boundary: a C caller can take none,
// and each refuses a NULL package handle, and a NULL string whose length is
// not 0, before it reaches anything. A package handle is the manager's
// Tolvane object itself; the C++ library hands out the same objects as
// ITolvane.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/bind.h"
#include "base/string_types.h"
#include "base/utf_string_conversions.h"
#include "biz/tolvane.h"
#include "capi/c_buffer.h"
#include "capi/c_manager.h"
#include "capi/c_result.h"
#include "capi/fetch_request.h"
#include "tolvane/tolvane_c.h"

namespace tolvane::capi {
namespace {

static_assert(sizeof(base::WideChar) == sizeof(uint16_t),
              "wide strings hold UTF-16 code units");

Tolvane* FromHandle(tolvane_package* package) {
  return reinterpret_cast<Tolvane*>(package);
}

tolvane_package* ToHandle(ITolvane* package) {
  // The manager makes every package as a Tolvane.
  return reinterpret_cast<tolvane_package*>(static_cast<Tolvane*>(package));
}

constexpr char kNullPackage[] = "package is NULL";
constexpr char kNullMember[] = "member is NULL";

// A (pointer, length) argument that names no string: NULL with a length
// other than 0. (NULL, 0) is the empty string.
bool IsMissing(const void* text, size_t length) {
  return text == nullptr && length != 0;
}

// A (pointer, length) argument as a string; TOLVANE_NTS means up to the NUL.
std::string Text(const char* text, size_t length) {
  if (text == nullptr) return std::string();
  if (length == TOLVANE_NTS) length = std::strlen(text);
  return std::string(text, length);
}

base::WideString WideText(const uint16_t* text, size_t length) {
  if (text == nullptr) return base::WideString();
  if (length == TOLVANE_NTS) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  base::WideString wide(length, base::WideChar());
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<base::WideChar>(text[i]);
  return wide;
}

base::WideString MemberPath(const char* member, size_t length) {
  return base::SysUTF8ToWide(Text(member, length));
}

// Output values that a manifest look-up starts from; see
// tolvane_package_manifest_value.
constexpr char kFirstMarker[] = "\xFF<none>";
constexpr char kSecondMarker[] = "\xFE<none>";

tolvane_buffer* NewBuffer(std::string bytes) {
  return MakeBuffer(std::move(bytes)).release();
}

// Hands the read bytes to the host; the request goes with the callback.
void DeliverFetch(std::unique_ptr<FetchRequest> request, OpResult result,
                  std::string bytes) {
  request->Deliver(result, std::move(bytes));
}

}  // namespace
}  // namespace tolvane::capi

using tolvane::OpResult;
using namespace tolvane::capi;  // NOLINT(google-build-using-namespace)

extern "C" {

TOLVANE_C_API void TOLVANE_C_CALL tolvane_result_free(tolvane_result* result) {
  FreeResult(result);
}

TOLVANE_C_API const char* TOLVANE_C_CALL
tolvane_buffer_data(const tolvane_buffer* buffer) {
  return buffer == nullptr ? nullptr : buffer->bytes.c_str();
}

TOLVANE_C_API size_t TOLVANE_C_CALL
tolvane_buffer_size(const tolvane_buffer* buffer) {
  return buffer == nullptr ? 0 : buffer->bytes.size();
}

TOLVANE_C_API void TOLVANE_C_CALL tolvane_buffer_free(tolvane_buffer* buffer) {
  delete buffer;
}

TOLVANE_C_API tolvane_package* TOLVANE_C_CALL
tolvane_get_package(const char* name, size_t name_length) {
  if (IsMissing(name, name_length)) return nullptr;
  try {
    return ToHandle(Manager().GetPackage(Text(name, name_length)));
  } catch (...) {
    return nullptr;
  }
}

TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_release_package(const char* name, size_t name_length) {
  if (IsMissing(name, name_length)) return TOLVANE_RESULT_INTERFACE_FAILURE;
  try {
    Manager().ReleasePackage(Text(name, name_length));
    return TOLVANE_RESULT_OK;
  } catch (...) {
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  }
}

TOLVANE_C_API int TOLVANE_C_CALL tolvane_set_host_data(uint32_t value) {
  try {
    return Manager().SetHostData(value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API int TOLVANE_C_CALL tolvane_clear_host_data(void) {
  try {
    return Manager().ClearHostData() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API uint32_t TOLVANE_C_CALL tolvane_get_host_data(void) {
  try {
    return Manager().GetHostData();
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_set_root_path_utf8(
    tolvane_package* package, const char* path, size_t path_length) {
  if (package == nullptr || IsMissing(path, path_length))
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  try {
    FromHandle(package)->SetRootPath(base::SysUTF8ToWide(Text(path, path_length)));
    return TOLVANE_RESULT_OK;
  } catch (...) {
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  }
}

TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_set_root_path_utf16(
    tolvane_package* package, const uint16_t* path, size_t path_length) {
  if (package == nullptr || IsMissing(path, path_length))
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  try {
    FromHandle(package)->SetRootPath(WideText(path, path_length));
    return TOLVANE_RESULT_OK;
  } catch (...) {
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  }
}

TOLVANE_C_API void TOLVANE_C_CALL
tolvane_package_set_verify_sign(tolvane_package* package, int verify) {
  if (package == nullptr) return;
  FromHandle(package)->SetVerifySign(verify != 0);
}

TOLVANE_C_API int TOLVANE_C_CALL
tolvane_package_is_verify_sign(tolvane_package* package) {
  if (package == nullptr) return 0;
  return FromHandle(package)->IsVerifySign() ? 1 : 0;
}

TOLVANE_C_API int TOLVANE_C_CALL tolvane_package_set_option(
    tolvane_package* package, int32_t option, int64_t value) {
  if (package == nullptr) return 0;
  return FromHandle(package)->SetOption(
             static_cast<tolvane::PackageOption>(option), value)
             ? 1
             : 0;
}

TOLVANE_C_API int64_t TOLVANE_C_CALL
tolvane_package_get_option(tolvane_package* package, int32_t option) {
  if (package == nullptr) return -1;
  return FromHandle(package)->GetOption(
      static_cast<tolvane::PackageOption>(option));
}

TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_package_load(tolvane_package* package, tolvane_result* result) {
  OpResult outcome;
  try {
    if (package == nullptr)
      return FillResult(NullArgumentResult(kNullPackage), result);
    // Load reports before it returns; the callback only copies it out.
    FromHandle(package)->Load(base::BindRepeating(
        [](OpResult* out, OpResult r) { *out = std::move(r); }, &outcome));
  } catch (...) {
    outcome = CurrentExceptionResult();
  }
  return FillResult(outcome, result);
}

TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_package_unload(tolvane_package* package, tolvane_result* result) {
  OpResult outcome;
  try {
    if (package == nullptr)
      return FillResult(NullArgumentResult(kNullPackage), result);
    FromHandle(package)->Unload(base::BindRepeating(
        [](OpResult* out, OpResult r) { *out = std::move(r); }, &outcome));
  } catch (...) {
    outcome = CurrentExceptionResult();
  }
  return FillResult(outcome, result);
}

TOLVANE_C_API int TOLVANE_C_CALL tolvane_package_has_file(
    tolvane_package* package, const char* member, size_t member_length) {
  if (package == nullptr || IsMissing(member, member_length)) return 0;
  try {
    return FromHandle(package)->HasFile(MemberPath(member, member_length)) ? 1
                                                                           : 0;
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API int32_t TOLVANE_C_CALL tolvane_package_read(
    tolvane_package* package, const char* member, size_t member_length,
    tolvane_buffer** bytes, tolvane_result* result) {
  if (bytes != nullptr) *bytes = nullptr;
  OpResult outcome;
  try {
    if (package == nullptr)
      return FillResult(NullArgumentResult(kNullPackage), result);
    if (IsMissing(member, member_length))
      return FillResult(NullArgumentResult(kNullMember), result);
    // The member is read straight into the buffer the host gets.
    std::unique_ptr<tolvane_buffer> buffer = MakeBuffer(std::string());
    outcome = FromHandle(package)->SyncGetContext(
        MemberPath(member, member_length), buffer->bytes);
    if (outcome.code == TOLVANE_RESULT_OK && bytes != nullptr)
      *bytes = buffer.release();
  } catch (...) {
    outcome = CurrentExceptionResult();
  }
  return FillResult(outcome, result);
}

TOLVANE_C_API void TOLVANE_C_CALL tolvane_package_fetch(
    tolvane_package* package, const char* member, size_t member_length,
    tolvane_fetch_callback callback, void* context,
    tolvane_destroy_notify destroy) {
  if (package == nullptr || IsMissing(member, member_length)) {
    // Refused on the calling thread, as a member that no archive holds is.
    FetchRequest refused(callback, context, destroy);
    try {
      refused.Deliver(
          NullArgumentResult(package == nullptr ? kNullPackage : kNullMember),
          std::string());
    } catch (...) {
      refused.Deliver(CurrentExceptionResult(), std::string());
    }
    return;
  }
  std::unique_ptr<FetchRequest> request(
      new (std::nothrow) FetchRequest(callback, context, destroy));
  if (!request) {
    // Nothing holds the context: report and let go of it here.
    FetchRequest on_stack(callback, context, destroy);
    try {
      throw std::bad_alloc();
    } catch (...) {
      on_stack.Deliver(CurrentExceptionResult(), std::string());
    }
    return;
  }
  try {
    // The same name the C++ interface would look up: through UTF-16 and
    // back, so that ill-formed UTF-8 is replaced alike.
    std::string name = base::SysWideToUTF8(MemberPath(member, member_length));
    tolvane::OwnedContextCallback reply;
    if (callback != nullptr)
      reply = base::BindOnce(&DeliverFetch, std::move(request));
    FromHandle(package)->AsyncGetContextOwned(name, std::move(reply));
  } catch (...) {
    // Still ours only if the failure came before the binding took it; a
    // request the library took has been or will be let go of there.
    if (request) request->Deliver(CurrentExceptionResult(), std::string());
  }
}

TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_uid(tolvane_package* package) {
  if (package == nullptr) return nullptr;
  try {
    return NewBuffer(FromHandle(package)->GetUid());
  } catch (...) {
    return nullptr;
  }
}

TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_name(tolvane_package* package) {
  if (package == nullptr) return nullptr;
  try {
    return NewBuffer(FromHandle(package)->GetName());
  } catch (...) {
    return nullptr;
  }
}

TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL
tolvane_package_version(tolvane_package* package) {
  if (package == nullptr) return nullptr;
  try {
    return NewBuffer(FromHandle(package)->GetVersion());
  } catch (...) {
    return nullptr;
  }
}

TOLVANE_C_API tolvane_buffer* TOLVANE_C_CALL tolvane_package_manifest_value(
    tolvane_package* package, const char* name, size_t name_length) {
  if (package == nullptr || IsMissing(name, name_length)) return nullptr;
  try {
    // The interface tells a missing entry only by leaving the output as it
    // was. No text equals two different markers, so a second look-up with
    // another marker settles the one case the first leaves open.
    tolvane::Tolvane* const target = FromHandle(package);
    const std::string key = Text(name, name_length);
    std::string text = kFirstMarker;
    target->GetManifestValue(key, text);
    if (text == kFirstMarker) {
      text = kSecondMarker;
      target->GetManifestValue(key, text);
      if (text == kSecondMarker) return nullptr;
    }
    return NewBuffer(std::move(text));
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
