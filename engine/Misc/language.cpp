/*
 * Keeps one process-wide table of translated texts and fills it from the files in "Language". A
 * file's bytes are loaded, its tag and kind checked, its body unscrambled where the kind asks for
 * it and parsed whole into a temporary; only then does it reach the table, where a later text
 * replaces an earlier one of the same key. Plain files go first, because the language code that
 * picks among the variants is looked up in the table they fill. Lookups fall back to the key
 * itself. BuildLanguageFile writes the same format that ReadLanguageFile reads.
 */
#include "engine/Misc/language.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"

namespace {

// The program's own key table of the scrambled kinds.
constexpr uint32_t kScrambleTableSize = 195;
constexpr uint32_t kScrambleOffset = 97;  // extra offset of kind 514
// Writing and reading share this table, so changing a byte makes scrambled files written earlier
// come out as different bytes.
const uint8_t kScrambleTable[kScrambleTableSize] = {
    0x84, 0x25, 0x14, 0xC0, 0x82, 0x5F, 0x0D, 0x24, 0xAC, 0x1C, 0x62, 0xC4, 0x2E,
    0xAC, 0xB1, 0x17, 0xB6, 0xD4, 0x3E, 0xA0, 0xCA, 0xCE, 0xE9, 0x12, 0x5E, 0x92,
    0x5D, 0xB7, 0xA6, 0x54, 0x8B, 0x12, 0x29, 0x4E, 0x57, 0xC4, 0x17, 0xBF, 0x90,
    0xAC, 0xDC, 0x34, 0x26, 0x52, 0xF5, 0x06, 0x97, 0x86, 0x02, 0x24, 0xAB, 0x44,
    0x1D, 0x12, 0x61, 0xDB, 0x6B, 0x32, 0x29, 0x4E, 0xF0, 0x43, 0x53, 0xFB, 0xA8,
    0x27, 0xC8, 0x7A, 0xD3, 0xE9, 0xF8, 0xC8, 0x90, 0xFE, 0x13, 0xA5, 0xAD, 0xCB,
    0x7C, 0x3A, 0xBE, 0x68, 0x7B, 0xFF, 0x6C, 0xA4, 0x32, 0xDC, 0x10, 0x49, 0xD2,
    0x8F, 0x81, 0xA1, 0x0E, 0x4D, 0x29, 0x38, 0xD0, 0xAC, 0x5F, 0xE4, 0x2B, 0xC0,
    0xF1, 0x03, 0x92, 0x84, 0xFF, 0x04, 0x47, 0x7C, 0x10, 0x29, 0x15, 0x99, 0x5F,
    0x8A, 0x42, 0x5D, 0x76, 0x5E, 0xC0, 0x3F, 0xFE, 0x76, 0xA3, 0x51, 0xD6, 0x0A,
    0xD8, 0x20, 0x62, 0xB8, 0x13, 0xDC, 0x26, 0xCA, 0x09, 0xB9, 0x93, 0xB8, 0xE0,
    0x94, 0x20, 0xED, 0xE3, 0xDA, 0x9D, 0xCE, 0x7B, 0xA6, 0xC4, 0xF9, 0x5A, 0x29,
    0x12, 0xCA, 0xFA, 0x4F, 0xD5, 0x24, 0x46, 0x9F, 0x85, 0x6E, 0x97, 0x64, 0x57,
    0xDB, 0xE1, 0x0A, 0x10, 0xEF, 0x2F, 0xCA, 0x17, 0x3F, 0x4C, 0x8A, 0xCF, 0x78,
    0xC3, 0xFE, 0x23, 0xA2, 0x0A, 0x14, 0x63, 0xA6, 0xFB, 0x8F, 0x4E, 0x0E, 0x83
};

// Enough for a table that is used before LoadLanguage; 1511 buckets take 3022 keys before the
// first Rehash.
constexpr uint32_t kLanguageBucketsInitial = 17;
constexpr uint32_t kLanguageBucketsLoaded = 1511;

// Hash map from key (compared without regard to case) to text. Texts are
// shared with the strings handed out, so a replaced text stays valid.
class LanguageTable {
 public:
  LanguageTable() { Reset(kLanguageBucketsInitial); }
  ~LanguageTable() { Clear(); }

  // The nodes are freed first, since assign would drop the only pointers to them. buckets must not
  // be 0, because Find and Set take the hash modulo the bucket count. Pointers returned by Find
  // are dead afterwards.
  void Reset(uint32_t buckets) {
    Clear();
    buckets_.assign(buckets, nullptr);
  }

  // The pointer aims into the node: Rehash only relinks nodes and leaves it valid, Reset frees
  // them. The bucket choice relies on HashStringNoCase giving equal hashes to keys that differ
  // only in case.
  const CWString* Find(const char* key) const {
    const uint32_t hash = HashStringNoCase(key);
    for (const Node* node = buckets_[hash % buckets_.size()]; node; node = node->next)
      if (node->hash == hash && EqualStringNoCase(node->key, key)) return &node->text;
    return nullptr;
  }

  void Set(const CString& key, const CWString& text) {
    const uint32_t hash = HashStringNoCase(key.c_str());
    Node*& head = buckets_[hash % buckets_.size()];
    for (Node* node = head; node; node = node->next) {
      if (node->hash == hash && EqualStringNoCase(node->key, key.c_str())) {
        // An existing key keeps its node, so the count stays the same and pointers from Find now
        // show the new text.
        node->text = text;
        return;
      }
    }
    head = new Node{head, hash, key, text};
    // With 17 buckets the 35th key exceeds 2 * 17 and the table grows to 35 buckets. The reference
    // head points into the old bucket array, so it must not be used after this call.
    if (++count_ > 2 * buckets_.size()) Rehash(2 * buckets_.size() + 1);
  }

 private:
  // The full hash is kept so that most chain steps skip the text comparison.
  struct Node {
    Node* next;
    uint32_t hash;
    CString key;
    CWString text;
  };

  // Large tables get more buckets so that chains stay a few nodes long.
  void Rehash(size_t buckets) {
    std::vector<Node*> fresh(buckets, nullptr);
    for (Node* head : buckets_) {
      while (head) {
        // The next pointer is saved before the node is pushed onto its new chain, which overwrites
        // it. The stored hash picks the new bucket, so no key is hashed again.
        Node* next = head->next;
        Node*& slot = fresh[head->hash % buckets];
        head->next = slot;
        slot = head;
        head = next;
      }
    }
    buckets_ = std::move(fresh);
  }

  void Clear() {
    count_ = 0;
    // Taking each head by reference leaves it null once its chain is freed, so the emptied table
    // can be cleared again by the destructor.
    for (Node*& head : buckets_) {
      while (head) {
        Node* next = head->next;
        delete head;
        head = next;
      }
    }
  }

  std::vector<Node*> buckets_;
  size_t count_ = 0;
};

LanguageTable& LanguageTableInstance() {
  // Built on first use, so a lookup made before LoadLanguage finds an empty table, not an unbuilt
  // one.
  static LanguageTable table;
  return table;
}

std::vector<CString>& LanguageLoadedFiles() {
  static std::vector<CString> files;
  return files;
}

// Bounded little-endian reading of a language body.
class LanguageReader {
 public:
  // The bytes are not copied, so data must outlive the reader.
  LanguageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Every read checks its length before moving on, so pos_ never passes size_ and this subtraction
  // cannot wrap.
  size_t Remaining() const { return size_ - pos_; }

  bool ReadInt32(int32_t* out) {
    if (Remaining() < 4) return false;
    const uint8_t* p = data_ + pos_;
    *out = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    pos_ += 4;
    return true;
  }

  // A count of records of at least minRecord bytes each must fit the data.
  bool ReadCount(int32_t* count, size_t minRecord) {
    // Dividing the remaining bytes avoids a product that could overflow. With 100 bytes left and
    // records of at least 8 bytes, a count of 12 passes and 13 fails, which also bounds the resize
    // that follows in ParseLanguageBody.
    return ReadInt32(count) && *count >= 0 && static_cast<size_t>(*count) <= Remaining() / minRecord;
  }

  bool ReadString(CString* out) {
    int32_t length;
    // On failure the position may already be behind the length field, so a reader is not used
    // further after a failed read.
    if (!ReadInt32(&length) || length < 0 || static_cast<size_t>(length) > Remaining()) return false;
    *out = CString(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += static_cast<size_t>(length);
    return true;
  }

  bool ReadWString(CWString* out) {
    int32_t length;
    // The length counts UTF-16 units of two bytes: with 9 bytes left, 4 units pass and 5 are
    // refused.
    if (!ReadInt32(&length) || length < 0 || static_cast<size_t>(length) > Remaining() / 2) return false;
    // Units are put together byte by byte, low byte first, so neither the alignment of the data
    // nor the byte order of the machine matters.
    std::vector<char16_t> units(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
      units[static_cast<size_t>(i)] = static_cast<char16_t>(data_[pos_ + 2 * i] | data_[pos_ + 2 * i + 1] << 8);
    *out = CWString(units.data(), length);
    pos_ += 2 * static_cast<size_t>(length);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Holds one file's parsed content apart from the table, so that a file failing halfway changes
// nothing in it.
struct LanguageBody {
  std::vector<std::pair<CString, CWString>> entries;
  std::vector<std::pair<CString, CString>> aliases;
};

bool ParseLanguageBody(const uint8_t* data, size_t size, LanguageBody* body) {
  LanguageReader reader(data, size);
  int32_t count;
  // The smallest entry is two empty strings, that is two 4-byte lengths, hence 8; the same holds
  // for an alias. Bytes left over behind the aliases are ignored.
  if (!reader.ReadCount(&count, 8)) return false;
  body->entries.resize(static_cast<size_t>(count));
  for (auto& entry : body->entries)
    if (!reader.ReadString(&entry.first) || !reader.ReadWString(&entry.second)) return false;
  if (!reader.ReadCount(&count, 8)) return false;
  body->aliases.resize(static_cast<size_t>(count));
  for (auto& alias : body->aliases)
    if (!reader.ReadString(&alias.first) || !reader.ReadString(&alias.second)) return false;
  return true;
}

void ApplyLanguageBody(const LanguageBody& body) {
  LanguageTable& table = LanguageTableInstance();
  for (const auto& entry : body.entries) table.Set(entry.first, entry.second);
  // Aliases come after the entries so that they can name keys of the same file, as well as keys of
  // files read before. The target's text is stored under the alias key, so a later change to the
  // target does not reach the alias. An alias of an alias works only if the target was set
  // earlier; an unknown target is skipped.
  for (const auto& alias : body.aliases) {
    const CWString* target = table.Find(alias.second.c_str());
    if (target) table.Set(alias.first, CWString(*target));
  }
}

// Drops the found flag of TranslateKey to give the callback its void form.
void TranslateCallbackEntry(CWString& out, const char* key) { TranslateKey(out, key); }

// ---- where the files come from

// "Language\*.lan" through the file index, sorted without regard to case.
std::vector<CString> ListLanguageFiles() {
  std::vector<CString> names;
  CString name;
  const int handle = CFileManager::FindFirst("Language\\*.lan", name);
  if (handle >= 0) {
    do {
      names.push_back(name);
    } while (CFileManager::FindNext(handle, name) == 0);
    CFileManager::FindClose(handle);
  }
  // The order matters beyond tidiness: later files replace texts of earlier ones, and
  // ChooseLanguageVariants settles ties by position.
  std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return LessStringNoCase(a, b) != 0; });
  return names;
}

bool LoadLanguageFileBytes(const char* name, std::vector<uint8_t>* bytes) {
  CFileStream stream(name, STREAM_READ, 512);
  if (!stream.IsOk()) return false;
  uint8_t chunk[4096];
  uint32_t got = 0;
  // A short chunk ends the loop. A file of 10000 bytes arrives as 4096, 4096 and 1808; one of
  // exactly 8192 needs a third read that yields 0. The bytes are appended, so the caller passes an
  // empty vector.
  do {
    stream.ReadCount(chunk, sizeof(chunk), &got);
    bytes->insert(bytes->end(), chunk, chunk + got);
  } while (got == sizeof(chunk));
  return stream.m_State == STREAM_END || stream.m_State == STREAM_OK;
}

int ReadLanguageFileNamed(const CString& name) {
  std::vector<uint8_t> bytes;
  if (!LoadLanguageFileBytes(name.c_str(), &bytes)) return 0;
  return ReadLanguageFile(bytes.data(), bytes.size());
}

// The text after the last "\" of a name, for the variant rules.
const char* LanguageFileLeaf(const CString& name) {
  // The result points into name and is valid only while name lives unchanged.
  const char* leaf = name.c_str();
  for (const char* c = leaf; *c; ++c)
    if (*c == '\\' || *c == '/') leaf = c + 1;
  return leaf;
}

bool IsLanguageVariant(const CString& name) {
  const char* leaf = LanguageFileLeaf(name);
  // Two dots in the leaf make a variant: "Units.GER.lan" and "Units..lan" are variants,
  // "Units.lan" is plain. Dots in the folder part do not count.
  const char* dot = std::strchr(leaf, '.');
  return dot && std::strchr(dot + 1, '.');
}

void SplitLanguageFiles(const std::vector<CString>& names, std::vector<CString>* plain,
                        std::vector<CString>* variants) {
  for (const CString& name : names) (IsLanguageVariant(name) ? variants : plain)->push_back(name);
}

// The current language code, from the plain files; false when there is none.
bool CurrentLanguageCode(CString* code) {
  const CWString* text = LanguageTableInstance().Find("translateLanguageID");
  if (!text) return false;
  *code = text->ToNarrow();
  return true;
}

std::vector<CString> ChosenVariants(const std::vector<CString>& variants) {
  CString code;
  // Without a code the null makes every variant be chosen, so the plain files must be in the table
  // before this is called.
  return ChooseLanguageVariants(variants, CurrentLanguageCode(&code) ? code.c_str() : nullptr);
}

}  // namespace

void ScrambleLanguageBody(uint32_t kind, uint8_t* bytes, uint32_t n) {
  // The key position depends on the body length n as well as on i, so a body can only be
  // unscrambled with its exact length. For n = 200 the first byte uses index 200 % 195 = 5 in kind
  // 257 and (200 + 97) % 195 = 102 in kind 514. XOR with the same key byte undoes itself, which is
  // why one function serves both directions.
  const uint32_t offset = kind == LANGUAGE_KIND_SCRAMBLED_2 ? kScrambleOffset : 0;
  for (uint32_t i = 0; i < n; ++i)
    bytes[i] ^= kScrambleTable[(static_cast<uint64_t>(n) + i + offset) % kScrambleTableSize];
}

namespace {

void PutLanguageInt32(std::vector<uint8_t>* out, uint32_t value) {
  // Low byte first, as ReadInt32 expects: 514 becomes the bytes 2, 2, 0, 0.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLanguageString(std::vector<uint8_t>* out, const CString& text) {
  // The length leaves out the terminator, which is not written either.
  PutLanguageInt32(out, static_cast<uint32_t>(text.GetLength()));
  out->insert(out->end(), text.c_str(), text.c_str() + text.GetLength());
}

}  // namespace

std::vector<uint8_t> BuildLanguageFile(uint32_t kind, const std::vector<LanguageEntry>& entries,
                                       const std::vector<LanguageAlias>& aliases) {
  // The body is finished before anything is scrambled, because its total length is part of the
  // scrambling.
  std::vector<uint8_t> body;
  PutLanguageInt32(&body, static_cast<uint32_t>(entries.size()));
  for (const LanguageEntry& entry : entries) {
    PutLanguageString(&body, entry.key);
    PutLanguageInt32(&body, static_cast<uint32_t>(entry.text.GetLength()));
    for (int i = 0; i < entry.text.GetLength(); ++i) {
      body.push_back(static_cast<uint8_t>(entry.text[i]));
      body.push_back(static_cast<uint8_t>(entry.text[i] >> 8));
    }
  }
  PutLanguageInt32(&body, static_cast<uint32_t>(aliases.size()));
  for (const LanguageAlias& alias : aliases) {
    PutLanguageString(&body, alias.key);
    PutLanguageString(&body, alias.target);
  }
  std::vector<uint8_t> file;
  PutLanguageInt32(&file, LANGUAGE_FILE_TAG);
  PutLanguageInt32(&file, kind);
  if (kind == LANGUAGE_KIND_SCRAMBLED || kind == LANGUAGE_KIND_SCRAMBLED_2) {
    // The length field goes into the file unscrambled, since the reader needs it before it can
    // unscramble the body.
    ScrambleLanguageBody(kind, body.data(), static_cast<uint32_t>(body.size()));
    PutLanguageInt32(&file, static_cast<uint32_t>(body.size()));
  }
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

int ReadLanguageFile(const uint8_t* data, size_t size) {
  LanguageReader reader(data, size);
  int32_t tag, kind;
  if (!reader.ReadInt32(&tag) || static_cast<uint32_t>(tag) != LANGUAGE_FILE_TAG || !reader.ReadInt32(&kind))
    return 0;
  LanguageBody body;
  // Tag and kind take 8 bytes, and both reads have succeeded here, so size - 8 below cannot wrap.
  const uint8_t* rest = data + 8;
  if (kind == LANGUAGE_KIND_PLAIN) {
    if (!ParseLanguageBody(rest, size - 8, &body)) return 0;
  } else if (kind == LANGUAGE_KIND_SCRAMBLED || kind == LANGUAGE_KIND_SCRAMBLED_2) {
    int32_t n;
    if (!reader.ReadInt32(&n) || n < 0 || static_cast<size_t>(n) > reader.Remaining()) return 0;
    // Unscrambling works in place, so it runs on a copy and the caller's data stays untouched. The
    // body starts at byte 12, behind the length field.
    std::vector<uint8_t> plain(rest + 4, rest + 4 + n);
    ScrambleLanguageBody(static_cast<uint32_t>(kind), plain.data(), static_cast<uint32_t>(n));
    if (!ParseLanguageBody(plain.data(), plain.size(), &body)) return 0;
  } else {
    return 0;
  }
  // Reached only after the whole body has parsed.
  ApplyLanguageBody(body);
  return 1;
}

std::vector<CString> ChooseLanguageVariants(const std::vector<CString>& sortedVariants, const char* languageCode) {
  if (!languageCode) return sortedVariants;
  struct Variant {
    CString name, base, part;
  };
  std::vector<Variant> left;
  for (const CString& name : sortedVariants) {
    const CString leaf(LanguageFileLeaf(name));
    // "Units.GER.lan" splits into base "Units" and part "GER"; "Units..lan" gives an empty part.
    // The names are expected to have two dots in the leaf, as IsLanguageVariant demands.
    const int dot = leaf.Find('.');
    const CString rest = leaf.MidFrom(dot + 1);
    left.push_back(Variant{name, leaf.Left(dot), rest.Left(rest.Find('.'))});
  }
  const auto priority = [languageCode](const CString& part) {
    if (CompareNoCase(part.c_str(), languageCode) == 0) return 3;
    if (part.IsEmpty()) return 2;
    return CompareNoCase(part.c_str(), "ENG") != 0 ? 1 : 0;
  };
  std::vector<CString> chosen;
  // Each pass settles the base of the first name left and carries the other bases over in their
  // order. With code "GER", the names Menu.ENG.lan, Units.ENG.lan, Units.GER.lan yield
  // Menu.ENG.lan in the first pass (its only candidate) and Units.GER.lan in the second (3 against
  // 0).
  while (!left.empty()) {
    const CString base = left.front().base;
    // Index 0 always belongs to the current base, so it is a valid start, and the strict
    // comparison below keeps the earliest name on a tie.
    size_t best = 0;
    std::vector<Variant> rest;
    for (size_t i = 0; i < left.size(); ++i) {
      if (CompareNoCase(left[i].base.c_str(), base.c_str()) != 0) {
        rest.push_back(left[i]);
      } else if (priority(left[i].part) > priority(left[best].part)) {
        best = i;
      }
    }
    chosen.push_back(left[best].name);
    left = std::move(rest);
  }
  return chosen;
}

int LoadLanguage() {
  LanguageTableInstance().Reset(kLanguageBucketsLoaded);
  SetTranslateCallback(TranslateCallbackEntry);
  std::vector<CString> plain, variants;
  SplitLanguageFiles(ListLanguageFiles(), &plain, &variants);
  // Recorded before reading, so a plain file that fails here is still listed and
  // LoadNewLanguageFiles passes it over.
  LanguageLoadedFiles() = plain;
  int anyRead = 0;
  // The |= evaluates its right side every time, so one successful file does not stop the rest from
  // being read.
  for (const CString& name : plain) anyRead |= ReadLanguageFileNamed(name);
  const std::vector<CString> chosen = ChosenVariants(variants);
  for (const CString& name : chosen) anyRead |= ReadLanguageFileNamed(name);
  LanguageLoadedFiles().insert(LanguageLoadedFiles().end(), chosen.begin(), chosen.end());
  return anyRead;
}

void LoadNewLanguageFiles() {
  std::vector<CString> names, variants;
  SplitLanguageFiles(ListLanguageFiles(), &names, &variants);
  // The code comes from the table as it stands now; a new plain file that changes it affects the
  // choice only at the next call.
  const std::vector<CString> chosen = ChosenVariants(variants);
  names.insert(names.end(), chosen.begin(), chosen.end());
  for (const CString& name : names) {
    const auto known = std::find_if(LanguageLoadedFiles().begin(), LanguageLoadedFiles().end(),
                                    [&](const CString& loaded) { return EqualStringNoCase(loaded, name.c_str()); });
    // A name is recorded only once it has been read, so a file that fails here is tried again on
    // the next call.
    if (known == LanguageLoadedFiles().end() && ReadLanguageFileNamed(name)) LanguageLoadedFiles().push_back(name);
  }
}

int TranslateKey(CWString& out, const char* key) {
  // A null key is looked up as the empty key.
  const CWString* text = LanguageTableInstance().Find(key ? key : "");
  if (text) {
    out = *text;
    return 1;
  }
  out = CString(key ? key : "").ToWide();
  return 0;
}

int TranslateKeyDefault(CWString& out, const char* key) {
  out = CString(key ? key : "").ToWide();
  return 1;
}

int HasTranslation(const char* key) { return LanguageTableInstance().Find(key ? key : "") != nullptr; }

// This is the live list, not a copy: both load functions change it, which can invalidate iterators
// held by the caller.
const std::vector<CString>& GetLoadedLanguageFiles() { return LanguageLoadedFiles(); }

namespace language_format {

void AppendText(std::u16string& out, const char* text) {
  // The temporary wide string lives until the end of this statement, long enough for the append to
  // copy its units.
  out += CString(text ? text : "(null)").ToWide().c_str();
}
void AppendText(std::u16string& out, const char16_t* text) { out += text ? text : u"(null)"; }

namespace {
void AppendAscii(std::u16string& out, const char* text) {
  // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (; *text; ++text) out += char16_t(static_cast<unsigned char>(*text));
}
}  // namespace

void AppendSigned(std::u16string& out, long long value) {
  // The longest value, -9223372036854775808, takes 20 characters and a terminator.
  char number[32];
  std::snprintf(number, sizeof number, "%lld", value);
  AppendAscii(out, number);
}
void AppendUnsigned(std::u16string& out, unsigned long long value) {
  char number[32];
  std::snprintf(number, sizeof number, "%llu", value);
  AppendAscii(out, number);
}
void AppendDouble(std::u16string& out, double value) {
  char number[64];
  // %g keeps six significant digits, so 1234567.0 shows as 1.23457e+06.
  std::snprintf(number, sizeof number, "%g", value);
  AppendAscii(out, number);
}
void AppendPointer(std::u16string& out, const void* value) {
  char number[32];
  std::snprintf(number, sizeof number, "%p", value);
  AppendAscii(out, number);
}

}  // namespace language_format
