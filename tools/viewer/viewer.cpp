// Renders the fixture scene (a block casting its shadow on the ground) with
// the renderer and writes the frame as a PNG, so a person can look at what the
// renderer draws.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/window/window.h"
#include "tools/tool_cli.h"
#include "tools/viewer/viewer_particles.h"
#include "tools/viewer/viewer_scene.h"
#include "tools/viewer/viewer_template.h"

namespace viewer_cpp {

// Printed to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when
// the arguments do not parse. The ranges quoted here are repeated in the ParseInt calls of main
// and in the check after its loop, so a changed limit has to be changed in all three places.
const char kUsage[] =
    "usage: viewer [--mode N] [--size N] <out.png>\n"
    "  Renders the fixture scene: a block on a ground plane under a tilted sun.\n"
    "  --mode N  the camera's post-effect mode (0-8; default 0); modes 4 and 5\n"
    "            leave the view in an off-screen target and draw nothing here\n"
    "  --size N  width and height in pixels (16-1024; default 256)\n"
    "  --effect F.prt  also shows the particle effect F in front of the block, seen\n"
    "            from farther back; its programs are read from efx/Particles.efx\n"
    "            beside the effect's folder (the demo data's layout)\n"
    "  --frames N  frames the effect plays before the picture (0-1000; default 20)\n"
    "  --ring    plays the effect as a ring instance (placement rings)\n"
    "  --template N  draws dialog template N of the resource pack, framed, with the\n"
    "            interface scheme of the data folder instead of the scene\n"
    "  --data DIR  the data folder of --template (default: the demo data beside\n"
    "            the tools, ../demo)\n"
    "  --resources F  the resource pack of --template (default: zendar4410.res\n"
    "            beside the viewer)\n";

// Takes any format and arguments, prints nothing and returns 1; main installs it as ErrorHandler.
int Quiet(const char*, ...) { return 1; }

// The temporary data folder goes whichever way the run ends.
struct TempFolder {
  std::filesystem::path path;
  // The error_code overload keeps a failed removal from throwing out of a destructor. An empty
  // path means there is nothing to remove.
  ~TempFolder() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
  }
};

}  // namespace viewer_cpp

int main(int argc, char** argv) {
  toolcli::Start("viewer", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(viewer_cpp::kUsage, stdout);
    return 0;
  }
  // The device and the effects report at length; only the outcome is printed.
  WarningSink = nullptr;
  ErrorHandler = viewer_cpp::Quiet;
  // A value that fails to parse becomes -1, which the check after the loop turns into the usage
  // text. templateId needs two marks: -1 means no template was asked for and stays valid, -2 means
  // a bad number.
  int mode = 0, size = 256, frames = 20;
  const char* out = nullptr;
  const char* effect = nullptr;
  bool ring = false;
  int templateId = -1;
  std::string data, resources;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
      mode = toolcli::ParseInt(argv[++i], 0, 8, &mode) ? mode : -1;
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      size = toolcli::ParseInt(argv[++i], 16, 1024, &size) ? size : -1;
    else if (!std::strcmp(argv[i], "--effect") && i + 1 < argc)
      effect = argv[++i];
    else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = toolcli::ParseInt(argv[++i], 0, 1000, &frames) ? frames : -1;
    else if (!std::strcmp(argv[i], "--ring"))
      ring = true;
    else if (!std::strcmp(argv[i], "--template") && i + 1 < argc)
      templateId = toolcli::ParseInt(argv[++i], 0, 65535, &templateId) ? templateId : -2;
    else if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
      data = argv[++i];
    else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
      resources = argv[++i];
    else
      out = argv[i];
  }
  if (!out || mode < 0 || mode > 8 || size < 16 || size > 1024 || frames < 0 || frames > 1000 || templateId < -1) {
    std::fputs(viewer_cpp::kUsage, stderr);
    return 2;
  }
  if (effect && !toolcli::CheckInput(effect, toolcli::kInputNotEmpty)) return 1;
  // The effects live in a data folder of their own.
  namespace fs = std::filesystem;
  std::error_code error;
  // The random number in the name keeps two viewers running at once from sharing a folder.
  const fs::path folder = fs::temp_directory_path(error) / ("viewer-" + std::to_string(std::random_device{}()));
  // Makes the folder and its "efx" in one call. create_directories returns false when the folder
  // is already there, so a clash of names ends the run instead of reusing another run's files.
  if (!fs::create_directories(folder / "efx", error)) return toolcli::PrintError("cannot make a data folder");
  // Declared once the folder exists, so each later return from main removes it. It is also
  // declared before the scene and the pixels, and so is destroyed after them.
  viewer_cpp::TempFolder removeAtEnd{folder};
  const std::string root = folder.string();
  // The files must be on disk before Scene::Build asks the material manager for them by name.
  if (!viewer_scene::Scene::WriteEffects(root)) return toolcli::PrintError("cannot write the effects");
  // An effect with one parameter and no technique. If it cannot be opened the run goes on without
  // it.
  FILE* plain = std::fopen((root + "/efx/ccolor.efx").c_str(), "wb");
  if (plain) {
    std::fputs("float4x4 IN_WorldViewProj;\n", plain);
    std::fclose(plain);
  }
  if (effect) {
    // Two steps up from the file and then into "efx": /demo/fx/fire.prt gives
    // /demo/efx/Particles.efx. The path is made absolute first, because a bare "fire.prt" has no
    // parent folders to step through.
    const fs::path programs = fs::absolute(fs::path(effect), error).parent_path().parent_path() / "efx" / "Particles.efx";
    // The copy has to be in place before Effect::Start, which expects the particle programs in the
    // data folder.
    if (!fs::copy_file(programs, folder / "efx" / "Particles.efx", error))
      return toolcli::PrintError("cannot read %s", programs.string().c_str());
  }
  g_MultisampleLevel = 0;
  HWND window = CreateMainWindow("viewer", 0, 0, size, size, 0, nullptr);
  if (!D3DInterface::CreateDevice(window, size, size, 0)) return toolcli::PrintError("cannot create the device");
  // The data path is set before the managers are created and before any effect is asked for. The
  // calls at the end of main undo this sequence in reverse order.
  EngineSettings::Create();
  EngineSettings::SetDataPath(root.c_str());
  D3DStateManager::Create();
  c_MATERIAL_MANAGER::Create();
  RendererInstallDeviceServices();  // off-screen targets get their depth buffer and viewport
  c_RENDERER::Create();
  viewer_scene::Scene scene;
  std::vector<uint32_t> pixels;
  if (templateId >= 0) {
    const fs::path bin = fs::path(Resources_PathBesideProgram("")).parent_path();
    if (resources.empty()) resources = (bin / kProgramResourcePack).string();
    if (data.empty()) data = (bin.parent_path() / "demo").string();
    if (!toolcli::CheckInput(resources.c_str(), toolcli::kInputNotEmpty)) return 1;
    // The template's output goes below the temporary folder, so it is removed with it.
    fs::create_directories(folder / "out", error);
    std::string reason;
    // An empty vector is the sign of failure, and the reason then holds the text to print.
    pixels = viewer_template::Render(templateId, size, data, resources, (folder / "out").string(), &reason);
    if (pixels.empty()) return toolcli::PrintError("%s", reason.c_str());
  } else if (effect) {
    // Build comes first, because Effect::Render draws through this scene and adds its own entity
    // to the scene's visible list for that one frame.
    scene.Build();
    viewer_particles::Effect shown;
    shown.Start();
    if (!shown.Load(effect, ring)) {
      // Scene has no destructor that resets the global hooks or the level manager, so this early
      // return calls Destroy itself.
      scene.Destroy();
      return toolcli::PrintError("cannot read %s: not a particle effect this viewer can show", effect);
    }
    shown.Advance(frames);
    pixels = shown.Render(scene, size);
    shown.Stop();
  } else {
    scene.Build();
    pixels = scene.Render(mode, size, size);
  }
  // Releases the scene's materials, so it has to run before the material manager is destroyed
  // below.
  scene.Destroy();
  std::vector<uint8_t> bgra(pixels.size() * 4), png;
  // Splits each pixel with the low byte first, whatever the byte order of the machine: 0xFF6080A0
  // becomes A0 80 60 FF, which is blue, green, red, alpha.
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int k = 0; k < 4; ++k) bgra[i * 4 + k] = (uint8_t)(pixels[i] >> (8 * k));
  // Encoding comes before the file is opened, so a failed encode does not truncate a picture that
  // is already there.
  bool ok = d3dximg::EncodePNG(bgra.data(), (uint32_t)size, (uint32_t)size, &png);
  FILE* f = ok ? std::fopen(out, "wb") : nullptr;
  // From here ok covers the encode, the open and the write. The result is reported only after the
  // teardown, so a failed write still shuts the device down.
  ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (f) std::fclose(f);
  c_RENDERER::Destroy();
  c_MATERIAL_MANAGER::Destroy();
  D3DStateManager::Destroy();
  EngineSettings::Destroy();
  D3DInterface::Shutdown(0);
  DestroyWindow(window);
  if (!ok) return toolcli::PrintError("cannot write %s", out);
  std::printf("%s: %d x %d, mode %d\n", out, size, size, mode);
  return 0;
}
