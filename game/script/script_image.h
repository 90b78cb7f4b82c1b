// A compiled module image: code in code storage, the data blob, string
// table, relocation and native-fixup tables, entry rows, event and state
// tables and the instance-data size, with the module body reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/guid.h"
#include "game/script/code_storage.h"

class CRefCounted;

constexpr uint32_t SCRIPT_MODULE_MAGIC = 0x004F435A;  // "ZCO\0"
constexpr uint32_t SCRIPT_MODULE_VERSION = 0x50000;

struct ScriptNativeFixup {
  uint32_t offset;  // code offset of the rel32 field of a CALL
  uint32_t index;   // position in ScriptNativeTable
};

struct ScriptEntryRow {
  uint32_t code;        // code offset, 0 when the entry is not implemented
  uint32_t descriptor;  // offset of the entry descriptor in the data blob
  uint8_t reserved[12]; // kept and written back unchanged
};

// Byte sources and sinks of module bodies (file streams, save archives,
// memory).
class CScriptReader {
 public:
  virtual ~CScriptReader() = default;
  // False when fewer than n bytes could be read.
  virtual bool Read(void* dest, uint32_t n) = 0;
};
class CScriptWriter {
 public:
  virtual ~CScriptWriter() = default;
  virtual void Write(const void* src, uint32_t n) = 0;
};
class CScriptSpanReader : public CScriptReader {
 public:
  CScriptSpanReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
  bool Read(void* dest, uint32_t n) override;
  size_t Position() const { return m_Pos; }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Pos = 0;
};
// Over the program's streams (files, saves).
class CStream;
class CScriptStreamReader : public CScriptReader {
 public:
  explicit CScriptStreamReader(CStream* stream) : m_Stream(stream) {}
  bool Read(void* dest, uint32_t n) override;

 private:
  CStream* m_Stream;
};
class CScriptStreamWriter : public CScriptWriter {
 public:
  explicit CScriptStreamWriter(CStream* stream) : m_Stream(stream) {}
  void Write(const void* src, uint32_t n) override;

 private:
  CStream* m_Stream;
};
class CScriptVectorWriter : public CScriptWriter {
 public:
  explicit CScriptVectorWriter(std::vector<uint8_t>* out) : m_Out(out) {}
  void Write(const void* src, uint32_t n) override;

 private:
  std::vector<uint8_t>* m_Out;
};

class CScriptImage {
 public:
  CScriptImage();
  ~CScriptImage();
  CScriptImage(const CScriptImage&) = delete;
  CScriptImage& operator=(const CScriptImage&) = delete;

  // Reads a body. 0 on a wrong magic or version, on truncation and when the
  // code or data storage cannot be had; the image then holds what was read.
  int Read(CScriptReader* in);
  // Writes the current tables; always 1.
  int Write(CScriptWriter* out) const;
  int Read(CStream* stream);
  int Write(CStream* stream) const;
  // A module file by name: its written-file header, then the body.
  int ReadFile(const char* name);
  int WriteFile(const char* name, const GUID& id) const;
  // Range checks of every table against the code, the blob and the native
  // count; false (with the reason) for a module that must not be loaded.
  bool Check(uint32_t nativeCount, std::string* why) const;
  // Exact copy of the tables with code storage of its own.
  bool CopyFrom(const CScriptImage& other);
  // Binds native calls to the table's addresses and turns code and data
  // offsets into guest addresses. Run Check first.
  void Relocate(const std::vector<uint32_t>& natives);
  void Clear();

  // String i, or null when i or its offset is outside the tables.
  const char* GetString(int32_t i) const;

  // Host views of the blob and guest addresses of code and blob.
  const uint8_t* Data() const { return m_DataBlob.Bytes(); }
  uint32_t DataSize() const { return uint32_t(m_DataBlob.Size()); }
  uint32_t DataAddress() const { return m_DataBlob.Address(); }
  uint32_t CodeAddress() const { return m_Code.Address(); }
  uint32_t CodeSize() const { return uint32_t(m_Code.Size()); }

  // Generator side: appends a string to the blob and the string table;
  // returns its blob offset.
  int32_t AddString(const char* text);
  int32_t AddData(const void* bytes, uint32_t n);

  CCodeBuffer m_Code;
  CCodeBuffer m_DataBlob;  // a growable guest block like the code
  std::vector<uint32_t> m_Strings;
  std::vector<ScriptNativeFixup> m_Fixups;
  std::vector<uint32_t> m_Relocations;
  std::vector<ScriptEntryRow> m_Entries;
  std::vector<uint32_t> m_Events;
  std::vector<uint32_t> m_States;
  int32_t m_InstanceDataSize = 0;
  std::vector<CRefCounted*> m_Decls;  // counted; generator label table
};
