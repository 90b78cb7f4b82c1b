// The harvester natives (677..721; the three handle hooks after them are
// the shared unit ones). Every body first checks that the receiver is a
// harvester and otherwise changes nothing and answers 0 (null), leaving its
// out arguments unwritten. Their table positions run from the last function
// of the group to the first; the bodies are listed in group order.
#include "game/objects/passive.h"
#include "game/players/player.h"
#include "game/script/script_array.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/units/harvester.h"

namespace harvester_natives {

// Lets scripts order a harvester about and ask it questions. H turns the receiver handle into a
// harvester or null, Object and Deposit do the same for arguments, and the bodies then forward to
// CHarvester. Orders are posted as requests, while questions and target setters act at once.
// Objects go back to scripts as handles through UnitScriptHandle, and points go back through out
// references. BindHarvesterNatives depends on its table listing the bodies in group order.
CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

// The class ID is tested as well as the C++ type, and a zero or unknown handle ends as null.
// One-line bodies call this twice, first as the null test and then for the call itself.
CHarvester* H(uint32_t receiver) {
  CRefObject* o = Resolve(receiver);
  auto* unit = o ? dynamic_cast<CUnit*>(o) : nullptr;
  return unit && IsClassOf(unit->GetClassID(), CLASS_HARVESTER) ? dynamic_cast<CHarvester*>(unit) : nullptr;
}

// Null for a zero handle, an unresolved one, or an object that is not a CStoreable. Some callers
// pass that null on and others stop at it, so check each use before changing this.
CStoreable* Object(uint32_t handle) {
  CRefObject* o = Resolve(handle);
  return o ? dynamic_cast<CStoreable*>(o) : nullptr;
}

bool IsBuildingObject(CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_BUILDING); }

// Stricter than Object: anything but a passive resource becomes null, even when the handle names a
// live object.
CPassiveResource* Deposit(uint32_t handle) {
  CStoreable* o = Object(handle);
  return o && IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE) ? dynamic_cast<CPassiveResource*>(o) : nullptr;
}

// 3..6: the harvesting requests.
void LoadFromResource(uint32_t r, uint32_t deposit) {
  // The request is posted even when the deposit handle resolves to nothing; the target is then
  // null.
  if (CHarvester* h = H(r)) h->PostRequest(REQUEST_LOAD_DEPOSIT, 0, 0, 0, 0, 0, 0, Object(deposit));
}
void LoadFromLiquid(uint32_t r, int32_t x, int32_t y) {
  if (CHarvester* h = H(r)) h->PostRequest(REQUEST_LOAD_LIQUID, x, y);
}
void StopLoading(uint32_t r) {
  if (CHarvester* h = H(r)) h->PostRequest(REQUEST_STOP_LOADING);
}
void UnloadToRefinery(uint32_t r, uint32_t building) {
  CHarvester* h = H(r);
  CStoreable* b = Object(building);
  // Unlike LoadFromResource, nothing is posted without a target object. Its class is not tested
  // here, so a non-building still goes into the request.
  if (h && b) h->PostRequest(REQUEST_UNLOAD, 0, 0, 0, 0, 0, 0, b);
}
// 7..20: questions.
int32_t IsLoading(uint32_t r) { return H(r) && H(r)->IsHarvesting(); }
int32_t IsUnloading(uint32_t r) { return H(r) && H(r)->IsUnloading(); }
int32_t CanHarvestResource(uint32_t r, uint32_t o) { return H(r) && H(r)->IsHarvestable(Object(o)); }
int32_t IsAtResource(uint32_t r, uint32_t d) {
  CHarvester* h = H(r);
  // The deposit is tested first, so IsAtDeposit is called only with a real one.
  return h && Deposit(d) && h->IsAtDeposit(Deposit(d));
}
int32_t GetResourceDirection(uint32_t r, uint32_t d) {
  CHarvester* h = H(r);
  if (!h) return 0;
  // Without a deposit the answer is the harvester's present heading, which to a script means no
  // turn is needed. The plain 0 above is only for a receiver that is not a harvester.
  return Deposit(d) ? h->GetDirectionTo(Deposit(d)) : h->m_Dir.heading;
}
void GetResourceApproachPoint(uint32_t r, uint32_t d, ScriptIntRef x, ScriptIntRef y) {
  CHarvester* h = H(r);
  if (!h) return;
  int32_t px, py;
  h->GetApproachPoint(Deposit(d), &px, &py);
  x.Set(px), y.Set(py);
}
int32_t IsShoreHarvester(uint32_t r) { return H(r) && H(r)->IsShoreHarvester(); }
// Measures the object where the harvester stands if the object covers that cell, and otherwise at
// the object's own cell. For an object at (4,4) that also covers (5,4), a harvester on (5,4) gets
// the height there, and one on (9,9) gets the height at (4,4).
int32_t GetResourceTopHeight(uint32_t r, uint32_t o) {
  CHarvester* h = H(r);
  CStoreable* obj = Object(o);
  if (!h || !obj) return 0;
  return obj->OccupiesCell(h->CellX(), h->CellY()) ? obj->GetCellTopHeight(h->CellX(), h->CellY())
                                                    : obj->GetCellTopHeight(obj->CellX(), obj->CellY());
}
int32_t HasHold(uint32_t r) { return H(r) && H(r)->HasHold(); }
int32_t IsFull(uint32_t r) { return H(r) && H(r)->IsFull(); }
int32_t HasLoad(uint32_t r) { return H(r) && H(r)->HasLoad(); }
int32_t GetLoadPercent(uint32_t r) { return H(r) ? H(r)->GetLoadPercent() : 0; }
int32_t IsAtUnloadPoint(uint32_t r, uint32_t b) {
  CHarvester* h = H(r);
  // Both the harvester and the building class are checked before the point is compared, so a
  // handle to a unit or a deposit answers 0.
  return h && IsBuildingObject(Object(b)) && h->IsAtUnloadPoint(Object(b));
}
int32_t IsRefinery(uint32_t r, uint32_t b) { return H(r) && H(r)->IsValidRefinery(Object(b)); }
// 21..33: points and searches.
void GetUnloadPoint(uint32_t r, uint32_t b, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z, ScriptIntRef dir) {
  CHarvester* h = H(r);
  if (!h) return;
  int32_t px, py, pz, pd;
  h->ChooseUnloadPoint(Object(b), &px, &py, &pz, &pd);
  x.Set(px), y.Set(py), z.Set(pz), dir.Set(pd);
}
// Searches from the harvester's cell among the buildings of its own player. The answer is 0 when
// the owner is not a CPlayer or when IsSameRaceAsOwner fails.
uint32_t FindNearestRefinery(uint32_t r) {
  CHarvester* h = H(r);
  auto* p = h ? dynamic_cast<CPlayer*>(h->m_pPlayer) : nullptr;
  if (!p || !h->IsSameRaceAsOwner()) return 0;
  return UnitScriptHandle(p->FindNearestBuilding(h->CellX(), h->CellY(), 5, 0, 1));
}
// The hint may resolve to null, in which case FindDeposit gets no object to start from. The found
// deposit returns as a script handle.
uint32_t FindResource(uint32_t r, uint32_t hint, int32_t kind) {
  CHarvester* h = H(r);
  return h ? UnitScriptHandle(h->FindDeposit(Object(hint), kind)) : 0;
}
int32_t IsLiquidResourceCell(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->IsLiquidCellUsable(x, y); }
// x and y are both input and output: they hold the starting point on entry and the shore point on
// success. That is why both are validated before Get, and why a failed search leaves the script's
// values alone.
int32_t FindShorePoint(uint32_t r, ScriptIntRef x, ScriptIntRef y) {
  CHarvester* h = H(r);
  if (!h || !x.IsValid() || !y.IsValid()) return 0;
  int32_t px = x.Get(), py = y.Get();
  if (!h->FindShorePoint(&px, &py)) return 0;
  x.Set(px), y.Set(py);
  return 1;
}
// Here the input cell is passed by value and the result goes to separate references, so the script
// keeps its starting point.
void GetShoreCell(uint32_t r, int32_t x, int32_t y, ScriptIntRef ox, ScriptIntRef oy) {
  CHarvester* h = H(r);
  if (!h) return;
  int32_t px, py;
  h->GetShoreCell(x, y, &px, &py);
  ox.Set(px), oy.Set(py);
}
// Same search as FindLiquidResource, but it starts from the harvester's own position instead of a
// point given by the script. The return value tells whether a cell was found, so a script must
// test it before using x and y.
int32_t FindLiquidResourceNearby(uint32_t r, int32_t kind, ScriptIntRef x, ScriptIntRef y) {
  CHarvester* h = H(r);
  if (!h) return 0;
  int32_t px, py;
  const bool found = h->FindLiquidCell(kind, h->m_Pos.x, h->m_Pos.y, &px, &py);
  x.Set(px), y.Set(py);
  return found;
}
int32_t FindLiquidResource(uint32_t r, int32_t kind, int32_t x, int32_t y, ScriptIntRef ox, ScriptIntRef oy) {
  CHarvester* h = H(r);
  if (!h) return 0;
  int32_t px, py;
  const bool found = h->FindLiquidCell(kind, x, y, &px, &py);
  ox.Set(px), oy.Set(py);
  return found;
}
int32_t GetPointDirection(uint32_t r, int32_t x, int32_t y) { return H(r) ? H(r)->GetDirectionToPoint(x, y) : 0; }
int32_t GetLiquidStandHeight(uint32_t r, int32_t x, int32_t y) { return H(r) ? H(r)->GetLiquidStandHeight(x, y) : 0; }
int32_t IsAtLiquidResource(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->IsAtLiquidCell(x, y); }
// Three outcomes: 0 when the receiver is not a harvester, -1 when the object is not a deposit or
// lacks either the live or the on-grid flag, and otherwise the deposit's kind.
int32_t GetResourceKind(uint32_t r, uint32_t o) {
  if (!H(r)) return 0;
  CPassiveResource* d = Deposit(o);
  return d && (d->m_nFlags & OBJ_LIVE) && (d->m_nFlags & OBJ_ON_GRID) ? d->GetResourceKind() : -1;
}
int32_t GetLiquidResourceKind(uint32_t r, int32_t x, int32_t y) { return H(r) ? H(r)->LiquidKindAt(x, y) : 0; }
// 34..47: targets, taken tests, storage, refinery choice.
void SetResourcePoint(uint32_t r, int32_t x, int32_t y) {
  if (CHarvester* h = H(r)) h->SetResourceCell(x, y);
}
// The return value says whether a resource cell is set, and the point means something only when it
// is nonzero.
int32_t GetResourcePoint(uint32_t r, ScriptIntRef x, ScriptIntRef y) {
  CHarvester* h = H(r);
  if (!h) return 0;
  int32_t px, py;
  const bool set = h->GetResourceCell(&px, &py);
  x.Set(px), y.Set(py);
  return set;
}
void SetTargetResource(uint32_t r, uint32_t d) {
  // A handle that is not a deposit is passed on as null, not ignored, so the call still reaches
  // the harvester.
  if (CHarvester* h = H(r)) h->SetTargetResource(Deposit(d));
}
uint32_t GetTargetResource(uint32_t r) { return H(r) ? UnitScriptHandle(H(r)->GetTargetResource()) : 0; }
void SetTargetRefinery(uint32_t r, uint32_t b) {
  CStoreable* o = Object(b);
  // As with the resource target, an object of another class goes on as null.
  if (CHarvester* h = H(r)) h->SetTargetRefinery(IsBuildingObject(o) ? o : nullptr);
}
uint32_t GetTargetRefinery(uint32_t r) { return H(r) ? UnitScriptHandle(H(r)->GetTargetRefinery()) : 0; }
int32_t IsResourceTaken(uint32_t r, uint32_t d) { return H(r) && H(r)->IsResourceTakenByOther(Deposit(d)); }
int32_t IsResourcePointTaken(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->IsCellTakenByOther(x, y); }
int32_t RefineryLacksStorage(uint32_t r, uint32_t b) { return H(r) && H(r)->RefineryLacksStorage(Object(b)); }
int32_t OwnerLacksStorage(uint32_t r) { return H(r) && H(r)->OwnerLacksStorage(); }
int32_t HasOtherKindLoaded(uint32_t r, uint32_t d) {
  CHarvester* h = H(r);
  // The kind is read from the deposit, so the deposit must resolve before GetResourceKind is
  // called; otherwise the answer is 0.
  return h && Deposit(d) && h->HasOtherKindLoaded(Deposit(d)->GetResourceKind());
}
int32_t HasOtherKindLoadedAt(uint32_t r, int32_t x, int32_t y) {
  CHarvester* h = H(r);
  // The load mode is tested first, so in any mode but 2 the answer is 0 and the cell's liquid kind
  // is never looked up.
  return h && h->m_nLoadMode == 2 && h->HasOtherKindLoaded(h->LiquidKindAt(x, y));
}
uint32_t ChooseRefinery(uint32_t r, uint32_t b) { return H(r) ? UnitScriptHandle(H(r)->ChooseRefinery(Object(b))) : 0; }
int32_t IsUnloadPointTaken(uint32_t r, uint32_t b) { return H(r) && H(r)->IsUnloadPointTaken(Object(b)); }

}  // namespace harvester_natives

// Binds from the top of the block downwards, so the first body listed gets the highest index.
void BindHarvesterNatives(ScriptNativeBinder& b) {
  using namespace harvester_natives;
  // Group position n sits at index 724 - n.
  constexpr int32_t kLast = 724;
  // Order is the only link between a body and its index. Inserting or removing an entry shifts the
  // index of each one after it.
  const x86::NativeEntry bodies[] = {
      ScriptNative<LoadFromResource>(),         ScriptNative<LoadFromLiquid>(),
      ScriptNative<StopLoading>(),              ScriptNative<UnloadToRefinery>(),
      ScriptNative<IsLoading>(),                ScriptNative<IsUnloading>(),
      ScriptNative<CanHarvestResource>(),       ScriptNative<IsAtResource>(),
      ScriptNative<GetResourceDirection>(),     ScriptNative<GetResourceApproachPoint>(),
      ScriptNative<IsShoreHarvester>(),         ScriptNative<GetResourceTopHeight>(),
      ScriptNative<HasHold>(),                  ScriptNative<IsFull>(),
      ScriptNative<HasLoad>(),                  ScriptNative<GetLoadPercent>(),
      ScriptNative<IsAtUnloadPoint>(),          ScriptNative<IsRefinery>(),
      ScriptNative<GetUnloadPoint>(),           ScriptNative<FindNearestRefinery>(),
      ScriptNative<FindResource>(),             ScriptNative<IsLiquidResourceCell>(),
      ScriptNative<FindShorePoint>(),           ScriptNative<GetShoreCell>(),
      ScriptNative<FindLiquidResourceNearby>(), ScriptNative<FindLiquidResource>(),
      ScriptNative<GetPointDirection>(),        ScriptNative<GetLiquidStandHeight>(),
      ScriptNative<IsAtLiquidResource>(),       ScriptNative<GetResourceKind>(),
      ScriptNative<GetLiquidResourceKind>(),    ScriptNative<SetResourcePoint>(),
      ScriptNative<GetResourcePoint>(),         ScriptNative<SetTargetResource>(),
      ScriptNative<GetTargetResource>(),        ScriptNative<SetTargetRefinery>(),
      ScriptNative<GetTargetRefinery>(),        ScriptNative<IsResourceTaken>(),
      ScriptNative<IsResourcePointTaken>(),     ScriptNative<RefineryLacksStorage>(),
      ScriptNative<OwnerLacksStorage>(),        ScriptNative<HasOtherKindLoaded>(),
      ScriptNative<HasOtherKindLoadedAt>(),     ScriptNative<ChooseRefinery>(),
      ScriptNative<IsUnloadPointTaken>(),
  };
  // The first body gets 724 - 3 = 721, and the last of the 45, at position 47, gets 677.
  int32_t position = 3;
  for (const x86::NativeEntry& body : bodies) b.Bind(kLast - position++, body);
}
