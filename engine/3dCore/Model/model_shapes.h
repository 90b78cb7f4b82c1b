// Simple generated models for tools, demo data, tests and benches: a box, a
// two-bone jointed arm (skinned) and a rotor on a hub bone (key-framed).
#pragma once

#include <string>
#include <vector>

#include "engine/3dCore/Model/frame_state.h"
#include "engine/3dCore/Model/keyframed_model.h"
#include "engine/3dCore/Model/skin_model.h"
#include "engine/3dCore/Model/standard_model.h"

// 24 vertices (four per face) with normals and uv, 36 indices, centred on
// the origin with half sizes h.
MeshDesc MakeBoxMesh(const char* material, float hx, float hy, float hz, float cz = 0.0f);
StandardModelDesc MakeBoxModel(float hx, float hy, float hz);

// Key file of the arm: "upper" (still) with child "lower" at z = 2, which
// bends about x to 90 degrees over `frames` frames (keys at 0, frames/3,
// 2 frames/3).
std::vector<KeyBoneDesc> MakeArmKeys(int32_t frames);
// The arm's skin: two 1 x 1 x 2 boxes stacked from z = 0; the lower box
// follows "upper", the one above the elbow "lower". hardware asks for the
// effect's skinning format.
SkinModelDesc MakeArmSkin(const char* keysFile, bool hardware);
// The arm's frame states: "rest" (frame 0) and "bend" (looping over every
// frame).
std::vector<c_FRAME_STATE_RECORD> MakeArmStates(int32_t frames);

// Key file of the rotor: "base" (still) and "hub", turning about z by 45
// degrees per frame over `frames` frames (one matrix per frame).
std::vector<KeyBoneDesc> MakeRotorKeys(int32_t frames);
KeyframedModelDesc MakeRotorModel(const char* keysFile);

// Writes the files of a shape into folder (which ends with a separator):
// "box": name.std; "arm": name.skn + name.key + name.skn.fstate; "rotor":
// name.kfr + name.key. 1 when written.
int32_t WriteShape(const std::string& shape, const std::string& folder, const std::string& name, float sx,
                   float sy, float sz, int32_t frames);
