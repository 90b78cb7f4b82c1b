// The viewer's --template switch: a dialog template of a resource pack built
// into a window with the interface scheme of a data folder (the demo data's
// layout), framed, and drawn by the OpenGL device.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "platform/resources/resource_pack.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window.h"
#include "ui/window_manager.h"

namespace viewer_template {

inline std::string& DataRoot() {
  static std::string root;
  return root;
}
inline std::string& OutputRoot() {
  static std::string out;
  return out;
}

// The file index over the data folder, output into the viewer's temporary folder.
inline int ReadSetting(const char* name, CString* value) {
  std::string v;
  if (std::string(name) == "DataPath") v = DataRoot();
  else if (std::string(name) == "OutputDir") v = OutputRoot();
  else return 0;
  for (char& c : v)
    if (c == '/') c = '\\';
  if (std::string(name) == "DataPath") v += "/>";  // the folder and everything below it
  *value = v.c_str();
  return 1;
}

// Draws template `id` at size x size into pixels (blue in the low byte); an
// empty result and a reason when it cannot.
inline std::vector<uint32_t> Render(int id, int size, const std::string& data, const std::string& pack,
                                    const std::string& output, std::string* reason) {
  DataRoot() = data;
  OutputRoot() = output;
  CFileManager::SetSettingsReader(ReadSetting);
  CFileManager::Shutdown();
  CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  InstallGameFileProvider();  // textures come through the file index
  LoadLanguage();             // the captions' texts
  std::vector<uint32_t> pixels;
  std::string error;
  if (!Resources_OpenProgramPack(pack.c_str(), &error)) return *reason = error, pixels;
  InitInterface(size, size);
  if (!SetInterfaceScheme(kInterfaceSchemeFile)) return *reason = "no interface scheme in " + data, pixels;
  InstallInterfaceDrawing();
  SetInterfaceClock(100);
  auto* window = new CInterfaceWindow;
  if (!window->LoadTemplate(id, nullptr, 1, 0, nullptr) || !window->Open(nullptr, 0, 0, 0)) {
    window->Release();
    UnloadInterfaceScheme();
    *reason = "no dialog template " + std::to_string(id) + " in " + pack;
    return pixels;
  }
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
  UpdateInterface();
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
  D3DInterface::EndScene(0);
  pixels.resize(size_t(size) * size_t(size));
  if (D3DInterface::GetPixels(0, 0, size - 1, size - 1, pixels.data()) != 1) pixels.clear();
  RemoveAllInterfaceWindows();
  window->Release();
  UnloadInterfaceScheme();
  Resources_CloseAll();
  RemoveFileProvider();
  CFileManager::Shutdown();
  if (pixels.empty()) *reason = "cannot read the frame back";
  return pixels;
}

}  // namespace viewer_template
