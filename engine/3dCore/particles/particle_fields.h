// The stored fields of the template records in file order, as one visit per
// record: the ".prt" reader and writer and the readable description of
// tools/prt all walk the same list, so they cannot drift apart.
#pragma once

#include "engine/3dCore/particles/particle_effect.h"

// A visitor offers:
//   Int(key, int32_t&), Float(key, float&), Str(key, CString&),
//   Ints(key, int32_t*, n), Floats(key, float*, n),
//   Curves(key, c_PARTICLE_CURVE*, n), Tables(key, c_PARTICLE_TABLE*, n),
//   Names(key, std::vector<CString>&, int32_t& growth).

template <class V>
void VisitParticleEmitter(V& v, c_PARTICLE_EMITTER& e) {
  // The call order is the stored order, so a field added, dropped or moved here shifts everything
  // after it for each visitor at once, and files written before the change no longer line up.
  v.Str("name", e.Name);
  v.Str("name2", e.Name2);
  v.Float("duration", e.Duration);
  v.Int("placement", e.PlacementMode);
  v.Int("shape", e.Shape);
  v.Float("radius", e.Radius);
  v.Int("value7", e.Value7);
  v.Floats("angles", e.Angles, 3);
  v.Floats("sizes", e.Sizes, 3);
  v.Int("face_mask", e.FaceMask);
  v.Floats("sizes2", e.Sizes2, 2);
  v.Str("mask_image", e.MaskImage);
  v.Int("mask_black", e.MaskBlack);
  v.Int("face_camera_yaw", e.FaceCameraYaw);
  v.Int("face_camera_pitch", e.FaceCameraPitch);
  v.Int("emits_light", e.EmitsLight);
  v.Float("light_falloff", e.LightFalloff);
  // The unused members hold their place in the stored layout. Leaving one out would make the
  // reader take its bytes for the next field.
  v.Floats("unused23", e.Unused23, 3);
  v.Int("unused26", e.Unused26);
  v.Float("speed", e.Speed);
  v.Floats("unused28", e.Unused28, 3);
  v.Int("unused31", e.Unused31);
  v.Floats("unused32", e.Unused32, 5);
  v.Int("follow_offset", e.FollowOffset);
  v.Int("use_second_point", e.UseSecondPoint);
  v.Int("fixed_seed", e.FixedSeed);
  v.Int("seed", e.Seed);
  v.Float("shake_strength", e.ShakeStrength);
  v.Float("shake_time", e.ShakeTime);
  // All curves come first and then all tables, not in pairs. The counts come from kEmitterTables,
  // so changing that constant changes the file layout as well as the arrays.
  v.Curves("curve", e.Curves, kEmitterTables);
  v.Tables("table", e.Tables, kEmitterTables);
  // Runs parallel to the tables: entry k is the constant flag that Table(k, i) passes along with
  // table k. The next array has 10 entries, so its index is not a table number.
  v.Ints("table_constant", e.TableConstant, kEmitterTables);
  v.Ints("no_random", e.NoRandom, 10);
  // MaskPixels, MaskWidth and MaskHeight are left out on purpose: they are rebuilt from MaskImage
  // after loading.
  v.Int("flags", e.Flags);
}

// The record comes in by non-const reference because the same calls serve visitors that fill it
// and visitors that only look at it.
template <class V>
void VisitParticleType(V& v, c_PARTICLE_TYPE& t) {
  v.Str("name", t.Name);
  v.Str("name2", t.Name2);
  v.Float("life", t.LifeSeconds);
  v.Int("space", t.WorldSpace);
  v.Int("kind", t.Kind);
  v.Str("mesh", t.MeshName);
  v.Int("shape", t.Shape);
  v.Float("triangle_side", t.TriangleSide);
  v.Float("quad_width", t.QuadWidth);
  v.Float("quad_height", t.QuadHeight);
  v.Float("elevation", t.Elevation);
  v.Float("centre_x", t.CentreX);
  v.Float("centre_y", t.CentreY);
  v.Int("scale_centre", t.ScaleCentre);
  v.Float("chain_width", t.ChainWidth);
  v.Float("chain_texture_length", t.ChainTextureLength);
  v.Int("chain_flag", t.ChainFlag);
  v.Str("texture", t.Texture);
  v.Str("texture2", t.Texture2);
  v.Int("uv_mode", t.UvMode);
  v.Int("value21", t.Value21);
  // Visited as stored, without the rule that zero counts as one. That rule lives in GridColumns
  // and GridRows, so a zero survives reading and writing unchanged.
  v.Int("columns", t.Columns);
  v.Int("rows", t.Rows);
  v.Int("first_frame", t.FirstFrame);
  v.Int("last_frame", t.LastFrame);
  v.Int("anim_mode", t.AnimMode);
  v.Int("random_start_frame", t.RandomStartFrame);
  v.Int("ping_pong", t.PingPong);
  v.Float("rect_left", t.RectLeft);
  v.Float("rect_top", t.RectTop);
  v.Float("rect_right", t.RectRight);
  v.Float("rect_bottom", t.RectBottom);
  v.Int("blend", t.BlendMode);
  v.Int("no_tint", t.NoTint);
  v.Float("anim_fps", t.AnimFramesPerSecond);
  v.Int("flip_u", t.FlipU);
  v.Int("flip_v", t.FlipV);
  v.Int("colour_random", t.ColourRandomMode);
  v.Int("table_motion", t.TableMotion);
  v.Float("gravity", t.Gravity);
  v.Float("birth_speed", t.BirthSpeed);
  v.Float("jitter", t.Jitter);
  v.Floats("drift", t.Drift, 3);
  v.Float("wind", t.WindFactor);
  v.Int("align_to_path", t.AlignToPath);
  v.Int("ground_test", t.GroundTest);
  v.Floats("unused49", t.Unused49, 9);
  v.Int("unused58", t.Unused58);
  v.Floats("unused59", t.Unused59, 2);
  v.Curves("curve", t.Curves, kTypeTables);
  v.Tables("table", t.Tables, kTypeTables);
  v.Ints("table_constant", t.TableConstant, kTypeTables);
  v.Ints("no_spread", t.NoSpread, 11);
  v.Int("draw_flags", t.DrawFlags);
  // The visit ends here. Meshes and the two texture handles are run-time resources and have no
  // place in the layout.
  v.Int("layer", t.Layer);
}

template <class V>
void VisitParticleTrack(V& v, c_PARTICLE_TRACK& k) {
  v.Str("name", k.Name);
  v.Str("name2", k.Name2);
  v.Str("name3", k.Name3);
  v.Str("name4", k.Name4);
  v.Int("emitter", k.EmitterIndex);
  v.Int("type", k.TypeIndex);
  v.Float("delay", k.Delay);
  v.Int("repeat_mode", k.RepeatMode);
  v.Int("repeat_count", k.RepeatCount);
  v.Float("pause", k.Pause);
  v.Int("random_start", k.RandomStart);
  v.Int("frozen", k.Frozen);
  v.Int("hit_mask_only", k.HitMaskOnly);
  v.Int("hidden", k.Hidden);
  v.Int("stoppable", k.Stoppable);
  v.Int("keep_on_reset", k.KeepOnReset);
  v.Int("no_type", k.NoType);
  // The one list of free length in a track. Its growth value travels in the same call, so a
  // visitor handles names and growth together.
  v.Names("children", k.ChildTracks, k.ChildGrowth);
  v.Int("disabled", k.Disabled);
  v.Int("count_flag", k.CountFlag);
}
