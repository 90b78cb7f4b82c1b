/*
 * Measures engine files and converts model tables between raw bytes and vectors or matrices.
 * ModelReadTable checks a table's size against the limit its caller passes, then fills a byte
 * buffer. ModelVectorsOf and ModelMatrixAt decode such bytes, and ModelBytesOf and
 * ModelStoreMatrix lay them out the same way for writing.
 */
#include "engine/3dCore/Model/model_file.h"

#include <memory>

#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

uint64_t ModelFileSize(const char* path) {
  if (!path) return 0;
  std::unique_ptr<c_ENGINE_FILE> file(OpenEngineFile(path));
  return file ? file->GetSize() : 0;
}

int32_t ModelReadTable(TexParser* parser, const char* name, int64_t count, int32_t elementSize, uint64_t limit,
                       std::vector<uint8_t>& out) {
  out.clear();
  // The sign tests come first because a negative count would turn into a huge unsigned one. For
  // example, 1000 entries of 16 bytes need 16000 bytes and are refused when limit is 12000. The
  // second bound keeps the size within the int that GetData is given.
  if (count < 0 || elementSize <= 0 || static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize) > limit ||
      static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize) > 0x7FFFFFFFu) {
    ReportError("Table [%s] of %lli entries does not fit the file !", name, static_cast<long long>(count));
    return 0;
  }
  // An empty table succeeds without asking the parser, so its key need not exist.
  if (count == 0) return 1;
  out.resize(static_cast<size_t>(count) * static_cast<size_t>(elementSize));
  if (!parser->GetData(name, out.data(), static_cast<int>(out.size()), 1)) {
    // Leaves no half-filled table behind for a caller to use.
    out.clear();
    return 0;
  }
  return 1;
}

std::vector<c_VECTOR4> ModelVectorsOf(const std::vector<uint8_t>& bytes) {
  // Bytes that do not fill a whole vector are dropped: 40 bytes give 2 vectors.
  std::vector<c_VECTOR4> v(bytes.size() / 16);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint8_t* p = bytes.data() + i * 16;
    v[i] = c_VECTOR4{ModelLoadFloat(p), ModelLoadFloat(p + 4), ModelLoadFloat(p + 8), ModelLoadFloat(p + 12)};
  }
  return v;
}

c_MATRIX ModelMatrixAt(const uint8_t* p) {
  c_MATRIX m;
  // The floats are stored row by row: i = 6 reads byte offset 24 into m[1][2].
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = ModelLoadFloat(p + 4 * i);
  return m;
}

std::vector<uint8_t> ModelBytesOf(const std::vector<c_VECTOR4>& vectors) {
  std::vector<uint8_t> bytes(vectors.size() * 16);
  for (size_t i = 0; i < vectors.size(); ++i) {
    uint8_t* p = bytes.data() + i * 16;
    ModelStoreFloat(p, vectors[i].x);
    ModelStoreFloat(p + 4, vectors[i].y);
    ModelStoreFloat(p + 8, vectors[i].z);
    ModelStoreFloat(p + 12, vectors[i].w);
  }
  return bytes;
}

void ModelStoreMatrix(uint8_t* p, const c_MATRIX& m) {
  for (int i = 0; i < 16; ++i) ModelStoreFloat(p + 4 * i, m.m[i / 4][i % 4]);
}
