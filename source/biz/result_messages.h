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

// Any call of the interfaces.
inline constexpr char kOutOfMemory[] = "out of memory";

// Member access.
inline constexpr char kTarPackageNotFind[] = "tarpackage not find";
inline constexpr char kPackageFileNotFind[] = "package file not find";  // + name
inline constexpr char kNotFind[] = "not find";  // + name + kNotFindSuffix
inline constexpr char kNotFindSuffix[] = "file";
inline constexpr char kDataOutputIsNull[] = "dataoutput is null";

}  // namespace tolvane::messages

#endif  // TOLVANE_SOURCE_BIZ_RESULT_MESSAGES_H_
