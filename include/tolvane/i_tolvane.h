// One signed resource package, as the host sees it.
//
// The manager owns the object; the host holds this pointer until it releases
// the package's name (ITolvaneMgr::ReleasePackage) and never destroys it.
// Every operation runs on the calling thread. SetRootPath, SetVerifySign and
// Load must not run while another operation on the same package runs on
// another thread; the rest may be called from any thread at once.
#ifndef TOLVANE_I_TOLVANE_H_
#define TOLVANE_I_TOLVANE_H_

#include <cstdint>
#include <string>

#include "base/string_types.h"
#include "tolvane/callbacks.h"
#include "tolvane/op_result.h"
#include "tolvane/package_option.h"

namespace tolvane {

class ITolvane {
 public:
  // Stores the package directory for the next Load. Returns false, always:
  // nothing is checked here.
  virtual bool SetRootPath(const base::WideString& root_path) = 0;
  // Turns the signature check of the next Load on or off (on by default).
  virtual void SetVerifySign(bool verify) = 0;
  virtual bool IsVerifySign() = 0;

  // Loads the package from its directory. `callback`, unless null, runs once
  // with the outcome before Load returns: code 0, or 5 and a message.
  virtual void Load(ResultCallback callback) = 0;
  // Stops and drops every archive of the package; reports code 0.
  virtual void Unload(ResultCallback callback) = 0;

  // Whether any archive of the package holds a member of exactly this name.
  virtual bool HasFile(const base::WideString& member_path) = 0;
  // Reads a member without blocking. `callback`, unless null, runs once: on
  // the host's UI message loop with the bytes, or before this returns with
  // code 5 when no archive holds the member. A reply whose package has been
  // unloaded or released meanwhile is dropped.
  virtual void AsyncGetContext(const base::WideString& member_path,
                               ContextCallback callback) = 0;
  // Reads a member into `output`, replacing its content. On failure `output`
  // is left as it was.
  virtual OpResult SyncGetContext(const base::WideString& member_path,
                                  std::string& output) = 0;

  // The identity from the manifest; empty until a manifest has been read.
  virtual std::string GetUid() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetVersion() = 0;
  // Replaces `output` with the text of the manifest entry `name`; leaves it
  // as it was when there is no such entry.
  virtual void GetManifestValue(const std::string& name,
                                std::string& output) = 0;

  // Sets `option` (package_option.h) for the next Load. False, changing
  // nothing, for an option this library does not know or a value outside
  // its range.
  virtual bool SetOption(PackageOption option, int64_t value) = 0;
  // The value `option` has now; -1 for an option this library does not
  // know.
  virtual int64_t GetOption(PackageOption option) = 0;

 protected:
  // Not destroyed through this interface.
  ~ITolvane() = default;
};

}  // namespace tolvane

#endif  // TOLVANE_I_TOLVANE_H_
