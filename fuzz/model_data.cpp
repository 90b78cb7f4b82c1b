// libFuzzer target for the model data built from a model file: the input is
// read as a ".std" (locators become mount points, boxes footprints and
// extents) and as a ".kfr" beside a cannon's key file, named by a weapon, a
// unit and an infantry record, so that its barrels, poses and displacement
// track are posed too.
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/Misc/stream.h"
#include "fuzz/model_fuzz.h"
#include "game/objects/param_database.h"
#include "view/model_data.h"

namespace {

// Records naming the scratch "m.kfr"; value 4 links the data table (R1, R1b, poses).
void LoadRecords() {
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  const uint32_t classes[3] = {0x19, 0x2025, 0x202025};
  for (uint32_t c : classes) {
    CParamTable t;
    t.SetRecordCount(1);
    CParamRecord& r = t.GetRecord(0);
    r.SetName(("R" + std::to_string(c)).c_str());
    r.AddInt(static_cast<int32_t>(c));
    r.AddString((fuzzsupport::ScratchDir() + "/m.kfr").c_str());
    r.AddInt(2);
    r.AddInt(0);
    r.AddInt(4 << 16);
    data.m_Tables.Add(t);
  }
  CParamTable values;
  values.m_nCategory = PARAM_CATEGORY_PACKS;
  values.SetRecordCount(3);
  for (int32_t i = 0; i < 3; ++i) {
    values.GetRecord(i).SetName(("D" + std::to_string(i)).c_str());
    for (int32_t v = 0; v < 40; ++v) values.GetRecord(i).AddInt(i == 0 ? v % 3 : v % 7);
  }
  data.m_Tables.Add(values);
  data.m_Research.Add(CResearchRecord());
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream out(&block, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  const std::string path = fuzzsupport::ScratchDir() + "/m.par";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(block, 1, size, f);
    std::fclose(f);
  }
  MemFree(block);
  LoadParametersFrom(path.c_str());
}

void Build(const std::string& path) {
  c_ENTITY_OBJECT entity(path.c_str(), 0);
  if (CModelData* model = GetModelData(path, &entity)) {
    std::vector<uint8_t> bytes = model->Serialize();
    CMountPointOffset offset;
    for (int32_t i = 0; i < kMountPointCount; ++i) {
      model->mountPoints.GetOffset(i, i * 5, &offset);
      model->GetBarrelPoint(i, i * 3 - 80, &offset);
      model->GetPosedCannonPoint(i, &offset);
    }
    (void)bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  static const bool ready = [] {
    WriteKeyFile((fuzzsupport::ScratchDir() + "/m.key").c_str(), modelfuzz::BarrelKeys());
    LoadRecords();
    return true;
  }();
  (void)ready;
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  Build(fuzzsupport::WriteInput(data, size, "m.std"));
  FreeModelData();
  BuildRecordNameMaps();
  Build(fuzzsupport::WriteInput(data, size, "m.kfr"));
  FreeModelData();
  BuildRecordNameMaps();
  c_OBJECT_MANAGER::Shutdown();
  return 0;
}
