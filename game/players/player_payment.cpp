// Payment of a player's tasks: the requests of a tick, paid after the
// objects' update share by share with rotating order and borrowing between
// shares; instant payment.
#include <algorithm>

#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_payment {

// Work data of one payment step, kept between calls so that a tick's
// payment allocates nothing after warm-up.
struct PayWork {
  // Holds plain pointers to records owned by buildings or reserved slots, sorted by share once
  // CollectRecords has run.
  std::vector<CCostProgress*> list;
  // Runs parallel to list: entry i is 1 when list[i] received something this tick and so needs
  // UpdateCostProgress.
  std::vector<uint8_t> touched;
};
// One static instance serves all players, so a payment step must be finished with the list before
// another step starts.
PayWork& Work() {
  static PayWork work;
  return work;
}

// The record of a request: a building's record under the key, else the
// reserved slot carrying the key.
CCostProgress* FindRecord(CPlayer& player, const PaymentRequest& request) {
  // A request with a payer is resolved through the services hook, and without that hook it finds
  // no record and is dropped by CollectRecords.
  if (request.pPayer) {
    const CPlayerServices& s = GetPlayerServices();
    return s.findCostRecord ? s.findCostRecord(request.pPayer, request.nKey) : nullptr;
  }
  // The returned pointer leads into the player's slot array, so it must not be kept across changes
  // to that array.
  for (PlannedPlace& place : player.m_arrReservedSlots)
    if (place.cost.m_nTask == request.nKey) return &place.cost;
  return nullptr;
}

// Guards the three-entry share arrays, since the record's m_nKind is used directly as an index
// into them.
bool ValidShare(int32_t share) { return share >= 0 && share < 3; }

// Steps 2..4 of both payment forms: the records that may be paid this tick,
// ordered by share (stable).
void CollectRecords(CPlayer& player, std::vector<CCostProgress*>& list) {
  list.clear();
  for (const PaymentRequest& request : player.m_arrPaymentRequests) {
    CCostProgress* record = FindRecord(player, request);
    if (!record) continue;
    // Taking the key off the record means a second request with the same key no longer finds a
    // reserved slot, so the slot is listed once.
    record->m_nTask = -1;
    // A share with a weight below 1 is switched off: its records stay unpaid and their step
    // counter stands still.
    if (!ValidShare(record->m_nKind) || player.m_arrShareWeights[record->m_nKind] < 1) continue;
    ++record->m_nStepCounter;
    // Holds back a record whose progress is ahead of its counter. With progress 5 and a counter
    // that has just become 3, 5 > 4 skips it; at the next request the counter is 4 and 5 > 5 lets
    // it through.
    if (record->m_nProgress > record->m_nStepCounter + 1) continue;
    // upper_bound places a record behind those of equal share, so request order survives within a
    // share and each share forms one unbroken run, which DistributeResources relies on.
    auto at = std::upper_bound(list.begin(), list.end(), record,
                               [](const CCostProgress* a, const CCostProgress* b) { return a->m_nKind < b->m_nKind; });
    list.insert(at, record);
  }
}

// What a record may take of kind k this tick: one step, or the rest if that is smaller. Step 10,
// required 100, paid 95 gives 5; a fully paid kind gives 0 or less, so callers test for that.
int32_t Want(const CCostProgress& c, int32_t k) {
  return std::min(c.m_nStep[k], c.m_nRequired[k] - c.m_nPaid[k]);
}

}  // namespace player_payment

using namespace player_payment;

void CPlayer::UpdateCostProgress(CCostProgress* c) const {
  bool paid = true;
  for (int32_t k = 0; k < 3 && paid; ++k) paid = c->m_nPaid[k] >= c->m_nRequired[k];
  // With instant payment the cost alone does not finish a job, its duration must have run too;
  // otherwise being paid in all three kinds is enough.
  c->m_nDone = m_bInstantPayment ? (paid && c->m_nProgress >= c->m_nDuration) : paid;
  c->Recompute(m_bInstantPayment);
}

bool CPlayer::PayCostAtOnce(CCostProgress* c) {
  // Outside instant payment nothing is taken here and the caller may go on, because
  // DistributeResources pays the cost in steps.
  if (!m_bInstantPayment) return true;
  int32_t amounts[3];
  GetResourceAmounts(amounts, 0, 1, nullptr);
  bool missing = false;
  // Every kind is checked before any is taken, so a shortage of one kind leaves the others
  // untouched. With 60 still owed and 59 in stock the call returns false and the stock stays
  // whole.
  for (int32_t k = 0; k < 3; ++k)
    if (c->m_nPaid[k] < c->m_nRequired[k]) {
      if (amounts[k] < c->m_nRequired[k] - c->m_nPaid[k]) return false;
      missing = true;
    }
  if (!missing) return true;
  bool paid = true;
  for (int32_t k = 0; k < 3; ++k)
    if (c->m_nPaid[k] < c->m_nRequired[k]) {
      // Adds what TakeResource really handed over, which is why the result is tested again instead
      // of assumed.
      c->m_nPaid[k] += TakeResource(k, c->m_nRequired[k] - c->m_nPaid[k], 0);
      paid = paid && c->m_nPaid[k] >= c->m_nRequired[k];
    }
  return paid;
}

// Gives back the reference RequestPayment took on each payer and restarts the keys at 0; each path
// that ends a payment step with requests pending must come through here.
void CPlayer::ClearPaymentRequests() {
  for (PaymentRequest& r : m_arrPaymentRequests)
    if (r.pPayer) r.pPayer->Release();
  m_arrPaymentRequests.clear();  // keeps its storage for the next tick
  m_nRequestKey = 0;
}

void CPlayer::RequestPayment(CActive* payer, CCostProgress* record) {
  // The same key goes into the record and the request; FindRecord later uses it to bring the two
  // together.
  record->m_nTask = m_nRequestKey++;
  // The reference keeps the payer alive until ClearPaymentRequests, as payment happens later than
  // the request.
  if (payer) payer->AddRef();
  m_arrPaymentRequests.push_back(PaymentRequest{payer, record->m_nTask});
  if (m_pAI) m_pAI->OnPaymentRequested(*record);
}

void CPlayer::PayRequestsAtOnce() {
  if (m_arrPaymentRequests.empty()) return;
  std::vector<CCostProgress*>& list = Work().list;
  CollectRecords(*this, list);
  if (list.empty()) {
    ClearPaymentRequests();
    return;
  }
  int32_t amounts[3];
  // A snapshot taken once for the whole list; it is not lowered as records are paid.
  GetResourceAmounts(amounts, 0, 1, nullptr);
  for (CCostProgress* c : list) {
    bool afford = true;
    for (int32_t k = 0; k < 3 && afford; ++k)
      if (c->m_nPaid[k] < c->m_nRequired[k] && amounts[k] < c->m_nRequired[k] - c->m_nPaid[k]) afford = false;
    if (!afford) continue;
    // An earlier record may have used up stock that the snapshot still shows, so a record can pass
    // the test above and still receive too little. It keeps what it got but makes no progress this
    // tick.
    bool short_ = false;
    for (int32_t k = 0; k < 3; ++k)
      if (c->m_nPaid[k] < c->m_nRequired[k]) {
        c->m_nPaid[k] += TakeResource(k, c->m_nRequired[k] - c->m_nPaid[k], 0);
        short_ = short_ || c->m_nPaid[k] < c->m_nRequired[k];
      }
    if (short_) continue;
    // Each fully paid tick advances the job by one, so a duration of 3 needs three such requests;
    // the cost itself is taken only while something is missing.
    if (c->m_nProgress < c->m_nDuration) ++c->m_nProgress;
    if (c->m_nProgress >= c->m_nDuration) c->m_nDone = 1;
  }
  list.clear();
  ClearPaymentRequests();
}

void CPlayer::DistributeResources() {
  if (m_bInstantPayment) {
    PayRequestsAtOnce();
    return;
  }
  // From here on the stock is read as a matrix of resource kind by share, and payment runs in two
  // passes: shares that cover themselves first, then the short ones.
  if (m_arrPaymentRequests.empty()) return;
  CResourceMatrix m;
  GetResourceMatrix(&m, 0, 1, nullptr);
  int32_t total[3];
  for (int32_t k = 0; k < 3; ++k) total[k] = ResourceKindTotal(m, k);
  if (total[0] <= 0 && total[1] <= 0 && total[2] <= 0) {
    ClearPaymentRequests();
    return;
  }
  PayWork& work = Work();
  std::vector<CCostProgress*>& list = work.list;
  CollectRecords(*this, list);
  if (list.empty()) {
    ClearPaymentRequests();
    return;
  }
  // A record that needs nothing more (a free job) is done without taking
  // anything; no share pays for it.
  for (CCostProgress* c : list) {
    bool paid = true;
    for (int32_t k = 0; k < 3 && paid; ++k) paid = c->m_nPaid[k] >= c->m_nRequired[k];
    if (paid && !c->m_nDone) UpdateCostProgress(c);
  }
  work.touched.assign(list.size(), 0);
  // want is the demand of this tick per kind and share, outstanding is all that is still owed; the
  // second decides whether a share can spare stock for others.
  int64_t want[3][3] = {}, outstanding[3][3] = {}, wanted[3] = {};
  for (const CCostProgress* c : list)
    for (int32_t k = 0; k < 3; ++k)
      if (c->m_nPaid[k] < c->m_nRequired[k]) {
        const int32_t w = Want(*c, k);
        want[k][c->m_nKind] += w;
        wanted[k] += w;
        outstanding[k][c->m_nKind] += c->m_nRequired[k] - c->m_nPaid[k];
      }
  // Without a kind that is both wanted and in stock neither pass could pay anything, and the
  // rotations stay as they are.
  bool any = false;
  for (int32_t k = 0; k < 3; ++k) any = any || (wanted[k] > 0 && total[k] > 0);
  if (!any) {
    list.clear();
    ClearPaymentRequests();
    return;
  }
  // Shares whose own stock covers their demand.
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t s = 0; s < 3; ++s) {
      // Example: a demand of 30 against a stock of 50 is paid in full and leaves 20 to lend; a
      // demand of 60 is left for the second pass.
      if (want[k][s] <= 0 || want[k][s] > m.m_nAmounts[k][s]) continue;
      for (size_t i = 0; i < list.size(); ++i) {
        CCostProgress* c = list[i];
        if (c->m_nKind != s || c->m_nStep[k] <= 0) continue;
        const int32_t w = Want(*c, k);
        if (w <= 0) continue;
        c->m_nPaid[k] += w;
        work.touched[i] = 1;
      }
      const int32_t a = static_cast<int32_t>(want[k][s]);
      TakeResourceShare(k, s, a, 0);
      wanted[k] -= a;
      m.m_nAmounts[k][s] -= a;
      outstanding[k][s] -= a;
      // Zero demand makes the second pass skip this share as a borrower, while its remaining stock
      // can still be lent.
      want[k][s] = 0;
    }
  // Short shares: own stock, then what the other shares lend, paid round
  // robin from the share's rotation.
  int32_t used[3] = {};
  for (int32_t k = 0; k < 3; ++k) {
    bool demand = false;
    for (int32_t j = 0; j < 3; ++j) {
      // The starting share differs from tick to tick, so no share is always first to borrow.
      // Rotation 2 gives the order 2, 0, 1.
      const int32_t s = (m_arrKindRotation[k] % 3 + j) % 3;
      if (want[k][s] <= 0) continue;
      demand = true;
      int64_t got = m.m_nAmounts[k][s];
      for (int32_t o = 0; o < 3 && got < want[k][s]; ++o) {
        if (o == s || m.m_nAmounts[k][o] <= 0) continue;
        // A lender that cannot cover its own outstanding cost keeps its stock unless the
        // borrower's weight is 100 or more. Stock 20 with 50 outstanding is refused to a weight of
        // 60.
        if (m.m_nAmounts[k][o] < outstanding[k][o] && m_arrShareWeights[s] < 100) continue;
        // Borrows only the gap: a demand of 40 with 10 of its own takes 30 from a lender holding
        // 50.
        const int32_t lend = static_cast<int32_t>(std::min<int64_t>(want[k][s] - got, m.m_nAmounts[k][o]));
        TakeResourceShare(k, o, lend, 0);
        got += lend;
        m.m_nAmounts[k][o] -= lend;
      }
      if (got <= 0) continue;
      size_t first = list.size(), last = 0;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->m_nKind == s) {
          first = std::min(first, i);
          last = i;
        }
      // The list is sorted by share, so first to last holds just this share's records; positive
      // demand means there is at least one, which keeps the modulo below away from zero.
      const int32_t n = static_cast<int32_t>(last - first + 1);
      used[s] = n;
      int64_t paid = 0;
      for (int32_t i = 0; i < n && got > 0; ++i) {
        // Starts at the share's rotation and wraps. With three records and rotation 2 the order is
        // 2, 0, 1, so the record that goes short changes.
        const size_t at = first + static_cast<size_t>((m_arrShareRotation[s] % n + i) % n);
        CCostProgress* c = list[at];
        const int32_t w = Want(*c, k);
        if (w <= 0) continue;
        const int32_t give = static_cast<int32_t>(std::min<int64_t>(w, got));
        c->m_nPaid[k] += give;
        got -= give;
        paid += give;
        work.touched[at] = 1;
      }
      // The borrowed part was taken when it was lent; this takes the share's own stock, all of it,
      // since demand exceeded it.
      TakeResourceShare(k, s, m.m_nAmounts[k][s], 0);
      m.m_nAmounts[k][s] = 0;
      wanted[k] -= paid;
      outstanding[k][s] -= paid;
    }
    // Moves on only in ticks where some share was short of this kind.
    if (demand) m_arrKindRotation[k] = (m_arrKindRotation[k] % 3 + 1) % 3;
  }
  // Advanced after all three kinds are paid, so within one tick each kind starts at the same
  // record of a share.
  for (int32_t s = 0; s < 3; ++s)
    if (used[s] > 0) m_arrShareRotation[s] = (m_arrShareRotation[s] % used[s] + 1) % used[s];
  // Runs once per record after all kinds, so done and the recomputed values rest on the final paid
  // amounts.
  for (size_t i = 0; i < list.size(); ++i)
    if (work.touched[i]) UpdateCostProgress(list[i]);
  list.clear();
  ClearPaymentRequests();
}
