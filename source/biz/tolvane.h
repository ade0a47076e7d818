// Tolvane: one package object, the implementation of ITolvane.
//
// Owned by the manager alone (one shared reference in its table); the host
// holds plain pointers. `lock_` guards `loaders_` and `owners_`, and
// nothing else; it is taken after the manager lock and before any loader
// lock. The
// configuration, identity and manifest fields are written only by
// SetRootPath, SetVerifySign and Load, which the host must not run while
// another operation on this package runs elsewhere.
//
// Asynchronous replies reach the package through weak references from
// `weakFactory_`, declared last so that destruction invalidates them before
// anything else goes.
#ifndef TOLVANE_SOURCE_BIZ_TOLVANE_H_
#define TOLVANE_SOURCE_BIZ_TOLVANE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_path.h"
#include "base/lock_impl.h"
#include "base/weak_ptr.h"
#include "biz/member_owner_table.h"
#include "tolvane/i_tolvane.h"

namespace tolvane {

class CTarLoader;

class Tolvane final : public ITolvane {
 public:
  Tolvane();
  ~Tolvane();
  Tolvane(const Tolvane&) = delete;
  Tolvane& operator=(const Tolvane&) = delete;

  bool SetRootPath(const base::WideString& root_path) override;
  void SetVerifySign(bool verify) override;
  bool IsVerifySign() override;
  void Load(ResultCallback callback) override;
  void Unload(ResultCallback callback) override;
  bool HasFile(const base::WideString& member_path) override;
  void AsyncGetContext(const base::WideString& member_path,
                       ContextCallback callback) override;
  OpResult SyncGetContext(const base::WideString& member_path,
                          std::string& output) override;
  std::string GetUid() override;
  std::string GetName() override;
  std::string GetVersion() override;
  void GetManifestValue(const std::string& name, std::string& output) override;

  // Opens the archive at `archive_path` with a loader of its own and appends
  // the loader to the list. False, appending nothing, when the loader fails
  // to open or index it.
  bool AddArchive(const base::FilePath& archive_path);

  // Reads "Manifest.xml" from `directory` into the identity and the manifest
  // table. A missing or unreadable file changes nothing and is not an error.
  // False when the file does not parse: `*parse_error` then holds the
  // parser's message and nothing has changed.
  bool ReadManifest(const base::FilePath& directory, std::string* parse_error);

 private:
  // The first loader, in list order, that holds `name`; null if none.
  std::shared_ptr<CTarLoader> FindLoader(const std::string& name);
  // Records in `owners_` the names of the loader at `position` that no
  // earlier loader holds. Needs `lock_` held.
  void ClaimNamesLocked(std::size_t position);
  OpResult LoadFromSignList(const base::FilePath& directory);
  // Relays an asynchronous reply to the host; reached only while the package
  // exists. Touches nothing of the package: the host's callback may release
  // it.
  void OnContextReply(ContextCallback callback, OpResult result,
                      const std::string& bytes);

  bool verifySign_ = true;
  base::WideString rootPath_;
  base::internal::LockImpl lock_;
  std::vector<std::shared_ptr<CTarLoader>> loaders_;
  // Which loader serves each name, so that a look-up need not ask every
  // loader in turn. Without memory for it, `ownersComplete_` goes false
  // and look-ups ask the loaders until the next Unload.
  MemberOwnerTable owners_;
  bool ownersComplete_ = true;
  std::string uid_;
  std::string name_;
  std::string version_;
  std::map<std::string, std::string> manifestTable_;
  base::WeakPtrFactory<Tolvane> weakFactory_{this};
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_TOLVANE_H_
