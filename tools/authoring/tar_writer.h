// Writes a tar archive that the library reads: ustar headers with fixed
// metadata (mode 0644, owner 0, time 0), so that the same members in the
// same order give the same bytes.
#ifndef TOLVANE_TOOLS_AUTHORING_TAR_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_TAR_WRITER_H_

#include <string>

namespace tolvane::authoring {

class TarWriter {
 public:
  static constexpr std::size_t kMaxNameLength = 100;

  // Appends a regular-file member. False, adding nothing, for an empty name,
  // a name over 100 bytes, or data of 2^31 bytes or more.
  bool AddFile(const std::string& name, const std::string& data);
  // Appends a raw header of any type flag with no data (directories, links).
  bool AddEntry(const std::string& name, char type_flag);
  // The archive so far, closed with two zero blocks.
  std::string Finish() const;

 private:
  bool AddHeader(const std::string& name, char type_flag, std::size_t size);
  std::string bytes_;
};

// The header block of one member, checksummed over unsigned bytes.
std::string MakeTarHeader(const std::string& name, char type_flag,
                          std::size_t size);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_TAR_WRITER_H_
