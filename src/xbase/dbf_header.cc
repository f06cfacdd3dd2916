// Reading and writing DBF headers. Every length and offset read from a file is checked before use.
#include "base/program_text.h"
#include "xbase/dbf_header.h"

#include <cstring>
#include <ctime>
#include <unordered_set>

namespace fondaco::xbase::detail {

// Shifts and masks fix the byte order whatever the host's own is, with the low byte first: 0x0141
// is stored as 41 01.
void putLe16(char* p, uint16_t v) {
  p[0] = char(v & 0xFF);
  p[1] = char(v >> 8);
}
void putLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
// The casts to uint8_t matter where char is signed: without them a byte of 0x80 or more would
// sign-extend and set every higher bit of the result.
uint16_t getLe16(const char* p) { return uint16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)); }
uint32_t getLe32(const char* p) {
  return uint32_t(uint8_t(p[0])) | (uint32_t(uint8_t(p[1])) << 8) | (uint32_t(uint8_t(p[2])) << 16) |
         (uint32_t(uint8_t(p[3])) << 24);
}
uint32_t getBe32(const char* p) {
  return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
         uint32_t(uint8_t(p[3]));
}
void putBe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * (3 - i))) & 0xFF);
}

// Writes exactly three bytes at p, from the local date. The year wraps modulo 256 to fit its byte,
// so 2025 is stored as 125.
void putUpdateDate(char* p) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  p[0] = char(tm.tm_year % 256);
  // tm_mon counts from 0, while the header counts months from 1.
  p[1] = char(tm.tm_mon + 1);
  p[2] = char(tm.tm_mday);
}

namespace {

bool knownVersion(uint8_t v) {
  switch (v) {
    case 0x02:  // FoxBASE
    case 0x03:  // dBase III / FoxPro without memo
    case 0x04:  // dBase IV without memo
    case 0x05:  // dBase V without memo
    case 0x30:  // Visual FoxPro
    case 0x31:  // Visual FoxPro with autoincrement
    case 0x32:  // Visual FoxPro with varchar/varbinary
    case 0x43:  // dBase IV SQL table
    case 0x63:  // dBase IV SQL system
    case 0x83:  // dBase III with DBT memo
    case 0x8B:  // dBase IV with DBT memo
    case 0xCB:  // dBase IV SQL with memo
    case 0xF5:  // FoxPro 2.x with FPT memo
    case 0xFB:  // FoxBASE with memo
      return true;
    default:
      return false;
  }
}

// 'B' counts as a memo here, but in Visual FoxPro tables it is a double stored in the record;
// parseHeader makes that exception itself.
bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'P' || t == 'B'; }

}  // namespace

// Only the size and the version byte are checked. The length comes back as stored, even if too
// small, and parseHeader is what rejects it.
size_t headerLengthFromPrefix(std::string_view p) {
  if (p.size() < kHeaderPrefix || !knownVersion(uint8_t(p[0]))) return 0;
  return getLe16(p.data() + 8);
}

Result<Layout> parseHeader(std::string_view b, const std::string& path) {
  auto bad = [&](const std::string& what) { return Status::corruption(path + ": " + what); };
  if (b.size() < kHeaderPrefix) return bad("troppo corto per l'intestazione di una tabella (" + std::to_string(b.size()) + " byte)");
  Layout l;
  l.version = uint8_t(b[0]);
  if (!knownVersion(l.version)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", l.version);
    return bad(std::string("non è una tabella dBase (byte di versione sconosciuto "_cp) + hex + ")");
  }
  l.recordCount = getLe32(b.data() + 4);
  l.headerLength = getLe16(b.data() + 8);
  l.recordLength = getLe16(b.data() + 10);
  l.tableFlags = uint8_t(b[28]);
  l.codePage = uint8_t(b[29]);
  l.visualFoxPro = l.version == 0x30 || l.version == 0x31 || l.version == 0x32;

  // The smallest length let through is the prefix plus the terminator, 33 bytes. This also keeps
  // the subtraction in the reserve below from wrapping around.
  if (l.headerLength < kHeaderPrefix + 1) return bad("lunghezza dell'intestazione " + std::to_string(l.headerLength) + " troppo piccola");
  if (b.size() < l.headerLength) return bad("il file finisce dentro l'intestazione");
  if (l.recordLength < 1) return bad("lunghezza del record 0");

  // Field descriptors run until the terminator byte.
  size_t pos = kHeaderPrefix;
  // Byte 0 of a record is its deletion flag, so the first field starts at 1. The 32-bit type lets
  // the sum pass 65535 and still compare correctly with the record length.
  uint32_t nextOffset = 1;
  // names seen so far, as views of the fields kept: room for every descriptor the header can hold is made
  // first, so that the fields never move
  l.fields.reserve((l.headerLength - kHeaderPrefix) / kDescriptorSize);
  std::unordered_set<std::string_view> seen;
  bool hasMemoField = false;
  while (true) {
    // Comes before the read of b[pos]: the position may have landed exactly on the header's end,
    // and only bytes below headerLength are known to be there.
    if (pos >= l.headerLength) return bad("l'elenco dei campi non ha terminatore nell'intestazione");
    if (uint8_t(b[pos]) == kTerminator) break;
    if (pos + kDescriptorSize > l.headerLength) return bad("descrittore di campo tagliato dalla fine dell'intestazione");
    const char* d = b.data() + pos;
    FieldDef f;
    size_t nameLen = 0;
    while (nameLen < 11 && d[nameLen] != '\0') ++nameLen;
    // A name may fill all 11 bytes with no NUL after it, hence the explicit length.
    f.name.assign(d, nameLen);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    for (auto& c : f.name)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    f.type = d[11];
    if (f.type >= 'a' && f.type <= 'z') f.type = char(f.type - 32);
    f.width = uint8_t(d[16]);
    f.decimals = uint8_t(d[17]);
    f.flags = uint8_t(d[18]);
    // Character fields wider than 255 keep the high byte of the width in the decimals byte.
    if (f.type == 'C' && !l.visualFoxPro && f.decimals > 0) {
      // A width byte of 44 with a decimals byte of 1 gives 44 + 256 = 300 characters.
      f.width = uint16_t(f.width | (f.decimals << 8));
      f.decimals = 0;
    }
    if (f.width == 0) return bad("il campo " + std::to_string(l.fields.size() + 1) + " ha lunghezza 0");
    // The cast loses nothing: a sum past the 16-bit record length has already ended the parse on
    // an earlier turn. The offset comes from adding up widths; the one stored in the descriptor is
    // not read.
    f.offset = uint16_t(nextOffset);
    nextOffset += f.width;
    if (nextOffset > l.recordLength)
      return bad("i campi superano la lunghezza del record " + std::to_string(l.recordLength));
    if (f.name.empty()) f.name = "FIELD" + std::to_string(l.fields.size() + 1);
    // The suffix is the field's position counted from 1, so a second CODE in third place becomes
    // CODE_3. Fields of type '0' keep a repeated name.
    if (seen.count(f.name) && f.type != '0') {
      // Some programs write duplicate names; keep the file readable by position and make the name unique.
      f.name += "_" + std::to_string(l.fields.size() + 1);
    }
    if (isMemoType(f.type) && !(f.type == 'B' && l.visualFoxPro)) hasMemoField = true;
    l.fields.push_back(std::move(f));
    // The view must be of the name inside the vector, not of f, which has been moved from and ends
    // with this turn of the loop.
    seen.insert(l.fields.back().name);
    pos += kDescriptorSize;
    if (l.fields.size() > 2046) return bad("troppi campi");
  }
  if (l.fields.empty()) return bad("la tabella non ha campi");
  if (nextOffset != l.recordLength) {
    // Visual FoxPro may leave unused bytes; a record shorter than its fields is damage.
    if (nextOffset > l.recordLength) return bad("i campi non corrispondono alla lunghezza del record");
  }

  // The version byte decides first, whether or not a memo field was found. Other versions get an
  // FPT memo when a memo field is present, or for Visual FoxPro when the table flag 0x02 is set;
  // otherwise the kind stays kNone.
  switch (l.version) {
    case 0x83:
    case 0xFB: l.memo = MemoKind::kDbt3; break;
    case 0x8B:
    case 0xCB: l.memo = MemoKind::kDbt4; break;
    case 0xF5: l.memo = MemoKind::kFpt; break;
    default:
      if (l.visualFoxPro && (hasMemoField || (l.tableFlags & 0x02))) l.memo = MemoKind::kFpt;
      else if (hasMemoField) l.memo = MemoKind::kFpt;
  }
  return l;
}

// Works on the caller's list in place and stops at the first error, so after a failure the fields
// before the bad one are already normalised.
Status validateNewFields(std::vector<FieldDef>& fields) {
  if (fields.empty()) return Status::invalidArgument("una tabella richiede almeno un campo");
  if (fields.size() > 255) return Status::invalidArgument("una tabella ha al massimo 255 campi");
  std::unordered_set<std::string> seen;
  uint32_t offset = 1;
  for (auto& f : fields) {
    // The checks run on an upper-case copy, so that an error about the name quotes it as the
    // caller wrote it.
    std::string n = f.name;
    for (auto& c : n)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    const auto fail = [&](const std::string& why) {
      return Status::invalidArgument("campo " + (f.name.empty() ? std::string("(senza nome)") : f.name) + ": " + why);
    };
    // Ten characters leave at least one NUL in the 11-byte name slot, and keep the memcpy in
    // buildHeader inside it.
    if (n.empty() || n.size() > 10) return fail("il nome ha da 1 a 10 caratteri");
    if (!(n[0] >= 'A' && n[0] <= 'Z')) return fail("il nome inizia con una lettera");
    for (char c : n)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
        return fail("il nome contiene solo lettere, cifre e _");
    // Names are compared in upper case, so "code" and "CODE" clash.
    if (!seen.insert(n).second) return fail("nome ripetuto");
    f.name = n;
    char t = f.type;
    if (t >= 'a' && t <= 'z') t = char(t - 32);
    f.type = t;
    switch (t) {
      case 'C':
        if (f.width < 1 || f.width > 254) return fail("un campo C è lungo da 1 a 254"_cp);
        f.decimals = 0;
        break;
      case 'N':
        if (f.width < 1 || f.width > 20) return fail("un campo N è lungo da 1 a 20"_cp);
        // The 2 stands for one digit and the point: a width of 5 allows 3 decimals, as in 9.999,
        // but not 4.
        if (f.decimals > 15 || (f.decimals > 0 && f.decimals + 2 > f.width))
          return fail("i decimali devono lasciare posto alle cifre e al punto");
        break;
      case 'D': f.width = 8; f.decimals = 0; break;
      case 'L': f.width = 1; f.decimals = 0; break;
      case 'M': f.width = 10; f.decimals = 0; break;
      default: return fail(std::string("il tipo ") + t + " non può essere creato (C, N, D, L, M)"_cp);
    }
    // At most 255 fields of at most 254 bytes, after the deletion flag, end at 64771, so the
    // offset fits in 16 bits.
    f.offset = uint16_t(offset);
    f.flags = 0;
    offset += f.width;
  }
  if (offset > 65535) return Status::invalidArgument("il record supera i 65535 byte");
  return Status::ok();
}

// Relies on validateNewFields having run: names are copied without a length check, and offsets are
// taken as they stand in the fields.
std::string buildHeader(const std::vector<FieldDef>& fields, uint32_t recordCount) {
  bool memo = false;
  uint32_t recLen = 1;
  for (const auto& f : fields) {
    memo = memo || f.type == 'M';
    recLen += f.width;
  }
  const size_t len = kHeaderPrefix + kDescriptorSize * fields.size() + 1;
  // The zero fill is part of the format written: it pads the names and leaves every byte not set
  // below at 0.
  std::string h(len, '\0');
  // parseHeader reads 0xF5 back as a table with an FPT memo, and 0x03 without memo fields as one
  // with none.
  h[0] = char(memo ? 0xF5 : 0x03);
  putUpdateDate(h.data() + 1);
  putLe32(h.data() + 4, recordCount);
  putLe16(h.data() + 8, uint16_t(len));
  putLe16(h.data() + 10, uint16_t(recLen));
  h[29] = char(kCodePage1252);
  size_t pos = kHeaderPrefix;
  for (const auto& f : fields) {
    char* d = h.data() + pos;
    std::memcpy(d, f.name.data(), f.name.size());
    d[11] = f.type;
    putLe32(d + 12, f.offset);
    d[16] = char(f.width & 0xFF);
    d[17] = char(f.decimals);
    pos += kDescriptorSize;
  }
  // After the last descriptor pos is len - 1, the byte reserved by the + 1 above.
  h[pos] = char(kTerminator);
  return h;
}

}  // namespace fondaco::xbase::detail
