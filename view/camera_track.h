// Camera-track keys on the time line: segment search, sampling and the blend
// of two keys; the per-tick players of the current camera.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/camera_track_file.h"

class CGameCamera;
struct CCameraFade;

// The first i with key[i].time <= t <= key[i+1].time: a = key i, b = key
// i+1, 0; else -1 (also for fewer than two keys).
int32_t CameraTrackFindSegment(const std::vector<CCameraKey>& keys, float t, CCameraKey* a,
                               CCameraKey* b);
// The blend of the segment at t; before the first key a copy of it, after
// the last a copy of the last (-1); an empty array leaves out unchanged.
int32_t CameraTrackSample(const std::vector<CCameraKey>& keys, float t, CCameraKey* out);
// out holds one position, one rotation and one flag byte afterwards. Sample
// indices past a key's arrays take its last sample (none: zero).
void CameraTrackInterpolate(const CCameraKey& a, const CCameraKey& b, float t, CCameraKey* out);

// Main-track step, else the effect-track step while locked (CameraTick).
void CameraTrackTick(CGameCamera* camera);
float CameraFadeOutAmount(const CCameraFade& fade);
float CameraFadeInAmount(const CCameraFade& fade);
