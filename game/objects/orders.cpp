// Order intake of owned objects: immediate orders, the current order, and
// the order list with recording, queueing, execution and repetition.
#include "game/objects/owned.h"

namespace orders {

// While no lookup is set, every order type gets a default CCommandTypeInfo.
CommandTypeLookup g_Lookup = nullptr;

CCommandTypeInfo Info(const CCommand* order) { return g_Lookup ? g_Lookup(order->m_nType) : CCommandTypeInfo(); }

bool IsMove(const CCommand* c) {
  return c && (c->m_nType == eCommandMove || c->m_nType == eCommandMoveDblClk || c->m_nType == eCommandMoveAttack ||
               c->m_nType == eCommandMoveAttackDblClk);
}
bool IsWaypoint(const CCommand* c) { return c && (c->m_nType == eCommandMoveDblClk || c->m_nType == eCommandMoveAttackDblClk); }
bool SamePoint(const CCommand* a, const CCommand* b) {
  return a->m_nValues[0] == b->m_nValues[0] && a->m_nValues[1] == b->m_nValues[1];
}

// Sets a counted order field.
void Hold(CCommand** slot, CCommand* order) {
  // The new order is counted before the old one is released, so storing the order already in the
  // slot cannot drop its last reference.
  if (order) order->AddRef();
  CRefObject::Release(slot);
  *slot = order;
}

}  // namespace orders

void SetCommandTypeLookup(CommandTypeLookup lookup) { orders::g_Lookup = lookup; }
CCommandTypeInfo GetCommandTypeInfo(uint16_t type) {
  return orders::g_Lookup ? orders::g_Lookup(type) : CCommandTypeInfo();
}

void CActive::EndListedCommands() {
  for (int32_t i = 0; i < m_Commands.GetSize(); ++i) EndCommand(m_Commands[i]);
}

// Starts the order that SetCommand or CommandFinished parked. The slot is emptied first, so an
// order parked while StartCommand runs is not wiped; the local keeps the reference until the start
// is over.
void CActive::StartNextCommand() {
  if (!m_pNextCommand) return;
  CCommand* next = m_pNextCommand;
  m_pNextCommand = nullptr;
  StartCommand(next, 0, 0);
  next->Release();
}

// Strips the moves at the end of the list that go to the same point as a new double-click
// waypoint, so the point is not visited twice. Other order types strip nothing. Returns 1 when the
// running order was among them, which tells SetCommand to aim the list at the new entry.
int32_t CActive::RemoveTrailingMovesTo(CCommand* order) {
  if (!orders::IsWaypoint(order)) return 0;
  int32_t removedCurrent = 0;
  while (m_Commands.GetSize() > 0) {
    CCommand* last = m_Commands[m_Commands.GetSize() - 1];
    if (!orders::IsMove(last) || !orders::SamePoint(last, order)) break;
    if (last == m_pCommand) removedCurrent = 1;
    EndCommand(last);
    m_Commands.SetSize(m_Commands.GetSize() - 1, -1, false);
  }
  return removedCurrent;
}

// An immediate order leaves m_pCommand alone here. Any other order ends the running one before
// taking its place.
int32_t CActive::StartCommand(CCommand* order, int32_t immediate, int32_t) {
  if (immediate) return 1;
  if (m_pCommand) EndCommand(m_pCommand);
  orders::Hold(&m_pCommand, order);
  return 1;
}

void CActive::PlayCommandResponse(CCommand* order) {
  int32_t event = orders::Info(order).nResponseEvent;
  if (event >= 0) PlayTalk(event, nullptr, 1);
}

int32_t CActive::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (!order) return 0;
  const CCommandTypeInfo info = orders::Info(order);
  const bool listing = (m_nListFlags & (LIST_RECORDING | LIST_QUEUEING)) != 0;
  // A blocked object still takes orders that act at once. A type with bImmediateUnlessListing
  // loses that exception while a list is being recorded or queued. The refused order is ended, not
  // just dropped.
  if (!ignoreBlock && HasEffect(EFFECT_ORDERS_BLOCKED) && !HasEffect(EFFECT_COMMAND_PROTECTION) && !info.bImmediate &&
      (!info.bImmediateUnlessListing || listing)) {
    EndCommand(order);
    return 0;
  }
  // The list control orders change only the list state and return here; they never become entries
  // themselves.
  switch (order->m_nType) {
    case eCommandBeginRecord:
      // A second begin during a recording keeps the entries gathered so far.
      if (!(m_nListFlags & LIST_RECORDING)) {
        EndListedCommands();
        m_Commands.RemoveAll();
        m_nListIndex = -1;
        m_nListFlags = LIST_RECORDING;
      }
      return 1;
    case eCommandEndRecord:
    case eCommandEndQuickRecord:
      m_nListFlags &= ~(LIST_RECORDING | LIST_QUEUEING);
      return 1;
    case eCommandExecuteRecord:
      if (m_Commands.GetSize() == 0) {
        m_nListFlags &= ~LIST_EXECUTING;
      } else {
        m_nListFlags = (m_nListFlags & ~(LIST_RECORDING | LIST_QUEUEING)) | LIST_EXECUTING;
        m_nListIndex = 0;
        orders::Hold(&m_pNextCommand, m_Commands[0]);
      }
      return 1;
    case eCommandBeginQuickRecord:
      if (m_nListFlags & LIST_QUEUEING) return 1;
      if (m_nListIndex == -1) {
        if (!m_pCommand) {
          EndListedCommands();
          m_Commands.RemoveAll();
        } else {
          // Index -2 means the list waits for the running order; CommandFinished then starts entry
          // 0. Index -1 means the list has no current entry.
          m_nListIndex = -2;
        }
        m_nListFlags = LIST_QUEUEING;
      } else {
        m_nListFlags = (m_nListFlags & ~LIST_RECORDING) | LIST_QUEUEING;
      }
      return 1;
    case eCommandRepeatExecution:
      m_nListFlags = (m_nListFlags & ~(LIST_RECORDING | LIST_QUEUEING)) | LIST_REPEATING;
      return 1;
    default:
      break;
  }
  if (respond) PlayCommandResponse(order);
  if (info.bImmediate || (info.bImmediateUnlessListing && !listing)) return StartCommand(order, 1, 0);
  // Outside recording and queueing, a plain order throws the whole list away and starts at once.
  if (!listing) {
    m_nListIndex = -1;
    EndListedCommands();
    m_Commands.RemoveAll();
    m_nListFlags &= ~LIST_EXECUTING;
    return StartCommand(order, 0, 0);
  }
  const int32_t size = m_Commands.GetSize();
  CCommand* last = size > 0 ? m_Commands[size - 1] : nullptr;
  if (m_nListFlags & LIST_RECORDING) {
    if (replaceLast && orders::IsMove(last)) {
      EndCommand(last);
      m_Commands.SetAt(size - 1, order);
    } else {
      RemoveTrailingMovesTo(order);
      m_Commands.Add(order);
    }
    return 1;
  }
  // Queueing.
  if (size == 0) {
    m_nListFlags |= LIST_EXECUTING;
    m_Commands.Add(order);
    // A waypoint on the very point the object is already moving to takes over from that move at
    // once instead of waiting for it to end.
    bool joins = orders::IsWaypoint(order) && m_pCommand && (m_pCommand->m_nType == eCommandMove || m_pCommand->m_nType == eCommandMoveAttack) &&
                 orders::SamePoint(order, m_pCommand);
    if (!m_pCommand || joins) {
      m_nListIndex = 0;
      orders::Hold(&m_pNextCommand, m_Commands[0]);
    } else {
      m_nListIndex = -2;
    }
    return 1;
  }
  bool replaced = false;
  if (replaceLast && orders::IsMove(last)) {
    EndCommand(last);
    m_Commands.SetAt(size - 1, order);
    replaced = true;
  } else {
    int32_t removedCurrent = RemoveTrailingMovesTo(order);
    m_Commands.Add(order);
    // The running order was stripped from the list, so execution continues at the new last entry.
    if (removedCurrent) {
      m_nListIndex = m_Commands.GetSize() - 1;
      orders::Hold(&m_pNextCommand, order);
    }
  }
  const int32_t lastIndex = m_Commands.GetSize() - 1;
  // No entry is current, so execution starts with the order just added and skips older entries.
  if (m_nListIndex == -1) {
    m_nListFlags |= LIST_EXECUTING;
    m_nListIndex = lastIndex;
    orders::Hold(&m_pNextCommand, m_Commands[lastIndex]);
  } else if (replaced && m_nListIndex == lastIndex) {
    orders::Hold(&m_pNextCommand, order);
  }
  return 1;
}

// Ends the running order and parks the following list entry, which StartNextCommand picks up
// later. A nonzero keep leaves the finished entry in a repeating list.
void CActive::CommandFinished(int32_t keep) {
  CCommand* finished = m_pCommand;
  m_pCommand = nullptr;  // still held by `finished` until the end
  if (finished) EndCommand(finished);
  auto done = [&] {
    if (finished) finished->Release();
  };
  if (!(m_nListFlags & LIST_EXECUTING) || m_nListIndex == -1 || m_nListIndex >= m_Commands.GetSize()) return done();
  if (m_nListIndex == -2) {
    if (m_Commands.GetSize() > 0) {
      m_nListIndex = 0;
      orders::Hold(&m_pNextCommand, m_Commands[0]);
    }
    return done();
  }
  // An order that is not the current entry came from outside the list and must not advance it.
  if (m_Commands[m_nListIndex] != finished) return done();
  // Removal shifts the later entries down, so the index stays. With A, B, C and B finished at
  // index 1, removing B leaves C at 1; keeping B moves the index to 2, again C.
  if (!keep && (m_nListFlags & LIST_REPEATING)) {
    EndCommand(m_Commands[m_nListIndex]);
    m_Commands.RemoveAt(m_nListIndex);
  } else {
    ++m_nListIndex;
  }
  if (m_nListIndex < m_Commands.GetSize()) {
    orders::Hold(&m_pNextCommand, m_Commands[m_nListIndex]);
  } else if (m_nListFlags & LIST_REPEATING) {
    // A repeating list wraps to its first entry, and stops only when every entry has been removed.
    if (m_Commands.GetSize() > 0) {
      m_nListIndex = 0;
      orders::Hold(&m_pNextCommand, m_Commands[0]);
    } else {
      m_nListFlags &= ~(LIST_EXECUTING | LIST_REPEATING);
      m_nListIndex = -1;
    }
  } else {
    m_nListFlags &= ~LIST_EXECUTING;
    m_nListIndex = -1;
  }
  done();
}
