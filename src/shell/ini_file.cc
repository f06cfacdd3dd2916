// Settings files kept line by line.
#include "shell/ini_file.h"

#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::shell {

namespace {

// Turns settings text into a list of classified lines and back, keeping each line's raw text so
// that what is not edited is written out again as it was read. Loading reads the file and hands it
// to the parser; lookups, changes and removals then go through one linear search that ignores the
// case of names. Changes stay in memory until the object is saved. Saving needs the path and
// environment that only loading fills in, so an object obtained by parsing alone can be queried
// and edited but not saved.
bool same(std::string_view a, std::string_view b) { return cp::equalNoCase(a, b); }

}  // namespace

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  std::string section;
  size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    pos = 3;  // a byte-order mark some editors add: kept, and written back
    ini.bom_ = true;
  }
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Cutting at LF and dropping one CR accepts both kinds of line end; text() writes CR LF for
    // either.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.raw.assign(raw);
    std::string_view t = trimBlanks(raw);
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
      line.kind = Line::Kind::Section;
      // Only what stands before the first "]" is the name: "[Settings] x" opens section
      // "Settings", and the rest survives in raw.
      section.assign(trimBlanks(t.substr(1, t.find(']') - 1)));
      line.section = section;
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' && t.find('=') != std::string_view::npos) {
      line.kind = Line::Kind::Key;
      line.section = section;
      line.key.assign(trimBlanks(t.substr(0, t.find('='))));
      // The first "=" divides the line, so "a=b=c" is key "a" with value "b=c". Keys above any
      // header belong to the section with the empty name.
      line.value.assign(trimBlanks(t.substr(t.find('=') + 1)));
      // A line such as "=x" has no name to look up; as Other it is skipped by find() but still
      // written back.
      if (line.key.empty()) line.kind = Line::Kind::Other;
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

xbase::Result<IniFile> IniFile::load(const std::string& path, xbase::Env* env) {
  env = env ? env : xbase::Env::posix();
  std::string resolved = env->resolve(path).value_or(path);
  IniFile ini;
  if (env->exists(resolved)) {
    auto f = env->open(resolved, xbase::OpenMode::kReadOnly);
    if (!f) return f.status();
    auto size = (*f)->size();
    if (!size) return size.status();
    // The limit is 16 MiB (16 * 1048576 bytes), checked before the buffer is allocated.
    if (*size > (16u << 20)) return xbase::Status::invalidArgument(resolved + ": file di impostazioni troppo grande");
    std::string text(static_cast<size_t>(*size), '\0');
    size_t got = 0;
    XB_RETURN_IF_ERROR((*f)->read(0, text.data(), text.size(), &got));
    // A read may return fewer bytes than the size announced; without the cut the zero filling
    // would be parsed as text.
    text.resize(got);
    ini = parse(text);
  }
  // Set after the parse, because assigning its result replaces the whole object, these two members
  // included.
  ini.path_ = resolved;
  ini.env_ = env;
  return ini;
}

// With duplicate keys the first one in the file wins, for reading, changing and removing alike.
int IniFile::find(std::string_view section, std::string_view key) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == Line::Kind::Key && same(l.section, section) && same(l.key, key)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  int i = find(section, key);
  if (i < 0) return std::nullopt;
  return lines_[static_cast<size_t>(i)].value;
}

// The fallback serves only a missing key: "Key=" is present and gives the empty string.
std::string IniFile::get(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = get(section, key);
  return v ? *v : std::string(fallback);
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string v(trimBlanks(value));
  int i = find(section, key);
  if (i >= 0) {
    Line& l = lines_[static_cast<size_t>(i)];
    // An unchanged value leaves raw alone, so "Key = v" keeps its spacing; a changed one is
    // rewritten as "Key=v", with the key spelled as in the file.
    if (l.value == v) return;
    l.value = v;
    l.raw = l.key + "=" + v;
    return;
  }
  Line line;
  line.kind = Line::Kind::Key;
  line.section.assign(section);
  line.key.assign(key);
  line.value = v;
  line.raw = line.key + "=" + v;
  // after the last key of the section, else right after its header
  int at = -1;
  // The last match is kept, so a section that appears twice receives the key in its later block.
  // With a header at index 3, keys at 4 and 5 and a comment at 6, the new key goes in at 6, ahead
  // of the comment.
  for (size_t k = 0; k < lines_.size(); ++k) {
    const Line& l = lines_[k];
    if ((l.kind == Line::Kind::Section || l.kind == Line::Kind::Key) && same(l.section, section)) at = static_cast<int>(k);
  }
  if (at < 0) {
    // One blank line sets the new section apart, unless the file is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !trimBlanks(lines_.back().raw).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Line::Kind::Section;
    header.section.assign(section);
    header.raw = "[" + header.section + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  lines_.insert(lines_.begin() + at + 1, std::move(line));
}

// Takes out one line only; a duplicate further down then becomes the value get() returns.
bool IniFile::remove(std::string_view section, std::string_view key) {
  int i = find(section, key);
  if (i < 0) return false;
  lines_.erase(lines_.begin() + i);
  return true;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind == Line::Kind::Section) out.push_back(l.section);
  }
  return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind == Line::Kind::Key && same(l.section, section)) out.push_back(l.key);
  }
  return out;
}

std::string IniFile::text() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (const Line& l : lines_) {
    out += l.raw;
    out += "\r\n";
  }
  return out;
}

xbase::Status IniFile::save() const {
  if (path_.empty()) return xbase::Status::invalidArgument("file di impostazioni senza nome");
  const std::string tmp = path_ + ".tmp";
  {
    auto f = env_->open(tmp, xbase::OpenMode::kCreate);
    if (!f) return f.status();
    std::string t = text();
    XB_RETURN_IF_ERROR((*f)->write(0, t.data(), t.size()));
    // Synced before the rename, so the final name is not given to data still waiting to be
    // written. A failure up to here returns with the settings file untouched.
    XB_RETURN_IF_ERROR((*f)->sync());
  }
  return env_->rename(tmp, path_);
}

}  // namespace fondaco::shell
