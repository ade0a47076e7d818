// The fixed phrases of the results hosts see, in one place for the library,
// the command-line tool and the tests. A phrase that names a file or member
// is followed directly by that name, with nothing in between.
#ifndef TOLVANE_SOURCE_BIZ_RESULT_MESSAGES_H_
#define TOLVANE_SOURCE_BIZ_RESULT_MESSAGES_H_

namespace tolvane::messages {

// Load.
inline constexpr char kRootPathIsNot[] = "rootPath is not";  // + root path
inline constexpr char kGetSignJsonFileFail[] = "get SIGN.json file fail";
inline constexpr char kGetSignJsonContextFail[] = "get SIGN.json context fail";
inline constexpr char kParseSignJsonFail[] = "parse SIGN.json fail";
inline constexpr char kGetTarFileFail[] = "get tarfile fail";         // + name
inline constexpr char kRSASignVerifyFail[] = "RSASignVerify fail";    // + name
inline constexpr char kParseManifestFail[] = "parse Manifest.xml fail: ";  // + reason
inline constexpr char kManifestTooLarge[] = "file is larger than 16 MiB";
inline constexpr char kInitLoaderTarFail[] = "initloader tar fail";   // + name
// A file of the package that a user other than the process's own and root
// can write.
inline constexpr char kWritableByOtherUsersFail[] =
    "writable by other users fail";  // + name

// Load of a package signed as a whole (with "Catalog.bin"). Each phrase is
// followed by the file's name, then ": " and what is wrong and what to do.
inline constexpr char kCatalogRequiredFail[] = "catalog required fail";
inline constexpr char kGetCatalogFail[] = "get catalog fail";
inline constexpr char kParseCatalogFail[] = "parse catalog fail";
inline constexpr char kCatalogSignatureFail[] = "catalog signature fail";
inline constexpr char kCatalogSequenceFail[] = "catalog sequence fail";
inline constexpr char kGetCatalogFileFail[] = "get catalog file fail";
inline constexpr char kCatalogFileSizeFail[] = "catalog file size fail";
inline constexpr char kCatalogFileDigestFail[] = "catalog file digest fail";
inline constexpr char kCatalogUnlistedFileFail[] = "catalog unlisted file fail";

// Any call of the interfaces.
inline constexpr char kOutOfMemory[] = "out of memory";

// Member access.
inline constexpr char kTarPackageNotFind[] = "tarpackage not find";
inline constexpr char kPackageFileNotFind[] = "package file not find";  // + name
inline constexpr char kNotFind[] = "not find";  // + name + kNotFindSuffix
inline constexpr char kNotFindSuffix[] = "file";
inline constexpr char kDataOutputIsNull[] = "dataoutput is null";
// A member of a package signed as a whole whose bytes on disk are not the
// signed ones: + name + ": " + where and why + kVerifyMemberAdvice.
inline constexpr char kVerifyMemberFail[] = "verify member fail";
inline constexpr char kVerifyMemberAdvice[] =
    "; the package's files changed since it was signed: reinstall the package";

}  // namespace tolvane::messages

#endif  // TOLVANE_SOURCE_BIZ_RESULT_MESSAGES_H_
