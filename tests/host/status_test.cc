// base::Status: codes, contexts and the OS error text.
#include "base/status.h"

#include <gtest/gtest.h>

#include <string>

#include "support/os_errors.h"

namespace base {
namespace {

using tolvane::test::kAccessDenied;
using tolvane::test::kFileNotFound;
using tolvane::test::kNoMemory;

using Code = Status::Code;

// Covers statuses that carry no OS error. Their text is the context alone, or "OK" for success,
// whose context is empty.
TEST(StatusTest, CarriesCodeContextAndText) {
  struct Case {
    const char* label;
    Status status;
    Code code;
    const char* context;
    const char* text;
  };
  const Case kCases[] = {
      {"default", Status(), Code::kOk, "", "OK"},
      {"OK", Status::OK(), Code::kOk, "", "OK"},
      {"not found", Status::Error(Code::kNotFound, "no such member"),
       Code::kNotFound, "no such member", "no such member"},
      {"io", Status::Error(Code::kIOError, "read failed"), Code::kIOError,
       "read failed", "read failed"},
      {"corruption", Status::Error(Code::kCorruption, "bad header"),
       Code::kCorruption, "bad header", "bad header"},
      {"argument", Status::Error(Code::kInvalidArgument, "a folder"),
       Code::kInvalidArgument, "a folder", "a folder"},
      {"exhausted", Status::Error(Code::kResourceExhausted, "no memory"),
       Code::kResourceExhausted, "no memory", "no memory"},
      // An error must never read as success.
      {"error asked as OK", Status::Error(Code::kOk, "odd"),
       Code::kInvalidArgument, "odd", "odd"},
      {"OS error 0", Status::FromOsError("open x", 0), Code::kIOError, "open x",
       "open x"},
  };
  for (const Case& c : kCases) {
    // Success is tied to kOk alone, so the case that asks Error for kOk must come out as not ok,
    // with kInvalidArgument in its place.
    EXPECT_EQ(c.status.ok(), c.code == Code::kOk) << c.label;
    EXPECT_EQ(c.status.code(), c.code) << c.label;
    EXPECT_EQ(c.status.context(), c.context) << c.label;
    // This holds for FromOsError with 0 too: it is still a failure, kIOError, but has no OS text
    // to add to its context.
    EXPECT_EQ(c.status.os_error(), 0) << c.label;
    EXPECT_EQ(c.status.ToString(), c.text) << c.label;
  }
}

TEST(StatusTest, KeepsTheOsErrorAndItsText) {
  struct Case {
    int64_t os_error;
    Code code;
  };
  // The first two errors have a code of their own, while access denied falls under the general
  // kIOError; there os_error() still tells the exact cause.
  const Case kCases[] = {
      {kFileNotFound, Code::kNotFound},
      {kNoMemory, Code::kResourceExhausted},
      {kAccessDenied, Code::kIOError},
  };
  for (const Case& c : kCases) {
    const Status status = Status::FromOsError("/p/file", c.os_error);
    EXPECT_FALSE(status.ok()) << c.os_error;
    EXPECT_EQ(status.code(), c.code) << c.os_error;
    EXPECT_EQ(status.os_error(), c.os_error) << c.os_error;
    // The wording differs between systems, so the expected text is asked from OsErrorText and not
    // spelled out here.
    const std::string text = Status::OsErrorText(c.os_error);
    EXPECT_FALSE(text.empty()) << c.os_error;
    // System messages can end in a full stop and a line break, as those of Windows do; the text
    // must come without them to fit inside a longer message.
    EXPECT_NE(text.back(), '\n') << c.os_error;
    EXPECT_NE(text.back(), '.') << c.os_error;
    // Context and OS text are joined by a colon and a space, so the file's path comes first.
    EXPECT_EQ(status.ToString(), "/p/file: " + text) << c.os_error;
  }
}

}  // namespace
}  // namespace base
