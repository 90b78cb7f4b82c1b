// Object visuals: the scene entities of game objects. The view fills the
// game layer's visual service with them: an object's model name becomes a
// pooled model entity in the current level, its position, turn, side
// colour and animation value go to the entity, and the shared model data
// of the file (mount points, footprints) becomes the object's model
// description. docs/object-visuals.md describes the rules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "game/objects/game_services.h"
#include "game/objects/storeable.h"

// The model entity of a game object; its memory comes from the mesh-entity
// pool and goes back there when it is deleted.
class CVisualMeshEntity final : public c_ENTITY_OBJECT {
 public:
  CVisualMeshEntity(const char* file, int32_t skin) : c_ENTITY_OBJECT(file, skin) {}
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  // Takes the object's position and turn when they changed since last time.
  void Follow(const CStoreable& object);

  IDrawCallback* m_owner = nullptr;       // the game object, null once detached
  const CStoreable* m_object = nullptr;   // the same object as a map object
  std::string m_file;                     // the resolved model file
  bool m_released = false;                // its model instance was given back
  bool m_wasRegistered = false;           // in the level when it was released
  bool m_placed = false;
  CPosition m_lastPosition{};
  CDirection m_lastDirection{};
};

// The particle entity of a game object whose visual names an effect
// (".prt"), or an effect the view plays by itself (a muzzle flash, an
// explosion, a trail left behind): its memory comes from the particle-entity
// pool. The entity owns the instance it shows and deletes it with itself.
class CVisualParticleEntity final : public c_ENTITY_PARTICLE {
 public:
  explicit CVisualParticleEntity(const char* file) : c_ENTITY_PARTICLE(file) {}
  explicit CVisualParticleEntity(c_PARTICLE_INSTANCE* instance) : c_ENTITY_PARTICLE(instance) {}
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  // The instance and the entity take the object's position and turn.
  void Follow(const CStoreable& object);
  // The instance takes the place of the carrier's mount point it hangs on.
  void FollowCarrier();
  // Places the instance and the entity at a map position.
  void PlaceAt(const CPosition& position, const CDirection& direction);
  // One step of the effect; false once it has ended.
  bool Step();

  IDrawCallback* m_owner = nullptr;
  const CStoreable* m_object = nullptr;
  std::string m_file;  // the resolved effect file
  bool m_released = false;
  bool m_wasRegistered = false;
  // Played by the view alone: deleted when its effect has ended.
  bool m_free = false;
  // Its game ended (DetachAllVisualOwners): it goes with its visual, as
  // nothing steps or deletes the view's own effects until the next game.
  bool m_detached = false;
  bool m_placed = false;
  CPosition m_lastPosition{};
  CDirection m_lastDirection{};
};

// Places an entity at a map position (map units, 256 a cell) turned by
// direction bytes, as the object's own transform update does.
void PlaceEntity(c_ENTITY* entity, const CPosition& position, const CDirection& direction);

// Blocks of 256 entity slots with a stack of free indices each; allocation
// takes the lowest block with a free slot, index 0, 1, 2 ... in order.
class CEntityPool {
 public:
  explicit CEntityPool(size_t slotSize) : m_slotSize(slotSize) {}
  ~CEntityPool();
  CEntityPool(const CEntityPool&) = delete;
  CEntityPool& operator=(const CEntityPool&) = delete;

  static constexpr int32_t kBlockSlots = 256, kMaxBlocks = 256;
  // Null when every one of kMaxBlocks blocks is full.
  void* Allocate();
  void Free(void* memory);
  // Frees blocks with no live slot (the last block moves into the gap).
  void Trim();
  int32_t LiveCount() const;
  int32_t BlockCount() const { return static_cast<int32_t>(m_blocks.size()); }
  // Every live slot, block by block in index order. A visit may allocate
  // and free slots (an entity's first placing starts an effect): a slot
  // freed before its turn is skipped, and the blocks it adds are not
  // visited.
  template <typename F>
  void ForEach(F visit) const {
    const size_t blocks = m_blocks.size();
    for (size_t n = 0; n < blocks && n < m_blocks.size(); ++n) {
      bool live[kBlockSlots];
      std::copy(std::begin(m_blocks[n].used), std::end(m_blocks[n].used), live);
      for (int32_t i = 0; i < kBlockSlots && n < m_blocks.size(); ++i)
        if (live[i] && m_blocks[n].used[i]) visit(m_blocks[n].memory + static_cast<size_t>(i) * m_slotSize);
    }
  }

 private:
  struct Block {
    unsigned char* memory = nullptr;
    uint16_t freeStack[kBlockSlots];
    int32_t freeCount = 0;
    bool used[kBlockSlots] = {};
  };
  size_t m_slotSize;
  std::vector<Block> m_blocks;
};

CEntityPool& MeshEntityPool();
// Counts mesh entities made, deleted or detached from their objects: a kept
// look-up of an object's entity holds while the count is unchanged.
uint32_t MeshEntityChangeCount();
CEntityPool& ParticleEntityPool();

// Starts an effect file (a visual name, resolved as objects' names are) that
// the view plays by itself at a map position until it ends; null when the
// name is not an existing effect.
CVisualParticleEntity* PlayFreeEffect(const char* name, const CPosition& position, const CDirection& direction);
// The view-owned effects still playing.
int32_t FreeEffectCount();
// Shows a copy of another instance's state on a particle visual (fog ghosts
// mirror their source's effect): the visual's entity takes the copy and
// deletes the instance it showed before; the source stays its owner's.
// False for a visual without a particle entity.
bool CopyParticleInstance(CObjectVisual* visual, const c_PARTICLE_INSTANCE* source);

// An effect holder: the instance a preview of a single effect shows when the
// effect's first emitter draws a chain (a range ring). Its particles are
// laid once along a circle whose radius (map units) is the start parameter
// and move with the holder's place over the ground.
using CVisualEffectHolder = c_PARTICLE_RING_INSTANCE;
// Whether an effect template suits an effect holder.
bool EffectHolderFits(const c_PARTICLE_EFFECT* effect);
// Makes a visual show an effect through an effect holder started with the
// parameter; a name that is no such effect makes an ordinary visual.
void CreateWithEffectHolder(CObjectVisual* visual, const char* name, int32_t parameter, IDrawCallback* owner);

// The game's visual service over scene entities.
class CViewVisualService final : public IVisualService {
 public:
  void CreateModel(CObjectVisual* visual, const char* modelFile, int32_t flag20, IDrawCallback* callback) override;
  void DestroyModel(CObjectVisual* visual) override;
  bool HasRunOut(const CObjectVisual* visual) override;
  void RemoveFromScene(CObjectVisual* visual) override;
  void SetModelVisible(CObjectVisual* visual, bool on) override;
  void SetEntityVisible(CObjectVisual* visual, bool on) override;
  void SetRecordSwitch(CObjectVisual*, bool) override {}
  void SetAnimationValue(CObjectVisual* visual, float value) override;
  // Animated models show their lights: the model's light copies join the scene.
  void SetModelAnimated(CObjectVisual* visual, bool on) override;
  void SetEntitySwitch(CObjectVisual*, bool) override {}
  void SetSideColor(CObjectVisual* visual, uint32_t color) override;
  void SetDamageLook(CObjectVisual* visual, float amount, int32_t twice) override;
  void SetEffect(CObjectVisual*, int32_t, float) override {}
  bool HasParent(const CObjectVisual* visual) override;
  void SetLocalPosition(CObjectVisual* visual, float x, float y, float z, float w) override;
  void SetRotation(CObjectVisual* visual, float heading, float pitch, float roll) override;
  void AttachToMountPoint(CObjectVisual* visual, CObjectVisual* carrier, int32_t mountIndex) override;
  void PlaceInsideNow(CObjectVisual* visual) override;
  bool HasAnimation(const CObjectVisual* visual) override;
  void SaveState(CStream* stream, const CObjectVisual* visual) override;
  void LoadState(CStream* stream, CObjectVisual* visual) override;
  const CModelDesc* FindModel(const char* modelFile) override;
};

// Fills the game services' visual slot with the view's service, and installs
// the particles' ground (InstallParticleGround).
void InstallObjectVisuals();
// The particles' ground height and ground test read the active world's
// surface.
void InstallParticleGround();
// Registers every live visual entity in the current level (after a new level
// is made; the level's deletion unregisters them).
void AddObjectVisualsToLevel();
// Every owned entity takes its object's position and turn, and the effects
// step once per game tick passed (at most 3 a frame); view-owned effects that
// have ended are deleted (each frame, before the level is drawn). Reads the
// objects only.
void UpdateObjectVisuals();
// Clears the owner of every live entity and deletes the view's own effects
// (a game ends: the session's game-end hook calls it before the worlds go).
void DetachAllVisualOwners();
// Gives back the extra model references that keep shown models loaded.
void ReleaseKeptModels();
// Around a device change (display mode): 0 takes every owned entity out of
// the level and gives back its device resources (a model's instance, an
// effect's template); 1 loads them again for exactly those entities and
// puts back in the level the ones that were there. Entities, their places,
// attachments, colours and particle states stay. Returns the number of
// entities released or restored.
int32_t ReleaseAllVisualResources(int32_t recreate);
// Particle instances read with saved visuals that no model took yet.
int32_t PendingSavedInstanceCount();
