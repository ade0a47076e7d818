// The signature check of a file on disk, hashed in blocks as it is read so
// that memory does not grow with the file's size.
#ifndef TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_
#define TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_

#include <string>

#include "base/file_path.h"

namespace tolvane {

// The result of RSASignVerify over the file's whole content: false for an
// empty file, an empty signature text, and a file that cannot be opened or
// read to its end.
bool VerifyFileSignature(const base::FilePath& path,
                         const std::string& signatureText);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_
