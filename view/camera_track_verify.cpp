// The data check's look at a camera track's content: files, translations,
// day times, mount points, positions and ticks against the track's length.
#include <string>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/camera_track_content.h"
#include "view/model_data.h"
#include "view/model_file.h"

namespace camera_track_verify_cpp {

// One element's block: the header before its first problem, then a line a
// problem.
struct Block {
  // A reference, so several blocks append to one report in turn.
  CWString& report;
  const CCameraTrackElement& element;
  bool started = false;
  // The header is written with the first problem, so an element without problems adds nothing to
  // the report.
  void Add(const CWString& message) {
    if (!started) {
      report += element.name.ToWide();
      report += u" :\n";
      started = true;
    }
    report += u"\t";
    report += message;
    report += u"\n";
  }
  void Key(const char* key) {
    CWString text;
    Translate(text, key);
    Add(text);
  }
  void Format(const char* key, const CString& argument) {
    const CWString wide = argument.ToWide();
    Add(FormatTranslated(key, wide.c_str()));
  }
};

// Ticks count from 0, so with length 100 a start at 100 is reported while an end at 100 is
// accepted, the end being exclusive.
void TickChecks(Block& b, const CCameraTrackElement& e, int32_t length) {
  if (e.startTick >= length) b.Key("translateEditorConfigureMeshesVerifyStartTickGreaterThenTrackLength");
  if (e.startAnimTick >= length) b.Key("translateEditorConfigureMeshesVerifyStartAnimTickGreaterThenTrackLength");
  if (length < e.endTick) b.Key("translateEditorConfigureMeshesVerifyEndTickGreaterThenTrackLength");
  // Animation tick 0 means not set and is not compared with the start.
  if (e.startAnimTick > 0 && e.startAnimTick < e.startTick)
    b.Key("translateEditorConfigureMeshesVerifyStartAnimTickLessThenStartTick");
  // End 0 means open. Otherwise it must lie after the later of both starts: start 10, animation 40
  // and end 40 is reported.
  if (e.endTick > 0 && std::max(e.startTick, e.startAnimTick) >= e.endTick)
    b.Key("translateEditorConfigureMeshesVerifyEndTickLessThenStartTick");
}

// The model data of an element's file (null for effects and missing files).
const CModelData* DataOf(const CCameraTrackContent& track, const CCameraTrackElement& e, bool* particle) {
  // The particle flag comes from the resolved name and is set even when the file does not exist,
  // so a missing effect still counts as an effect for its sub-objects.
  int32_t variant = -1, exists = 0;
  const std::string file = ResolveModelFile(GetCameraTrackModelPath(e, track.modelFolder).c_str(), &variant, &exists);
  *particle = IsParticleName(file.c_str());
  if (!exists || *particle) return nullptr;
  return GetModelDataForName(GetCameraTrackModelPath(e, track.modelFolder).c_str());
}

void VerifyObject(const CCameraTrackContent& track, int32_t index, int32_t parentIndex, CWString& report, int32_t length) {
  const CCameraTrackElement& e = track.elements[size_t(index)];
  Block b{report, e};
  int32_t variant = -1, exists = 0;
  std::string looked;
  // The message names the file that was looked for, or the track's own path if the search gave no
  // name.
  ResolveModelFile(GetCameraTrackModelPath(e, track.modelFolder).c_str(), &variant, &exists, &looked);
  if (!exists)
    b.Format("translateEditorConfigureMeshesVerifyFileNotFoundFormat",
             CString((looked.empty() ? std::string(GetCameraTrackModelPath(e, track.modelFolder).c_str()) : looked).c_str()));
  if (e.flag) {
    const int32_t slot = FindMountPoint(e.slot.c_str());
    bool particleWarning = false;
    // parentIndex refers to the track's elements, not to the object list of the running content.
    if (parentIndex < 0 || parentIndex >= int32_t(track.elements.size())) {
      b.Key("translateEditorConfigureMeshesVerifyNoParentForSubobject");
    } else {
      bool parentParticle = false;
      const CModelData* data = DataOf(track, track.elements[size_t(parentIndex)], &parentParticle);
      if (!(slot >= 0 && data && data->mountPoints.IsPresent(slot))) {
        // An effect has no model data to check the slot against, so one warning replaces the slot
        // error and also suppresses the missing-slot line below.
        if (parentParticle) {
          b.Key("translateEditorConfigureMeshesVerifyWarningSubobjectOfParticle");
          particleWarning = true;
        } else {
          b.Format("translateEditorConfigureMeshesVerifySlotNotFoundInParent", e.slot);
        }
      }
    }
    // With a model as parent, an unknown slot name gives two lines: not found in the parent, and
    // no slot selected.
    if (slot < 0 && !particleWarning) b.Key("translateEditorConfigureMeshesVerifyNotSelectedSubobjectSlot");
  } else {
    const CWorld* w = CGame::m_pActiveWorld;
    // Cell 0 is reported even without a world; the upper bound needs one. With width 128, cells 1
    // to 127 pass and 128 is too big.
    if (e.xCell == 0)
      b.Key("translateEditorConfigureMeshesVerifyXPosEqual0");
    else if (w && e.xCell >= w->m_nWidth)
      b.Key("translateEditorConfigureMeshesVerifyXPosToBig");
    if (e.yCell == 0)
      b.Key("translateEditorConfigureMeshesVerifyYPosEqual0");
    else if (w && e.yCell >= w->m_nHeight)
      b.Key("translateEditorConfigureMeshesVerifyYPosToBig");
  }
  TickChecks(b, e, length);
}

}  // namespace camera_track_verify_cpp

using namespace camera_track_verify_cpp;

void VerifyCameraTrackObject(const CCameraTrackContent& track, int32_t index, int32_t parentIndex, CWString& report,
                             int32_t trackLength) {
  // Appends to the report without clearing it or adding the all-OK text. An index outside the
  // elements changes nothing.
  if (index >= 0 && index < int32_t(track.elements.size())) VerifyObject(track, index, parentIndex, report, trackLength);
}

void VerifyCameraTrack(const CCameraTrackContent& track, CWString& report, int32_t trackLength) {
  report = CWString();
  // Follows the same parent rule as CameraTrackContentStart, but holds an element index, so sounds
  // and texts in between count too.
  int32_t parent = -1;
  for (size_t i = 0; i < track.elements.size(); ++i) {
    const CCameraTrackElement& e = track.elements[i];
    // Stays silent for objects: VerifyObject opens its own block, so the header is not written
    // twice.
    Block b{report, e};
    switch (ClassifyCameraTrackElement(e.name.c_str())) {
      case TRACK_ELEMENT_SOUND: {
        const CString path = CString("Waves\\") + GetCameraTrackSoundPath(e, track.soundFolder);
        // A file time of 0 counts as not found. The path is passed as an argument, so a percent
        // sign in it is not read as a format.
        if (CFileManager::GetFileTime("%s", path.c_str()) == 0)
          b.Format("translateEditorConfigureMeshesVerifyFileNotFoundFormat", path);
        if (e.startTick >= trackLength) b.Key("translateEditorConfigureMeshesVerifyStartTickGreaterThenTrackLength");
        break;
      }
      case TRACK_ELEMENT_TEXT:
        if (!HasTranslation(e.name.c_str()))
          b.Format("translateEditorConfigureMeshesVerifyTranslateNotFoundFormat", e.name);
        TickChecks(b, e, trackLength);
        break;
      case TRACK_ELEMENT_DAYTIME: {
        // Checked unclamped, unlike at playback: a value of 300 is reported here, while
        // CameraTrackContentStart would turn it into 255.
        int32_t v = 0;
        ParseCameraTrackDayTime(e.name.c_str(), &v);
        if (v < -1 || v > 255) b.Key("translateEditorConfigureMeshesVerifyInvalidDayTime");
        if (e.startTick >= trackLength) b.Key("translateEditorConfigureMeshesVerifyStartTickGreaterThenTrackLength");
        break;
      }
      case TRACK_ELEMENT_OBJECT:
        VerifyObject(track, int32_t(i), parent, report, trackLength);
        if (!e.flag) parent = int32_t(i);
        break;
      default: break;
    }
  }
  // An empty report means that no block was started, so it is replaced by the all-OK text.
  if (report.GetLength() == 0) Translate(report, "translateEditorConfigureMeshesVerifyAllOK");
}
