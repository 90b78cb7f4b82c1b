// Loading effect files: the include handler, the compile macros and flags.
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"

namespace effect_load_cpp {

// Turns effect files into compiled D3DX effects. EffectLoadFile reads the file into memory, picks
// macros from the pixel shader version and the settings, and compiles with an include handler that
// lives on its stack; D3DX calls back into that handler for each #include, and the handler checks
// the name against the top-level file's folder before opening it. EffectLoadPlainFile takes a
// shorter route, with a name resolved through the engine's effect path and no macros, flags or
// include handler. Both return null on failure and otherwise hand the effect to the caller.
bool IsSep(char c) { return c == '/' || c == '\\'; }

// An include name is relative to the top-level file's folder and may climb
// out of it only as far as that folder's own depth below the data folder
// (not at all when the folder is absolute); no absolute names or drives.
bool StaysInDataFolder(const char* folder, const char* name) {
  if (!name || !*name || IsSep(name[0]) || strchr(name, ':')) return false;
  int32_t depth = 0;
  // Counts the named folders in the prefix: "fx/water/" gives 2, and a doubled separator counts
  // once.
  if (!IsSep(folder[0]) && !strchr(folder, ':'))
    for (const char* c = folder; *c; ++c)
      if (IsSep(*c) && c != folder && !IsSep(c[-1])) ++depth;
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && !IsSep(*end)) ++end;
    const size_t n = size_t(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      // Tested at every step rather than on the final sum, so from a folder of depth 2
      // "../../../a/b" is refused at the third climb, although the names after it go down again.
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      ++depth;
    }
    p = *end ? end + 1 : end;
  }
  return true;
}

// Looks every include up in the folder of the top-level file.
class IncludeHandler : public ID3DXInclude {
 public:
  explicit IncludeHandler(const char* path) {
    m_folder[0] = 0;
    if (!path) return;
    const char* slash = nullptr;
    for (const char* c = path; *c; ++c)
      if (*c == '/' || *c == '\\') slash = c;
    if (slash) {
      // The separator is kept so that Open can append the name directly. A path without one leaves
      // m_folder empty.
      size_t n = (size_t)(slash - path) + 1;
      if (n > sizeof(m_folder) - 1) n = sizeof(m_folder) - 1;
      memcpy(m_folder, path, n);
      m_folder[n] = 0;
    }
  }
  HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, UINT* bytes) override {
    *data = nullptr;
    *bytes = 0;
    char file[1024];
    // Built before the check because both error messages print it.
    snprintf(file, sizeof(file), "%s%s", m_folder, name ? name : "");
    if (!StaysInDataFolder(m_folder, name)) {
      ReportError("Include [%s] leaves the data folder !", file);
      return D3DERR_NOTFOUND;
    }
    c_ENGINE_FILE* f = OpenEngineFile(file);
    if (!f) {
      ReportError("Cannot open [%s] !", file);
      return D3DERR_NOTFOUND;
    }
    uint32_t size = f->GetSize();
    // D3DX holds this block until it hands it back to Close, which frees it. The extra byte is for
    // a terminator that *bytes does not count.
    char* block = new char[(size_t)size + 1];
    uint32_t got = f->Read(block, size);
    f->Close();
    block[got] = 0;
    *data = block;
    *bytes = got;
    return D3D_OK;
  }
  HRESULT Close(const void* data) override {
    delete[] static_cast<const char*>(data);
    return D3D_OK;
  }

 private:
  char m_folder[512];
};

}  // namespace effect_load_cpp

ID3DXEffect* EffectLoadFile(const char* path) {
  effect_load_cpp::IncludeHandler include(path);
  LogWarning("Creating FXShader from: [%s]", path ? path : "");
  c_ENGINE_FILE* f = path ? OpenEngineFile(path) : nullptr;
  if (!f) {
    ReportError("Cannot assemble fx shader from file [%s] (cannot open file) !", path ? path : "");
    return nullptr;
  }
  uint32_t size = f->GetSize();
  if (size == 0) {
    f->Close();
    ReportError(nullptr);
    return nullptr;
  }
  std::vector<char> data((size_t)size + 1, 0);
  size = f->Read(data.data(), size);
  f->Close();

  // D3DX reads the list up to an entry with a null name. At most two entries are filled below, so
  // the third stays zero and ends it; another macro needs a larger array.
  D3DXMACRO macros[3] = {};
  int count = 0;
  // Stays 0 without a device interface, and then neither macro is defined.
  DWORD ps = 0;
  if (D3DInterface::Exists()) {
    D3DCAPS9 caps{};
    D3DInterface::GetCaps(&caps);
    ps = caps.PixelShaderVersion;
  }
  if (ps >= D3DPS_VERSION(2, 0)) {
    macros[count++] = {"PS20_SHADOW_CUT", "1"};
    if (g_ShaderSettings.perObjectShadows) macros[count++] = {"SELFSHADOWING_ENABLED", "1"};
  }
  DWORD flags = D3DXSHADER_DEBUG | D3DXSHADER_PACKMATRIX_ROWMAJOR | D3DXSHADER_PREFER_FLOW_CONTROL;
  if (g_NoPreShader) flags |= D3DXSHADER_NO_PRESHADER;

  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The length passed is what Read returned, so the spare zero byte of the vector is not compiled.
  HRESULT hr = D3DXCreateEffect(D3DInterface::DeviceIfAny(), data.data(), size,
                                macros, &include, flags, nullptr, &effect, &errors);
  if (FAILED(hr)) {
    if (errors) {
      std::string text((const char*)errors->GetBufferPointer(), errors->GetBufferSize());
      LogWarning("Buffer size [%i]", (int)errors->GetBufferSize());
      LogWarning("Buffer: \n\n%s\n\n", text.c_str());
    }
    ReportError("Cannot assemble fx shader from file [%s] !", path);
    if (effect) effect->Release();
    effect = nullptr;
  }
  // The buffer can also be filled on success, with warnings, so it is released on both paths.
  if (errors) errors->Release();
  LogWarning("Done.");
  return effect;
}

ID3DXEffect* EffectLoadPlainFile(const char* name) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // Checked first, so without a device the file is not even read and nothing is reported.
  if (!device) return nullptr;
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_EFX, path);
  std::vector<char> text;
  if (!ReadEngineFile(path, &text)) return nullptr;
  const uint32_t size = static_cast<uint32_t>(text.size());
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCreateEffect(device, text.data(), size, nullptr, nullptr, 0, nullptr, &effect, &errors))) {
    ReportError("Cannot compile effect [%s] : %s", path,
                errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    effect = nullptr;
  }
  if (errors) errors->Release();
  return effect;
}
