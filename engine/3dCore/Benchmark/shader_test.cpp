/*
 * Draws a rotating field of copies of one mesh for a set time and returns how many frames the
 * device managed. ShaderTestRun drives it: it resets the shared State g, opens a window, makes the
 * device, loads effect, mesh and textures, then pumps messages and calls Frame whenever the queue
 * is empty. Frame checks the device and its shader version, lets DrawScene draw and time the
 * picture, and presents it. The loaders need g.device, so the device comes first and is released
 * after what was made on it. The mesh functions at the end read, write and generate the file
 * format LoadMesh takes, without touching g.
 */
#include "engine/3dCore/Benchmark/shader_test.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/Math/matrix.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/window/window.h"

namespace shader_test {

constexpr int32_t kDuration = 15000;
// Must add up to ShaderTestVertex: position 12 bytes, two colours 8, a first texture coordinate of
// two floats 8 and a second of one float 4, 32 in all. Change one and the other has to follow.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1);
// Checked before a file size is computed from the counts. With both at the limit the sum is 8
// bytes + 2 MiB + 32 MiB, which still fits a 32-bit size_t.
constexpr uint32_t kMaxCount = 1u << 20;
// Indexed by the shader level, 0 to 2, in step with kNeeded in Frame.
const char* const kTechniques[3] = {"MainTechnique_1_1", "MainTechnique_2_0", "MainTechnique_3_0"};
// In the order of the P_ values below, which index the handles looked up from these names.
const char* const kParameters[10] = {"InBaseTexture",         "InBumpTexture",    "InModelviewMatrix",
                                     "InModelviewMatrixIT",    "InViewProjectionMatrix", "InAmbientColor",
                                     "InDiffuseColor",        "InSpecularColor",  "InLightVector",
                                     "InCameraPosition"};
enum { P_BASE, P_BUMP, P_MODEL, P_MODEL_IT, P_VIEW_PROJECTION, P_AMBIENT, P_DIFFUSE, P_SPECULAR, P_LIGHT, P_CAMERA };

// One test at a time.
struct State {
  // samples starts as the requested count; CreateDevice replaces it with the count it settled on.
  int32_t width = 0, height = 0, fullScreen = 0, shaderLevel = 0, samples = 0;
  // Lets ShaderTestRun tell Escape from the other ways its message loop ends.
  bool escaped = false;
  int32_t frames = 0;
  int64_t startMs = 0;  // 0 until the first frame
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DCAPS9 caps{};
  ID3DXEffect* effect = nullptr;
  D3DXHANDLE techniques[3] = {};
  D3DXHANDLE parameters[10] = {};
  IDirect3DTexture9* base = nullptr;
  IDirect3DTexture9* bump = nullptr;
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  uint32_t vertexCount = 0, triangleCount = 0;
};
State g;
// Kept outside State, so the reset at the start of ShaderTestRun does not undo a length set
// beforehand.
int32_t g_duration = kDuration;

// A steady clock, so changing the system time during a run neither shortens nor stretches it.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both branches post WM_QUIT, which ends the loop in ShaderTestRun. Escape also sets the flag that
// turns the result into SHADER_TEST_ESCAPED, while a window destroyed in another way leaves the
// frame count as the result.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    PostQuitMessage(0);
    g.escaped = true;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool CreateDevice() {
  g.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g.d3d) {
    ReportError("Cannot create D3D9 interface !");
    return false;
  }
  D3DDISPLAYMODE mode{};
  if (FAILED(g.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) ReportError(nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = UINT(g.width);
  pp.BackBufferHeight = UINT(g.height);
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  // Direct3D 9 allows multisampling only with the discard swap effect.
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = g.window;
  pp.Windowed = g.fullScreen ? 0 : 1;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  // The highest sample count up to the requested one that colour and depth
  // both take.
  int32_t samples = g.samples >= 2 ? g.samples : 0;
  // A request for 4 tries 4, then 3, then 2. If none passes, the loop ends at 1, pp keeps its
  // zeroed multisample fields and g.samples becomes 0 below.
  for (; samples >= 2; --samples) {
    DWORD levels = 0, depthLevels = 0;
    if (SUCCEEDED(g.d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                    pp.Windowed, D3DMULTISAMPLE_TYPE(samples), &levels)) &&
        SUCCEEDED(g.d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_D24X8, pp.Windowed,
                                                    D3DMULTISAMPLE_TYPE(samples), &depthLevels))) {
      pp.MultiSampleType = D3DMULTISAMPLE_TYPE(samples);
      pp.MultiSampleQuality = levels ? levels - 1 : 0;
      break;
    }
  }
  g.samples = samples >= 2 ? samples : 0;
  if (FAILED(g.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g.window,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &pp, &g.device))) {
    g.device = nullptr;
    ReportError("Cannot create D3D device (with specified flags) !");
    return false;
  }
  g.device->GetDeviceCaps(&g.caps);
  // A missing shader version is reported but does not make this function return false; Frame later
  // compares the pixel shader version with the chosen level.
  if (g.caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) ReportError("Need vertex shaders 1.1 support !");
  if (g.caps.PixelShaderVersion < D3DPS_VERSION(1, 1)) ReportError("Need pixel shaders 1.1 support !");
  // Stage n reads texture coordinate set n, untransformed.
  for (DWORD stage = 0; stage < 8; ++stage) {
    g.device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    g.device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
  }
  return true;
}

bool ReadFile(const char* path, std::vector<char>* bytes) {
  if (!EngineFileExists(path)) {
    ReportError("Cannot open file [%s] !", path);
    return false;
  }
  return ReadEngineFile(path, bytes);
}

// On failure g.effect stays null and DrawScene then only clears the screen, so the run still goes
// through its frames.
void LoadEffect() {
  char path[512];
  EngineSettings::MakePath("BENCHMARK_shader.efx", nullptr, EngineSettings::PATH_EFX, path);
  std::vector<char> text;
  if (!EngineFileExists(path) || !ReadEngineFile(path, &text)) {
    ReportError("Cannot assemble fx shader from file [%s] (cannot open file) !", path);
    return;
  }
  if (text.empty()) {
    ReportError(nullptr);
    return;
  }
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCreateEffect(g.device, text.data(), UINT(text.size()), nullptr, nullptr, 0x409, nullptr, &g.effect,
                              &errors))) {
    g.effect = nullptr;
    if (errors) {
      LogWarning("Buffer size [%i]", int(errors->GetBufferSize()));
      LogWarning("Buffer: \n\n%s\n\n", static_cast<const char*>(errors->GetBufferPointer()));
      errors->Release();
    }
    ReportError("Cannot assemble fx shader from file [%s] !", path);
    return;
  }
  // A successful compile can also hand back a buffer, holding warnings, and it needs releasing
  // too.
  if (errors) errors->Release();
  for (int i = 0; i < 3; ++i) {
    g.techniques[i] = g.effect->GetTechniqueByName(kTechniques[i]);
    // The null handle stays in the table; DrawScene tests the handle of the level it draws, so a
    // gap at another level does not matter. A technique that merely fails validation keeps its
    // handle and is still drawn with.
    if (!g.techniques[i]) {
      ReportError(nullptr);
      continue;
    }
    if (FAILED(g.effect->ValidateTechnique(g.techniques[i])))
      LogWarning("Failed to validate technique %s !", kTechniques[i]);
  }
  for (int i = 0; i < 10; ++i) {
    g.parameters[i] = g.effect->GetParameterByName(nullptr, kParameters[i]);
    if (!g.parameters[i]) ReportError("FXShadcer: Requied parameter not found [%s] !", kParameters[i]);
  }
}

// Turns the mesh file into a vertex and an index buffer in the managed pool. ReadShaderTestMesh
// has already checked the indices against the vertex count, so they can be copied as they are.
void LoadMesh() {
  char path[512];
  EngineSettings::MakePath("BENCHMARK_mesh.xxx", nullptr, EngineSettings::PATH_MODELS, path);
  std::vector<char> bytes;
  if (!ReadFile(path, &bytes)) return;
  ShaderTestMesh mesh;
  if (!ReadShaderTestMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &mesh)) {
    ReportError("Damaged test mesh [%s] !", path);
    return;
  }
  LogWarning("Test mesh have %i faces and %i vertexes !", int(mesh.indices.size()), int(mesh.vertices.size()));
  for (ShaderTestVertex& v : mesh.vertices) v.v = 1.0f - v.v;
  g.vertexCount = uint32_t(mesh.vertices.size());
  // Indices left over after the last full triangle are not drawn: 100 indices give 33 triangles.
  g.triangleCount = uint32_t(mesh.indices.size() / 3);
  // Direct3D cannot create buffers of size zero. Leaving both pointers null makes DrawScene skip
  // the mesh.
  if (g.vertexCount == 0 || g.triangleCount == 0) return;
  void* data = nullptr;
  if (FAILED(g.device->CreateVertexBuffer(UINT(mesh.vertices.size() * sizeof(ShaderTestVertex)), 0, kFvf,
                                          D3DPOOL_MANAGED, &g.vertices, nullptr)) ||
      FAILED(g.vertices->Lock(0, 0, &data, 0))) {
    ReportError(nullptr);
    return;
  }
  std::memcpy(data, mesh.vertices.data(), mesh.vertices.size() * sizeof(ShaderTestVertex));
  g.vertices->Unlock();
  if (FAILED(g.device->CreateIndexBuffer(UINT(mesh.indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &g.indices, nullptr)) ||
      FAILED(g.indices->Lock(0, 0, &data, 0))) {
    ReportError(nullptr);
    return;
  }
  std::memcpy(data, mesh.indices.data(), mesh.indices.size() * 2);
  g.indices->Unlock();
}

// The caller owns the returned texture. A null result does not stop the drawing, because DrawScene
// tests the effect, technique and buffers but not the textures.
IDirect3DTexture9* LoadTexture(const char* name) {
  char path[512];
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
  std::vector<char> bytes;
  if (!ReadFile(path, &bytes)) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(g.device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT,
                                                 D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                 D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr,
                                                 &texture))) {
    ReportError("Cannot load texture [%s] !", path);
    return nullptr;
  }
  return texture;
}

// The engine folders: the game's when they exist, else the test's own.
bool SetUp() {
  // Returned to ShaderTestRun, which destroys the settings only when they were created here, so
  // settings that existed before the run outlive it.
  bool ownSettings = false;
  if (!EngineSettings::Exists()) {
    CString data, output;
    CFileManager::ReadDataPath(data);
    CFileManager::ReadOutputDir(output);
    std::string dataPath = data.c_str(), outputPath = output.c_str();
    // Cuts one trailing separator from each folder; an empty path is left alone, since back()
    // needs at least one character.
    for (std::string* p : {&dataPath, &outputPath})
      if (!p->empty() && (p->back() == '\\' || p->back() == '/')) p->pop_back();
    if (!outputPath.empty()) SetLogDirectory(outputPath.c_str());
    EngineSettings::Create();
    EngineSettings::SetDataPath(dataPath.c_str());
    ownSettings = true;
  }
  // These build their paths through EngineSettings, so the settings have to exist by now.
  LoadEffect();
  LoadMesh();
  g.base = LoadTexture("BENCHMARK_base.dds");
  g.bump = LoadTexture("BENCHMARK_bump.dds");
  return ownSettings;
}

void SetVector(int parameter, float x, float y, float z, float w) {
  const D3DXVECTOR4 v{x, y, z, w};
  g.effect->SetVector(g.parameters[parameter], &v);
}

// Relies on c_MATRIX having the memory layout of D3DMATRIX, sixteen floats row by row; nothing is
// converted.
const D3DMATRIX* AsD3D(const c_MATRIX& m) { return reinterpret_cast<const D3DMATRIX*>(&m); }

// 1 once the test time is over, else 0.
int32_t DrawScene() {
  const int64_t now = NowMs();
  // The clock starts with the first frame, so the time spent loading files is not part of the
  // test.
  if (g.startMs == 0) g.startMs = now;
  g.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  if (g.effect && g.techniques[g.shaderLevel] && g.vertices && g.indices) {
    g.effect->SetTechnique(g.techniques[g.shaderLevel]);
    g.effect->SetTexture(g.parameters[P_BASE], g.base);
    g.effect->SetTexture(g.parameters[P_BUMP], g.bump);
    c_MATRIX projection, view, viewProjection;
    projection.SetPerspective(60.0f, float(g.width) / float(g.height), 1.0f, 1024.0f);
    view.SetLookAt(0, 15, 15, 0, 0, 5, 0, 0, 1);
    // View comes first because the matrices follow the row-vector order of Direct3D; the
    // translation in row 3 of the model matrix below follows it too.
    viewProjection.Multiply(view, projection);
    g.effect->SetMatrix(g.parameters[P_VIEW_PROJECTION], AsD3D(viewProjection));
    SetVector(P_AMBIENT, 0.1f, 0.1f, 0.1f, 0);
    SetVector(P_DIFFUSE, 0.9f, 0.9f, 0.9f, 0);
    SetVector(P_SPECULAR, 1, 1, 1, 0);
    // Scales (0, 15, 15) to length one: the root of 450 is about 21.21, so both parts become about
    // 0.707. The vector points from the origin to the camera position set below.
    const float k = 1.0f / std::sqrt(15.0f * 15.0f * 2.0f);
    SetVector(P_LIGHT, 0, 15 * k, 15 * k, 0);
    SetVector(P_CAMERA, 0, 15, 15, 0);
    g.device->SetFVF(kFvf);
    g.device->SetStreamSource(0, g.vertices, 0, sizeof(ShaderTestVertex));
    g.device->SetIndices(g.indices);
    UINT passes = 0;
    g.effect->Begin(&passes, 0);
    for (UINT pass = 0; pass < passes; ++pass) {
      g.effect->BeginPass(pass);
      // Taken from elapsed time, not from the frame number, so the mesh turns equally fast on slow
      // and fast devices. It grows by 2 each second.
      const float angle = float(NowMs() - g.startMs) * 0.002f;
      // 4 layers of 7 x 12 copies make 336 draw calls per pass. They span x from -30 to 30, y from
      // 20 down to -90 and z from -48 to 0.
      for (int i = -3; i <= 0; ++i)
        for (int j = -3; j <= 3; ++j)
          for (int k2 = 2; k2 >= -9; --k2) {
            c_MATRIX model, inverse, inverseTransposed;
            model.SetAxisRotation(angle, 0, 0, 1);
            model.m[3][0] = 10.0f * float(j);
            model.m[3][1] = 10.0f * float(k2);
            model.m[3][2] = 16.0f * float(i);
            // Copied after the translation is written, so the inverse covers the rotation and the
            // position.
            inverse = model;
            inverse.Invert();
            inverse.Transpose(inverseTransposed);
            g.effect->SetMatrix(g.parameters[P_MODEL], AsD3D(model));
            g.effect->SetMatrix(g.parameters[P_MODEL_IT], AsD3D(inverseTransposed));
            // Between BeginPass and EndPass an effect holds parameter changes back until
            // CommitChanges. Without it the copies would be drawn with stale matrices.
            g.effect->CommitChanges();
            g.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, g.vertexCount, 0, g.triangleCount);
          }
      g.effect->EndPass();
    }
    g.effect->End();
  }
  return NowMs() - g.startMs > g_duration ? 1 : 0;
}

// 2 while the test goes on, 1 when its time is over, 0 without a device,
// -1 lost device or driver error, -2 shader level not supported.
int32_t Frame() {
  // The caller's loop ends on this 0 and its result is then g.frames, still 0 at that point.
  if (!g.device) return 0;
  if (g.device->TestCooperativeLevel() == D3DERR_DEVICELOST) return SHADER_TEST_FAILED;
  static const DWORD kNeeded[3] = {D3DPS_VERSION(1, 1), D3DPS_VERSION(2, 0), D3DPS_VERSION(3, 0)};
  // Version numbers carry the major part above the minor one, so a plain comparison orders them.
  // ShaderTestRun clamps shaderLevel, which keeps the index inside the table.
  if (g.caps.PixelShaderVersion < kNeeded[g.shaderLevel]) return SHADER_TEST_NO_SHADERS;
  // Counted before drawing, so the frame that runs past the time limit is part of the result.
  ++g.frames;
  g.device->BeginScene();
  const int32_t over = DrawScene();
  g.device->EndScene();
  const HRESULT hr = g.device->Present(nullptr, nullptr, nullptr, nullptr);
  if (hr == D3DERR_DRIVERINTERNALERROR) {
    ReportError("Graphics driver internal error !");
    return SHADER_TEST_FAILED;
  }
  if (hr == D3DERR_DEVICELOST) return SHADER_TEST_FAILED;
  return over ? 1 : 2;
}

// Accepts null, so teardown works after a setup that stopped halfway, and clears the pointer to
// prevent a second release.
template <class T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace shader_test

// Gives the standard length even while SetShaderTestDurationForTests has another one in force.
int32_t ShaderTestDuration() { return shader_test::kDuration; }

void SetShaderTestDurationForTests(int32_t milliseconds) {
  shader_test::g_duration = milliseconds > 0 ? milliseconds : shader_test::kDuration;
}

// Inverse of the mode switch in ShaderTestRun. The modes are not consecutive: three samples are
// mode 2, but four samples are mode 4.
int32_t ShaderTestModeOfSamples(int32_t samples) {
  switch (samples) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

int32_t ShaderTestRun(int32_t width, int32_t height, int32_t fullScreen, int32_t multisampleMode,
                      int32_t shaderLevel, int32_t* usedMultisample) {
  using namespace shader_test;
  // Overwrites the pointers without releasing them, which relies on the previous run having torn
  // down what it made.
  g = State();
  g.width = width > 0 ? width : 1;
  // At least 1, because DrawScene divides the width by the height.
  g.height = height > 0 ? height : 1;
  g.fullScreen = fullScreen;
  g.shaderLevel = shaderLevel < 0 ? 0 : (shaderLevel > 2 ? 2 : shaderLevel);
  switch (multisampleMode) {
    case 0: g.samples = 0; break;
    case 1: g.samples = 2; break;
    case 2: g.samples = 3; break;
    case 4: g.samples = 4; break;
    default:
      ReportError("Unknown AAMode %i !", multisampleMode);
      g.samples = 0;
  }
  g.window = CreateMainWindow("Z4410 Shaders test.", 0, 0, g.width, g.height, fullScreen ? WS_POPUP : WS_CAPTION,
                              WindowProc);
  if (!g.window) {
    ReportError("Cannot create window !");
    if (usedMultisample) *usedMultisample = 0;
    return SHADER_TEST_FAILED;
  }
  ShowWindow(g.window, SW_SHOW);
  UpdateWindow(g.window);
  SetFocus(g.window);
  const bool created = CreateDevice();
  // Read after CreateDevice, which may have lowered the count.
  if (usedMultisample) *usedMultisample = g.samples;
  bool ownSettings = false;
  if (created) ownSettings = SetUp();

  int32_t frame = 2;
  for (;;) {
    MSG msg;
    // Takes one message per turn and goes back for the next, so a frame is drawn only once the
    // queue is empty. WM_KEYDOWN is handled directly, so no TranslateMessage is needed.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      DispatchMessageA(&msg);
      continue;
    }
    frame = Frame();
    if (frame != 2) break;
  }
  // The frame count stands when the time ran out or the window was closed. A negative code from
  // Frame replaces it, and Escape overrides both.
  int32_t result = g.frames;
  if (frame == SHADER_TEST_FAILED || frame == SHADER_TEST_NO_SHADERS) result = frame;
  if (g.escaped) result = SHADER_TEST_ESCAPED;

  // Objects made on the device go before the device, the device before the interface that made it,
  // and the window it presents to goes last.
  ReleaseAndClear(g.effect);
  ReleaseAndClear(g.base);
  ReleaseAndClear(g.bump);
  ReleaseAndClear(g.vertices);
  ReleaseAndClear(g.indices);
  if (ownSettings) EngineSettings::Destroy();
  ReleaseAndClear(g.device);
  ReleaseAndClear(g.d3d);
  DestroyWindow(g.window);
  g.window = nullptr;
  // The quit message the window's end posted (a bounded wait).
  for (int i = 0; i < 1000; ++i) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    // WM_QUIT belongs to the thread, not to the window. Left in the queue, it would end the next
    // message loop on this thread.
    if (msg.message == WM_QUIT) break;
    DispatchMessageA(&msg);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  return result;
}

// --- The test mesh file ---------------------------------------------------------------

bool ReadShaderTestMesh(const uint8_t* data, size_t size, ShaderTestMesh* mesh) {
  using namespace shader_test;
  // Emptied first, so each failing return leaves an empty mesh and not the caller's old one.
  mesh->indices.clear();
  mesh->vertices.clear();
  if (!data || size < 8) return false;
  uint32_t a, v;
  std::memcpy(&a, data, 4);
  std::memcpy(&v, data + 4, 4);
  if (a > kMaxCount || v > kMaxCount) return false;
  // 6 indices and 4 vertices need 8 + 12 + 128 = 148 bytes. Extra bytes at the end are accepted.
  const size_t need = 8 + size_t(a) * 2 + size_t(v) * sizeof(ShaderTestVertex);
  if (size < need) return false;
  mesh->indices.resize(a);
  if (a) std::memcpy(mesh->indices.data(), data + 8, size_t(a) * 2);
  mesh->vertices.resize(v);
  // The vertices start right after the indices, at an offset that may be unaligned for floats,
  // hence the copy.
  if (v) std::memcpy(mesh->vertices.data(), data + 8 + size_t(a) * 2, size_t(v) * sizeof(ShaderTestVertex));
  // An index past the vertices would make the draw call read outside the vertex buffer, so one bad
  // index rejects the whole mesh.
  for (uint16_t index : mesh->indices)
    if (index >= v) {
      mesh->indices.clear();
      mesh->vertices.clear();
      return false;
    }
  return true;
}

// Produces the layout ReadShaderTestMesh reads, with the counts in the machine's byte order. It
// checks nothing itself: a mesh with more than kMaxCount entries or a stray index is written, but
// will not read back.
std::vector<uint8_t> WriteShaderTestMesh(const ShaderTestMesh& mesh) {
  const uint32_t a = uint32_t(mesh.indices.size()), v = uint32_t(mesh.vertices.size());
  std::vector<uint8_t> out(8 + size_t(a) * 2 + size_t(v) * sizeof(ShaderTestVertex));
  std::memcpy(out.data(), &a, 4);
  std::memcpy(out.data() + 4, &v, 4);
  if (a) std::memcpy(out.data() + 8, mesh.indices.data(), size_t(a) * 2);
  if (v) std::memcpy(out.data() + 8 + size_t(a) * 2, mesh.vertices.data(), size_t(v) * sizeof(ShaderTestVertex));
  return out;
}

// Walks a grid of angles, a around the ring and b around the tube. Indices are 16-bit, so (rings +
// 1) * (segments + 1) has to stay within 65536; 255 x 255 just fits.
ShaderTestMesh MakeShaderTestMesh(int32_t rings, int32_t segments) {
  ShaderTestMesh mesh;
  rings = rings < 3 ? 3 : rings;
  segments = segments < 3 ? 3 : segments;
  const float kPi = 3.14159265f;
  // Both loops include their upper end, so the seam vertices exist twice: same position, but
  // texture coordinates 0 and 4, or 0 and 1. A 3 x 3 mesh has 16 vertices and 54 indices.
  for (int32_t r = 0; r <= rings; ++r)
    for (int32_t s = 0; s <= segments; ++s) {
      const float a = 2 * kPi * float(r) / float(rings), b = 2 * kPi * float(s) / float(segments);
      // The tube radius swings between 0.85 and 1.15, six times per turn.
      const float tube = 1.0f + 0.15f * std::cos(6 * a);  // ridges around the ring
      const float x = (3.0f + tube * std::cos(b)) * std::cos(a), y = (3.0f + tube * std::cos(b)) * std::sin(a);
      const float z = tube * std::sin(b);
      // Runs from 160 to 250 and therefore fits a byte.
      const uint8_t shade = uint8_t(160 + 90 * (0.5f + 0.5f * std::sin(b)));
      mesh.vertices.push_back({x, y, z, 0xFF000000u | (uint32_t(shade) << 16) | (uint32_t(shade) << 8) | 0xC0u,
                               0xFFFFFFFFu, float(r) / float(rings) * 4, float(s) / float(segments), 1.0f});
    }
  for (int32_t r = 0; r < rings; ++r)
    for (int32_t s = 0; s < segments; ++s) {
      // A row holds segments + 1 vertices, so i2 is the same segment on the next ring. With 3
      // segments the first quad has corners 0, 1, 4, 5 and gives the triangles 0, 4, 1 and 1, 4,
      // 5.
      const uint16_t i0 = uint16_t(r * (segments + 1) + s), i1 = uint16_t(i0 + 1),
                     i2 = uint16_t(i0 + segments + 1), i3 = uint16_t(i2 + 1);
      for (uint16_t i : {i0, i2, i1, i1, i2, i3}) mesh.indices.push_back(i);
    }
  return mesh;
}
