// libFuzzer target for the model data built from a ".std" model: its
// locators become mount points, its boxes footprints and extents.
#include "engine/3dCore/Entity/entity_object.h"
#include "fuzz/model_fuzz.h"
#include "view/model_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  const std::string path = fuzzsupport::WriteInput(data, size, "m.std");
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  {
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    if (CModelData* model = GetModelData(path, &entity)) {
      std::vector<uint8_t> bytes = model->Serialize();
      CMountPointOffset offset;
      for (int32_t i = 0; i < kMountPointCount; ++i) model->mountPoints.GetOffset(i, i * 5, &offset);
      (void)bytes;
    }
  }
  FreeModelData();
  c_OBJECT_MANAGER::Shutdown();
  return 0;
}
