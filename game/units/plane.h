// CPlane: the winged aircraft. It belongs to an airport building, burns a
// unit of fuel every tick its controller moves it, refuels at its airport
// and takes no plain move orders (its script flies it).
#pragma once

#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"

// What a plane asks of its airport; the buildings' layer fills these (every
// entry may be null: the described default applies).
struct CPlaneHooks {
  // The airport is ready to refuel (default: it is alive).
  int32_t (*isAirportReady)(CActive* airport) = nullptr;
  // The airport has room for the plane (default: none).
  int32_t (*hasRoomForPlane)(CActive* airport, CActive* plane) = nullptr;
  // The airport takes the plane in (default: nothing).
  void (*takePlane)(CActive* airport, CActive* plane) = nullptr;
  // The place the airport gives the plane to land on; 1 when there is one
  // (default: none).
  int32_t (*getLandingPlace)(CActive* airport, CActive* plane, CPosition* pos, uint8_t* direction) = nullptr;
};
CPlaneHooks& GetPlaneHooks();

class CPlane : public CUnit {
 public:
  ~CPlane() override;

  // After the unit's data: the airport (object reference) and the fuel;
  // before format 2.3 the fuel is a float (rounded, above .5 up).
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_PLANE; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;

  int32_t GetFuel() const { return m_nFuel; }
  int32_t GetMaxFuel() const { return RecordInt(RV_PLANE_MAX_FUEL); }
  int32_t GetStatusPair(int32_t pair, int32_t* max) override;
  void SetAirport(CActive* building);
  CActive* GetAirport() const { return m_pAirport; }
  // The airport while it is alive, on the map and of the plane's owner.
  CActive* GetValidAirport() const;
  int32_t HasValidAirport() const { return GetValidAirport() ? 1 : 0; }
  // An alive airport of the owner and race with room: it takes the plane.
  int32_t LandAtAirport(CActive* building);
  int32_t GetLandingPoint(int32_t* x, int32_t* y, int32_t* z) const;
  int32_t IsAtAirport() const;
  int32_t IsReady() const;
  int32_t IsOutOfFuel() const { return m_nFuel == 0 ? 1 : 0; }
  int32_t ConsumeFuel();
  void SetReturnFlag(int32_t on);
  // A building that takes planes of this owner and race (alive, kind 7,
  // value 72 bit 0x4).
  bool IsAirportFor(CActive* building) const;
  // Fuel given per tick at the airport: max fuel / refuel ticks, at least 1.
  int32_t RefuelStep() const;

  int32_t m_nFuel = 0;

 private:
  CActive* m_pAirport = nullptr;  // counted
};

// Registers the class with the object factory (idempotent).
void RegisterPlaneClass();
