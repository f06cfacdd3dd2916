// Backup archives over libzip.
#include "system/zip_archive.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace fondaco::system {

namespace fs = std::filesystem;

namespace {

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::string storedName(const fs::path& p, const fs::path& base) { return p.lexically_relative(base).generic_string(); }

struct ProgressState {
  const ZipProgress* progress;
  uint64_t total;
  bool cancelled = false;
};

}  // namespace

bool safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
  if (name.find('\\') != std::string::npos) return false;
  for (const auto& part : fs::path(name)) {
    const std::string p = part.generic_string();
    if (p == "..") return false;
  }
  return true;
}

std::vector<std::string> expandNames(const std::string& base, const std::vector<std::string>& names,
                                     std::vector<std::string>* missing) {
  std::set<std::string> out;
  const fs::path root = fs::path(base.empty() ? "." : base);
  std::error_code ec;
  for (const std::string& name : names) {
    size_t before = out.size();
    if (name.empty()) {
      for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) out.insert(storedName(it->path(), root));
    } else if (hasWildcard(fs::path(name).filename().string())) {
      const fs::path folder = root / fs::path(name).parent_path();
      const std::string pattern = fs::path(name).filename().string();
      for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
            fnmatch(pattern.c_str(), it->path().filename().c_str(), FNM_CASEFOLD) == 0)
          out.insert(storedName(it->path(), root));
    } else if (fs::is_regular_file(root / name, ec) && !fs::is_symlink(root / name, ec)) {
      out.insert(storedName(root / name, root));
    }
    if (out.size() == before && missing) missing->push_back(name);
  }
  return {out.begin(), out.end()};
}

ZipOutcome writeZip(const std::string& zipPath, const std::string& base, const std::vector<std::string>& names,
                    int level, const ZipProgress& progress) {
  ZipOutcome r;
  const std::vector<std::string> files = expandNames(base, names, &r.missing);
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
    r.error = "Impossibile creare " + zipPath + ": " + zip_error_strerror(&e);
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
    const zip_int64_t at = zip_file_add(z, f.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (at < 0) {
      zip_source_free(src);
      r.error = std::string("Impossibile aggiungere ") + f + ": " + zip_strerror(z);
      zip_discard(z);
      fs::remove(partial, ec);
      return r;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(std::clamp(level, 1, 9)));
    total += fs::file_size(path, ec);
    r.files.push_back(f);
  }
  ProgressState state{&progress, total};
  if (progress) {
    zip_register_progress_callback_with_state(
        z, 0.001,
        [](zip_t*, double done, void* ud) {
          auto* s = static_cast<ProgressState*>(ud);
          if (!(*s->progress)(static_cast<uint64_t>(done * static_cast<double>(s->total)), s->total)) s->cancelled = true;
        },
        nullptr, &state);
    zip_register_cancel_callback_with_state(
        z, [](zip_t*, void* ud) { return static_cast<ProgressState*>(ud)->cancelled ? 1 : 0; }, nullptr, &state);
  }
  if (zip_close(z) != 0) {
    r.cancelled = state.cancelled;
    r.error = state.cancelled ? "Annullato." : std::string("Archivio non scritto: ") + zip_strerror(z);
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
  fs::rename(partial, zipPath, ec);
  if (ec) {
    fs::remove(partial, ec);
    r.error = "Impossibile scrivere " + zipPath;
    return r;
  }
  r.ok = true;
  return r;
}

ZipOutcome extractZip(const std::string& zipPath, const std::string& base, const ZipProgress& progress,
                      const std::string& keep) {
  ZipOutcome r;
  std::error_code ec;
  if (!fs::is_regular_file(zipPath, ec)) {
    r.error = "File non trovato: " + zipPath;
    return r;
  }
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    r.error = "Archivio non leggibile: " + zipPath;
    return r;
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(z, [](zip_t* a) { zip_discard(a); });
  const fs::path root = fs::weakly_canonical(fs::path(base.empty() ? "." : base), ec);
  const zip_int64_t n = zip_get_num_entries(z, 0);
  // every entry checked before anything is written
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      r.error = "Archivio danneggiato: " + zipPath;
      return r;
    }
    const std::string name = st.name;
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &os, &attributes);
    const bool link = os == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF);
    if (!safeEntryName(name) || link) {
      r.error = "Archivio rifiutato: la voce \"" + name + "\" uscirebbe dalla cartella di installazione.";
      return r;
    }
    // no link on the way to it inside the folder either
    fs::path at = root;
    for (const auto& part : fs::path(name).parent_path()) {
      at /= part;
      if (fs::is_symlink(at, ec)) {
        r.error = "Archivio rifiutato: la voce \"" + name + "\" passa per un collegamento.";
        return r;
      }
    }
    if (fs::is_symlink(root / name, ec)) {
      r.error = "Archivio rifiutato: la voce \"" + name + "\" sostituirebbe un collegamento.";
      return r;
    }
    if (st.valid & ZIP_STAT_SIZE) total += st.size;
  }
  uint64_t done = 0;
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    const std::string name = st.name;
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(root / name, ec);
      continue;
    }
    const fs::path target = root / name;
    if (!keep.empty() && fs::equivalent(target, keep, ec)) continue;  // the running program stays
    fs::create_directories(target.parent_path(), ec);
    zip_file_t* in = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!in) {
      r.error = "Voce non leggibile: " + name;
      return r;
    }
    const fs::path partial = target.string() + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    bool failed = !out;
    zip_int64_t got = 0;
    while (!failed && (got = zip_fread(in, buffer.data(), buffer.size())) > 0) {
      out.write(buffer.data(), got);
      failed = !out;
      done += static_cast<uint64_t>(got);
      if (progress && !progress(done, total)) {
        zip_fclose(in);
        out.close();
        fs::remove(partial, ec);
        r.cancelled = true;
        r.error = "Annullato.";
        return r;
      }
    }
    zip_fclose(in);
    out.close();
    if (failed || got < 0 || !out) {
      fs::remove(partial, ec);
      r.error = "Impossibile scrivere " + target.string() + " (disco pieno?)";
      return r;
    }
    fs::rename(partial, target, ec);
    if (ec) {
      fs::remove(partial, ec);
      r.error = "Impossibile scrivere " + target.string();
      return r;
    }
    r.files.push_back(name);
  }
  r.ok = true;
  return r;
}

}  // namespace fondaco::system
