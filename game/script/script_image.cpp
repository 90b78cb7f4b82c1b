/*
 * Reads, writes, checks and binds compiled script modules. A body comes in through a
 * CScriptReader, is validated by Check and is then patched by Relocate, which trusts the ranges
 * Check has proved. Until Relocate runs, the tables hold offsets into the code or the data blob;
 * afterwards entries, events and states hold guest addresses. Read and Write walk the sections in
 * the same order, so a change to one needs the same change in the other.
 */
#include "game/script/script_image.h"

#include <cstring>

#include "engine/Misc/refobject.h"
#include "engine/Misc/stream.h"

// Comparing with the remaining size avoids an overflow in m_Pos + n. A short read copies nothing
// and moves to the end, so later non-empty reads fail too.
bool CScriptSpanReader::Read(void* dest, uint32_t n) {
  if (n > m_Size - m_Pos) {
    m_Pos = m_Size;
    return false;
  }
  std::memcpy(dest, m_Data + m_Pos, n);
  m_Pos += n;
  return true;
}

void CScriptVectorWriter::Write(const void* src, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  m_Out->insert(m_Out->end(), p, p + n);
}

namespace {

// Words are little-endian whatever the host order: the bytes 5A 43 4F 00 give 0x004F435A, the
// module magic.
bool ReadWord(CScriptReader* in, uint32_t* out) {
  uint8_t b[4];
  if (!in->Read(b, 4)) return false;
  *out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

void WriteWord(CScriptWriter* out, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out->Write(b, 4);
}

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Counts above this are taken for negative ones and refused.
constexpr uint32_t kMaxCount = 0x7FFFFFFF;
// Tables are read in slices so a hostile count cannot force a huge allocation
// before its bytes are actually there.
constexpr uint32_t kSlice = 1u << 16;

// A request for 100000 bytes is read as 65536 and then 34464. A source that ends early fails after
// at most one slice of unneeded memory.
bool ReadBytes(CScriptReader* in, uint32_t n, std::vector<uint8_t>* out) {
  out->clear();
  while (out->size() < n) {
    uint32_t take = std::min<uint32_t>(kSlice, n - uint32_t(out->size()));
    size_t at = out->size();
    out->resize(at + take);
    if (!in->Read(out->data() + at, take)) return false;
  }
  return true;
}

bool ReadWords(CScriptReader* in, std::vector<uint32_t>* table) {
  uint32_t n;
  // Dividing the limit by the element size keeps n * 4 within 32 bits.
  if (!ReadWord(in, &n) || n > kMaxCount / 4) return false;
  table->clear();
  std::vector<uint8_t> raw;
  if (!ReadBytes(in, n * 4, &raw)) return false;
  table->resize(n);
  for (uint32_t i = 0; i < n; ++i) (*table)[i] = Word(&raw[i * 4]);
  return true;
}

void WriteWords(CScriptWriter* out, const std::vector<uint32_t>& table) {
  WriteWord(out, uint32_t(table.size()));
  for (uint32_t v : table) WriteWord(out, v);
}

// The offset is tested first so that size - offset cannot wrap. The search stops at the blob end,
// so an unterminated last string is refused.
bool HasString(const uint8_t* blob, uint32_t size, uint32_t offset) {
  return offset < size && std::memchr(blob + offset, 0, size - offset) != nullptr;
}

}  // namespace

CScriptImage::CScriptImage() {
  m_Code.SetGrowStep(4096);
  m_DataBlob.SetGrowStep(4096);
}

CScriptImage::~CScriptImage() { Clear(); }

// Besides emptying the tables it gives back the image's reference on each non-null declaration.
void CScriptImage::Clear() {
  m_Code.Clear();
  m_DataBlob.Clear();
  m_Strings.clear();
  m_Fixups.clear();
  m_Relocations.clear();
  m_Entries.clear();
  m_Events.clear();
  m_States.clear();
  m_InstanceDataSize = 0;
  for (CRefCounted* decl : m_Decls)
    if (decl) ReleaseRef(decl);
  m_Decls.clear();
}

int CScriptImage::Read(CScriptReader* in) {
  uint32_t magic, version, size;
  if (!ReadWord(in, &magic) || magic != SCRIPT_MODULE_MAGIC) return 0;
  if (!ReadWord(in, &version) || version != SCRIPT_MODULE_VERSION) return 0;
  if (!ReadWord(in, &size)) return 0;
  m_InstanceDataSize = int32_t(size);

  std::vector<uint8_t> bytes;
  uint32_t n;
  if (!ReadWord(in, &n) || n > kMaxCount || !ReadBytes(in, n, &bytes)) return 0;
  if (!m_DataBlob.Assign(bytes.data(), n)) return 0;
  if (!ReadWords(in, &m_Strings) || !ReadWords(in, &m_Relocations)) return 0;

  std::vector<uint32_t> pairs;
  // A fixup is two words, 8 bytes, hence the smaller count limit.
  if (!ReadWord(in, &n) || n > kMaxCount / 8 || !ReadBytes(in, n * 8, &bytes)) return 0;
  m_Fixups.resize(n);
  for (uint32_t i = 0; i < n; ++i) m_Fixups[i] = {Word(&bytes[i * 8]), Word(&bytes[i * 8 + 4])};

  if (!ReadWords(in, &m_States)) return 0;

  // A row is 20 bytes: two words and 12 reserved bytes that are copied without being interpreted.
  if (!ReadWord(in, &n) || n > kMaxCount / 20 || !ReadBytes(in, n * 20, &bytes)) return 0;
  m_Entries.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* row = &bytes[i * 20];
    m_Entries[i].code = Word(row);
    m_Entries[i].descriptor = Word(row + 4);
    std::memcpy(m_Entries[i].reserved, row + 8, 12);
  }

  if (!ReadWords(in, &m_Events)) return 0;

  if (!ReadWord(in, &n) || n > kMaxCount || !ReadBytes(in, n, &bytes)) return 0;
  if (!m_Code.Assign(bytes.data(), n)) return 0;
  return 1;
}

// Tables go out as they stand. After Relocate they contain addresses of this process, so a body
// meant to be loaded again has to be written before that step.
int CScriptImage::Write(CScriptWriter* out) const {
  WriteWord(out, SCRIPT_MODULE_MAGIC);
  WriteWord(out, SCRIPT_MODULE_VERSION);
  WriteWord(out, uint32_t(m_InstanceDataSize));
  WriteWord(out, DataSize());
  if (DataSize()) out->Write(Data(), DataSize());
  WriteWords(out, m_Strings);
  WriteWords(out, m_Relocations);
  WriteWord(out, uint32_t(m_Fixups.size()));
  for (const ScriptNativeFixup& f : m_Fixups) {
    WriteWord(out, f.offset);
    WriteWord(out, f.index);
  }
  WriteWords(out, m_States);
  WriteWord(out, uint32_t(m_Entries.size()));
  for (const ScriptEntryRow& row : m_Entries) {
    WriteWord(out, row.code);
    WriteWord(out, row.descriptor);
    out->Write(row.reserved, 12);
  }
  WriteWords(out, m_Events);
  WriteWord(out, CodeSize());
  if (CodeSize()) out->Write(m_Code.Bytes(), CodeSize());
  return 1;
}

// Stops at the first failure and describes it in why, which may be null. The offsets must not be
// relocated yet.
bool CScriptImage::Check(uint32_t nativeCount, std::string* why) const {
  const uint32_t code = CodeSize(), data = DataSize();
  const uint8_t* blob = Data();
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (m_InstanceDataSize < 0) return fail("negative instance-data size");
  for (size_t i = 0; i < m_Strings.size(); ++i)
    if (!HasString(blob, data, m_Strings[i])) return fail("string " + std::to_string(i) + " outside the data");
  const uint8_t* bytes = m_Code.Bytes();
  for (size_t i = 0; i < m_Relocations.size(); ++i) {
    // The patched field is 4 bytes wide, so with 10 code bytes the last valid offset is 6. Testing
    // code < 4 first keeps the subtraction from wrapping.
    if (code < 4 || m_Relocations[i] > code - 4) return fail("relocation " + std::to_string(i) + " past the code end");
    // An offset equal to the data size passes: it points just past the blob.
    if (Word(bytes + m_Relocations[i]) > data) return fail("relocation " + std::to_string(i) + " outside the data");
  }
  for (size_t i = 0; i < m_Fixups.size(); ++i) {
    if (code < 4 || m_Fixups[i].offset > code - 4) return fail("native fixup " + std::to_string(i) + " past the code end");
    // Relocate indexes the native table with this value without a test of its own.
    if (m_Fixups[i].index >= nativeCount) return fail("native index " + std::to_string(m_Fixups[i].index) + " not bound");
  }
  for (size_t i = 0; i < m_States.size(); ++i)
    if (m_States[i] >= code) return fail("state " + std::to_string(i) + " outside the code");
  // Offset 0 marks an event without code. States have no such marker, so 0 there is simply the
  // start of the code.
  for (size_t i = 0; i < m_Events.size(); ++i)
    if (m_Events[i] != 0 && m_Events[i] >= code) return fail("event " + std::to_string(i) + " outside the code");
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const ScriptEntryRow& row = m_Entries[i];
    const std::string name = "entry " + std::to_string(i);
    if (row.code != 0 && row.code >= code) return fail(name + " outside the code");
    if (row.descriptor == 0) continue;
    uint32_t d = row.descriptor;
    // The descriptor header is 16 bytes, and the first comparison keeps data - d from wrapping.
    if (d > data || data - d < 16) return fail(name + " descriptor outside the data");
    uint32_t count = Word(blob + d);
    // One record more than the count follows the header, so a count of 2 needs 3 * 12 = 36 bytes.
    // The sum is 64-bit because a count of 0x15555555 would give 8 in 32 bits and pass.
    uint64_t records = (uint64_t(count) + 1) * 12;
    if (records > data - d - 16) return fail(name + " choices outside the data");
    // The word at d + 4 is an offset into the instance data where 4 bytes must fit. It matters
    // only when there are choices.
    if (count > 0 && (m_InstanceDataSize < 4 || Word(blob + d + 4) > uint32_t(m_InstanceDataSize) - 4))
      return fail(name + " choice value outside the instance data");
    for (uint32_t c = 0; c <= count; ++c) {
      const uint8_t* rec = blob + d + 16 + c * 12;
      uint32_t value = Word(rec);
      if (value > data || data - value < 4) return fail(name + " choice value outside the data");
      if (!HasString(blob, data, Word(rec + 4)) || !HasString(blob, data, Word(rec + 8)))
        return fail(name + " choice text outside the data");
    }
  }
  return true;
}

// The source must be another image, because this one is cleared first. The declarations in m_Decls
// are not copied.
bool CScriptImage::CopyFrom(const CScriptImage& other) {
  Clear();
  m_InstanceDataSize = other.m_InstanceDataSize;
  if (!m_DataBlob.Assign(other.Data(), other.DataSize())) return false;
  m_Strings = other.m_Strings;
  m_Fixups = other.m_Fixups;
  m_Relocations = other.m_Relocations;
  m_Entries = other.m_Entries;
  m_Events = other.m_Events;
  m_States = other.m_States;
  return m_Code.Assign(other.m_Code.Bytes(), other.CodeSize());
}

const char* CScriptImage::GetString(int32_t i) const {
  if (i < 0 || uint32_t(i) >= m_Strings.size()) return nullptr;
  uint32_t offset = m_Strings[size_t(i)];
  if (!HasString(Data(), DataSize(), offset)) return nullptr;
  return reinterpret_cast<const char*>(Data() + offset);
}

// The blob's address is fetched after Grow, since growing may move the storage. Returns the offset
// of the new bytes, or -1.
int32_t CScriptImage::AddData(const void* bytes, uint32_t n) {
  int32_t at = m_DataBlob.Grow(n);
  if (at < 0) return -1;
  if (n) {
    std::memcpy(m_DataBlob.Bytes() + at, bytes, n);
    m_DataBlob.Touched(uint32_t(at), n);
  }
  return at;
}

// The terminator is stored too, as GetString relies on it. The result is a blob offset, whereas
// GetString takes a table index.
int32_t CScriptImage::AddString(const char* text) {
  int32_t at = AddData(text, uint32_t(std::strlen(text)) + 1);
  if (at >= 0) m_Strings.push_back(uint32_t(at));
  return at;
}

// Must run once per loaded image: a second pass would add the base addresses again.
void CScriptImage::Relocate(const std::vector<uint32_t>& natives) {
  uint8_t* code = m_Code.Bytes();
  const uint32_t base = CodeAddress(), data = DataAddress();
  for (const ScriptNativeFixup& f : m_Fixups) {
    // An x86 CALL counts from the end of its 4-byte field. With base 0x1000, offset 0x10 and a
    // native at 0x5000 the field becomes 0x5000 - 0x1014 = 0x3FEC. A native at a lower address
    // works through 32-bit wraparound.
    uint32_t rel = natives[f.index] - (base + f.offset + 4);
    std::memcpy(code + f.offset, &rel, 4);
  }
  for (uint32_t offset : m_Relocations) {
    uint32_t v;
    std::memcpy(&v, code + offset, 4);
    v += data;
    std::memcpy(code + offset, &v, 4);
  }
  // Zero stays zero in entries and events, so callers can still tell that there is no code. States
  // are all shifted, as offset 0 is valid for them.
  for (ScriptEntryRow& row : m_Entries)
    if (row.code) row.code += base;
  for (uint32_t& e : m_Events)
    if (e) e += base;
  for (uint32_t& s : m_States) s += base;
  m_Code.Touched(0, CodeSize());
}

bool CScriptStreamReader::Read(void* dest, uint32_t n) {
  uint32_t count = 0;
  m_Stream->ReadCount(dest, n, &count);
  return count == n;
}

void CScriptStreamWriter::Write(const void* src, uint32_t n) { m_Stream->Write(src, n); }

int CScriptImage::Read(CStream* stream) {
  if (!stream->IsReading() || !stream->IsOk()) return 0;
  CScriptStreamReader in(stream);
  return Read(&in);
}

int CScriptImage::Write(CStream* stream) const {
  CScriptStreamWriter out(stream);
  return Write(&out);
}

// The first stream is closed before the file is reopened, so the plain attempt starts from the
// beginning. Clear drops whatever the compressed attempt left behind.
int CScriptImage::ReadFile(const char* name) {
  // Module files are written compressed; a plain one is read as well.
  {
    CDiskStream stream(name, STREAM_READ | STREAM_COMPRESSED, 0, -1, 512);
    if (Read(&stream)) return 1;
  }
  Clear();
  CDiskStream stream(name, STREAM_READ, 0, -1, 512);
  return Read(&stream);
}

int CScriptImage::WriteFile(const char* name, const GUID& id) const {
  MakePathFolders(name);
  CDiskStream stream(name, STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
  if (!stream.IsOk() || !stream.WriteFileHeader(&id, nullptr, 0, true)) return 0;
  Write(&stream);
  // Write reports 1 regardless, so success is judged by the result of Close.
  return stream.Close() == 1 ? 1 : 0;
}
