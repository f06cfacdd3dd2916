// Backup archives over libzip.
#include "system/zip_archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "base/codepage.h"
#include "base/system_error.h"
#include "data/file_swap.h"

namespace fondaco::system {

namespace fs = std::filesystem;

namespace {

// Only * and ? make a name a pattern: "[a].dbf" alone is taken as a literal file name.
bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Works on the text of the paths, without touching the disk or resolving links: "./Dati/a.dbf"
// against "." gives "Dati/a.dbf". The result always has forward slashes, and joining it to the
// same base gives the file's path again.
std::string storedName(const fs::path& p, const fs::path& base) { return p.lexically_relative(base).generic_string(); }

// The staging folders of a restore or an upgrade in progress hold copies, not the installation's files.
bool inStaging(const fs::path& relative) {
  // Each part of the path is compared, whatever its case, so a staging folder is recognised at any
  // depth and everything below it is left out.
  for (const auto& part : relative)
    for (const char* swap : {data::kUpgradeSwap, data::kRestoreSwap})
      if (cp::equalNoCase(part.string(), std::string(swap) + ".tmp")) return true;
  return false;
}

// Shared by the two libzip callbacks of writeZip: the progress one sets the flag, the cancel one
// reads it. It holds a bare pointer to the caller's function, so both must outlive zip_close.
struct ProgressState {
  const ZipProgress* progress;
  uint64_t total;
  bool cancelled = false;
};

// libzip's error, in the words a user can act on.
std::string zipErrorText(zip_error_t* e) {
  // Zero when libzip recorded no system error; the read and write cases then fall back on a
  // general phrase.
  const int sys = zip_error_code_system(e);
  switch (zip_error_code_zip(e)) {
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
      return sys ? sys::errorText(sys) : "scrittura non riuscita";
    case ZIP_ER_READ:
    case ZIP_ER_OPEN:
      return sys ? sys::errorText(sys) : "lettura non riuscita";
    case ZIP_ER_NOZIP: return "non \xE8 un archivio zip";
    case ZIP_ER_INCONS: return "archivio incoerente";
    case ZIP_ER_CRC: return "controllo CRC non superato";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "dati compressi non validi";
    case ZIP_ER_EOF: return "archivio troncato";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return "voce cifrata";
    case ZIP_ER_COMPNOTSUPP: return "metodo di compressione non supportato";
    // The text belongs to the error object; returning a std::string copies it, so callers may call
    // zip_error_fini straight afterwards.
    default: return zip_error_strerror(e);
  }
}

}  // namespace

// Decides on the name alone, before anything is written: "Dati/a.dbf" passes, "/a.dbf", "C:a.dbf"
// and "Dati\a.dbf" do not. ZipReader::open refuses the whole archive on the first name that fails.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
  if (name.find('\\') != std::string::npos) return false;
  for (const auto& part : fs::path(name)) {
    const std::string p = part.generic_string();
    // Only a whole part counts: "a..b" passes, while "x/../y" is refused even though it would end
    // up inside the folder.
    if (p == "..") return false;
  }
  return true;
}

// Each name is read in one of three ways: empty for the whole tree under base, a pattern in its
// last part, or one plain file. Wildcards in the folder part are not expanded. Symbolic links are
// left out as files in all three.
std::vector<std::string> expandNames(const std::string& base, const std::vector<std::string>& names,
                                     std::vector<std::string>* missing, bool everyFolder) {
  // A set, so a file matched by two names is listed once, and the result comes out sorted.
  std::set<std::string> out;
  const fs::path root = fs::path(base.empty() ? "." : base);
  std::error_code ec;
  auto take = [&](const fs::path& p) {
    const std::string stored = storedName(p, root);
    if (!inStaging(fs::path(stored))) out.insert(stored);
  };
  for (const std::string& name : names) {
    size_t before = out.size();
    if (name.empty()) {
      for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) take(it->path());
    } else if (hasWildcard(fs::path(name).filename().string())) {
      const fs::path folder = root / fs::path(name).parent_path();
      const std::string pattern = fs::path(name).filename().string();
      // Case is ignored, so "*.DBF" also finds "a.dbf". Only the file name is matched, never the
      // folders above it.
      auto matches = [&](const fs::directory_entry& e) {
        return e.is_regular_file(ec) && !e.is_symlink(ec) &&
               fnmatch(pattern.c_str(), e.path().filename().c_str(), FNM_CASEFOLD) == 0;
      };
      // With everyFolder the pattern is tried at every depth below its folder, otherwise only
      // among that folder's own files.
      if (everyFolder) {
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
          if (matches(*it)) take(it->path());
      } else {
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
          if (matches(*it)) take(it->path());
      }
    } else if (fs::is_regular_file(root / name, ec) && !fs::is_symlink(root / name, ec)) {
      take(root / name);
    }
    if (out.size() == before && missing) missing->push_back(name);
  }
  return {out.begin(), out.end()};
}

// Adding a file only records it as a source: the reading, compressing and writing happen inside
// zip_close. That is why the callbacks are registered before it, and why most failures surface
// there.
ZipOutcome writeZip(const std::string& zipPath, const std::string& base, const std::vector<std::string>& names,
                    int level, const ZipProgress& progress, bool everyFolder, const std::string& manifest) {
  ZipOutcome r;
  const std::vector<std::string> files = expandNames(base, names, &r.missing, everyFolder);
  const fs::path root = fs::path(base.empty() ? "." : base);
  // written beside the chosen name, and put in its place only when whole
  const std::string partial = zipPath + ".part";
  std::error_code ec;
  fs::remove(partial, ec);
  int err = 0;
  zip_t* z = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    r.error = "Impossibile creare " + zipPath + ": " + zipErrorText(&e);
    zip_error_fini(&e);
    return r;
  }
  uint64_t total = 0;
  for (const auto& f : files) {
    const std::string path = (root / f).string();
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &e);
    zip_error_fini(&e);
    if (!src) {  // gone since it was listed
      r.missing.push_back(f);
      continue;
    }
    // On success libzip owns the source; on failure it is still ours, hence the zip_source_free
    // below.
    const zip_int64_t at = zip_file_add(z, f.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (at < 0) {
      zip_source_free(src);
      r.error = std::string("Impossibile aggiungere ") + f + ": " + zip_strerror(z);
      zip_discard(z);
      fs::remove(partial, ec);
      return r;
    }
    // The level is held within deflate's range: 0 becomes 1 and 12 becomes 9.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(std::clamp(level, 1, 9)));
    total += fs::file_size(path, ec);
    r.files.push_back(f);
  }
  if (!manifest.empty() && !files.empty()) {
    // The last argument 0 leaves the buffer with the caller: libzip reads the manifest's own bytes
    // during zip_close, so the string must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(z, manifest.data(), manifest.size(), 0);
    // Added after the files and with overwrite, so a listed file stored under the same name gives
    // way to this text.
    if (!src || zip_file_add(z, kManifestName, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (src) zip_source_free(src);
      r.error = std::string("Impossibile aggiungere ") + kManifestName + ": " + zip_strerror(z);
      zip_discard(z);
      fs::remove(partial, ec);
      return r;
    }
  }
  // Must stay in scope until zip_close or zip_discard has run, as libzip keeps its address.
  ProgressState state{&progress, total};
  if (progress) {
    // libzip reports a fraction from 0 to 1, at steps of about a thousandth; it is turned into
    // bytes of the source files. With a total of 4000000, 0.25 is shown as 1000000.
    zip_register_progress_callback_with_state(
        z, 0.001,
        [](zip_t*, double done, void* ud) {
          auto* s = static_cast<ProgressState*>(ud);
          if (!(*s->progress)(static_cast<uint64_t>(done * static_cast<double>(s->total)), s->total)) s->cancelled = true;
        },
        nullptr, &state);
    // The progress callback returns nothing to libzip, so the wish to stop goes through this
    // second one: a non-zero answer makes zip_close fail.
    zip_register_cancel_callback_with_state(
        z, [](zip_t*, void* ud) { return static_cast<ProgressState*>(ud)->cancelled ? 1 : 0; }, nullptr, &state);
  }
  // A failed zip_close leaves the archive open: its error is read first, then zip_discard frees
  // it.
  if (zip_close(z) != 0) {
    r.cancelled = state.cancelled;
    r.error = state.cancelled ? "Annullato." : "Archivio " + zipPath + " non scritto: " + zipErrorText(zip_get_error(z));
    zip_discard(z);
    fs::remove(partial, ec);
    return r;
  }
  if (files.empty() || !fs::exists(partial, ec)) {
    // libzip writes no file for an archive without entries: an empty archive says so instead
    fs::remove(partial, ec);
    r.error = "Nessun file da copiare.";
    return r;
  }
  // Both names are in the same folder, so the rename replaces an earlier archive in one step;
  // until here that one was untouched.
  fs::rename(partial, zipPath, ec);
  if (ec) {
    fs::remove(partial, ec);
    r.error = "Impossibile scrivere " + zipPath + ": " + sys::errorText(ec.value());
    return r;
  }
  r.ok = true;
  return r;
}

// ---------------------------------------------------------------------------------------------------------

struct ZipReader::Impl {
  zip_t* z = nullptr;
  // Discarded and not closed: the archive was opened only for reading, so there is nothing to
  // write back.
  ~Impl() {
    if (z) zip_discard(z);
  }
};

// Defined here because Impl is complete only in this file.
ZipReader::~ZipReader() = default;

// Lists and checks every entry before handing out a reader, so one bad entry refuses the whole
// archive and extraction never starts on part of it.
Result<std::unique_ptr<ZipReader>> ZipReader::open(const std::string& zipPath) {
  std::error_code ec;
  if (!fs::is_regular_file(zipPath, ec)) return Status::notFound("File non trovato: " + zipPath);
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const std::string why = zipErrorText(&e);
    zip_error_fini(&e);
    return Status::corruption("Archivio non leggibile: " + zipPath + " (" + why + ")");
  }
  std::unique_ptr<ZipReader> r(new ZipReader);
  r->impl_ = std::make_unique<Impl>();
  // From here the reader owns the handle, and each early return below releases it.
  r->impl_->z = z;
  r->path_ = zipPath;
  std::set<std::string> seen;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return Status::corruption("Archivio danneggiato: " + zipPath + " (voce " + std::to_string(i + 1) + " illeggibile)");
    ArchiveEntry e;
    e.index = static_cast<uint64_t>(i);
    e.name = st.name;
    // An entry that declares no size counts as 0, and extract then refuses it as soon as it yields
    // a byte.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.directory = !e.name.empty() && e.name.back() == '/';
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z, e.index, 0, &os, &attributes);
    // Archives made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 shifted gives
    // 0xA1FF, octal 120777, a symbolic link.
    const bool link = os == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF);
    if (!safeEntryName(e.name) || link)
      return Status::invalidArgument("Archivio rifiutato: la voce \"" + e.name + "\" uscirebbe dalla cartella di installazione.");
    // one file, one entry: a second copy under the same name (any case) could hold anything
    std::string key = cp::upper(e.directory ? e.name.substr(0, e.name.size() - 1) : e.name);
    // The trailing slash of a folder was dropped from the key, so a folder "Dati/" and a file
    // "DATI" collide as well.
    if (!seen.insert(key).second)
      return Status::invalidArgument("Archivio rifiutato: il file \"" + e.name + "\" vi compare due volte.");
    if (!e.directory && cp::equalNoCase(e.name, kManifestName)) {
      // what the backup says it holds: a few lines of "key=value"
      if (e.size > 65536) return Status::corruption("Archivio rifiutato: descrizione del backup troppo grande.");
      // The size was bounded just above, before this buffer is allocated from it.
      zip_file_t* in = zip_fopen_index(z, e.index, 0);
      std::string text(static_cast<size_t>(e.size), '\0');
      const zip_int64_t got = in ? zip_fread(in, text.data(), text.size()) : -1;
      if (in) zip_fclose(in);
      if (got != static_cast<zip_int64_t>(e.size)) return Status::corruption("Archivio danneggiato: descrizione del backup illeggibile.");
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Split at the first "=", so "a=b=c" gives key "a" and value "b=c". Lines without one, or
        // starting with "[", are skipped; a repeated key keeps its last value. Finding "=" also
        // proves the line is not empty, as front() needs.
        if (const size_t eq = line.find('='); eq != std::string::npos && line.front() != '[')
          r->manifest_[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
      }
      // The manifest stays out of the entries, so it is not offered as a file to restore.
      continue;
    }
    r->entries_.push_back(std::move(e));
  }
  return r;
}

// Writes one entry to a new file, whole or not at all: a failure after the file was created
// removes it. The caller's done counter runs across entries and is not wound back on failure;
// without one, progress gets this entry's own bytes.
Status ZipReader::extract(const ArchiveEntry& e, const std::string& path, uint64_t* done, uint64_t total,
                          const ZipProgress& progress) {
  // O_EXCL makes an existing file an error, so the path must be free. Since the file is then
  // surely ours, the later failures may delete it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Status::ioError("Impossibile creare " + path + ": " + sys::errorText(errno)).withSystemError(errno);
  auto fail = [&](Status s) {
    ::close(fd);
    ::unlink(path.c_str());
    return s;
  };
  zip_file_t* in = zip_fopen_index(impl_->z, e.index, 0);
  if (!in) return fail(Status::corruption("Voce danneggiata nell'archivio: " + e.name + " (" + zipErrorText(zip_get_error(impl_->z)) + ")"));
  // Closes the entry on every way out; the descriptor is closed separately, by fail or at the end.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(in, zip_fclose);
  std::vector<char> buffer(1 << 16);
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(in, buffer.data(), buffer.size());
    if (got < 0) {
      zip_error_t* err = zip_file_get_error(in);
      const int code = zip_error_code_zip(err);
      // Trouble reading the archive from disk is kept apart from damaged data, as the first says
      // nothing about the archive's contents.
      if (code == ZIP_ER_READ || code == ZIP_ER_SEEK)
        return fail(Status::ioError("Lettura dell'archivio non riuscita: " + e.name + " (" + zipErrorText(err) + ")"));
      return fail(Status::corruption("Voce danneggiata nell'archivio: " + e.name + " (" + zipErrorText(err) + ")"));
    }
    // Reading goes on to the end of the data even when the declared size is reached, since libzip
    // compares the CRC there.
    if (got == 0) break;
    // a bound on what an entry may write: what it declares, whatever its data turn out to be
    if (written + static_cast<uint64_t>(got) > e.size)
      return fail(Status::corruption("Voce danneggiata nell'archivio: " + e.name + " (contiene pi\xF9 dati di quanti ne dichiari)"));
    for (size_t off = 0; off < static_cast<size_t>(got);) {
      // One write may take only part of the block: if 40000 of 65536 bytes go out, the next turn
      // sends the remaining 25536 from that offset.
      const ssize_t w = ::write(fd, buffer.data() + off, static_cast<size_t>(got) - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Saved at once, because building the message or closing the file may change errno.
        const int errnum = errno;
        if (errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG)
          return fail(Status::ioError("Spazio su disco esaurito scrivendo " + path).withSystemError(errnum));
        return fail(Status::ioError("Impossibile scrivere " + path + ": " + sys::errorText(errnum)).withSystemError(errnum));
      }
      off += static_cast<size_t>(w);
    }
    written += static_cast<uint64_t>(got);
    if (done) *done += static_cast<uint64_t>(got);
    // Asked after each block of at most 64 KB, so a cancel is noticed within a large entry too.
    if (progress && !progress(done ? *done : written, total)) return fail(Status::cancelled("Annullato."));
  }
  // Together with the bound in the loop this makes the file exactly as long as declared.
  if (written != e.size)
    return fail(Status::corruption("Voce danneggiata nell'archivio: " + e.name + " (dati mancanti)"));
  // Some file systems report a failed write only at close. The descriptor is gone by then even on
  // error, so fail, which would close it again, is not used.
  if (::close(fd) != 0) {
    const int errnum = errno;
    ::unlink(path.c_str());
    return Status::ioError("Impossibile scrivere " + path + ": " + sys::errorText(errnum)).withSystemError(errnum);
  }
  return Status::ok();
}

}  // namespace fondaco::system
