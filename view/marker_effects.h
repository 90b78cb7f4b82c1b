// Marker effects: particle effects the view plays in the world at the
// objects they concern (damaged electronics, side markers, highlights),
// 63 kinds per side, each with four copies running out of phase.
#pragma once

#include <cstdint>

class CPlayer;
class CStoreable;
class c_PARTICLE_EFFECT;
class c_PARTICLE_INSTANCE;

constexpr int32_t kMarkerKinds = 63;

// Race values naming the side's two marker records: the effect file of
// each kind (a text per kind, under "Particles\") and whether the kind is
// drawn at the model's centre (an integer per kind).
enum : int32_t {
  RACE_VALUE_MARKER_EFFECTS = 21,
  RACE_VALUE_MARKER_CENTRES = 22,
};

// The local player's side's effects (none without a local player). Kinds
// without a name or file get no instances.
void LoadMarkerEffects();
void ReleaseMarkerEffects();
// The race the loaded effects belong to; -1 none loaded.
int32_t MarkerEffectsRace();
bool HasMarkerEffect(int32_t kind);
// A view tick: copies shown within the last 20 ticks advance one step.
void StepMarkerEffects();
// Plays a kind at the object (mode: the reduced-detail drawing; colour
// ARGB); nothing when the object's copy has no instance or no place.
void ShowMarkerEffect(CStoreable* object, int32_t kind, int32_t mode, uint32_t colour);
// The copy (0..3) an object uses; objects of one world number share it.
int32_t MarkerEffectSlot(const CStoreable* object);
// After the level's render pass: the highlights queued by this frame's
// draw callbacks and the markers of every drawn live object, then the
// particle batches.
void DrawMarkerEffects(const CStoreable* const* drawn, int32_t count);
// The highlight of an object drawn as a marker in place of its model (its
// draw callback, before the render pass): queued for DrawMarkerEffects.
void ShowObjectHighlightEffect(CStoreable* object, int32_t mode);
// Drops queued highlights a frame did not draw (before the world's objects).
void ClearQueuedMarkerEffects();
// Player profile switch: markers of each unit's side.
void SetSideMarkers(int32_t on);
int32_t GetSideMarkers();

// The in-game control's test for kind 29: a unit the selected teleporter
// will send. Null: no unit shows it.
void SetMarkerSpecialTargetTest(int32_t (*test)(CStoreable* object));

// The kinds an object shows this frame (tests and the draw call): kinds in
// rule order, up to `max`; returns the count. The marker flags are bytes 2
// and 3 of the record's value 2, ORed; the kinds of the local player's
// objects need `local` (the game's local player in the first form).
int32_t CollectMarkerKinds(CStoreable* object, int32_t* kinds, uint32_t* colours, int32_t max);
int32_t CollectMarkerKinds(CStoreable* object, const CPlayer* local, int32_t* kinds, uint32_t* colours, int32_t max);
// Where an object's marker plays: its own place (on the map or in a
// building's slot), else its seat in the vehicle carrying it (a crew at the
// vehicle's "CSLOT1", a transporter's passengers at the slots after it),
// raised to its model's "CENTER" (else by half its height) for centred
// kinds. False: no place (off the map, or the carrier's model lacks the seat).
bool MarkerEffectPosition(CStoreable* object, int32_t atCentre, int32_t position[3]);
// The object whose place on the map tells whether an object is seen and on
// screen: a crew's or passenger's vehicle, else the object itself (also a
// soldier in a building's slot, who stands at the slot).
CStoreable* MarkerPlaceHolder(CStoreable* object);

// Where drawing goes (tests record it); null restores the particle renderer.
using MarkerEffectDraw = void (*)(int32_t kind, int32_t slot, c_PARTICLE_EFFECT* effect,
                                  c_PARTICLE_INSTANCE* instance, int32_t mode, uint32_t colour);
void SetMarkerEffectDraw(MarkerEffectDraw draw);
