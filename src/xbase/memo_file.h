// Memo files: FoxPro FPT (read and write, any block size) and dBase III/IV DBT.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/dbf_header.h"
#include "xbase/file.h"

namespace fondaco::xbase::detail {

class MemoFile {
 public:
  static Result<std::unique_ptr<MemoFile>> open(Env* env, const std::string& path, MemoKind kind, bool readOnly);
  static Status create(Env* env, const std::string& path, MemoKind kind, uint16_t blockSize);

  // The text stored from `block` (0 means empty).
  Result<std::string> read(uint32_t block);
  // Stores `text`, in the blocks of `oldBlock` when it fits there, else in new blocks taken from the end of
  // the file under the memo header lock (`shared` use waits briefly for it). Returns the block, 0 for "".
  Result<uint32_t> write(std::string_view text, uint32_t oldBlock, bool shared);

  uint32_t blockSize() const { return blockSize_; }
  MemoKind kind() const { return kind_; }
  File& file() { return *file_; }
  const std::string& path() const { return file_->path(); }

 private:
  MemoFile() = default;
  Result<uint32_t> allocate(size_t bytes, bool shared, const std::function<Status(uint64_t)>& writeAt);
  std::unique_ptr<File> file_;
  MemoKind kind_ = MemoKind::kFpt;
  uint32_t blockSize_ = 64;
};

}  // namespace fondaco::xbase::detail
