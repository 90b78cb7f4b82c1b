// The unit-order natives: each builds one order from its arguments and hands
// it straight to the receiving object's SetCommand, which queues or starts
// it. One gate body serves them all; the entry's context names the order.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/units/unit.h"

namespace order_natives {

// Argument forms after the receiver.
enum Form : uint8_t {
  F_NONE,
  F_VALUE,
  F_POINT,
  F_POINT_VALUE,
  F_OBJECT,
  F_NAME,
  F_POINT_VALUE_NAME,
  F_TWO_POINTS,
  F_XYZA,
};

// A row serves as the gate's context: BindOrderNatives hands its address to the binder, so rows
// must outlive every script call.
struct OrderNative {
  int32_t index;
  uint16_t type;
  Form form;
};

constexpr int32_t kFirst = 490;
// Indices 490 to 602 inclusive make 113 rows. A surplus row fails to compile, but a missing one
// leaves a zeroed row that BindOrderNatives would still bind, as index 0.
constexpr int32_t kCount = 113;

// Index order: the natives run from the building orders down to the stop.
constexpr OrderNative kOrders[kCount] = {
    {490, 441, F_NONE},        {491, 440, F_POINT},       {492, 439, F_POINT_VALUE}, {493, 437, F_OBJECT},
    {494, 436, F_VALUE},       {495, 435, F_OBJECT},      {496, 434, F_OBJECT},      {497, 430, F_VALUE},
    {498, 429, F_VALUE},       {499, 122, F_NONE},        {500, 121, F_NONE},        {501, 120, F_NONE},
    {502, 119, F_NONE},        {503, 118, F_NONE},        {504, 117, F_NONE},        {505, 113, F_POINT},
    {506, 112, F_POINT},       {507, 111, F_POINT},       {508, 110, F_POINT},       {509, 109, F_POINT},
    {510, 108, F_POINT},       {511, 107, F_POINT},       {512, 106, F_POINT},       {513, 105, F_POINT},
    {514, 104, F_POINT},       {515, 103, F_OBJECT},      {516, 102, F_OBJECT},      {517, 101, F_OBJECT},
    {518, 100, F_OBJECT},      {519, 99, F_OBJECT},       {520, 98, F_OBJECT},       {521, 97, F_OBJECT},
    {522, 96, F_OBJECT},       {523, 95, F_OBJECT},       {524, 94, F_OBJECT},       {525, 93, F_VALUE},
    {526, 92, F_VALUE},        {527, 91, F_VALUE},        {528, 90, F_VALUE},        {529, 89, F_VALUE},
    {530, 88, F_VALUE},        {531, 87, F_VALUE},        {532, 86, F_VALUE},        {533, 85, F_VALUE},
    {534, 84, F_VALUE},        {535, 83, F_NONE},         {536, 82, F_NONE},         {537, 81, F_NONE},
    {538, 80, F_NONE},         {539, 79, F_NONE},         {540, 78, F_NONE},         {541, 77, F_NONE},
    {542, 76, F_NONE},         {543, 75, F_NONE},         {544, 74, F_NONE},         {545, 63, F_OBJECT},
    {546, 62, F_POINT},        {547, 61, F_OBJECT},       {548, 60, F_NONE},         {549, 59, F_OBJECT},
    {550, 58, F_TWO_POINTS},   {551, 57, F_OBJECT},       {552, 56, F_POINT},        {553, 55, F_POINT},
    {554, 54, F_POINT_VALUE_NAME}, {555, 53, F_POINT_VALUE_NAME}, {556, 52, F_VALUE}, {557, 51, F_VALUE},
    {558, 50, F_OBJECT},       {559, 48, F_OBJECT},       {560, 47, F_POINT},        {561, 46, F_OBJECT},
    {562, 45, F_OBJECT},       {563, 44, F_POINT_VALUE_NAME}, {564, 43, F_OBJECT},   {565, 42, F_VALUE},
    {566, 41, F_NAME},         {567, 40, F_NONE},         {568, 39, F_NAME},         {569, 38, F_NAME},
    {570, 37, F_NAME},         {571, 36, F_NAME},         {572, 35, F_VALUE},        {573, 34, F_VALUE},
    {574, 33, F_VALUE},        {575, 32, F_NONE},         {576, 31, F_NONE},         {577, 30, F_NONE},
    {578, 29, F_NONE},         {579, 28, F_NONE},         {580, 27, F_NONE},         {581, 26, F_VALUE},
    {582, 25, F_VALUE},        {583, 24, F_NONE},         {584, 23, F_VALUE},        {585, 22, F_VALUE},
    {586, 21, F_VALUE},        {587, 20, F_VALUE},        {588, 19, F_VALUE},        {589, 18, F_VALUE},
    {590, 17, F_POINT},        {591, 16, F_POINT},        {592, 15, F_POINT},        {593, 14, F_OBJECT},
    {594, 13, F_OBJECT},       {595, 12, F_NONE},         {596, 11, F_VALUE},        {597, 10, F_POINT_VALUE},
    {598, 9, F_VALUE},         {599, 8, F_XYZA},          {600, 7, F_POINT},         {601, 6, F_POINT},
    {602, 5, F_NONE},
};

// Argument words of a form, the receiver's handle included: a point is receiver, x and y, so 3.
// The count must cover the highest w[] the gate reads for that form; the name of
// F_POINT_VALUE_NAME sits in w[4], hence 5.
constexpr uint32_t Words(Form f) {
  switch (f) {
    case F_NONE: return 1;
    case F_VALUE:
    case F_OBJECT:
    case F_NAME: return 2;
    case F_POINT: return 3;
    case F_POINT_VALUE: return 4;
    case F_POINT_VALUE_NAME:
    case F_TWO_POINTS:
    case F_XYZA: return 5;
  }
  return 1;
}

// Handle 0 gives null without asking the binding, so an object order with target 0 passes null to
// SetTarget.
CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

// An owned object (class ID containing 0x25), or null.
CActive* Receiver(uint32_t handle) {
  // The cast passes null through, so handle 0 needs no test of its own. The mask comparison wants
  // all bits of CLASS_ACTIVE, not just one of them.
  auto* active = dynamic_cast<CActive*>(Resolve(handle));
  return active && (active->GetClassID() & CLASS_ACTIVE) == CLASS_ACTIVE ? active : nullptr;
}

// Reports the arguments in the shape of the form. The receiver's own handle w[0] is not part of
// the report, and a name that cannot be read is passed on as a null pointer.
void ReportBadReceiver(const OrderNative& n, const char* name, const uint32_t* w) {
  const auto i = [&](int k) { return static_cast<int32_t>(w[k]); };
  switch (n.form) {
    case F_NONE: ZCReportError(name); break;
    case F_VALUE: ZCReportErrorI(name, i(1)); break;
    case F_POINT: ZCReportErrorII(name, i(1), i(2)); break;
    case F_POINT_VALUE: ZCReportErrorIII(name, i(1), i(2), i(3)); break;
    case F_TWO_POINTS:
    case F_XYZA: ZCReportErrorIIII(name, i(1), i(2), i(3), i(4)); break;
    case F_OBJECT: ZCReportErrorX(name, w[1]); break;
    case F_NAME: ZCReportErrorS(name, ScriptText(w[1]).IsValid() ? ScriptText(w[1]).c_str() : nullptr); break;
    case F_POINT_VALUE_NAME:
      ZCReportErrorS(name, ScriptText(w[4]).IsValid() ? ScriptText(w[4]).c_str() : nullptr);
      break;
  }
}

// The surface under a point for a height given in cells: the terrain sample
// of its quarter cell or the cell's water level, whichever is higher.
int32_t SurfaceHeight(CObjectWorld* world, int32_t x, int32_t y) {
  // Without a world the surface counts as 0, so a height in cells is then measured from zero.
  if (!world) return 0;
  // A cell is 256 units wide and a height sample covers 64, so x = 1000 reads sample column 15 but
  // water column 3.
  const int32_t sample = world->GetHeightSample(x / 64, y / 64);
  // The caller clamps x to the width inclusive, so x >> 8 can be one past the last cell: with 128
  // cells, 32768 gives 128 and is pulled back to 127. Only the upper end is held here; negative
  // points must be removed before the call.
  const int32_t cx = std::min(x >> 8, world->GetWidthInCells() - 1);
  const int32_t cy = std::min(y >> 8, world->GetHeightInCells() - 1);
  return std::max(sample, world->GetCellWaterLevel(cx, cy));
}

// The shared body runs in a fixed order: check receiver and name, look the name up, create the
// order, fill it by form, hand it over. Every refusal before the creation can simply return,
// because there is nothing to release yet. The answer is 0 on success and on refusal alike.
uint32_t OrderGate(x86::Cpu&, const uint32_t* w, const void* context) {
  const OrderNative& n = *static_cast<const OrderNative*>(context);
  const char* name = ScriptNativeIndex(n.index)->name;
  CActive* receiver = Receiver(w[0]);
  const bool named = n.form == F_NAME || n.form == F_POINT_VALUE_NAME;
  // Forms without a name build the text from address 0; its validity is only asked when named is
  // set.
  const ScriptText text(named ? w[n.form == F_NAME ? 1 : 4] : 0);
  if (!receiver || (named && !text.IsValid())) {
    ReportBadReceiver(n, name, w);
    return 0;
  }
  ParamID id = 0;
  // The ID found here is kept for the switch below, which stores it in the order's first parameter
  // slot.
  if (named && !(id = FindParamID(text.c_str()))) {
    char what[96];
    std::snprintf(what, sizeof what, "%s - badObjectID", name);
    ZCReportErrorS(what, text.c_str());
    return 0;
  }
  CCommand* order = new CCommand(n.type);
  if (!order) return 0;  // the order pool is exhausted
  const auto v = [&](int k) { return static_cast<int32_t>(w[k]); };
  // Converts one script coordinate and keeps its low 16 bits: cell 10 becomes 2688, the middle of
  // that cell. The first index is the slot in the order, the second the argument word.
  const auto point = [&](int at, int k) { order->m_nValues[at] = static_cast<uint16_t>(ScriptOrderCoordinate(v(k))); };
  switch (n.form) {
    case F_NONE: break;
    // A lone value goes to m_nParam without a 16-bit cast, while the value that follows a point is
    // cut to 16 bits and kept in m_nValues[2].
    case F_VALUE: order->m_nParam = v(1); break;
    case F_POINT: point(0, 1), point(1, 2); break;
    case F_POINT_VALUE:
      point(0, 1), point(1, 2);
      order->m_nValues[2] = static_cast<uint16_t>(w[3]);
      break;
    case F_OBJECT: order->SetTarget(Resolve(w[1])); break;
    case F_NAME: order->m_ParamIDs[0] = id; break;
    case F_POINT_VALUE_NAME:
      point(0, 1), point(1, 2);
      order->m_nValues[2] = static_cast<uint16_t>(w[3]);
      order->m_ParamIDs[0] = id;
      break;
    case F_TWO_POINTS: point(0, 1), point(1, 2), point(2, 3), point(3, 4); break;
    case F_XYZA: {
      int32_t x = ScriptOrderCoordinate(v(1)), y = ScriptOrderCoordinate(v(2)), z = v(3);
      // A height below 256 counts cells above the surface; from 256 on it is taken as it stands,
      // and x and y are then not clamped to the map.
      if (z < 256) {
        CObjectWorld* world = receiver->m_pWorld;
        if (world) {
          // The clamp must come before the height lookup, which relies on coordinates that are not
          // negative.
          x = std::clamp(x, 0, world->GetWidthInCells() * 256);
          y = std::clamp(y, 0, world->GetHeightInCells() * 256);
        }
        // With z = 2 and a surface of 300 the result is 812; z = -1 gives 44. The unsigned
        // arithmetic keeps a very negative z from overflowing a signed integer.
        z = static_cast<int32_t>(static_cast<uint32_t>(z) * 256u + static_cast<uint32_t>(SurfaceHeight(world, x, y)));
      }
      order->m_nValues[0] = static_cast<uint16_t>(x);
      order->m_nValues[1] = static_cast<uint16_t>(y);
      order->m_nValues[2] = static_cast<uint16_t>(z);
      // The fourth argument is stored raw; it does not go through the coordinate conversion.
      order->m_nValues[3] = static_cast<uint16_t>(w[4]);
      break;
    }
  }
  receiver->SetCommand(order, 0, 0, 0);
  // Gives up the gate's own hold on the order, so this must follow SetCommand and the pointer must
  // not be used afterwards.
  order->Release();
  return 0;
}

// The move state of a unit script: the point kept 16 cells inside the map,
// then a move request (after taking off when landed).
void MoveToPoint(const char* name, uint32_t receiver, int32_t x, int32_t y, int32_t dir) {
  // Only a report: the move still goes ahead, with the low coordinate raised to 4096 below when
  // the unit has a world.
  if (x < 256 || y < 256) ZCReportErrorSII(name, "x or y < 256", x, y);
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  if (!unit || (unit->GetClassID() & CLASS_UNIT) != CLASS_UNIT) return;
  if (CObjectWorld* world = unit->m_pWorld) {
    // 4096 is 16 cells of 256. On a map 128 cells wide x ends up between 4096 and 28672.
    x = x <= 4095 ? 4096 : std::min(x, (world->GetWidthInCells() - 16) * 256);
    y = y <= 4095 ? 4096 : std::min(y, (world->GetHeightInCells() - 16) * 256);
  }
  unit->TakeOffIfLanded(0);
  unit->PostRequest(REQUEST_MOVE, x, y, dir);
}
// Both move forms report under the name CallMoveToPoint; the one without a direction passes -1.
void CallMoveToPointDir(uint32_t receiver, int32_t x, int32_t y, int32_t dir) {
  MoveToPoint("CallMoveToPoint", receiver, x, y, dir);
}
void CallMoveToPoint(uint32_t receiver, int32_t x, int32_t y) { MoveToPoint("CallMoveToPoint", receiver, x, y, -1); }

// The flight state of a unit script: a flyer flies to (x, y) at height z,
// then faces dir (-1: any direction); refused outside the map's shrunk
// rectangle by the request itself.
void FlyToPointDir(uint32_t receiver, int32_t x, int32_t y, int32_t z, int32_t dir) {
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  if (!unit || (unit->GetClassID() & CLASS_UNIT) != CLASS_UNIT) return;
  // The fourth argument of the request is a fixed 0 and the height follows it, whereas a move
  // request has its direction in that place. The point is passed on unclamped.
  unit->PostRequest(REQUEST_FLY, x, y, 0, z, dir);
}
void FlyToPoint(uint32_t receiver, int32_t x, int32_t y, int32_t z) { FlyToPointDir(receiver, x, y, z, -1); }

// Whether the unit's controller moves it (busy and not just turning).
int32_t IsMoving(uint32_t receiver) {
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  if (!unit || (unit->GetClassID() & CLASS_UNIT) != CLASS_UNIT) return 0;
  // The movement pointer is tested first because a unit may have none; it then counts as not
  // moving.
  return unit->GetMovement() && unit->GetMovement()->IsMoving() ? 1 : 0;
}

// The unit script ends its order (ignored while an order runs beside it).
void CommandFinished(uint32_t receiver, int32_t result) {
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  if (unit && (unit->GetClassID() & CLASS_UNIT) == CLASS_UNIT) unit->CommandFinished(result);
}

// The unit's weapons take (or, for no target, drop) a target.
void SetWeaponsTarget(uint32_t receiver, uint32_t target, int32_t salvos, int32_t flag) {
  (void)flag;
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  // The hook is optional, and without it the call does nothing. Unlike the neighbouring natives,
  // this one relies on the cast alone and does not test the class ID.
  if (!unit || !GetUnitHooks().setWeaponsTarget) return;
  GetUnitHooks().setWeaponsTarget(unit, dynamic_cast<CStoreable*>(Resolve(target)), salvos);
}

// A mission script exchanges a unit's script: only a file of the file index
// made for the unit's kind is taken.
void SetUnitScript(uint32_t receiver, ScriptText path) {
  auto* unit = dynamic_cast<CUnit*>(Resolve(receiver));
  if (!unit || !path.IsValid()) return;
  // The copy gives the text a terminating null for c_str().
  const std::string file(path.View());
  unit->ChangeScriptChecked(file.c_str());
}

}  // namespace order_natives

// Values up to 256 are cell numbers and become the middle of the cell, 3 giving 896; from 257 on
// they are already map units and stay unchanged. Negative values count as cells too, so -1 gives
// -128.
int32_t ScriptOrderCoordinate(int32_t value) {
  return value <= 256 ? static_cast<int32_t>(static_cast<uint32_t>(value) * 256u + 128u) : value;
}

void BindOrderNatives(ScriptNativeBinder& b) {
  using namespace order_natives;
  // The loop variable must stay a reference: &n then points into the static table, while a copy
  // would leave the entry with a dangling context.
  for (const OrderNative& n : kOrders) b.Bind(n.index, x86::NativeEntry{&OrderGate, &n, Words(n.form)});
  b.Bind(402, ScriptNative<CallMoveToPointDir>());
  b.Bind(403, ScriptNative<CallMoveToPoint>());
  b.Bind(392, ScriptNative<FlyToPointDir>());
  b.Bind(393, ScriptNative<FlyToPoint>());
  b.Bind(377, ScriptNative<IsMoving>());
  b.Bind(386, ScriptNative<CommandFinished>());
  b.Bind(352, ScriptNative<SetWeaponsTarget>());
  b.Bind(850, ScriptNative<SetUnitScript>());
}
