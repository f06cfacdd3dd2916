// FPT: 512-byte header (next free block and block size, big-endian), blocks of type+length (big-endian)
// followed by the text. DBT III: 512-byte blocks, text ended by 0x1A. DBT IV: FF FF 08 00, length (LE).
#include "base/program_text.h"
#include "xbase/memo_file.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "xbase/table.h"

namespace fondaco::xbase::detail {
namespace {

// Also the length of the header that create() writes for a DBT, whose block 0 it fills.
constexpr uint32_t kFptHeader = 512;
constexpr uint32_t kMaxMemo = 256u << 20;  // larger lengths are damage, not text

// Blocks of `b` bytes needed to hold `a`: with 64, 512 bytes take 8, 513 take 9 and 0 take none.
// The sum is made in 64 bits so that adding b - 1 to a 32-bit length cannot wrap; `b` must not be
// 0.
uint32_t ceilDiv(uint64_t a, uint32_t b) { return uint32_t((a + b - 1) / b); }

}  // namespace

Result<std::unique_ptr<MemoFile>> MemoFile::open(Env* env, const std::string& path, MemoKind kind, bool readOnly) {
  auto f = env->open(path, readOnly ? OpenMode::kReadOnly : OpenMode::kReadWrite);
  if (!f) return f.status();
  std::unique_ptr<MemoFile> m(new MemoFile());
  m->file_ = std::move(f.value());
  m->kind_ = kind;
  char h[32];
  XB_RETURN_IF_ERROR(m->file_->readExact(0, h, sizeof h, "l'intestazione del file memo"));
  switch (kind) {
    case MemoKind::kFpt: {
      // The casts keep bytes from 0x80 up from turning negative where char is signed; 00 40 gives
      // 64. Zero is refused because allocate() and write() divide by this size.
      m->blockSize_ = (uint8_t(h[6]) << 8) | uint8_t(h[7]);
      if (m->blockSize_ == 0) return Status::corruption(path + ": blocchi memo di 0 byte");
      break;
    }
    case MemoKind::kDbt4: {
      const uint32_t bs = getLe16(h + 20);
      // Any size below 64, zero included, is taken as 512.
      m->blockSize_ = bs >= 64 ? bs : 512;
      break;
    }
    default: m->blockSize_ = 512;
  }
  return m;
}

Status MemoFile::create(Env* env, const std::string& path, MemoKind kind, uint16_t blockSize) {
  if (blockSize == 0) return Status::invalidArgument("blocchi memo di 0 byte");
  auto f = env->open(path, OpenMode::kCreate);
  if (!f) return f.status();
  std::string h(kFptHeader, '\0');
  if (kind == MemoKind::kFpt) {
    // The first block clear of the header: 8 with blocks of 64, 1 with blocks of 1024.
    putBe32(h.data(), ceilDiv(kFptHeader, blockSize));
    h[6] = char(blockSize >> 8);
    h[7] = char(blockSize & 0xFF);
  } else {
    putLe32(h.data(), 1);
    if (kind == MemoKind::kDbt4) putLe16(h.data() + 20, blockSize);
  }
  XB_RETURN_IF_ERROR((*f)->write(0, h.data(), h.size()));
  return (*f)->sync();
}

Result<std::string> MemoFile::read(uint32_t block) {
  if (block == 0) return std::string();
  auto sz = file_->size();
  if (!sz) return sz.status();
  const uint64_t size = *sz;
  // Multiplied in 64 bits: a damaged block number then gives an offset past the end, not one
  // wrapped back into the file.
  const uint64_t off = uint64_t(block) * blockSize_;
  auto bad = [&](const std::string& what) {
    return Status::corruption(path() + ": il blocco memo " + std::to_string(block) + " " + what);
  };
  if (kind_ == MemoKind::kFpt) {
    if (off < kFptHeader) return bad("cade nell'intestazione del file memo");
    if (off + 8 > size) return bad("cade oltre la fine del file memo");
    char h[8];
    XB_RETURN_IF_ERROR(file_->readExact(off, h, 8, "l'intestazione del blocco memo"));
    const uint32_t len = getBe32(h + 4);
    // Checked before the string is made, so a damaged length ends in an error and not in a huge
    // allocation. This length leaves out the block's 8-byte header.
    if (len > kMaxMemo || off + 8 + len > size)
      return bad("dichiara " + std::to_string(len) + " byte, più di quanti il file memo ne contenga"_cp);
    std::string text(len, '\0');
    XB_RETURN_IF_ERROR(file_->readExact(off + 8, text.data(), len, "il testo memo"));
    return text;
  }
  if (off >= size) return bad("cade oltre la fine del file memo");
  if (kind_ == MemoKind::kDbt4) {
    char h[8];
    XB_RETURN_IF_ERROR(file_->readExact(off, h, 8, "l'intestazione del blocco memo"));
    // A block without this mark is read below as dBase III text.
    if (uint8_t(h[0]) == 0xFF && uint8_t(h[1]) == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
      const uint32_t len = getLe32(h + 4);
      // Here the length counts its own 8-byte header, so less than 8 is damage and exactly 8 is an
      // empty text.
      if (len < 8 || len > kMaxMemo || off + len > size) return bad("ha una lunghezza danneggiata");
      std::string text(len - 8, '\0');
      XB_RETURN_IF_ERROR(file_->readExact(off + 8, text.data(), len - 8, "il testo memo"));
      return text;
    }
  }
  // dBase III: text up to the first 0x1A.
  std::string text;
  char buf[512];
  uint64_t at = off;
  // A text that reaches the end of the file without its 0x1A is returned as far as it goes; only
  // one that grows past kMaxMemo is refused.
  while (at < size) {
    size_t got = 0;
    XB_RETURN_IF_ERROR(file_->read(at, buf, sizeof buf, &got));
    if (got == 0) break;
    const void* end = std::memchr(buf, 0x1A, got);
    if (end) {
      text.append(buf, static_cast<const char*>(end) - buf);
      return text;
    }
    text.append(buf, got);
    at += got;
    if (text.size() > kMaxMemo) return bad("non ha il segno di fine");
  }
  return text;
}

// `writeAt` gets the byte offset of the new blocks and runs with the lock still held: the file's
// size decides which block comes next, so unlocking before the text has lengthened the file would
// let another copy choose the same blocks.
Result<uint32_t> MemoFile::allocate(size_t bytes, bool shared, const std::function<Status(uint64_t)>& writeAt) {
  // every copy holds the memo header's lock only to take its blocks
  if (shared) XB_RETURN_IF_ERROR(file_->lockWaiting(Table::kLockBase, 1, LockKind::kExclusive, std::chrono::seconds(2)));
  auto release = [&] {
    if (shared) file_->unlock(Table::kLockBase, 1);
  };
  char h[4];
  Status s = file_->readExact(0, h, 4, "l'intestazione del file memo");
  auto sz = file_->size();
  if (!s || !sz) {
    release();
    return !s ? s : sz.status();
  }
  // New blocks always go at the end of the file. The header's free pointer is kept up to date for other
  // programs but not trusted: one pointing into used blocks or far past the end is damage.
  const uint32_t minBlock = ceilDiv(kind_ == MemoKind::kFpt ? kFptHeader : 512, blockSize_);
  // A size inside a block rounds up: 1000 bytes in blocks of 64 give block 16, at offset 1024. The
  // minimum keeps a short file from handing out header space.
  const uint32_t next = std::max(minBlock, ceilDiv(*sz, blockSize_));
  const uint64_t blocks = ceilDiv(bytes, blockSize_);
  // Keeps the end of the new blocks within 32-bit offsets; with blocks of 64 the highest total is
  // 67108863.
  if (uint64_t(next) + blocks > 0xFFFFFFFFull / blockSize_) {
    release();
    return Status::invalidArgument(path() + ": il file memo è pieno"_cp);
  }
  // The text goes before the free pointer, so a failed write leaves the header as it was.
  s = writeAt(uint64_t(next) * blockSize_);
  if (s) {
    const uint32_t newNext = uint32_t(next + blocks);
    if (kind_ == MemoKind::kFpt)
      putBe32(h, newNext);
    else
      putLe32(h, newNext);
    s = file_->write(0, h, 4);
  }
  release();
  if (!s) return s;
  return next;
}

Result<uint32_t> MemoFile::write(std::string_view text, uint32_t oldBlock, bool shared) {
  // The old blocks are left untouched; the record just stops pointing at them.
  if (text.empty()) return 0u;
  if (text.size() > kMaxMemo) return Status::invalidArgument("testo memo più lungo di 256 MB"_cp);
  if (kind_ == MemoKind::kDbt3) {
    // dBase III memos have no length: always new blocks, ended by two 0x1A.
    std::string data(text);
    data += "\x1A\x1A";
    // The end marks count too: 511 characters make 513 bytes and take two blocks of 512.
    data.resize(size_t(ceilDiv(data.size(), blockSize_)) * blockSize_, '\0');
    return allocate(data.size(), shared, [&](uint64_t off) { return file_->write(off, data.data(), data.size()); });
  }
  std::string data(8, '\0');
  if (kind_ == MemoKind::kFpt) {
    putBe32(data.data(), 1);  // type 1: text
    putBe32(data.data() + 4, uint32_t(text.size()));
  } else {
    data[0] = data[1] = char(0xFF);
    data[2] = 0x08;
    // Unlike FPT, the length includes the header: 100 characters are stored as 108.
    putLe32(data.data() + 4, uint32_t(text.size() + 8));
  }
  data.append(text);

  if (oldBlock != 0) {
    // Reuse the old blocks when the new text fits in them.
    const uint64_t off = uint64_t(oldBlock) * blockSize_;
    char h[8];
    size_t got = 0;
    auto sz = file_->size();
    // An old block that cannot be read or makes no sense is no error here: the text simply goes to
    // new blocks.
    if (sz && off >= (kind_ == MemoKind::kFpt ? kFptHeader : 512) && file_->read(off, h, 8, &got) && got == 8) {
      uint64_t oldLen = 0;
      if (kind_ == MemoKind::kFpt)
        oldLen = getBe32(h + 4) + 8ull;
      else if (uint8_t(h[0]) == 0xFF && uint8_t(h[1]) == 0xFF)
        oldLen = getLe32(h + 4);
      // Room comes from the length now stored, not from the blocks first taken. With blocks of 64,
      // 100 characters (108 bytes) leave room for 128; once cut to 10 characters, the memo has
      // only 64.
      const uint64_t capacity = uint64_t(ceilDiv(oldLen, blockSize_)) * blockSize_;
      if (oldLen > 0 && off + oldLen <= *sz && data.size() <= capacity) {
        // No header lock is needed, as no block is taken; setMemo() has already checked that the
        // caller holds the record.
        XB_RETURN_IF_ERROR(file_->write(off, data.data(), data.size()));
        return oldBlock;
      }
    }
  }
  const size_t padded = size_t(ceilDiv(data.size(), blockSize_)) * blockSize_;
  data.resize(padded, '\0');
  return allocate(data.size(), shared, [&](uint64_t off) { return file_->write(off, data.data(), data.size()); });
}

}  // namespace fondaco::xbase::detail
