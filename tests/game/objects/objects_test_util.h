// Fixtures of the object-model tests: memory streams with a format version,
// and parameter files built with the database's own writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/param_database.h"
#include "game/saves/saves.h"

namespace objtest {

const uint32_t kVersion22 = 0x02025653;
const uint32_t kVersion23 = 0x03025653;
const uint32_t kVersion24 = 0x04025653;
const uint32_t kVersion26 = 0x06025653;
const uint32_t kVersion27 = 0x07025653;
// The version this program writes: what a round trip reads back.
const uint32_t kVersionCurrent = SAVE_VERSION_TAG;

// A memory block that the streams below write into and read from.
struct Block {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  Block() = default;
  Block(const Block&) = delete;
  ~Block() { MemFree(data); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
  void Assign(const std::vector<uint8_t>& bytes) {
    MemFree(data);
    data = static_cast<uint8_t*>(MemAlloc(bytes.size() + 1));
    for (size_t i = 0; i < bytes.size(); ++i) data[i] = bytes[i];
    size = static_cast<uint32_t>(bytes.size());
  }
};

inline std::unique_ptr<CObjectStream> Writer(Block& block) {
  return std::make_unique<CObjectStream>(new CMemoryStream(&block.data, &block.size, STREAM_WRITE, 0, 0));
}

inline std::unique_ptr<CObjectStream> Reader(Block& block, uint32_t version = kVersionCurrent) {
  CMemoryStream* inner = new CMemoryStream(&block.data, &block.size, STREAM_READ, -1, 0);
  inner->SetFileValue(version);
  return std::make_unique<CObjectStream>(inner);
}

// A plain memory reader (no object stream) for the field readers.
struct PlainReader {
  CMemoryStream stream;
  PlainReader(Block& block, uint32_t version) : stream(&block.data, &block.size, STREAM_READ, -1, 0) {
    stream.SetFileValue(version);
  }
};

inline void AddRecord(CParamTable& table, int32_t index, const char* name, std::initializer_list<int32_t> ints,
                      const char* model = nullptr) {
  CParamRecord& r = table.GetRecord(index);
  r.SetName(name);
  auto it = ints.begin();
  if (it != ints.end()) r.AddInt(*it++);
  if (model) r.AddString(model);
  for (; it != ints.end(); ++it) r.AddInt(*it);
}

// Fills a record with 140 values: value 1 is the model name, the others come
// from `values` (0 where not given).
inline void FillRecord(CParamRecord& r, const char* name, const std::map<int32_t, int32_t>& values,
                       const char* model = "") {
  r.SetName(name);
  for (int32_t i = 0; i < 140; ++i) {
    if (i == 1) {
      r.AddString(model);
      continue;
    }
    auto it = values.find(i);
    r.AddInt(it == values.end() ? 0 : it->second);
  }
}

// An object table of race 1 holding one such record.
inline void AddObjectTable(CParamFileData& data, const char* name, const std::map<int32_t, int32_t>& values,
                           const char* model = "") {
  CParamTable t;
  t.m_nRace = 1;
  t.m_nCategory = PARAM_CATEGORY_OBJECTS;
  t.SetRecordCount(1);
  FillRecord(t.GetRecord(0), name, values, model);
  data.m_Tables.Add(t);
}

// A table of records whose names are given; each record has the class ID
// (objects) or the values given.
struct TableSpec {
  int32_t race;
  int32_t category;
  std::vector<std::string> names;
  std::vector<int32_t> values;  // every record's values
};

inline void FillData(CParamFileData& data, const std::vector<TableSpec>& tables,
                     const std::vector<std::string>& research) {
  data.Clear();
  CParamTable empty;
  data.m_Tables.Add(empty);  // entry 0, never addressed
  for (const TableSpec& t : tables) {
    CParamTable table;
    table.m_nRace = t.race;
    table.m_nCategory = t.category;
    table.SetRecordCount(static_cast<int32_t>(t.names.size()));
    for (size_t i = 0; i < t.names.size(); ++i) {
      CParamRecord& r = table.GetRecord(static_cast<int32_t>(i));
      r.SetName(t.names[i].c_str());
      for (size_t v = 0; v < t.values.size(); ++v) {
        if (t.category == PARAM_CATEGORY_OBJECTS && v == 1)
          r.AddString((t.names[i] + ".msh").c_str());
        else
          r.AddInt(t.values[v]);
      }
    }
    data.m_Tables.Add(table);
  }
  data.m_Research.Add(CResearchRecord());
  for (const std::string& name : research) {
    CResearchRecord r;
    r.SetName(name.c_str());
    data.m_Research.Add(r);
  }
}

inline std::vector<uint8_t> WriteData(CParamFileData& data) {
  Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  return block.Bytes();
}

// Writes a parameters file to the test's folder and loads it as the custom
// file; returns LoadParametersFrom's result.
int LoadFileBytes(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace objtest
