// The phrases hosts match on are part of the interface: a change to one in
// the shared header must show up here, not in a host.
#include "biz/result_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

TEST(ResultMessagesTest, PhrasesAreTheInterfacesOwn) {
  const struct {
    const char* phrase;
    const char* expected;
  } cases[] = {
      {messages::kRootPathIsNot, "rootPath is not"},
      {messages::kGetSignJsonFileFail, "get SIGN.json file fail"},
      {messages::kGetSignJsonContextFail, "get SIGN.json context fail"},
      {messages::kParseSignJsonFail, "parse SIGN.json fail"},
      {messages::kGetTarFileFail, "get tarfile fail"},
      {messages::kRSASignVerifyFail, "RSASignVerify fail"},
      {messages::kParseManifestFail, "parse Manifest.xml fail: "},
      {messages::kManifestTooLarge, "file is larger than 16 MiB"},
      {messages::kInitLoaderTarFail, "initloader tar fail"},
      {messages::kWritableByOtherUsersFail, "writable by other users fail"},
      {messages::kOutOfMemory, "out of memory"},
      {messages::kTarPackageNotFind, "tarpackage not find"},
      {messages::kPackageFileNotFind, "package file not find"},
      {messages::kNotFind, "not find"},
      {messages::kNotFindSuffix, "file"},
      {messages::kDataOutputIsNull, "dataoutput is null"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.phrase), c.expected);
}

}  // namespace
}  // namespace tolvane
