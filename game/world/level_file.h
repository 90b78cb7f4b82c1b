// Level files: the container header (name, the value "LN", a GUID made for
// every write), then the deflated level body that CWorld reads and writes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/guid.h"
#include "game/world/world.h"

const uint32_t LEVEL_FILE_VALUE = 0x00004E4Cu;

// The side of the square preview texture: 64, 128 or 256 pixels.
int32_t PreviewTextureSide(int32_t width, int32_t height);

// Reads the header record of a level file (and its GUID); 0 for a file that
// is missing, not a level file or damaged.
int ReadLevelFileHeaderByName(const char* path, CLevelHeader* header, GUID* guid);

// The same for the indexed level file of a GUID (a disk file or a member of
// an indexed archive); 0 also for a zero GUID or one that names no indexed
// level file.
int ReadLevelFileHeader(const GUID& guid, CLevelHeader* header);

// Reads the header and the preview into a side x side texture (the image at
// its top left, the rest 0); 0 without a preview.
int ReadLevelPreviewByName(const char* path, CLevelHeader* header, std::vector<uint32_t>* texture, int32_t* side);

// A new GUID for a level file, never all zero.
GUID MakeLevelGuid();

// The text line of one map object in a level's object list; 0 when the object
// has no line. Object classes that know their design set it.
using LevelObjectLineFormatter = int (*)(const CStoreable* object, CString* line);
void SetLevelObjectLineFormatter(LevelObjectLineFormatter formatter);
