// The 3D engine's file interface.  Without a provider engine files are plain
// disk files; the program installs a provider that opens every engine file
// through the file index (archives, mods, GUID versions).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "platform/system/file_system.h"

class c_ENGINE_FILE {
 public:
  virtual ~c_ENGINE_FILE() {}
  // Closes the file and deletes the object.
  virtual void Close() { delete this; }
  virtual uint32_t Read(void* dest, uint32_t size) = 0;
  virtual int32_t Tell() = 0;
  // origin 0 start, 1 current, 2 end; 0 on success.
  virtual int Seek(int32_t offset, int origin) = 0;
  virtual uint32_t GetSize() = 0;
  // 1 when the full width arrived (the output untouched otherwise).
  virtual int ReadByte(uint8_t* out);
  virtual int ReadShort(uint16_t* out);
  virtual int ReadInt(uint32_t* out);
  virtual int ReadFloat(float* out);
  // The next byte as 0..255, -1 at the end.
  virtual int GetChar();
};

// A disk file (names resolved without regard to case).
class c_STDIO_FILE : public c_ENGINE_FILE {
 public:
  ~c_STDIO_FILE() override;
  bool Open(const char* path);
  uint32_t Read(void* dest, uint32_t size) override;
  int32_t Tell() override;
  int Seek(int32_t offset, int origin) override;
  uint32_t GetSize() override { return m_Size; }

 private:
  sys::FileHandle m_File = sys::kNoFile;
  uint32_t m_Size = 0;
};

// An uncompressed indexed file streamed from its disk file or archive.
class c_GAME_FILE : public c_ENGINE_FILE {
 public:
  uint32_t Read(void* dest, uint32_t size) override;
  int32_t Tell() override { return m_Stream.TellRead(); }
  int Seek(int32_t offset, int origin) override;
  uint32_t GetSize() override { return m_Stream.GetDataSize(); }
  int GetChar() override;

  CFileStream m_Stream;
};

// A compressed indexed file, decompressed once into a private block.
class c_GAME_MEMORY_FILE : public c_ENGINE_FILE {
 public:
  ~c_GAME_MEMORY_FILE() override;
  bool Load(const char* name);
  uint32_t Read(void* dest, uint32_t size) override;
  int32_t Tell() override { return m_Stream.TellRead(); }
  int Seek(int32_t offset, int origin) override;
  uint32_t GetSize() override { return m_Size; }
  int GetChar() override;

 private:
  CMemoryStream m_Stream;
  uint8_t* m_Copy = nullptr;
  uint32_t m_Size = 0;
};

class c_FILE_PROVIDER {
 public:
  virtual ~c_FILE_PROVIDER() {}
  virtual c_ENGINE_FILE* Open(const char* path) = 0;
  virtual int Exists(const char* path) = 0;
};

// The program's provider over the file index.  It owns the shared
// read-ahead buffer (1 MB at creation).
class c_GAME_FILE_PROVIDER : public c_FILE_PROVIDER {
 public:
  c_GAME_FILE_PROVIDER();
  ~c_GAME_FILE_PROVIDER() override;
  c_ENGINE_FILE* Open(const char* path) override;
  int Exists(const char* path) override;
};

c_ENGINE_FILE* OpenEngineFile(const char* path);
// Reads a whole engine file into out; false after a "Cannot open" report
// when it cannot be opened, and false when it reads short.
bool ReadEngineFile(const char* path, std::vector<char>* out);
int EngineFileExists(const char* path);
void InstallGameFileProvider();
void RemoveFileProvider();
c_FILE_PROVIDER* GetFileProvider();

// Relative index name of an engine path: a full path below the data folder
// loses that prefix, "/" becomes "\"; at most 511 characters.
CString EnginePathToIndexName(const char* path);
// Capacity of the shared read-ahead buffer (0 without a provider).
uint32_t GetReadAheadCapacity();
