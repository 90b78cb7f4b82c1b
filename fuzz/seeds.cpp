// Writes the seed corpora of the fuzz targets with the program's own writers:
// fuzz_seeds DIR fills DIR/<target>/ with a few valid inputs each.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/Sound/wave_pack.h"
#include "engine/3dCore/Terrain/terrain_masks.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "ui/scheme.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_text.h"
#include "engine/Misc/archive.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/guid.h"
#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/language.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "engine/Parser/texparser.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/model_fuzz.h"
#include "fuzz/save_fuzz.h"
#include "view/game_view.h"
#include "view/picking.h"
#include "game/objects/param_database.h"
#include "game/script/script_image.h"
#include "platform/settings/settings_text.h"
#include "game/saves/game_statistics.h"
#include "game/saves/replay.h"
#include "game/saves/save_blocks.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/players/player.h"
#include "game/objects/ghost.h"
#include "game/objects/passive.h"
#include "game/objects/rolling.h"
#include "game/objects/camera_track_file.h"
#include "view/camera.h"
#include "view/camera_track_content.h"
#include "game/objects/storeable.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/agents/agent.h"
#include "game/soldiers/infantry.h"
#include "game/agents/agent_lists.h"
#include "game/units/build_robot.h"
#include "game/units/supplier.h"
#include "game/units/transporter.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/laser_unit.h"
#include "game/units/harvester.h"
#include "game/movement/unit_air.h"
#include "engine/3dCore/Benchmark/shader_test.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "platform/window/text_input.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "view/capture_lines.h"

namespace {

// Set once by main from its argument before the writers run; Target builds its paths from it, so a
// writer called earlier would aim at the file system root.
std::string g_root;

// Makes the folder of one target and returns its path with a closing slash, so callers append a
// bare file name. The mkdir result is ignored because the folder often exists already, from an
// earlier call or run. mkdir makes a single level, which is why main creates g_root first.
std::string Target(const char* name) {
  std::string dir = g_root + "/" + name;
  mkdir(dir.c_str(), 0755);
  return dir + "/";
}

// Truncates an existing file, so a second run replaces its seeds. An empty vector skips fwrite, as
// its data pointer may be null, and leaves a file of zero bytes.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too: buffered bytes may reach the disk only here, so a full disk can first show at this point.
  return fclose(f) == 0 && ok;
}

// Copies the characters unchanged and ends in a binary write, so CR LF and bare LF in a seed's
// text arrive exactly as the literal has them.
bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Appends the value low byte first whatever the byte order of the host: 80 becomes 50 00 00 00 in
// hexadecimal.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// Writes the same three members twice, seed0.wd with a plain directory and seed1.wd with a
// compressed one, so the two seeds differ just in how the directory is stored.
bool Archives() {
  std::string dir = Target("archive");
  bool ok = true;
  for (int compressedDirectory = 0; compressedDirectory < 2; ++compressedDirectory) {
    std::vector<ArchiveInput> members(3);
    members[0].record.name = "Textures\\Rock.dds";
    members[0].record.flags = FILE_COMPRESSED;
    // A run of 600 equal bytes, so the member marked as compressed has something that really
    // shrinks.
    members[0].data.assign(600, 'r');
    members[1].record.name = "Readme.txt";
    members[1].record.flags = FILE_TEXT | 0x10;
    members[1].record.value = 7;
    members[1].data = {'l', 'i', 'n', 'e', '\r', '\n'};
    members[2].record.name = "Alias.dds";
    members[2].record.flags = 0x40;
    // Must spell the first member's name exactly for the alias to have something to lead to. The
    // alias itself is given no data.
    members[2].record.aliasTarget = "Textures\\Rock.dds";
    // The call stands left of "&& ok", so the second archive is still written when the first one
    // failed. The other loops here keep the same order.
    ok = WriteArchive((dir + "seed" + std::to_string(compressedDirectory) + ".wd").c_str(), members,
                      132000000000000000ull, compressedDirectory != 0) &&
         ok;
  }
  return ok;
}

// Sends one body through the engine's disk stream twice, plain as seed0.bin and compressed as
// seed1.bin, each behind the same file header.
bool WrittenFiles() {
  std::string dir = Target("written_file");
  GUID guid = StringToGuid("00000001-0002-0003-0405-060708090a0b");
  const char body[] = "the body of a written file, long enough to be worth compressing: aaaaaaaaaaaaaaaa";
  bool ok = true;
  for (int compressed = 0; compressed < 2; ++compressed) {
    std::string path = dir + "seed" + std::to_string(compressed) + ".bin";
    CDiskStream w(path.c_str(), STREAM_WRITE | (compressed ? STREAM_COMPRESSED : 0u), 0, -1, 512);
    w.WriteFileHeader(&guid, "Scripts\\Main.zco", 3, true);
    // sizeof counts the terminating zero of the literal, so that byte is part of the stored body.
    w.Write(body, sizeof body);
    // The result of the writing is taken from Close, not from the header and body calls before it,
    // so Close has to run before ok is settled.
    ok = w.Close() == 1 && ok;
  }
  return ok;
}

// Builds the parameter data in memory and lets its own Write lay it out. The first table and the
// first research record stay empty, so the seed covers entries with nothing in them as well as
// filled ones. The filled table holds Scout (100, "Scout.msh", 5) and Tank (101, "Tank.msh", 5).
bool Parameters() {
  CParamFileData data;
  CParamTable empty;
  data.m_Tables.Add(empty);
  CParamTable table;
  table.m_nRace = 1;
  table.m_nCategory = 2;
  table.SetRecordCount(2);
  for (int32_t i = 0; i < 2; ++i) {
    CParamRecord& r = table.GetRecord(i);
    r.SetName(i ? "Tank" : "Scout");
    r.AddInt(100 + i);
    r.AddString(i ? "Tank.msh" : "Scout.msh");
    r.AddInt(5);
  }
  data.m_Tables.Add(table);
  data.m_Research.Add(CResearchRecord());
  CResearchRecord research;
  research.SetName("Armour");
  data.m_Research.Add(research);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The stream works through the addresses of block and size, so both are read only after it has
    // been closed and its scope has ended.
    CMemoryStream out(&block, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  bool ok = WriteBytes(Target("par") + "seed.par", std::vector<uint8_t>(block, block + size));
  // The block came from the engine's stream and goes back through MemFree, not free or delete. The
  // vector passed to WriteBytes was a copy, so nothing refers to the block any more.
  MemFree(block);
  return ok;
}

// The script image holds two strings and nothing else. Its writer appends straight to the vector,
// so unlike the stream-based seeds there is no block to free.
bool Module() {
  CScriptImage image;
  image.AddString("title");
  image.AddString("key");
  std::vector<uint8_t> bytes;
  CScriptVectorWriter writer(&bytes);
  image.Write(&writer);
  return WriteBytes(Target("zco") + "seed.zco", bytes);
}

// Used for the binary and the text writer alike, so both seeds hold the same content. "Count" and
// "Name" appear again inside blocks, which gives a reader equal names at different depths.
void FillTexParser(TexParser* p) {
  int32_t count = 3, yes = 1;
  float scale = 0.5f, position[4] = {1, 2, 3, 1}, transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  p->PutInt("Count", &count);
  p->PutBool("Enabled", &yes);
  p->PutFloat("Scale", &scale);
  // The quotes and the line break test the text form, which has to carry both without taking them
  // for the end of the string or line.
  p->PutString("Name", "a \"quoted\"\nname");
  p->PutVector("Position", position);
  p->PutMatrix("Transform", transform);
  p->PutData("Data", bytes, sizeof bytes);
  // Block 2 lies inside block 1, so two EndBlock calls must follow to bring the writer back to the
  // top level.
  p->BeginBlock(1);
  p->PutInt("Count", &count);
  p->BeginBlock(2);
  p->PutString("Name", "inner");
  p->EndBlock();
  p->EndBlock();
}

bool TexParsers() {
  // Both writers are opened before either is filled. The unique_ptrs destroy them on each way out,
  // also when one of the two could not be opened.
  std::unique_ptr<TexParser> binary(TexParser::OpenWriteBinary((Target("texparser_binary") + "seed.bin").c_str()));
  std::unique_ptr<TexParser> text(TexParser::OpenWriteText((Target("texparser_text") + "seed.txt").c_str()));
  if (!binary || !text) return false;
  FillTexParser(binary.get());
  FillTexParser(text.get());
  return true;
}

// Builds one language file for each of the three kinds from the same entries and names it after
// the numeric value of the kind, so the seeds differ in their encoding and not in what they say.
bool Languages() {
  std::vector<LanguageEntry> entries(2);
  entries[0].key = "Menu.Start";
  entries[0].text = u"Start";
  entries[1].key = "Menu.Quit";
  // The accented letter lies outside ASCII, so the seed also carries text that does not fit in
  // seven bits.
  entries[1].text = u"Quit \u00e9";
  std::vector<LanguageAlias> aliases(1);
  aliases[0].key = "Menu.Exit";
  // The alias names the key of the second entry, so a lookup of "Menu.Exit" has an existing entry
  // to end at.
  aliases[0].target = "Menu.Quit";
  std::string dir = Target("language");
  bool ok = true;
  for (uint32_t kind : {uint32_t(LANGUAGE_KIND_PLAIN), uint32_t(LANGUAGE_KIND_SCRAMBLED),
                        uint32_t(LANGUAGE_KIND_SCRAMBLED_2)})
    ok = WriteBytes(dir + "seed" + std::to_string(kind) + ".lan", BuildLanguageFile(kind, entries, aliases)) && ok;
  return ok;
}

bool Images() {
  std::string dir = Target("image");
  // Six pixels as 0xRRGGBB, three to a row. The BMP and the TGA are both made from them.
  uint32_t pixels[3 * 2] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x000000};
  WriteBMP((dir + "seed.bmp").c_str(), pixels, 3, 2);
  // An uncompressed 32-bit TGA with its origin at the lower left.
  std::vector<uint8_t> tga(18, 0);
  // The TGA header fields by offset: 2 is the image type (2, uncompressed true colour), 12 the
  // width, 14 the height, 16 the bits per pixel and 17 the descriptor. Its low four bits give 8
  // alpha bits, and the clear bit 5 means a lower-left origin. The high bytes of width and height
  // stay zero.
  tga[2] = 2;
  tga[12] = 3;
  tga[14] = 2;
  tga[16] = 32;
  tga[17] = 8;
  // TGA stores blue, green, red, alpha, which is what a low-byte-first 0xAARRGGBB gives: red
  // becomes 00 00 FF FF. Six pixels after the 18-byte header make a file of 42 bytes.
  for (uint32_t p : pixels) Put32(&tga, p | 0xFF000000u);
  return WriteBytes(dir + "seed.tga", tga);
}

// Lays the pack out by hand, once as version 0 and once as version 1, whose entries carry two more
// words before the name.
bool WavePacks() {
  std::vector<uint8_t> block;
  const char* names[] = {"shot1", "shot2", "far"};
  for (int version = 0; version < 2; ++version) {
    block.clear();
    for (const char* name : names) {
      Put32(&block, 80);
      Put32(&block, 10);
      Put32(&block, 400);
      block.push_back(3);
      block.push_back(1);
      Put32(&block, 0);
      if (version == 1) {
        Put32(&block, 2);
        Put32(&block, 0);
      }
      // The name goes in with its terminating zero, so entries vary in length. In version 0 the
      // fixed part is 18 bytes: "shot1" takes 24 and "far" 22.
      block.insert(block.end(), name, name + strlen(name) + 1);
    }
    std::vector<uint8_t> pack = {'W', 'P', 'K', 0};
    Put32(&pack, uint32_t(version));
    Put32(&pack, 2);
    Put32(&pack, 1);
    // The header holds the size of the block, so the block has to be finished before the header is
    // put together. It is 70 bytes in version 0 (24 + 24 + 22) and 94 in version 1, with 8 more
    // for each of the three entries.
    Put32(&pack, uint32_t(block.size()));
    pack.insert(pack.end(), block.begin(), block.end());
    if (!WriteBytes(Target("wave_pack") + "seed" + std::to_string(version) + ".wpk", pack)) return false;
  }
  return true;
}

bool Settings() {
  SettingsNode root;
  // AddChild returns the new child, so the chain ends at the innermost key and the values are
  // added there. The nodes hang below root, which has to stay in place while key is used.
  SettingsNode* key = root.AddChild("Software")->AddChild("Game")->AddChild("FileSystem");
  key->values.push_back(SettingsValue{"DataPath", 1, {'\\', 'g', '/', '>', 0}});
  // Four bytes, low byte first, for the number 7. The value before it is a zero-ended string with
  // a backslash and a slash in it, and the one after it holds a byte that is not text.
  key->values.push_back(SettingsValue{"Count", 4, {7, 0, 0, 0}});
  key->values.push_back(SettingsValue{"Blob", 3, {1, 2, 0xFF}});
  return WriteText(Target("settings") + "seed.ini", SettingsFormatText(root));
}

bool ConsoleScripts() {
  // One line of each form: a comment, a name with a whole or a fractional number, a bare name, a
  // number and colon in front, a name ending in a star, and an @ line naming a file that is not
  // written here. CR LF and bare LF are mixed on purpose of coverage for line splitting.
  return WriteText(Target("console_script") + "seed.con",
                   "// start-up lines\r\nfuzz_int 3\nfuzz_float 0.25\nfuzz_cmd\n30:fuzz_int 1\nfuzz_*\n@missing.con\n");
}

bool GrassMasks() {
  std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
  // The cast keeps the low eight bits, so the pattern climbs in steps of 7 and wraps: index 36
  // gives 252 and index 37 gives 3. Neighbouring pixels therefore always differ.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  return WriteBytes(Target("grass_mask") + "seed8.bmp", WriteGrassMaskSource(grey.data(), 8, false)) &&
         WriteBytes(Target("grass_mask") + "seed24.bmp", WriteGrassMaskSource(grey.data(), 24, true));
}

// Saved land movement: a straight two-point path (plain stream) and the
// shared state with one memo entry and an empty manager (object stream).
bool LandMovement() {
  // The path is laid out byte by byte, so each count below has to agree with what the reader of
  // saved paths takes.
  std::vector<uint8_t> path = {4, 0};
  Put32(&path, 2);
  Put32(&path, 0);
  // Each point takes nine bytes: three 16-bit values, low byte first (4000 is A0 0F), and the
  // three bytes added after the loop. The two points differ just in their first value, which makes
  // the path straight.
  for (uint16_t v : {4000, 4000, 0}) path.push_back(uint8_t(v)), path.push_back(uint8_t(v >> 8));
  path.insert(path.end(), {64, 0, 0});
  for (uint16_t v : {5000, 4000, 0}) path.push_back(uint8_t(v)), path.push_back(uint8_t(v >> 8));
  path.insert(path.end(), {64, 0, 0});
  // Adds 5465 zero bytes (5397 + 8 + 42 + 18) behind the 28 written so far. The four words that
  // follow therefore start at byte 5493, and a change to any of these counts moves them.
  path.resize(path.size() + 257 * 21 + 8 + 2 * 21 + 18, 0);
  for (int32_t v : {0, 40, 8, 0}) Put32(&path, uint32_t(v));
  std::vector<uint8_t> shared = {4, 1};
  // Fourteen words behind two bytes, 58 bytes in all. The -1 goes through uint32_t and is stored
  // as four FF bytes.
  for (int32_t v : {55, 1, 4, 30, 31, 200, 29, 31, -1, 0, 0, 0, 0, 0}) Put32(&shared, uint32_t(v));
  return WriteBytes(Target("land_movement") + "path.bin", path) &&
         WriteBytes(Target("land_movement") + "shared.bin", shared);
}

// Saved flying controllers: a hovering flyer and a plane under way, each
// behind the version byte of the current format.
bool AirMovement() {
  // The functions that save objects each repeat their own set-up calls, so none relies on another
  // having run. In one run of main this call is made many times, so it has to stay repeatable.
  InstallObjectFactory();
  InstallFlyingMovement();
  bool ok = true;
  for (int32_t which = 0; which < 2; ++which) {
    CUnitAir* air = which ? new CUnitAirPlane(64, 40, 8) : new CUnitAir(64, 30, 12);
    air->SetPoseFromUnit(CPosition{4000, 5000, 2000}, CDirection{32, 0, 0});
    // Given to the plane alone, so one seed is saved at rest and the other with a flight under
    // way.
    if (which) air->FlyTo(9000, 7000);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      // There is no Close call, so the end of this scope is what finishes the stream. Nothing here
      // deletes the memory stream that is handed over, and data and size are read only after the
      // scope. The other object seeds work the same way.
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(air);
    }
    // Takes the top byte of the version tag: a tag such as 0x07025653 gives 7. Taken from the
    // constant, the byte follows the format when the tag is raised.
    std::vector<uint8_t> bytes = {uint8_t(SAVE_VERSION_TAG >> 24)};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    delete air;
    ok = WriteBytes(Target("air_movement") + (which ? "plane.bin" : "hover.bin"), bytes) && ok;
  }
  return ok;
}

// Model, key and frame-state files of the three generated shapes.
bool Models() {
  bool ok = true;
  // Each pair is a generated shape and the target that reads its kind of model file.
  const char* const shapes[3][2] = {{"box", "model_std"}, {"arm", "model_skn"}, {"rotor", "model_kfr"}};
  for (const auto& s : shapes) {
    const std::string dir = Target(s[1]);
    ok = WriteShape(s[0], dir, "m", 1, 1, 1, 30) && ok;
    // All three shapes share the model_key folder, so here each is written under its own name. In
    // the folders of their own they can all be called "m".
    ok = WriteShape(s[0], Target("model_key"), s[0], 1, 1, 1, 30) && ok;
  }
  ok = WriteShape("arm", Target("model_fstate"), "m", 1, 1, 1, 30) && ok;
  ok = WriteShape("box", Target("model_data"), "m", 30, 30, 10, 1) && ok;
  ok = WriteKeyframedModel((Target("model_data") + "cannon.kfr").c_str(), modelfuzz::BarrelModel()) && ok;
  return ok;
}

// Interface schemes: one with styles, a section and a dialog record (no fonts
// or textures, so the fuzz target also runs the loader on it), and one with
// a font and a texture name.
bool InterfaceSchemes() {
  const char* text =
      "reference 640 480\nscale 1 1\ndefaultflags 0\n"
      "style 0 0x0 1 0.5\n  variant 0\n    props 0xFFFFFFFF 0xFFFFFFFF 0x00000001 0xFFFFFFFF 0xFFFFFFFF\n"
      "    piece 0 0 8 8 56 56\n    piece 3 0 0 8 8 56\n  variant 16\n    colour 0x80FFFFFF\n"
      "style 29 0x0 1 0\n  variant 0\n    props 0xFFFFFFFF 0xFFFFFFFF 0x01000001 0xFF00FF00 0xFFFFFFFF\n"
      "section \"messageBox\"\n  line \"text\"\ndialog 106 21 1 0 1 0\n  override 5 6 0 0\n";
  SchemeDesc plain, full;
  std::string error;
  if (!ParseSchemeText(text, &plain, &error)) return false;
  // Copied before the texture and the font are added, so plain stays free of both and the two
  // encoded schemes differ in nothing else.
  full = plain;
  full.textures.push_back("Interface\\frame.dds");
  full.fonts.push_back(SchemeFont{"DejaVu Sans", 13, 400, 0, 1, 1, 0xFFFFFFFF, 0xFF000000});
  std::vector<uint8_t> a, b;
  EncodeInterfaceScheme(plain, &a);
  EncodeInterfaceScheme(full, &b);
  // The text seed is written back from the parsed scheme, not from the literal above, so it has
  // the layout that SchemeToText produces.
  return WriteBytes(Target("interface_scheme") + "styles.dat", a) &&
         WriteBytes(Target("interface_scheme") + "fonts.dat", b) &&
         WriteText(Target("interface_scheme") + "styles.txt", SchemeToText(plain));
}

// Resource packs and dialog templates: the demo's sources compiled, each
// template on its own, and the text form itself.
bool Resources() {
  // Dialog 5 is of the extended form, with a font and an item that carries two data bytes. Dialog
  // 6 is of the plain form and has an item titled by a number (#9) in place of a string, so the
  // two cover different paths of the parser and encoder.
  const char* text =
      "strings\n  1 \"Interface\\\\Splash.bmp\"\n  401 \"BkgMain\"\nend\n"
      "dialog 5 extended\n  style WS_VISIBLE|DS_CENTER\n  rect 0 0 200 100\n  font 8 \"Sans\" 400 0 1\n"
      "  item Button 1 \"OK\" 10 70 60 14 style WS_VISIBLE|BS_DEFPUSHBUTTON\n"
      "  item Static 2 \"Text\" 10 10 180 20 style WS_VISIBLE|SS_CENTER\n"
      "  item tex 3 \"picture\" 0 0 16 16 data 01 02\nend\n"
      "dialog 6\n  style WS_VISIBLE\n  rect 5 225 400 250\n"
      "  item ComboBox 4 \"\" 10 10 100 80 style WS_VISIBLE|CBS_DROPDOWNLIST\n"
      "  item ListBox 5 \"\" 10 40 100 40 style WS_VISIBLE|WS_VSCROLL\n"
      "  item msctls_trackbar32 6 \"\" 10 90 100 12 style WS_VISIBLE\n"
      "  item ScrollBar 7 #9 120 10 10 80 style WS_VISIBLE|SBS_VERT\nend\n";
  ResourcePackDesc pack;
  std::string error;
  if (!ParseResourceText(text, &pack, &error)) return false;
  std::vector<uint8_t> bytes;
  EncodeResourcePack(pack, &bytes);
  // The binary pack and its text go to one folder because the resource_pack target hands each
  // input to both the pack decoder and the text parser.
  bool ok = WriteBytes(Target("resource_pack") + "demo.res", bytes) &&
            WriteText(Target("resource_pack") + "demo.txt", text);
  // The files are named by the bare dialog number, here "5" and "6".
  for (const auto& [id, data] : pack.dialogs)
    ok = WriteBytes(Target("dialog_template") + std::to_string(id), data) && ok;
  return ok;
}

// Saved worlds of 8 x 8 cells with route data, one with a map object.
bool SavedWorlds() {
  InstallObjectFactory();
  RegisterStoreableClasses();
  bool ok = true;
  // The first round saves the world with its marker and route data, the second one adds an object
  // to the same set-up.
  for (int32_t objects = 0; objects < 2; ++objects) {
    CWorld* world = new CWorld;
    world->Create("seed", 8, 8, 0);
    world->m_arrTerrainBits.Fill(0);
    world->BuildRouteData();
    world->AddMapMarker(300, 300, 0, 20, 0);
    if (objects) {
      CStoreable* o = new CStoreable();
      o->CreatePosition(world, CPosition{600, 700, 4096}, CDirection{}, 1, 0, 0);
      // Gives up the reference held here. From now on the object is reached through the world it
      // was placed in.
      o->Release();
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(world);
    }
    // The target takes this byte off and turns it into the format version; the object stream
    // starts at the second byte.
    std::vector<uint8_t> bytes = {7};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    // A world is not reference counted, so it is deleted directly where other saved objects are
    // released.
    delete world;
    ok = WriteBytes(Target("saved_world") + (objects ? "objects.bin" : "empty.bin"), bytes) && ok;
  }
  return ok;
}

// Saved passive objects of each class (records need not exist); the
// deposit also under version 2.2, where the amounts were floats.
bool SavedPassive() {
  InstallObjectFactory();
  RegisterPassiveClasses();
  bool ok = true;
  // The name is the first part of the file name and the version number the second, as in
  // "deposit7.bin".
  const struct {
    uint32_t classId;
    const char* name;
  } kinds[] = {{CLASS_PASSIVE, "passive"}, {CLASS_PASSIVE_RESOURCE, "deposit"}, {CLASS_ARTEFACT, "artefact"},
               {CLASS_MINE, "mine"}, {CLASS_ROLLING_PASSIVE, "rolling"}, {CLASS_FOG_GHOST, "ghost"}};
  for (const auto& kind : kinds) {
    CSerializable* object = CreateObjectByClassID(kind.classId);
    // The first cast that fits fills in the object. A plain passive object fits none of them and
    // is saved just as the factory made it.
    if (auto* d = dynamic_cast<CPassiveResource*>(object)) {
      d->m_nAmount = 700;
      d->m_nCapacity = 1000;
    } else if (auto* m = dynamic_cast<CMine*>(object)) {
      m->ArmForPlayer(2, 30);
    } else if (auto* a = dynamic_cast<CArtefact*>(object)) {
      a->SetScriptValue(5);
    } else if (auto* r = dynamic_cast<CRollingPassive*>(object)) {
      r->StartRolling(40.5, -12.25);
      r->m_fPosX = 3000.5, r->m_fPosY = 2000.25;
      r->m_arrCells.Add(CRollingCell{11, 7, 0});
    } else if (auto* g = dynamic_cast<CFogGhost*>(object)) {
      // A ghost with a part ghost on its first crew slot.
      g->m_nPresencePlayer = 2;
      g->m_nGhostFlags = GHOST_OWNED | GHOST_BUILDING;
      // The part gets a pointer back to its parent and is then added to the parent's list. The
      // Release at the end gives up the reference from its creation, so the list alone keeps the
      // part.
      auto* part = static_cast<CFogGhost*>(CreateObjectByClassID(CLASS_FOG_GHOST));
      part->m_pParent = g;
      part->m_nMountIndex = 39;
      g->m_arrParts.Add(part);
      part->Release();
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(object);
    }
    // The saved bytes are the same for both versions; the byte in front decides how the reader
    // takes the amounts. Version 2 is skipped for all but the deposit, so the six kinds give seven
    // files.
    for (uint8_t version : {uint8_t(7), uint8_t(2)}) {
      if (version == 2 && kind.classId != CLASS_PASSIVE_RESOURCE) continue;
      std::vector<uint8_t> bytes = {version};
      bytes.insert(bytes.end(), data, data + size);
      ok = WriteBytes(Target("saved_passive") + kind.name + std::to_string(version) + ".bin", bytes) && ok;
    }
    MemFree(data);
    // Parent and part point at each other, so the ghost's links are dropped while the ghost is
    // still held, before its own reference goes.
    if (auto* g = dynamic_cast<CFogGhost*>(object)) g->ReleaseLinks();
    // The factory returns a CSerializable, and the count belongs to CRefObject, so a cast across
    // is needed before the object can be released.
    if (auto* counted = dynamic_cast<CRefObject*>(object)) counted->Release();
  }
  return ok;
}

// A saved cannon carrying a sub-weapon and a saved missile (records need
// not exist: their names are saved).
bool SavedWeapons() {
  InstallObjectFactory();
  InstallWeapons();
  bool ok = true;
  for (int32_t which = 0; which < 2; ++which) {
    CSerializable* object = CreateObjectByClassID(which ? CLASS_MISSILE : CLASS_CANNON);
    if (CCannon* c = dynamic_cast<CCannon*>(object)) {
      c->m_nState = CANNON_HOLDING;
      c->m_nAmmo = 12;
      // The sub-weapon is added to the cannon first and released after, so it stays alive through
      // the cannon's reference when it is saved.
      CSerializable* sub = CreateObjectByClassID(CLASS_CANNON);
      c->AddItem(static_cast<CCannon*>(sub), 1);
      static_cast<CCannon*>(sub)->Release();
    } else if (CMissile* m = dynamic_cast<CMissile*>(object)) {
      m->m_nRange = 4096;
      m->m_Damage[0] = 50;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(object);
    }
    std::vector<uint8_t> bytes = {7};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    if (auto* counted = dynamic_cast<CRefObject*>(object)) counted->Release();
    ok = WriteBytes(Target("saved_weapons") + (which ? "missile.bin" : "cannon.bin"), bytes) && ok;
  }
  return ok;
}

// Saved buildings: a lone one with queues and counters, and a host with a
// member and a stacked building (records need not exist).
bool SavedBuildings() {
  InstallObjectFactory();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  bool ok = true;
  // The first round saves the lone building. The second sets the same fields and then adds the
  // member and the stacked building.
  for (int32_t which = 0; which < 2; ++which) {
    CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
    b->m_nState = 20;
    b->m_nCounter = 5;
    b->m_arrWallRoute.Add(CPosition{1, 2, 3});
    b->m_arrResearch.Add(CResearchEntry());
    b->m_nWorkTicks = 150;
    if (which) {
      CBuilding* member = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
      CBuilding::JoinGroups(b, member);
      // The group keeps the member, so the reference from its creation is given up here. The
      // stacked building below is treated differently: its pointer takes that reference over, and
      // a Release there would be one too many.
      member->Release();
      CBuilding* top = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
      b->m_pStacked = top;  // the reference made for it
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(b);
    }
    std::vector<uint8_t> bytes = {7};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    // The links go before the last reference. Host and member belong to one group, and a Release
    // alone could leave them holding each other.
    b->ReleaseLinks();
    b->Release();
    ok = WriteBytes(Target("saved_buildings") + (which ? "group.bin" : "lone.bin"), bytes) && ok;
  }
  return ok;
}

// A saved soldier in a slot and a hero with an inventory and a mine point
// (records need not exist: their names are saved).
bool SavedInfantry() {
  InstallObjectFactory();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  bool ok = true;
  for (int32_t which = 0; which < 2; ++which) {
    // A hero is an infantry unit too, so one pointer serves both rounds, and the fields set next
    // are shared by soldier and hero.
    CInfantry* s = dynamic_cast<CInfantry*>(CreateObjectByClassID(which ? CLASS_HERO : CLASS_INFANTRY));
    s->m_nMind = 40;
    s->m_nCarrierSlot = 40;
    s->m_nArcMin = -32, s->m_nArcMax = 32;
    s->m_nExperiencePoints = 150, s->m_nExperienceLevel = 1;
    // The cast fails for the plain soldier, so the inventory and the mine point go into the hero
    // seed alone.
    if (CHero* h = dynamic_cast<CHero*>(s)) {
      h->m_arrInventory.Add(0x00010002);
      h->m_nMineRadius = 64;
      h->m_MinePoint = CPosition{100, 200, 300};
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(s);
    }
    std::vector<uint8_t> bytes = {uint8_t(SAVE_VERSION_TAG >> 24)};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    s->ReleaseLinks();
    s->Release();
    ok = WriteBytes(Target("saved_infantry") + (which ? "hero.bin" : "soldier.bin"), bytes) && ok;
  }
  return ok;
}

// The world's agent lists: an offer with a pending hire and a design, and
// an agent in the world with its object, a debt and a running auction
// (records need not exist: their names are saved).
bool SavedAgents() {
  InstallObjectFactory();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  // The lists are built with a null world, as the saved_agents target also does, so saving them
  // must not need one.
  CAgentLists lists(nullptr);
  CAgentRecord offer;
  offer.m_nAgentId = 0x00010000;
  offer.m_design.m_Chassis = 0x00020000;
  offer.m_bHirePending = 1, offer.m_nHirePlayer = 2, offer.m_nHirePrice = 120, offer.m_nHirePaid = 105;
  offer.m_nArrivalTicks = 17;
  lists.m_arrAgentsForHire.records.push_back(offer);
  CAgentRecord present;
  present.m_nAgentId = 0x00030000;
  CAgent* agent = dynamic_cast<CAgent*>(CreateObjectByClassID(CLASS_AGENT));
  agent->m_nHiringPlayer = 1;
  // SetAgent comes before the Release, so the record already holds the agent when the reference
  // from its creation is given up.
  present.SetAgent(agent);
  agent->Release();
  present.m_nPlayer = 0, present.m_nPrice = 300, present.m_nContractTicks = 900, present.m_nOwed = 5;
  present.m_bAuction = 1, present.m_nBidPlayer = 1, present.m_nBidRemaining = 2000, present.m_nBidPerTick = 2;
  present.m_nBidChance = 50;
  lists.m_arrAgentsInWorld.records.push_back(present);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
    // Written by the lists' own Save and not as an object reference, because the target reads them
    // back with Load.
    lists.Save(&out);
  }
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(SAVE_VERSION_TAG >> 24)};
  bytes.insert(bytes.end(), data, data + size);
  MemFree(data);
  // The agents' own links are dropped first, while the records still point at them; the lists let
  // go of the agents after that.
  for (CAgentRecord& r : lists.m_arrAgentsInWorld.records)
    if (r.m_pAgent) r.m_pAgent->ReleaseLinks();
  lists.ReleaseLinks();
  return WriteBytes(Target("saved_agents") + "lists.bin", bytes);
}

// A saved harvester with a load and a refinery, and a build robot with a
// build target and a claimed repair target (records need not exist: their
// names are saved).
bool SavedUnitKinds() {
  InstallObjectFactory();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  bool ok = true;
  for (int32_t which = 0; which < 2; ++which) {
    // The first round makes the harvester and the second the build robot. Just one of the two
    // casts below succeeds in each.
    CUnit* u = dynamic_cast<CUnit*>(CreateObjectByClassID(which ? CLASS_BUILD_ROBOT : CLASS_HARVESTER));
    // The same kind of building serves as the harvester's refinery or as the robot's claimed
    // target, so the saved unit refers to a second object.
    CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
    if (auto* h = dynamic_cast<CHarvester*>(u)) {
      h->m_nLoadMode = 2;
      h->m_nCarried[1] = 40;
      h->m_nUnloadPoint = 1;
      h->SetTargetRefinery(b);
    }
    if (auto* r = dynamic_cast<CBuildRobot*>(u)) {
      r->m_nBuildCellX = 12, r->m_nBuildCellY = 30, r->m_nBuildDirection = 64;
      r->m_idBuildType = 0x00010002;
      r->m_nRepairCountdown = 3;
      r->ClaimObject(b);
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(u);
    }
    std::vector<uint8_t> bytes = {uint8_t(SAVE_VERSION_TAG >> 24)};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    // The unit lets go of the building before the building's own links and last reference are
    // dropped.
    u->ReleaseLinks();
    u->Release();
    b->ReleaseLinks();
    b->Release();
    ok = WriteBytes(Target("saved_unit_kinds") + (which ? "robot.bin" : "harvester.bin"), bytes) && ok;
  }
  // A supplier with a target, a transporter with two passengers, a hacker
  // at work and a laser unit with a base, under the current version.
  struct Kind {
    uint32_t cls;
    const char* file;
  } kinds[] = {{CLASS_SUPPLIER, "supplier.bin"},
               {CLASS_TRANSPORTER, "transporter.bin"},
               {CLASS_HACKER, "hacker.bin"},
               {CLASS_LASER_UNIT, "laser.bin"}};
  for (const Kind& k : kinds) {
    CUnit* u = dynamic_cast<CUnit*>(CreateObjectByClassID(k.cls));
    CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
    // All the helpers are made for each kind, though a kind uses some of them at most: the
    // supplier and the hacker take the first unit, the transporter both units and the laser unit
    // the building.
    CUnit* other = dynamic_cast<CUnit*>(CreateObjectByClassID(CLASS_INFANTRY));
    CUnit* third = dynamic_cast<CUnit*>(CreateObjectByClassID(CLASS_INFANTRY));
    if (!u || !b || !other || !third) return false;
    if (auto* s = dynamic_cast<CSupplier*>(u)) {
      // The flag is set before the hand-over, so SetSupplyTarget is given a unit that is marked
      // live.
      other->m_nFlags |= OBJ_LIVE;
      s->SetSupplyTarget(other);
    }
    if (auto* t = dynamic_cast<CTransporter*>(u)) {
      // The list is filled with bare pointers, so the transporter's references are added by hand.
      // Each passenger then has two: this one, which the transporter gives up with its links, and
      // the one from its creation, which the loop below releases.
      t->m_arrPassengers = {other, third};
      other->AddRef();
      third->AddRef();
    }
    if (auto* h = dynamic_cast<CHacker*>(u)) {
      h->m_nCountdown = 2;
      h->SetAssignedTarget(other);
    }
    if (auto* l = dynamic_cast<CLaserUnit*>(u)) {
      l->m_nCharge = 40;
      l->SetBase(b);
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(u);
    }
    std::vector<uint8_t> bytes = {uint8_t(SAVE_VERSION_TAG >> 24)};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    // The saved unit comes first, so its references to the two helpers are gone before the helpers
    // are released.
    for (CUnit* o : {u, other, third}) {
      o->ReleaseLinks();
      o->Release();
    }
    b->ReleaseLinks();
    b->Release();
    ok = WriteBytes(Target("saved_unit_kinds") + k.file, bytes) && ok;
  }
  return ok;
}

// Saved queues of a hall: orders, jobs, research entries with cost records
// under request keys, and a stock in three shares.
bool EconomyQueues() {
  InstallObjectFactory();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
  // The three rounds vary the entries: orders are numbered 10 to 12 with kinds 1, 2 and 4, jobs 20
  // to 22, and the amounts paid are 0, 3 and 6.
  for (int32_t i = 0; i < 3; ++i) {
    CProductionEntry order;
    order.m_nQueueNumber = 10 + i;
    order.m_nProductKind = 1 << i;
    order.m_nValue2 = i == 0;
    b->m_arrProductionQueue.Add(order);
    CSecondaryProductionEntry job;
    job.m_nQueueNumber = 20 + i;
    job.m_nProductKind = 1;
    // The middle cost is 0, 10 and 20 in turn, so the first round covers a cost record in which
    // one share is free.
    const int32_t costs[3] = {30, 10 * i, 5};
    job.m_Cost.Setup(CCostProgress::KIND_OBJECT, 10, costs, 100, 100);
    job.m_Cost.m_nTask = i;
    job.m_Cost.m_nPaid[0] = 3 * i;
    b->m_arrInProduction.Add(job);
    CResearchEntry research;
    // The research entry takes the same costs as the job but is set up as the other kind of cost
    // record, so the seed holds both kinds.
    research.m_Cost.Setup(CCostProgress::KIND_RESEARCH, 40, costs, 100, 100);
    research.m_nValue = i == 2;
    b->m_arrResearch.Add(research);
  }
  b->m_resStored.m_nAmounts[0][0] = 40;
  b->m_resStored.m_nAmounts[1][2] = 7;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
    out.WriteObjectRef(b);
  }
  std::vector<uint8_t> bytes = {7};
  bytes.insert(bytes.end(), data, data + size);
  MemFree(data);
  b->ReleaseLinks();
  b->Release();
  return WriteBytes(Target("economy_queues") + "hall.bin", bytes);
}

}  // namespace

// Saved trails: empty, and three points with a break.
bool Trails() {
  std::vector<uint8_t> empty, three;
  // A trail starts with this word and its point count. With five words to a point, the empty trail
  // is 8 bytes long and the other one 68.
  Put32(&empty, 0xFE000001u);
  Put32(&empty, 0);
  Put32(&three, 0xFE000001u);
  Put32(&three, 3);
  const float xy[3][2] = {{1, 2}, {7, 2}, {7, 9}};
  for (int i = 0; i < 3; ++i) {
    uint32_t x, y;
    // memcpy takes the bits of the floats as they are, so Put32 can store them without a
    // conversion to whole numbers.
    memcpy(&x, &xy[i][0], 4);
    memcpy(&y, &xy[i][1], 4);
    Put32(&three, x);
    Put32(&three, y);
    // Set for the last of the three points, which is where the break falls.
    Put32(&three, i == 2 ? 1 : 0);
    Put32(&three, 5u + i);
    Put32(&three, 0);
  }
  return WriteBytes(Target("trail") + "empty.bin", empty) && WriteBytes(Target("trail") + "three.bin", three);
}

// A save of a small session (two game players, no world) and a replay of it
// with one record of each kind the players can write, as bodies behind the
// file header, the first byte picking version 2.7.
bool Saves() {
  CGame::Init();
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  for (int32_t n = 0; n < 2; ++n) {
    CGamePlayerSetup setup;
    setup.nNumber = n;
    setup.bHuman = n == 0;
    setup.strName = u"Seed";
    // Players are made through the session's own hook, so they are of the type the session saves.
    // Player 0 is human and player 1 is not.
    CGame::SetGamePlayer(GetSessionPlayerHooks().createGamePlayer(setup), n);
  }
  CGame::SetLocalPlayerIndex(0);
  bool ok = true;
  for (int32_t replay = 0; replay < 2; ++replay) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    {
      CObjectStream s(new CMemoryStream(&block, &size, STREAM_WRITE, -1, 4096));
      // The save and the replay start with the same session part; the last argument tells the
      // writer which of the two it is.
      CGameSaves::WriteSession(&s, u"Seed", nullptr, 0, replay);
      if (replay) {
        ReplayCommandRecord command;
        command.nType = 6;
        command.arrObjects = {3, 4};
        // Each record starts with its kind, a word and a byte, followed by what belongs to the
        // kind. The words run 2, 3, 3, 4 and so never go back, and the end record comes last with
        // nothing behind it.
        s.WriteByte(REPLAY_COMMAND);
        s.WriteU32(2);
        s.WriteByte(0);
        command.Write(&s);
        s.WriteByte(REPLAY_PLAYER_NAME);
        s.WriteU32(3);
        s.WriteByte(1);
        StreamWriteWString(&s, CWString(u"Name"));
        s.WriteByte(REPLAY_SELECTION);
        s.WriteU32(3);
        s.WriteByte(0);
        for (uint32_t w : {1u, 0u, 5u}) s.WriteU32(w);
        s.WriteByte(REPLAY_END);
        s.WriteU32(4);
        s.WriteByte(0);
      }
      s.Close();
    }
    // The version byte (the current one: its files end in the trailer), then
    // what follows the file header (word, value, GUID): the body.
    std::vector<uint8_t> bytes(1, uint8_t(SAVE_VERSION_TAG >> 24));
    // The header is 4 + 4 + 16 = 24 bytes. It is cut off because WriteInput puts a header of its
    // own in front. The test also keeps the start of the range from passing its end.
    if (size > 24) {
      // Puts the short marker where the world layer's tables stand; Expand reverses this in the
      // target. A body without the tables comes back unchanged.
      const std::vector<uint8_t> body = savefuzz::Shrink(std::vector<uint8_t>(block + 24, block + size));
      bytes.insert(bytes.end(), body.begin(), body.end());
    }
    MemFree(block);
    // A block no longer than its header counts as a failure, and no seed is written for it.
    ok = size > 24 && WriteBytes(Target(replay ? "replay_load" : "save_load") + "seed", bytes) && ok;
  }
  // The session is global, so it is ended before later writers run in the same process.
  CGame::EndGame(0);
  return ok;
}

// Statistics trailers: a block of an empty record and one of two players,
// behind a few replay bytes.
// A report template with game fields, a value map and a player section.
bool StatisticsReports() {
  return WriteText(Target("statistics_report") + "seed",
                   "%NumberOfPlayers% %%<team_header>T</team_header><team_footer>.</team_footer><player>%PlayerName%:%Victory(1=Won|0=Lost)% "
                   "%CreatedUnits%;</player>");
}

bool StatisticsTrailers() {
  CGameStatistics empty, two;
  two.strLevelFile = "Levels\\seed.lnd";
  // The five lists describe one setting between them, entry by entry, so they are kept at the same
  // length.
  two.arrSettingValues = {1};
  two.arrSettingCaptions = {u"Speed"};
  two.arrSettingCaptionKeys = {""};
  two.arrSettingNames = {u"Fast"};
  two.arrSettingNameKeys = {""};
  // The first player has a name and a default slot, the second a slot and no name, so each field
  // is seen both set and unset.
  two.arrPlayers.resize(2);
  two.arrPlayers[0].strName = u"Seed";
  two.arrPlayers[1].nSlot = 2;
  bool ok = true;
  for (const CGameStatistics* record : {&empty, &two}) {
    // Three bytes in front keep the trailer from starting at offset 0, so it has to be found from
    // the end of the file.
    std::vector<uint8_t> bytes = {'R', 'P', 'L'};
    const std::vector<uint8_t> block = record->MakeTrailerBlock();
    bytes.insert(bytes.end(), block.begin(), block.end());
    ok = !block.empty() && WriteBytes(Target("statistics_trailer") + (record == &empty ? "empty" : "two"), bytes) && ok;
  }
  return ok;
}

// Clipboard texts as an edit writes them (UTF-8, lines as CR LF).
bool ClipboardTexts() {
  bool ok = true;
  int n = 0;
  // The second text takes two, three and four bytes for its first three characters, the last of
  // them a surrogate pair in UTF-16. With the space and the x, six code units become 11 bytes.
  for (const std::u16string& t : {std::u16string(u"a\r\nb"), std::u16string(u"\u00E9\u20AC\U0001F600 x")}) {
    const std::string bytes = Utf16ToUtf8(t.data(), t.size());
    ok = WriteBytes(Target("clipboard_text") + "text" + std::to_string(n++),
                    std::vector<uint8_t>(bytes.begin(), bytes.end())) && ok;
  }
  return ok;
}

// The shipped game-type list as zsc --guid-out lines and a comment.
bool GameScriptLists() {
  return WriteText(Target("game_script_list") + "seed.txt",
                   "// the game types that come with the game\n58f88dd5-02ba-4f85-bee9-c711af123a50\r\n");
}

// Wizard messages of the network set-up: a settings message and a
// countdown step, laid out as their writers lay them out.
bool WizardMessages() {
  // Both messages start as zeros and get their first eight bytes copied in. That fills the whole
  // countdown message, while the settings message keeps 58 zero bytes behind them.
  std::vector<uint8_t> settings(66, 0), countdown(8, 0);
  const uint8_t settingsWord[] = {0x10, 0x00, 0x02, 0x00, 0x1F, 0, 0, 0x80};
  std::copy(std::begin(settingsWord), std::end(settingsWord), settings.begin());
  const uint8_t countdownWord[] = {0x10, 0x00, 0x0A, 0x00, 0x03, 0, 0, 0};
  std::copy(std::begin(countdownWord), std::end(countdownWord), countdown.begin());
  return WriteBytes(Target("network_wizard") + "settings", settings) &&
         WriteBytes(Target("network_wizard") + "countdown", countdown);
}

// Update server answer bodies: a newer version, the newest, a server error.
bool UpdateAnswers() {
  // The host lies under the reserved .invalid name, which never resolves. The answers end in CR LF
  // or in a bare LF, so both line ends are covered.
  return WriteText(Target("update_answer") + "newer.txt", "new http://example.invalid/get\r\n") &&
         WriteText(Target("update_answer") + "current.txt", "current\n") &&
         WriteText(Target("update_answer") + "error.txt", "database-error\r\n");
}

// A profile body (behind its file header): names, a finished campaign, a
// skirmish reputation, the options with two key bindings; and one without
// the reputation markers and with options of another size.
bool ProfileBodies() {
  const auto word = [](std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
  };
  // Writes the number of characters, then each one widened to two bytes by a zero, which is right
  // for ASCII text alone. "nick" gives the word 4 and eight bytes; an empty text gives just a zero
  // word.
  const auto wide = [&](std::vector<uint8_t>* b, const char* text) {
    word(b, uint32_t(strlen(text)));
    for (const char* c = text; *c; ++c) {
      b->push_back(uint8_t(*c));
      b->push_back(0);
    }
  };
  std::vector<uint8_t> full;
  wide(&full, "Player");
  wide(&full, "nick");
  wide(&full, "");
  word(&full, 1);
  word(&full, 0);
  // The length of the name that follows, whose letters are stored as single bytes. It must stay
  // equal to the length of "Alpha".
  word(&full, 5);
  for (const char* c = "Alpha"; *c; ++c) full.push_back(uint8_t(*c));
  // Each of the three lists opens with the marker word twice and then its count. The middle one
  // has a single entry, without a name and with the value -20; the other two are empty.
  for (int list = 0; list < 3; ++list) {
    word(&full, 0x01015250u);
    word(&full, 0x01015250u);
    word(&full, list == 1 ? 1 : 0);
    word(&full, 0);
    if (list == 1) {
      word(&full, 0);  // no agent name
      word(&full, uint32_t(-20));
    }
  }
  word(&full, 1308);
  for (int i = 0; i < 18; ++i) word(&full, uint32_t(i));
  word(&full, 2);
  word(&full, 0);
  for (int i = 0; i < 6; ++i) word(&full, uint32_t(453 + i));
  for (int i = 0; i < 9 + 4 + 3 + 254; ++i) word(&full, 0);
  std::vector<uint8_t> old;
  wide(&old, "Old");
  wide(&old, "");
  wide(&old, "");
  word(&old, 0);
  word(&old, uint32_t(-1));
  // Without the markers a list is just its count, here zero three times.
  for (int list = 0; list < 3; ++list) word(&old, 0);
  // The size word differs from the 1308 of the full profile, and the body ends right behind it, so
  // the reader meets options it has to treat as another size.
  word(&old, 1000);
  return WriteBytes(Target("profile_load") + "full", full) && WriteBytes(Target("profile_load") + "old", old);
}

// The view block of a save, with and without the reveal-all switch.
bool ViewStates() {
  bool ok = true;
  for (int32_t reveal : {0, 1}) {
    // The switch is global and SaveViewState takes nothing but the stream, so it has to be set
    // before the save. It is put back to 0 after the loop for the writers that follow.
    SetWorldRevealAll(reveal);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 256));
      SaveViewState(&out);
    }
    std::vector<uint8_t> bytes = {1};
    bytes.insert(bytes.end(), data, data + size);
    MemFree(data);
    ok = WriteBytes(Target("view_state") + (reveal ? "revealed.bin" : "plain.bin"), bytes) && ok;
  }
  SetWorldRevealAll(0);
  return ok;
}

// The camera block of a save with running track content: a sound, a text
// and a day-time event.
bool CameraStates() {
  CCameraTrackContent content;
  for (const char* name : {"intro.wav", "translateIntro", "daytime 40"}) {
    CCameraTrackElement e;
    e.name = name;
    e.endTick = 5;
    content.elements.push_back(e);
  }
  // SaveCameraState is given no content, so the track has to be running when it is called. It is
  // started and stepped once here and stopped again after the save.
  CameraTrackContentStart(content, 10, 1, 1);
  CameraTrackContentStep(0, 1);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 256));
    SaveCameraState(&out);
  }
  CameraTrackContentStop();
  std::vector<uint8_t> bytes = {1};
  bytes.insert(bytes.end(), data, data + size);
  MemFree(data);
  return WriteBytes(Target("camera_state") + "content.bin", bytes);
}

// The in-game interface's block of a save in its empty form, read as a
// normal load and as a mission start.
bool InterfaceStates() {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 256));
    WriteEmptyInterfaceState(&out);
  }
  bool ok = true;
  for (uint8_t missionStart : {0, 1}) {
    // The state is saved once and used for both seeds. The target's mission-start choice is the
    // second byte, so the block can be freed only after the loop.
    std::vector<uint8_t> bytes = {7, missionStart};
    bytes.insert(bytes.end(), data, data + size);
    ok = WriteBytes(Target("interface_state") + (missionStart ? "mission.bin" : "empty.bin"), bytes) && ok;
  }
  MemFree(data);
  return ok;
}

// A camera track and the pixel-shader test's mesh.
bool CheckFiles() {
  CameraTrackFile track;
  track.ticks = track.length = 90;
  // Keys at the start, the middle and the end of the 90 ticks. The first position value follows
  // the time, so the keys differ and there is movement between them.
  for (float t : {0.0f, 45.0f, 90.0f}) {
    CCameraKey k;
    k.time = t;
    k.positions.assign(45, {t, 1, 2, 0});
    k.rotations.assign(45, {0, 0.5f, 0, 0});
    k.flags.assign(6, 0);
    k.overlay1 = "fx\\grain.dds";
    track.keys.push_back(k);
  }
  CCameraTrackElement e;
  e.name = "units\\tank.xxx";
  e.xCell = e.yCell = 4;
  track.content.elements = {e};
  // The second element is a copy of the first with another name, so it keeps the cell 4, 4.
  track.content.elements.push_back(e);
  track.content.elements.back().name = "intro.wav";
  track.content.modelFolder = "Cutscene";
  bool ok = WriteBytes(Target("camera_track") + "three_keys.trc", WriteCameraTrackFile(track));
  ok = WriteBytes(Target("shader_test_mesh") + "ring.xxx", WriteShaderTestMesh(MakeShaderTestMesh(3, 3))) && ok;
  return ok;
}

// A saved particle visual: the byte count, an instance record, scale and
// variant.
bool VisualStates() {
  c_PARTICLE_INSTANCE instance;
  instance.Frame = 7;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    // Opened without a header, so that size counts just the record and the two words behind it.
    CMemoryStream out(&data, &size, STREAM_WRITE | STREAM_NO_HEADER, 0, 0);
    SaveInstance(&out, instance);
    out.WriteU32(0x3F800000u);  // scale 1
    out.WriteU32(2);            // variant
    out.Close();
  }
  std::vector<uint8_t> bytes(4);
  // The count in front covers the instance record alone, so the 8 bytes of scale and variant are
  // taken off: with a size of 108 it would be 100.
  const uint32_t record = size - 8;
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(record >> (8 * i));
  bytes.insert(bytes.end(), data, data + size);
  MemFree(data);
  return WriteBytes(Target("visual_state") + "particle.bin", bytes);
}

// Input-capture lines of every form, written by the capture's own writer.
bool CaptureLines() {
  // One line object is filled with values for all the kinds. The loop changes nothing but the
  // kind, and the formatter picks the form of the line from it.
  CaptureLine l;
  l.tick = 81;
  bool ok = true;
  const CaptureLineKind kinds[] = {CAPTURE_LINE_MOUSE,  CAPTURE_LINE_CAM,    CAPTURE_LINE_WMOUSE, CAPTURE_LINE_MOBJ,
                                   CAPTURE_LINE_SELSCR, CAPTURE_LINE_MOUSE2, CAPTURE_LINE_MSG};
  l.pointer[0] = 320, l.pointer[1] = 200, l.buttons = 1, l.drag[0][0] = 1, l.drag[0][1] = 300;
  l.keys[0x1E] = 1, l.camera[0] = 64.5f, l.camera[2] = 12.0f, l.cell[0] = 52, l.hasObject = 1;
  l.object = {"TankN", 13000, 10240, 512};
  l.objects = {{"TankN", 13000, 10240, 512}, {"MineN", 100, 200, 0}};
  l.message[0] = 513, l.message[1] = 150, l.message[2] = 300, l.message[3] = 1;
  for (CaptureLineKind kind : kinds) {
    l.kind = kind;
    const std::string text = FormatCaptureLine(l);
    ok = WriteBytes(Target("capture_lines") + "line" + std::to_string(int(kind)) + ".txt",
                    std::vector<uint8_t>(text.begin(), text.end())) && ok;
  }
  return ok;
}

// Computer players with their managers, written by their own Save: one with
// an order, research lists, an anti-unit answer and a cached design, one
// with a platoon that has a command; under
// the current version and 2.8 (before the harvest manager).
bool SavedComputerPlayers() {
  InstallObjectFactory();
  RegisterObjectModelClasses();
  InstallPlayerLayer();
  InstallAIPlayers();
  bool ok = true;
  for (int32_t which = 0; which < 2; ++which) {
    CAIPlayer ai;
    // Has to come before the research and commander pointers are used below. The null owner means
    // the player is saved without one.
    ai.CreateManagers(nullptr);
    ai.m_nVariant = 2;
    ai.SetAIVariantStatePercent(2, 6, 40);
    ai.m_pResearch->SetAntiUnitsRelations(25, 150, 600, 100);
    ai.m_pResearch->m_arrVariantResearch[0] = {1, 2};
    CAIOrder* o = CAIOrder::Create(which ? eCommandTransformUnit : eCommandPlayerBuildBuilding, 4);
    if (which) {
      CAIPlatoon* p = new CAIPlatoon(nullptr, 0x11, 0x2, 4);
      ai.m_pCommander->InsertSorted(p);
      // The commander keeps the platoon, which is why p can still be used on the next line after
      // this reference is given up.
      p->Release();
      p->SetCommand(o, 0, 0, 0);
    } else {
      o->m_nKindKey = 0x400;
      ai.AddAIOrder(o);
      // A kept answer whose enemy is gone and a cached design.
      CAIAntiUnitEntry entry;
      // The design number 3 matches the id of the template added below, so the saved answer refers
      // to a design that is really in the cache.
      entry.nKillTicks = 25, entry.nKilledInTicks = 200, entry.bSelected = 1, entry.nDesign = 3;
      ai.m_pResearch->m_arrAntiUnits.push_back(entry);
      CObjectTemplate design;
      design.m_nId = 3;
      design.m_strName = u"Answer";
      ai.m_pResearch->m_arrDesigns.push_back(design);
    }
    // Either the platoon or the player's order list has taken the order by now, so it is still
    // there when the player is saved.
    o->Release();
    uint8_t* data = nullptr;
    uint32_t size = 0;
    {
      CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
      out.WriteObjectRef(&ai);
    }
    // The bytes are saved once and written under both versions. With the two players that makes
    // four files, such as "order8.bin".
    for (uint8_t version : {uint8_t(SAVE_VERSION_TAG >> 24), uint8_t(8)}) {
      std::vector<uint8_t> bytes = {version};
      bytes.insert(bytes.end(), data, data + size);
      ok = WriteBytes(Target("ai_players") + (which ? "platoon" : "order") + std::to_string(version) + ".bin", bytes) && ok;
    }
    MemFree(data);
  }
  // Damaged: the computer player written first, so its owner (with no world
  // or game player) names it as its brain while its read still runs.
  CPlayer* owner = new CPlayer();
  CAIPlayer* ai = new CAIPlayer();
  ai->CreateManagers(owner);
  // Closes the ring: the player knows its owner and the owner its player. As the player is the
  // object handed to the stream, its owner is met while the player itself is being written.
  owner->m_pAI = ai;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 1 << 16));
    out.WriteObjectRef(ai);
  }
  std::vector<uint8_t> bytes = {uint8_t(SAVE_VERSION_TAG >> 24)};
  bytes.insert(bytes.end(), data, data + size);
  MemFree(data);
  owner->Release();  // and its brain
  return WriteBytes(Target("ai_players") + "back_reference.bin", bytes) && ok;
}

// Returns 2 for a wrong argument count, 1 when a seed could not be written and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: fuzz_seeds DIR\n", stderr);
    return 2;
  }
  fuzzsupport::Quiet();
  g_root = argv[1];
  // Makes the last level of the path alone, so the folder above it must exist. A folder that is
  // already there is fine.
  mkdir(g_root.c_str(), 0755);
  bool ok = Archives();
  // Each writer is called before ok is looked at, so a failure does not keep the later ones from
  // running. The result is still a failure at the end.
  ok = WrittenFiles() && ok;
  ok = Parameters() && ok;
  ok = Module() && ok;
  ok = TexParsers() && ok;
  ok = Languages() && ok;
  ok = Images() && ok;
  ok = WavePacks() && ok;
  ok = Settings() && ok;
  ok = ConsoleScripts() && ok;
  ok = GrassMasks() && ok;
  ok = LandMovement() && ok;
  ok = AirMovement() && ok;
  ok = Models() && ok;
  ok = Trails() && ok;
  ok = Saves() && ok;
  ok = InterfaceSchemes() && ok;
  ok = SavedWorlds() && ok;
  ok = SavedWeapons() && ok;
  ok = SavedPassive() && ok;
  ok = SavedBuildings() && ok;
  ok = SavedInfantry() && ok;
  ok = SavedAgents() && ok;
  ok = SavedUnitKinds() && ok;
  ok = EconomyQueues() && ok;
  ok = StatisticsTrailers() && ok;
  ok = StatisticsReports() && ok;
  ok = Resources() && ok;
  ok = ClipboardTexts() && ok;
  ok = ViewStates() && ok;
  ok = CheckFiles() && ok;
  ok = CameraStates() && ok;
  ok = InterfaceStates() && ok;
  ok = GameScriptLists() && ok;
  ok = UpdateAnswers() && ok;
  ok = WizardMessages() && ok;
  ok = ProfileBodies() && ok;
  ok = VisualStates() && ok;
  ok = CaptureLines() && ok;
  ok = SavedComputerPlayers() && ok;
  if (!ok) fputs("fuzz_seeds: a seed could not be written\n", stderr);
  return ok ? 0 : 1;
}
